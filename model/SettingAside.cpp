#include "model/SettingAside.h"

namespace tarnwick
{
namespace
{
// The few values ever kept in the settings file this way then take a negligible share of what its reader
// takes (64 MB), however the file escapes them.
constexpr std::size_t largestValueKeptInSettingsBytes = 64 * 1024;

bool fileHolds (const juce::File& file, const juce::String& text)
{
    return file.existsAsFile() && file.getSize() == (juce::int64) text.getNumBytesAsUTF8() &&
           file.loadFileAsString() == text;
}
} // namespace

SettingKeptAside setSettingAside (juce::PropertiesFile& settings, const juce::String& key, const juce::String& value)
{
    const auto asideName = key + ".unreadable";
    const auto settingsFile = settings.getFile();
    SettingKeptAside kept;

    if (value.getNumBytesAsUTF8() > largestValueKeptInSettingsBytes && settingsFile != juce::File())
    {
        const auto file = settingsFile.getSiblingFile (asideName);
        kept.isNew = !fileHolds (file, value);
        // Written whole beside it and moved over it; a file that can't be written leaves the value to the settings.
        if (!kept.isNew || file.replaceWithText (value, false, false, nullptr))
            kept.where = "in the file " + file.getFullPathName();
    }
    if (kept.where.isEmpty())
    {
        kept.isNew = settings.getValue (asideName) != value;
        settings.setValue (asideName, value);
        kept.where = "as \"" + asideName + "\" in settings.xml";
    }

    if (settings.getValue (key) == value)
        settings.removeValue (key);
    return kept;
}
} // namespace tarnwick
