// Where a test finds a setting that the program could not read and kept aside: under "<key>.unreadable" in
// the settings, or in the file of that name beside them when it was too large to stay in them.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tarnwick::test
{
/** The text kept aside for `key`; empty when none is. */
inline juce::String settingKeptAside (const juce::PropertiesFile& settings, const juce::String& key)
{
    const auto name = key + ".unreadable";
    if (settings.containsKey (name))
        return settings.getValue (name);
    const auto file = settings.getFile().getSiblingFile (name);
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}
} // namespace tarnwick::test
