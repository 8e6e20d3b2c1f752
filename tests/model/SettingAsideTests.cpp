// A stored setting its owner can't read, moved out of its key: small ones under "<key>.unreadable" in the
// settings, large ones in a file of their own beside them, so that the settings written next read back.
#include "model/PropertiesFileCheck.h"
#include "model/SettingAside.h"
#include "support/SettingKeptAside.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

namespace tarnwick
{
namespace
{
// Follows one value through being set aside, found again and saved. The threshold is tested from
// both sides: 65536 bytes stay in the settings and 65537 go to a file. The accented letter takes
// two bytes, so 40960 of them are 81920 bytes and go to a file although their number is below
// 65536.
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
        // The file has the same name as the key a small value would get, and lies beside the
        // settings file.
        const auto asideFile = data.folder().getChildFile ("soundPads.unreadable");
        {
            // The inner scope closes this object before the file is checked, so the check sees
            // what was saved and nothing still held in memory.
            juce::PropertiesFile settings (settingsFile, {});
            settings.setValue ("soundPads", c.value);
            // A second value that has to come through untouched.
            settings.setValue ("midi.lights", "0");

            const auto kept = setSettingAside (settings, "soundPads", c.value);
            EXPECT_TRUE (kept.isNew);
            EXPECT_FALSE (settings.containsKey ("soundPads")) << "moved, not copied";
            EXPECT_EQ (settings.getValue ("midi.lights"), "0");
            // The copy must be in one place and absent from the other, so each branch checks both.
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
            // The earlier copy is recognised by its content: nothing new is kept and the same
            // place is named. The key must still be cleared, or the unreadable value would be met
            // again at the next start.
            const auto again = setSettingAside (settings, "soundPads", c.value);
            EXPECT_FALSE (again.isNew);
            EXPECT_EQ (again.where, kept.where);
            EXPECT_FALSE (settings.containsKey ("soundPads"));
            // The save is asserted because the check after this block also finds no problem with a
            // file that does not exist.
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        EXPECT_EQ (propertiesFileProblem (settingsFile), "") << "what was written reads back";
    }
}

// Settings keys and files share one numbering. After a small first value a large second one gets
// the file name ending in "-2", although no file held the first name, and the same is true the
// other way round.
TEST (SettingAside, aValueKeptAsideAtALaterStartGetsANameOfItsOwnAndTheEarlierCopyStays)
{
    const auto small = [] (const char* text) { return juce::String ("[\"") + text; };
    // 100 * 1024 = 102400 bytes, well over the 65536 that stay in the settings.
    const auto large = [] (const char* letter) { return juce::String::repeatedString (letter, 100 * 1024); };
    const struct
    {
        const char* name;
        juce::String first, second;
        juce::String firstWhere, secondWhere; // a file's path after "@", relative to the data folder
    } cases[] = {
        {"two small values", small ("first pads"), small ("second pads"), "as \"soundPads.unreadable\" in settings.xml",
         "as \"soundPads.unreadable-2\" in settings.xml"},
        {"two large values", large ("a"), large ("b"), "@soundPads.unreadable", "@soundPads.unreadable-2"},
        {"a small value, then a large one", small ("first pads"), large ("b"),
         "as \"soundPads.unreadable\" in settings.xml", "@soundPads.unreadable-2"},
        {"a large value, then a small one", large ("a"), small ("second pads"), "@soundPads.unreadable",
         "as \"soundPads.unreadable-2\" in settings.xml"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const test::TestDataFolder data;
        const auto settingsFile = data.folder().getChildFile ("settings.xml");
        // The data folder is new for each case, so the table can't hold full paths.
        // "@soundPads.unreadable" is turned into that file's path in the present folder; text
        // without the mark is compared as it stands.
        const auto where = [&] (const juce::String& expected)
        {
            return expected.startsWith ("@")
                       ? "in the file " + data.folder().getChildFile (expected.substring (1)).getFullPathName()
                       : expected;
        };
        // A start that finds `value` stored under the key, keeps it aside and saves.
        const auto start = [&] (const juce::String& value)
        {
            {
                // The value is stored and saved through an object of its own, which is gone before
                // the next one opens the file. What follows thus reads from disk, as a new start
                // would.
                juce::PropertiesFile stored (settingsFile, {});
                stored.setValue ("soundPads", value);
                EXPECT_TRUE (stored.saveIfNeeded());
            }
            juce::PropertiesFile settings (settingsFile, {});
            const auto kept = setSettingAside (settings, "soundPads", value);
            EXPECT_FALSE (settings.containsKey ("soundPads"));
            EXPECT_TRUE (settings.saveIfNeeded());
            return kept;
        };

        // The place returned is kept, since the loop further down expects the same words when the
        // value turns up again.
        const auto first = start (c.first);
        EXPECT_TRUE (first.isNew);
        EXPECT_EQ (first.where, where (c.firstWhere));
        const auto second = start (c.second);
        EXPECT_TRUE (second.isNew);
        EXPECT_EQ (second.where, where (c.secondWhere)) << "not the first copy's name";

        // Opened afresh, so both copies are looked up in what was saved.
        const juce::PropertiesFile settings (settingsFile, {});
        // The number selects the copy: 1 is the plain name and 2 the one ending in "-2". Comparing
        // inside EXPECT_TRUE keeps a failure from printing 100 KB of text.
        EXPECT_TRUE (test::settingKeptAside (settings, "soundPads", 1) == c.first) << "the first copy stays";
        EXPECT_TRUE (test::settingKeptAside (settings, "soundPads", 2) == c.second);
        EXPECT_EQ (propertiesFileProblem (settingsFile), "") << "what was written reads back";

        // A start that ended before its save finds either value again: kept already, under the name said then.
        for (const auto& [value, said] : {std::pair {c.first, first.where}, {c.second, second.where}})
        {
            // By now both names are taken, so the search has to compare each copy's content and
            // not just look for a free name. The first value must be matched past nothing, the
            // second past a copy that differs.
            const auto again = start (value);
            EXPECT_FALSE (again.isNew);
            EXPECT_EQ (again.where, said);
        }
        // Finding both values again must not have made a third copy.
        EXPECT_EQ (test::settingKeptAside (juce::PropertiesFile (settingsFile, {}), "soundPads", 3), "");
    }
}

// The value handed over is not the one now under the key. It is still kept aside, but the key is
// cleared only when it holds that same value, so a newer one is not lost.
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

// The size limit gives way when the file can't be written: 102400 bytes go into the settings after
// all, and the key is cleared because a copy exists.
TEST (SettingAside, keepsALargeValueInTheSettingsWhenItsFileCantBeWritten)
{
    const test::TestDataFolder data;
    // Beside settings in a folder that is gone, no file can be written.
    juce::PropertiesFile settings (data.folder().getChildFile ("gone").getChildFile ("settings.xml"), {});
    const auto large = juce::String::repeatedString ("{", 100 * 1024);
    settings.setValue ("midi.mapping", large);

    EXPECT_EQ (setSettingAside (settings, "midi.mapping", large).where,
               "as \"midi.mapping.unreadable\" in settings.xml");
    EXPECT_TRUE (settings.getValue ("midi.mapping.unreadable") == large);
    EXPECT_FALSE (settings.containsKey ("midi.mapping"));
}

// A folder already has the first name. It counts as taken, as an earlier copy would, so the value
// moves on to "-2" as a file and does not fall back to the settings.
TEST (SettingAside, leavesWhatElseHoldsTheNameOfACopyAsItIs)
{
    const test::TestDataFolder data;
    juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), {});
    const auto folder = data.folder().getChildFile ("midi.mapping.unreadable");
    // Creating the file inside also creates the folder that blocks the name.
    ASSERT_TRUE (folder.getChildFile ("x").create());
    const auto large = juce::String::repeatedString ("{", 100 * 1024);
    settings.setValue ("midi.mapping", large);

    const auto file = data.folder().getChildFile ("midi.mapping.unreadable-2");
    EXPECT_EQ (setSettingAside (settings, "midi.mapping", large).where, "in the file " + file.getFullPathName());
    EXPECT_TRUE (file.loadFileAsString() == large);
    // The folder's content shows that it was neither replaced nor emptied.
    EXPECT_TRUE (folder.getChildFile ("x").existsAsFile());
    EXPECT_FALSE (settings.containsKey ("midi.mapping.unreadable"));
    EXPECT_FALSE (settings.containsKey ("midi.mapping"));
}
} // namespace
} // namespace tarnwick
