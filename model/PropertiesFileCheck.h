// The check a settings file passes before the framework's properties file may open it ("settings.xml",
// and the older "stems.settings"): that reader parses the file with no guard, takes other formats too,
// and parses every value again as XML whenever it saves. One value that can't be taken safely is left
// out alone, so the rest of the file still reads. Pure apart from reading the file; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick
{
/** What the check found in a settings file. */
struct PropertiesFileCheck
{
    /** A stored value that can't be given to the framework, and why (a phrase that follows "because"). */
    struct UnreadableValue
    {
        juce::String name;
        juce::String problem;
    };

    /** Why the file as a whole can't be given to the framework; empty when it can, once the unreadable
        values are left out. */
    juce::String problem;
    /** The values to leave out: those unsafe on their own in the order they stand in the file, then the
        costliest to read while the file as a whole would cost the reader too much. */
    std::vector<UnreadableValue> unreadableValues;
    /** When there are unreadable values and no problem: the file's text without them, which reads. */
    juce::String textWithoutThem;
};

/** Checks `file` as the framework's properties file would read it and then save it again: the file must be
    the XML the framework writes (root "PROPERTIES") read through the guarded reader, no larger than the
    limit (refused by its size, unread), and each stored value must be safe to read and to parse as XML.
    A NUL byte, where that reader's text ends, costs the value that holds it. A missing or empty file is an
    empty set of settings. */
PropertiesFileCheck checkPropertiesFile (const juce::File& file);

/** Why a value the program is about to store under `name` would be left out of the settings file at the
    next start (as the framework's properties file writes it), or empty when it will read back. */
juce::String storedValueProblem (const juce::String& name, const juce::String& value);

/** Why the framework's properties file can't safely be given `file` as it is (the whole file's problem, or
    the first unreadable value's), or empty when it can. */
juce::String propertiesFileProblem (const juce::File& file);
} // namespace tarnwick
