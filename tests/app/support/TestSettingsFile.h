// A settings file opened the way the application opens its own: "settings.xml" in the test's data
// folder, XML, saved 400 ms after a change.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tarnwick::test
{
inline juce::File testSettingsPath()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_DATA", {})).getChildFile ("settings.xml");
}

inline std::unique_ptr<juce::PropertiesFile> openTestSettings (const juce::File& file = testSettingsPath())
{
    juce::PropertiesFile::Options options;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 400;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace tarnwick::test
