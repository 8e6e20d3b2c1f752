// Where a test finds a setting that the program could not read and kept aside: under "<key>.unreadable" in
// the settings, or in the file of that name beside them when it was too large to stay in them; a later copy
// of the same key under "<key>.unreadable-2", "-3" and so on, in the same two places.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tarnwick::test
{
/** The name of the `copy`-th text kept aside for `key`, counted from 1. */
inline juce::String keptAsideName (const juce::String& key, int copy = 1)
{
    return key + ".unreadable" + (copy > 1 ? "-" + juce::String (copy) : juce::String());
}

/** The `copy`-th text kept aside for `key`; empty when none is. */
inline juce::String settingKeptAside (const juce::PropertiesFile& settings, const juce::String& key, int copy = 1)
{
    const auto name = keptAsideName (key, copy);
    if (settings.containsKey (name))
        return settings.getValue (name);
    const auto file = settings.getFile().getSiblingFile (name);
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}
} // namespace tarnwick::test
