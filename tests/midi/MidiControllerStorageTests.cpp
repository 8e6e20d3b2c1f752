/*
 * Checks how a MidiController keeps its mapping: in the settings after each edit, across a
 * restart, and through import and export files. The fixture leaves one learned, lit button behind,
 * so a refused import can be shown to leave the mapping, the stored text and the lights alone. The
 * startup tests instead write the settings first and then create the controller, because it reads
 * them at creation. A restart is played as destroy(), reopenSettings() and create(), in that
 * order. Tests that write files use the data folder and delete them at the end.
 */
#include "ControllerRig.h"
#include "midi/DeckActions.h"
#include "model/PropertiesFileCheck.h"
#include "model/UnreadableData.h"
#include "support/SettingKeptAside.h"
#include "tests/stems/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace tarnwick::midi;
using tarnwick::test::ControllerRig;
using tarnwick::test::jogA;
using tarnwick::test::noteOn;
using tarnwick::test::playA;

// Returns the raw text, not a parsed mapping, so comparisons notice any change in what was
// written. A missing key reads as an empty string.
juce::String storedMapping (ControllerRig& rig)
{
    return rig.settings->getValue (MidiController::mappingKey);
}

/** A controller whose play button (note 36) is lit and has been pressed, so that lights reach "out-1". */
class ControllerStorage : public ::testing::Test
{
protected:
    // The binding is made by learning, not added directly: toggleLearn() arms play and the
    // delivered note 36 takes it. The refresh then lights the button, and clearing the record lets
    // a test read an empty list as "no light was touched".
    ControllerStorage()
    {
        rig.devices.addInput ("Controller In", "in-1");
        rig.devices.addOutput ("Controller Out", "out-1");
        rig.setLight (playA, true);
        auto& midi = rig.create();
        midi.toggleLearn (playA);
        rig.deliver ("in-1", {noteOn (0, 36, 127)});
        midi.refreshLights();
        rig.devices.clearSent();
    }

    MidiController& midi() { return *rig.controller; }
    /** The test's own data folder, which no other test sees. */
    juce::File folder() const { return tarnwick::dataFolder(); }

    ControllerRig rig;
};

TEST_F (ControllerStorage, storesTheMappingTextAfterEveryEdit)
{
    // The fixture's learning was the first edit, so its result must already be stored.
    EXPECT_EQ (storedMapping (rig), midi().mapping.toStoredJson()) << "after learning";
    ASSERT_EQ (midi().mapping.bindings.size(), 1u);

    // The edits build on each other and must run in this order: the jog has to be learned before
    // it can be inverted, and play is removed while the jog remains, so that clearing still has
    // something to remove.
    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        {"learn a jog",
         [&]
         {
             midi().toggleLearn (jogA);
             // Learning ends only when a control arrives; toggleLearn() by itself would leave the
             // mapping as it was.
             rig.deliver ("in-1", {tarnwick::test::controlChange (0, 5, 1)});
         }},
        {"invert", [&] { midi().setInvert (jogA, true); }},
        {"remove", [&] { midi().removeBinding (playA); }},
        {"clear", [&] { midi().clearAll(); }},
    };
    for (const auto& [what, edit] : edits)
    {
        const auto before = storedMapping (rig);
        edit();
        // Without this check an edit that did nothing would pass, since the stored text and the
        // mapping would still agree.
        EXPECT_NE (storedMapping (rig), before) << what;
        EXPECT_EQ (storedMapping (rig), midi().mapping.toStoredJson()) << what;
    }
}

TEST_F (ControllerStorage, readsTheStoredMappingAndLightsChoiceAtStart)
{
    // Both settings are moved away from their starting values, so a restart that fell back to
    // defaults would be noticed.
    midi().setInvert (playA, true);
    midi().setLightsEnabled (false);
    // A copy, because the controller that owns the mapping is destroyed on the next line.
    const auto mapping = midi().mapping;
    rig.destroy();
    rig.reopenSettings();

    auto& restarted = rig.create();
    EXPECT_EQ (restarted.mapping, mapping);
    EXPECT_FALSE (restarted.lightsEnabled);
}

TEST (ControllerStartup, keepsAndReportsAStoredMappingItCannotRead)
{
    ControllerRig rig;
    // Cut off inside a string, so neither the string nor the object is closed.
    const juce::String unreadable ("{\"bindings\": \"half a mapping");
    rig.settings->setValue (MidiController::mappingKey, unreadable);

    ::testing::internal::CaptureStdout();
    auto& midi = rig.create();
    const auto printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ (printed,
               "[midi] couldn't read the stored mapping; kept it as \"midi.mapping.unreadable\" in settings.xml\n");
    // The text is kept exactly as it was, so the user's data isn't lost when an empty mapping
    // takes its place.
    EXPECT_EQ (rig.settings->getValue (MidiController::unreadableMappingKey), unreadable);
    EXPECT_EQ (midi.mapping, Mapping {});
    EXPECT_FALSE (rig.settings->containsKey (MidiController::mappingKey)) << "moved, not copied";

    // Storing a new mapping writes to the normal key again and must not touch the text kept under
    // the other one.
    midi.clearAll();
    EXPECT_EQ (storedMapping (rig), Mapping {}.toStoredJson());
    EXPECT_EQ (rig.settings->getValue (MidiController::unreadableMappingKey), unreadable);
}

TEST (ControllerStartup, saysNothingWithoutAStoredMapping)
{
    ControllerRig rig;
    ::testing::internal::CaptureStdout();
    auto& midi = rig.create();
    // A first start is not an error: having no mapping gives no message and creates neither key,
    // and the lights start enabled.
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE (rig.settings->containsKey (MidiController::unreadableMappingKey));
    EXPECT_FALSE (rig.settings->containsKey (MidiController::mappingKey));
    EXPECT_TRUE (midi.lightsEnabled);
}

TEST_F (ControllerStorage, refusesToImportWhatIsNotAMappingAndChangesNothing)
{
    const auto notJson = folder().getNonexistentChildFile ("mapping", ".json");
    ASSERT_TRUE (notJson.replaceWithText ("this is not JSON"));
    const auto big = folder().getNonexistentChildFile ("big", ".json");
    // A real mapping, padded past 2 MiB with white space: refused for its size alone.
    Mapping other;
    other.add ({{ControlKind::cc, 0, 1}, jogA});
    // The padding alone is 2,097,152 characters, so the mapping text in front of it takes the file
    // past 2 MiB. White space after the object is still valid JSON, which leaves size as the only
    // reason to refuse.
    ASSERT_TRUE (big.replaceWithText (other.toJson() + juce::String::repeatedString (" ", 2 * 1024 * 1024)));
    const auto missing = folder().getChildFile ("no such mapping.json");

    const auto mappingBefore = midi().mapping;
    const auto storedBefore = storedMapping (rig);
    // Bad content, too much content and no file at all end in the same message.
    for (const auto& file : {notJson, big, missing})
    {
        EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)),
                   "That file isn't a Tarnwick controller mapping.")
            << file.getFileName();
        // A refusal has to come before any change: the mapping in use, its stored copy and the
        // lights are each checked, since one could change without the others.
        EXPECT_EQ (midi().mapping, mappingBefore);
        EXPECT_EQ (storedMapping (rig), storedBefore);
        EXPECT_TRUE (rig.devices.sentTo ("out-1").empty()) << "the lights stay as they are";
    }
    notJson.deleteFile();
    big.deleteFile();
}

TEST_F (ControllerStorage, refusesAMappingWithoutAUsableBindingAndKeepsTheCurrentOne)
{
    const auto mappingBefore = midi().mapping;
    const auto storedBefore = storedMapping (rig);
    // Both texts are well-formed and have a bindings list, so they get a message of their own. The
    // first list is empty; the second has an entry, but its action and control name nothing known.
    for (const auto* text : {R"({"bindings": [], "name": "Empty"})",
                             R"({"bindings": [{"action": "noSuchAction", "control": "nothing"}], "name": "Broken"})"})
    {
        const auto file = folder().getNonexistentChildFile ("mapping", ".json");
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)),
                   MidiController::noUsableBindingMessage)
            << text;
        EXPECT_EQ (midi().mapping, mappingBefore) << text;
        EXPECT_EQ (storedMapping (rig), storedBefore) << text;
        EXPECT_TRUE (rig.devices.sentTo ("out-1").empty()) << "the lights stay as they are";
        file.deleteFile();
    }
}

/** Texts that took the mapping reader down or that it must refuse: nesting of both kinds after strings of
    both quotes, numbers too long for the parser, cut short, the wrong shape. */
std::vector<std::pair<const char*, juce::String>> hostileMappings()
{
    // The nesting is what counts here: 200,000 levels of "[" make 200,000 characters, and 100,000
    // levels of the six-character object opening make 600,000. Both are far smaller than the 2 MiB
    // file above.
    const auto opened = [] (const char* bracket, int levels) { return juce::String::repeatedString (bracket, levels); };
    return {
        {"200 KB of brackets after a single-quoted string", "{'a': \"x\", \"bindings\": " + opened ("[", 200000)},
        {"objects after a double-quoted quote", "{\"n\": \"'\", \"bindings\": " + opened ("{\"a\": ", 100000)},
        {"brackets after a single-quoted double quote", "['\"', " + opened ("[", 200000)},
        {"cut short", R"({"bindings": [{"action": {"play": {"deck": 0}}, "control": {"kind": "no)"},
        {"bindings that are no list", R"({"bindings": 123456789012345678901234567890, "name": "x"})"},
        {"a list", R"([{"bindings": []}])"},
    };
}

TEST_F (ControllerStorage, refusesHostileMappingFilesAndChangesNothing)
{
    const auto mappingBefore = midi().mapping;
    const auto storedBefore = storedMapping (rig);
    for (const auto& [name, text] : hostileMappings())
    {
        SCOPED_TRACE (name);
        const auto file = folder().getNonexistentChildFile ("hostile", ".json");
        ASSERT_TRUE (file.replaceWithText (text));
        // Reaching this comparison is part of the test: a reader that recursed once per level
        // could run out of stack before it returned a message.
        EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)), MidiController::notAMappingMessage);
        EXPECT_EQ (midi().mapping, mappingBefore);
        EXPECT_EQ (storedMapping (rig), storedBefore);
        file.deleteFile();
    }

    // Numbers too long for the parser are read as the same value, clamped as every number is.
    const auto file = folder().getNonexistentChildFile ("huge", ".json");
    // Here the long numbers stand where numbers belong, so the file is accepted. In the list
    // above, a long number in place of the bindings list is refused for its shape.
    ASSERT_TRUE (file.replaceWithText (
        R"({"bindings": [{"action": {"hotCue": {"deck": 1e99999, "slot": 123456789012345678901234567890}}, )"
        R"("control": {"channel": -99999999999999999999999, "kind": "note", "number": 36}}], "name": "big"})"));
    EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)), "");
    ASSERT_EQ (midi().mapping.bindings.size(), 1u);
    // The huge deck and slot end at their upper limits, 1 and 7, and the hugely negative channel
    // ends at 0.
    EXPECT_EQ (midi().mapping.bindings[0].action, (Action {ActionType::hotCue, 1, 7}));
    EXPECT_EQ (midi().mapping.bindings[0].control, (Control {ControlKind::note, 0, 36}));
    file.deleteFile();
}

TEST (ControllerStartup, startsOnAnEmptyMappingOverAHostileStoredOneAndShowsItOnce)
{
    for (const auto& [name, text] : hostileMappings())
    {
        SCOPED_TRACE (name);
        ControllerRig rig;
        // Has to be stored before create(), which reads it. Older reports are then taken and
        // dropped, so the single report counted below belongs to this start.
        rig.settings->setValue (MidiController::mappingKey, text);
        (void) tarnwick::takeUnreadableDataReports();

        ::testing::internal::CaptureStdout();
        auto& midi = rig.create();
        (void) ::testing::internal::GetCapturedStdout();
        EXPECT_EQ (midi.mapping, Mapping {});
        // Compared with the whole text, so even the longest one must be kept without being
        // shortened.
        EXPECT_EQ (tarnwick::test::settingKeptAside (*rig.settings, MidiController::mappingKey), text);
        EXPECT_FALSE (rig.settings->containsKey (MidiController::mappingKey)) << "moved, not copied";
        const auto reports = tarnwick::takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].contains ("midi.mapping.unreadable")) << reports[0];

        // The second start uses the same settings. The text was moved away from the normal key, so
        // there is nothing left to fail on and nothing to report.
        rig.destroy();
        ::testing::internal::CaptureStdout();
        rig.create();
        (void) ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE (tarnwick::takeUnreadableDataReports().isEmpty()) << "once kept, not shown again";
    }
}

/** A mapping of `count` bindings on distinct controls and actions. */
Mapping mappingOf (int count)
{
    Mapping mapping;
    mapping.name = "Four-deck controller";
    // The number changes at each step, the channel every 128 and the kind every 2048 (16 * 128),
    // so controls repeat only from i = 6144. For i = 399 that gives number 15 on channel 3 of the
    // first kind. Actions differ through 2 + i, and every third binding is inverted.
    for (int i = 0; i < count; ++i)
        mapping.add ({{ControlKind ((i / 2048) % 3), (i / 128) % 16, i % 128},
                      {ActionType::loop, i % 2, 2 + i},
                      Encoding::absolute,
                      i % 3 == 0});
    return mapping;
}

TEST (ControllerStartup, aLargeImportedMappingReadsBackAtTheNextStart)
{
    // A big controller's mapping.
    const auto large = mappingOf (400);
    // Confirms that add() replaced none of them; a clash of controls or actions could leave fewer.
    ASSERT_EQ (large.bindings.size(), 400u);

    ControllerRig rig;
    const auto file = tarnwick::dataFolder().getNonexistentChildFile ("large", ".json");
    ASSERT_TRUE (file.replaceWithText (large.toJson()));
    // An empty message means success. The import also stores the mapping, which the restart below
    // depends on.
    EXPECT_EQ (rig.create().importMapping (MidiController::readMappingFile (file)), "");
    file.deleteFile();
    rig.destroy();
    rig.reopenSettings(); // saved as the program saves it

    // The next start checks the settings file before the framework reads it.
    EXPECT_EQ (tarnwick::propertiesFileProblem (rig.settingsFile), "");
    (void) tarnwick::takeUnreadableDataReports();
    // Equality covers the name, encodings and inverted flags as well as the number of bindings.
    EXPECT_EQ (rig.create().mapping, large);
    EXPECT_TRUE (tarnwick::takeUnreadableDataReports().isEmpty());
}

TEST_F (ControllerStorage, refusesAMappingTooLargeToReadBackAndKeepsTheCurrentOne)
{
    const auto mappingBefore = midi().mapping;
    const auto storedBefore = storedMapping (rig);
    const auto file = folder().getNonexistentChildFile ("huge", ".json");
    // The text is a proper mapping with 5000 bindings, so it gets past the shape checks and is
    // turned down for its size, with a message that says so. Keeping it would leave a setting that
    // the next start could not read.
    ASSERT_TRUE (file.replaceWithText (mappingOf (5000).toStoredJson()));
    EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)), MidiController::tooLargeToKeepMessage);
    EXPECT_EQ (midi().mapping, mappingBefore);
    EXPECT_EQ (storedMapping (rig), storedBefore);
    file.deleteFile();
}

TEST_F (ControllerStorage, importReplacesTheMappingStoresItAndSwitchesTheOldLightsOff)
{
    Mapping other;
    other.name = "Other";
    // The encoding and the inverted flag are set explicitly, so losing either in the file would
    // make the comparison below fail.
    other.add ({{ControlKind::cc, 0, 1}, jogA, Encoding::relativeOffset64, true});
    const auto file = folder().getNonexistentChildFile ("mapping", ".json");
    ASSERT_TRUE (file.replaceWithText (other.toJson()));

    EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)), "");
    EXPECT_EQ (midi().mapping, other);
    EXPECT_EQ (storedMapping (rig), other.toStoredJson());
    // Exactly one message: off for note 36, which was lit under the old mapping. The new jog
    // binding gets none.
    EXPECT_EQ (rig.devices.sentTo ("out-1"), (std::vector<tarnwick::test::FakeMidiSystem::Bytes> {{0x80, 36, 0}}));
    file.deleteFile();
}

TEST_F (ControllerStorage, exportsUtf8WithoutAByteOrderMarkAndWithCrLfLineEnds)
{
    // The accented letter is one character but two bytes in UTF-8, so the size check below tells a
    // byte count from a character count.
    midi().mapping.name = juce::String::fromUTF8 ("Caf\xc3\xa9 deck");
    const auto file = folder().getNonexistentChildFile ("export", ".json");
    ASSERT_TRUE (midi().exportMapping (file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto expected = midi().mapping.toJson();
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8());
    // 0xef is the first of the three bytes of a UTF-8 byte order mark.
    EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef);
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        if (data[i] == '\n')
        {
            // Checking i > 0 first keeps a line feed at the very start from reading the byte
            // before the buffer.
            ASSERT_TRUE (i > 0 && data[i - 1] == '\r') << "at byte " << i;
        }
    }

    // A copy, because the import replaces the mapping it is compared with.
    const auto exported = midi().mapping;
    EXPECT_EQ (midi().importMapping (MidiController::readMappingFile (file)), "");
    EXPECT_EQ (midi().mapping, exported) << "the file reads back as the same mapping";
    file.deleteFile();
}

/** Every file in the folder, hidden ones too. */
juce::Array<juce::File> everyFileIn (const juce::File& folder)
{
    // Looks at one level only and counts folders as entries, so a folder's contents don't add to
    // the number.
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
}

TEST_F (ControllerStorage, aFailedExportLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    // Enough bindings to make the text longer than the 256 bytes that the limited write below
    // allows.
    for (int i = 0; i < 20; ++i)
        midi().mapping.add ({{ControlKind::cc, 0, i}, {ActionType::hotCue, 0, i % 8 + 0}});
    const auto exportFolder = folder().getNonexistentChildFile ("exports", "");
    ASSERT_TRUE (exportFolder.createDirectory());
    const auto target = exportFolder.getChildFile ("mapping.json");
    // A known text, so that even a partly overwritten target would show.
    ASSERT_TRUE (target.replaceWithText ("the previous export"));

    {
        // A full disk: writes stop short of the mapping.
        const tarnwick::test::ScopedFileSizeLimit limit (256);
        EXPECT_FALSE (midi().exportMapping (target));
    }
    // Read only after the block has ended and lifted the limit. The old text must be whole, which
    // rules out writing straight into the target.
    EXPECT_EQ (target.loadFileAsString(), "the previous export");
    EXPECT_EQ (everyFileIn (exportFolder), juce::Array<juce::File> {target});

    // A target in a folder that does not exist: no temporary file can be made.
    EXPECT_FALSE (midi().exportMapping (exportFolder.getChildFile ("missing").getChildFile ("mapping.json")));

    // A folder in the target's place: the final rename fails.
    const auto folderTarget = exportFolder.getChildFile ("taken.json");
    // Creating the file also creates its parent, so "taken.json" becomes a folder that isn't
    // empty.
    ASSERT_TRUE (folderTarget.getChildFile ("inside").create());
    EXPECT_FALSE (midi().exportMapping (folderTarget));
    EXPECT_TRUE (folderTarget.getChildFile ("inside").existsAsFile());
    // The two entries are mapping.json and the folder taken.json; a third would be a temporary
    // file left behind.
    EXPECT_EQ (everyFileIn (exportFolder).size(), 2);

    // A read-only folder (root may write there anyway, so check what the system says first).
    ASSERT_EQ (chmod (exportFolder.getFullPathName().toRawUTF8(), 0555), 0);
    // Permission bits don't stop root, for whom the export would succeed, so the checks run only
    // where writing is really denied.
    if (access (exportFolder.getFullPathName().toRawUTF8(), W_OK) != 0)
    {
        EXPECT_FALSE (midi().exportMapping (target));
        EXPECT_EQ (target.loadFileAsString(), "the previous export");
        EXPECT_EQ (everyFileIn (exportFolder).size(), 2);
    }
    // Write permission has to come back before the last export and the clean-up. The checks above
    // use EXPECT, which carries on after a failure, so this line is still reached.
    chmod (exportFolder.getFullPathName().toRawUTF8(), 0755);

    // The same target that survived the failures is now replaced, which shows that they left
    // nothing in the way.
    EXPECT_TRUE (midi().exportMapping (target)) << "and it works again once the disk has room";
    EXPECT_EQ (target.loadFileAsString(), midi().mapping.toJson());
    exportFolder.deleteRecursively();
}
} // namespace
