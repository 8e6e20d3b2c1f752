// A stored setting its owner can't read, moved out of its key: small ones under "<key>.unreadable" in the
// settings, large ones in a file of their own beside them, so that the settings written next read back.
#include "model/PropertiesFileCheck.h"
#include "model/SettingAside.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

namespace tarnwick
{
namespace
{
TEST (SettingAside, movesTheValueOutOfItsKeyAndKeepsALargeOneOutOfTheSettingsFile)
{
    const struct
    {
        const char* name;
        juce::String value;
        bool inItsOwnFile;
    } cases[] = {
        {"a small value", "[\"half a pad bank", false},
        {"the largest kept in the settings", juce::String::repeatedString ("x", 64 * 1024), false},
        {"one byte more", juce::String::repeatedString ("x", 64 * 1024 + 1), true},
        {"characters counted by their bytes",
         juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 40 * 1024), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const test::TestDataFolder data;
        const auto settingsFile = data.folder().getChildFile ("settings.xml");
        const auto asideFile = data.folder().getChildFile ("soundPads.unreadable");
        {
            juce::PropertiesFile settings (settingsFile, {});
            settings.setValue ("soundPads", c.value);
            settings.setValue ("midi.lights", "0");

            const auto kept = setSettingAside (settings, "soundPads", c.value);
            EXPECT_TRUE (kept.isNew);
            EXPECT_FALSE (settings.containsKey ("soundPads")) << "moved, not copied";
            EXPECT_EQ (settings.getValue ("midi.lights"), "0");
            if (c.inItsOwnFile)
            {
                EXPECT_EQ (kept.where, "in the file " + asideFile.getFullPathName());
                EXPECT_EQ (asideFile.loadFileAsString(), c.value);
                EXPECT_FALSE (settings.containsKey ("soundPads.unreadable"));
            }
            else
            {
                EXPECT_EQ (kept.where, "as \"soundPads.unreadable\" in settings.xml");
                EXPECT_EQ (settings.getValue ("soundPads.unreadable"), c.value);
                EXPECT_FALSE (asideFile.exists());
            }

            // A start that ended before its save finds the value again: kept already, not said again.
            settings.setValue ("soundPads", c.value);
            const auto again = setSettingAside (settings, "soundPads", c.value);
            EXPECT_FALSE (again.isNew);
            EXPECT_EQ (again.where, kept.where);
            EXPECT_FALSE (settings.containsKey ("soundPads"));
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        EXPECT_EQ (propertiesFileProblem (settingsFile), "") << "what was written reads back";
    }
}

TEST (SettingAside, leavesAValueStoredSinceInItsKey)
{
    const test::TestDataFolder data;
    juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), {});
    settings.setValue ("plugin0", "<TARNWICKPLUGIN/>");

    EXPECT_EQ (setSettingAside (settings, "plugin0", "an insert read before").where,
               "as \"plugin0.unreadable\" in settings.xml");
    EXPECT_EQ (settings.getValue ("plugin0"), "<TARNWICKPLUGIN/>");
    EXPECT_EQ (settings.getValue ("plugin0.unreadable"), "an insert read before");
}

TEST (SettingAside, keepsALargeValueInTheSettingsWhenItsFileCantBeWritten)
{
    const test::TestDataFolder data;
    juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), {});
    // A folder that holds something can't be replaced by a file.
    ASSERT_TRUE (data.folder().getChildFile ("midi.mapping.unreadable").getChildFile ("x").create());
    const auto large = juce::String::repeatedString ("{", 100 * 1024);
    settings.setValue ("midi.mapping", large);

    EXPECT_EQ (setSettingAside (settings, "midi.mapping", large).where,
               "as \"midi.mapping.unreadable\" in settings.xml");
    EXPECT_TRUE (settings.getValue ("midi.mapping.unreadable") == large);
    EXPECT_FALSE (settings.containsKey ("midi.mapping"));
}
} // namespace
} // namespace tarnwick
