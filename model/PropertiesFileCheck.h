// The check a settings file passes before the framework's properties file may open it ("settings.xml",
// and the older "stems.settings"): that reader parses the file with no guard, takes other formats too,
// and parses every value again as XML whenever it saves. Pure; any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** Why the framework's properties file can't safely be given `file`, or empty when it can: the file must
    read as the XML the framework writes (root "PROPERTIES") through the guarded reader, and each stored
    text must be safe to parse as XML. A missing or empty file is an empty set of settings. */
juce::String propertiesFileProblem (const juce::File& file);
} // namespace tarnwick
