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

/** "<key>.unreadable" for the first copy, then "<key>.unreadable-2", "-3" and so on. */
juce::String asideName (const juce::String& key, int copy)
{
    return key + ".unreadable" + (copy > 1 ? "-" + juce::String (copy) : juce::String());
}

juce::String inSettingsWhere (const juce::String& name)
{
    return "as \"" + name + "\" in settings.xml";
}

juce::String inFileWhere (const juce::File& file)
{
    return "in the file " + file.getFullPathName();
}
} // namespace

SettingKeptAside setSettingAside (juce::PropertiesFile& settings, const juce::String& key, const juce::String& value)
{
    const auto settingsFile = settings.getFile();
    const auto besideSettings = settingsFile != juce::File();
    SettingKeptAside kept;

    // A copy kept at an earlier start is the DJ's, and a box named it: each copy keeps its name, in the
    // settings or in the file beside them, and a new one takes the first name used in neither place.
    auto copy = 1;
    for (;; ++copy)
    {
        const auto name = asideName (key, copy);
        const auto file = besideSettings ? settingsFile.getSiblingFile (name) : juce::File();
        if (settings.containsKey (name))
        {
            if (settings.getValue (name) == value)
                kept = {inSettingsWhere (name), false};
        }
        else if (besideSettings && file.exists())
        {
            if (fileHolds (file, value))
                kept = {inFileWhere (file), false};
        }
        else
            break;
        if (kept.where.isNotEmpty())
            break;
    }

    if (kept.where.isEmpty())
    {
        const auto name = asideName (key, copy);
        if (value.getNumBytesAsUTF8() > largestValueKeptInSettingsBytes && besideSettings)
        {
            // Written whole beside it and moved over it; a file that can't be written leaves the value to the
            // settings.
            const auto file = settingsFile.getSiblingFile (name);
            if (file.replaceWithText (value, false, false, nullptr))
                kept.where = inFileWhere (file);
        }
        if (kept.where.isEmpty())
        {
            settings.setValue (name, value);
            kept.where = inSettingsWhere (name);
        }
    }

    if (settings.getValue (key) == value)
        settings.removeValue (key);
    return kept;
}
} // namespace tarnwick
