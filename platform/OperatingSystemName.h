// Replaces the Windows version lookup: the name of the running system as the About page shows it,
// read from the os-release file (parsed here, never through a shell).
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** PRETTY_NAME of an os-release text (quotes and backslash escapes removed; the last line wins);
    empty when the text names none. */
juce::String prettyNameFromOsRelease (const juce::String& osReleaseText);

/** "Linux, " followed by the PRETTY_NAME of /etc/os-release, or "Linux" when that file cannot be
    read or names none. */
juce::String operatingSystemDescription();

/** The same for an os-release file given by the caller. */
juce::String operatingSystemDescription (const juce::File& osReleaseFile);
} // namespace tarnwick::platform
