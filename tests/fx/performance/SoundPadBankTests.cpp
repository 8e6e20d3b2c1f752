// The pad bank over a real settings file: defaults and their stored form, unreadable stored values,
// fallbacks, renaming, file loads and their errors, files on a drive that doesn't answer, and the level.
#include "fx/performance/SoundPadBank.h"
#include "model/UnreadableData.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/SettingKeptAside.h"
#include "support/TestDataFolder.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

namespace tarnwick::pro
{
namespace
{
// The exact text toJson gives for the default bank, spacing included, since tests compare it
// character for character. The array position is the pad number, so air horn is pad 0 and boom is
// pad 5. Other tests cut or replace pieces of it to make damaged banks, so a change in its layout
// affects them too.
constexpr const char* defaultsJson =
    R"([{"builtIn": "airHorn", "name": "Air horn"}, {"builtIn": "siren", "name": "Siren"}, )"
    R"({"builtIn": "laser", "name": "Laser"}, {"builtIn": "riser", "name": "Riser"}, )"
    R"({"builtIn": "noise", "name": "Noise sweep"}, {"builtIn": "boom", "name": "Boom"}])";

// Compared with the whole of the captured output, newline included, so one more line printed while
// a bank is built also fails the test.
constexpr const char* unreadableLine =
    "[pro] couldn't read the stored sound pads; kept as \"soundPads.unreadable\" in settings.xml\n";

// Each test fills the settings first and builds its bank afterwards, because the bank's
// constructor is what reads them. The members are declared in order of need: the folder comes
// before the settings file inside it, and both outlive the bank in the test body.
struct SoundPadBankTest : ::testing::Test
{
    test::TestDataFolder data;
    juce::PropertiesFile settings {data.folder().getChildFile ("settings.xml"), juce::PropertiesFile::Options()};
    // At this rate a sound's expected length is its seconds times 48000, which is how the tests
    // tell the sounds apart.
    SoundPads pads {48000.0};

    // The default 0.1 seconds makes 4800 samples at 48 kHz, a length no built-in sound measured
    // here has. The file is written at the pads' own rate, so its length survives decoding.
    juce::File soundFile (const juce::String& name, double seconds = 0.1)
    {
        const auto file = data.folder().getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (440.0, seconds, 48000.0), 48000.0));
        return file;
    }

    /** Gives the pad the file and waits for the answer; none when it did not come in the guard time. */
    static std::optional<bool> loadAndWait (SoundPadBank& bank, const juce::File& file, int pad)
    {
        // Empty means no answer yet, which keeps a load that timed out apart from one that
        // answered false.
        std::optional<bool> loaded;
        bank.loadFile (file, pad, [&loaded] (bool result) { loaded = result; });
        test::pumpUntil ([&loaded] { return loaded.has_value(); });
        return loaded;
    }

    // Pumps messages until no pad is loading. False means that the guard time ran out first, so
    // callers assert on the result before they look at sounds.
    static bool waitForFiles (const SoundPadBank& bank)
    {
        return test::pumpUntil (
            [&bank]
            {
                for (int pad = 0; pad < SoundPads::numPads; ++pad)
                    if (bank.isLoading (pad))
                        return false;
                return true;
            });
    }

    // Collects the names in pad order, so one comparison checks both the names and their places.
    juce::StringArray names (const SoundPadBank& bank) const
    {
        juce::StringArray result;

        for (const auto& entry : bank.getEntries())
            result.add (entry.name);

        return result;
    }
};

TEST_F (SoundPadBankTest, startsWithTheDefaultsWithoutWritingThem)
{
    SoundPadBank bank (pads, settings);
    EXPECT_EQ (names (bank), juce::StringArray ({"Air horn", "Siren", "Laser", "Riser", "Noise sweep", "Boom"}));
    // Building a bank on empty settings leaves the key absent; the text appears only with the save
    // further down.
    EXPECT_FALSE (settings.containsKey (SoundPadBank::padsKey));

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        ASSERT_TRUE (pads.hasSound (pad));
        // The cast takes the pad number as the built-in sound's number, so this holds only while
        // the enum follows the order of the default pads.
        EXPECT_EQ (pads.soundOf (pad)->getNumSamples(),
                   (int) SoundPads::synthesise ((SoundPads::BuiltInSound) pad, 48000.0).size());
    }

    bank.save();
    // The saved text, the text made from the default entries and the entries read back from it
    // must all agree, so writing and reading are checked against one fixed form.
    EXPECT_EQ (settings.getValue (SoundPadBank::padsKey), defaultsJson);
    EXPECT_EQ (SoundPadBank::toJson (SoundPadBank::defaultEntries()), defaultsJson);
    EXPECT_EQ (SoundPadBank::fromJson (defaultsJson), SoundPadBank::defaultEntries());
}

TEST_F (SoundPadBankTest, anUnreadableStoredValueIsKeptAsideAndReportedOnce)
{
    // Cutting at the last ", {" drops the boom entry and the closing bracket goes back on, which
    // leaves a well-formed array of five. The next value is a well-formed array of seven. A wrong
    // count is therefore as unreadable as text that is no JSON or an object where an array
    // belongs.
    const juce::String fiveJson = juce::String (defaultsJson).upToLastOccurrenceOf (", {", false, false) + "]";
    const juce::String sevenJson = juce::String (defaultsJson).dropLastCharacters (1) + R"(, {"name": "x"}])";

    for (const auto& stored : {fiveJson, sevenJson, juce::String ("{not json"), juce::String (R"({"a": 1})")})
    {
        // Removes what the round before kept aside, so that the unreadable key found below comes
        // from this value.
        settings.clear();
        settings.setValue (SoundPadBank::padsKey, stored);

        ::testing::internal::CaptureStdout();
        // The constructor does the reading, the moving aside and the printing, so the capture
        // needs to enclose nothing else.
        SoundPadBank bank (pads, settings);
        EXPECT_EQ (::testing::internal::GetCapturedStdout(), unreadableLine) << stored;

        EXPECT_EQ (bank.getEntries(), SoundPadBank::defaultEntries()) << stored;
        EXPECT_EQ (settings.getValue (SoundPadBank::unreadableKey), stored);
        EXPECT_FALSE (settings.containsKey (SoundPadBank::padsKey)) << "moved, not copied";
    }

    // With no stored value the bank starts on the same defaults, but prints nothing and keeps
    // nothing aside.
    settings.clear();
    ::testing::internal::CaptureStdout();
    SoundPadBank bank (pads, settings);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), ""); // an absent value is no fault
    EXPECT_FALSE (settings.containsKey (SoundPadBank::unreadableKey));
}

TEST_F (SoundPadBankTest, hostileStoredValuesStartOnTheDefaultsAndAreKeptAndShownOnce)
{
    // A parser that called itself for each bracket would need 300,000 nested calls here and could
    // exhaust the stack.
    const juce::String deep = juce::String::repeatedString ("[", 300000);
    // Some cases put one kind of quote inside a string of the other kind. A depth check that knew
    // only one kind would take the brackets that follow for text and miss the nesting. The
    // oversized case is a well-formed array holding a string of 2,097,152 characters, and the last
    // two are values that are no array.
    const struct
    {
        const char* name;
        juce::String stored;
    } cases[] = {
        {"300,000 brackets", deep},
        {"brackets after a single-quoted string", "['\"', " + deep},
        {"objects after a double-quoted string", "[\"'\", " + juce::String::repeatedString ("{\"a\": ", 100000)},
        {"larger than any bank", "[\"" + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "\"]"},
        {"cut short", juce::String (defaultsJson).dropLastCharacters (30)},
        {"an object", R"({"builtIn": "boom"})"},
        {"a number", "123456789012345678901234567890"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A start with nothing kept by the case before, in the settings or in the file beside them.
        settings.clear();
        // A value can be kept in a file beside the settings as well as in them, so both places are
        // emptied between cases.
        data.folder().getChildFile ("soundPads.unreadable").deleteFile();
        settings.setValue (SoundPadBank::padsKey, c.stored);
        (void) takeUnreadableDataReports();

        ::testing::internal::CaptureStdout();
        SoundPadBank bank (pads, settings);
        (void) ::testing::internal::GetCapturedStdout();

        EXPECT_EQ (bank.getEntries(), SoundPadBank::defaultEntries());
        // The helper looks up the kept value wherever it went, and the text must come back whole,
        // even the two-megabyte one.
        EXPECT_EQ (test::settingKeptAside (settings, SoundPadBank::padsKey), c.stored);
        EXPECT_FALSE (settings.containsKey (SoundPadBank::padsKey)) << "moved, not copied";
        // Taking the reports also empties the list, which is why the second start below can expect
        // none at all.
        const auto reports = takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].contains ("soundPads.unreadable")) << reports[0];

        // The next start has kept it already and says nothing more.
        ::testing::internal::CaptureStdout();
        // The first bank moved the value away, so this one finds no stored pads and has nothing to
        // report.
        SoundPadBank again (pads, settings);
        (void) ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE (takeUnreadableDataReports().isEmpty());
    }

    // Numbers too long for the parser inside a bank read as numbers: a name that is no text is empty.
    const auto withHugeNumbers = juce::String (defaultsJson)
                                     .replace (R"("name": "Siren")", R"("name": 1e99999)")
                                     .replace (R"("name": "Laser")", R"("name": 123456789012345678901234567890)");
    const auto read = SoundPadBank::fromJson (withHugeNumbers);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ ((*read)[0].name, "Air horn");
}

TEST_F (SoundPadBankTest, readsStoredEntriesWithTheirQuirks)
{
    const auto kick = soundFile ("kick.wav");
    auto stored = SoundPadBank::defaultEntries();
    stored[1] = {std::nullopt, kick.getFullPathName(), "  My kick  "};           // names are taken as stored
    stored[2] = {SoundPads::BuiltInSound::boom, kick.getFullPathName(), "Both"}; // built-in wins
    // The replacement changes only the case of one id in the finished text, which cannot be
    // expressed through an entry because its built-in sound is an enum value.
    settings.setValue (SoundPadBank::padsKey,
                       SoundPadBank::toJson (stored).replace (R"("builtIn": "riser")", R"("builtIn": "Riser")"));

    SoundPadBank bank (pads, settings);
    // Pad 1 names a file, which is decoded in the background, so its sound can be measured only
    // after this wait.
    ASSERT_TRUE (waitForFiles (bank));
    const auto& entries = bank.getEntries();

    EXPECT_EQ (entries[1].name, "  My kick  ");
    EXPECT_EQ (pads.soundOf (1)->getNumSamples(), 4800);

    EXPECT_EQ (entries[2].builtIn, SoundPads::BuiltInSound::boom);
    // The entry names both a sound and a file, and the length shows which one plays: boom lasts
    // 1.4 seconds, 67200 samples, while the kick file has 4800.
    EXPECT_EQ (pads.soundOf (2)->getNumSamples(), (int) (48000 * 1.4));

    // A wrong-case id matches nothing: the pad falls back to its default, silently.
    EXPECT_EQ (entries[3], SoundPadBank::defaultEntries()[3]);
    EXPECT_EQ (pads.soundOf (3)->getNumSamples(), (int) (48000 * 2.0));
}

TEST_F (SoundPadBankTest, aMissingStoredFileFallsBackToTheDefault)
{
    auto stored = SoundPadBank::defaultEntries();
    // The path lies in the test's folder but no file is ever written there.
    stored[4] = {std::nullopt, data.folder().getChildFile ("gone.wav").getFullPathName(), "Gone"};
    const auto text = SoundPadBank::toJson (stored);
    settings.setValue (SoundPadBank::padsKey, text);

    SoundPadBank bank (pads, settings);
    ASSERT_TRUE (waitForFiles (bank));
    EXPECT_EQ (bank.getEntries()[4], SoundPadBank::defaultEntries()[4]);
    // The fallback changes the bank's entry and not the stored text, which still names the missing
    // file. It also leaves no error behind.
    EXPECT_EQ (settings.getValue (SoundPadBank::padsKey), text);
    EXPECT_EQ (bank.lastError, "");
}

TEST_F (SoundPadBankTest, storedFilesAreDecodedInTheBackgroundWhileTheStartGoesOn)
{
    // The files are written at 48 kHz, so pads at another rate show that background loads resample
    // too.
    SoundPads padsAt44k {44100.0};
    auto stored = SoundPadBank::defaultEntries();
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        stored[(size_t) pad] = {std::nullopt, soundFile ("pad" + juce::String (pad) + ".wav", 2.0).getFullPathName(),
                                "Pad " + juce::String (pad)};
    settings.setValue (SoundPadBank::padsKey, SoundPadBank::toJson (stored));

    SoundPadBank bank (padsAt44k, settings);
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        // No messages have been pumped since the constructor returned, so the pads must still be
        // silent and marked as loading.
        EXPECT_FALSE (padsAt44k.hasSound (pad)) << "nothing is decoded on the thread that builds the bank";
        EXPECT_TRUE (bank.isLoading (pad));
    }
    // The entries carry the stored names and files before a single sound is ready, and the
    // finished loads must leave them unchanged.
    EXPECT_EQ (bank.getEntries(), stored);

    ASSERT_TRUE (waitForFiles (bank));
    EXPECT_EQ (bank.getEntries(), stored);
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        ASSERT_TRUE (padsAt44k.hasSound (pad));
        // Two seconds at 44100 Hz are 88200 samples; without resampling there would be 96000.
        EXPECT_EQ (padsAt44k.soundOf (pad)->getNumSamples(), 88200) << "resampled to the pads' rate";
    }
}

// Sounds on a drive that stopped answering (a stick pulled, a share gone to sleep) hold only threads of their own: a
// sound from elsewhere still loads onto another pad, and the bank's end waits for none of them.
TEST_F (SoundPadBankTest, soundsWhoseReadsNeverReturnHoldNoOtherLoadBackNorTheBanksEnd)
{
    if (!test::readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    const auto dead = data.folder().getChildFile ("stick");
    ASSERT_TRUE (dead.createDirectory());
    // Writes the sound in the healthy folder and then moves it, all before the fault is set, so
    // that preparing the files cannot hang.
    const auto deadSound = [this, &dead] (const juce::String& name)
    {
        const auto file = soundFile (name);
        EXPECT_TRUE (file.moveFileTo (dead.getChildFile (name)));
        return dead.getChildFile (name);
    };
    const auto first = deadSound ("horn.wav"), second = deadSound ("siren.wav"), third = deadSound ("laser.wav");
    // Lies beside the faulty folder and not in it, so its reads are unaffected.
    const auto healthy = soundFile ("kick.wav");

    test::readfaults::add (test::readfaults::Fault::hangReads, dead.getFullPathName().toRawUTF8());
    // Held in an optional so that the bank can be destroyed in the middle of the test, while the
    // reads still hang.
    std::optional<SoundPadBank> bank (std::in_place, pads, settings);
    {
        // A failure below ends the fault before the bank goes, so that it ends however it waits.
        const auto endTheFault = juce::ScopeGuard {[] { test::readfaults::clear(); }};
        for (const auto& [file, pad] : {std::pair {first, 0}, std::pair {second, 1}, std::pair {third, 2}})
            bank->loadFile (file, pad);
        // At least two of the three reads must really be stuck before the healthy load begins, or
        // its success would prove nothing.
        ASSERT_TRUE (test::pumpUntil ([] { return test::readfaults::readsHeld() >= 2; }));
        ASSERT_EQ (loadAndWait (*bank, healthy, 3), std::optional<bool> (true));
        EXPECT_EQ (bank->getEntries()[3].file, healthy.getFullPathName());
        // Pad 0 still loads after pad 3 has finished, so the healthy load did not get through
        // because the fault had ended.
        EXPECT_TRUE (bank->isLoading (0));
        // Destroys the bank with the fault still in force. A destructor that waited for the stuck
        // reads would hang here.
        bank.reset();
    }
    // Leaving the scope above released the reads. Their threads must finish before the fixture
    // removes the folder, and the pump after this runs any messages they left behind.
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    test::pumpPending();
}

TEST_F (SoundPadBankTest, aChoiceMadeWhileAFileDecodesWins)
{
    SoundPadBank bank (pads, settings);
    std::optional<bool> loaded;
    bank.loadFile (soundFile ("kick.wav"), 1, [&loaded] (bool result) { loaded = result; });
    EXPECT_TRUE (bank.isLoading (1));
    // No messages are pumped between the start of the load and this choice, so the choice comes
    // while the load is pending, and it ends the loading state at once.
    bank.setBuiltIn (SoundPads::BuiltInSound::boom, 1);
    EXPECT_FALSE (bank.isLoading (1));

    ASSERT_TRUE (test::pumpUntil ([&loaded] { return loaded.has_value(); }));
    // The callback of an overtaken load still comes, with false. That is not treated as an error,
    // so lastError stays empty.
    EXPECT_FALSE (*loaded);
    const SoundPadBank::Entry boom {SoundPads::BuiltInSound::boom, {}, "Boom"};
    EXPECT_EQ (bank.getEntries()[1], boom);
    EXPECT_EQ (pads.soundOf (1)->getNumSamples(), (int) (48000 * 1.4));
    EXPECT_EQ (bank.lastError, "");
}

TEST_F (SoundPadBankTest, renamingTrimsAndCutsToFortyCharactersAndIgnoresBlanks)
{
    SoundPadBank bank (pads, settings);
    bank.rename (0, "  Big drop \t");
    EXPECT_EQ (bank.getEntries()[0].name, "Big drop");

    // Fifty characters go in and the first forty stay, which is the five-letter group eight times.
    bank.rename (1, juce::String::repeatedString ("abcde", 10));
    EXPECT_EQ (bank.getEntries()[1].name, juce::String::repeatedString ("abcde", 8));

    bank.rename (2, "   ");
    EXPECT_EQ (bank.getEntries()[2].name, "Laser");
    // Pads run from 0 to 5, so this number is one past the end and the call must change nothing.
    bank.rename (6, "ignored");

    // No save is called in this test: renaming writes the settings itself.
    const auto stored = SoundPadBank::fromJson (settings.getValue (SoundPadBank::padsKey));
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ ((*stored)[0].name, "Big drop");
}

TEST_F (SoundPadBankTest, loadingAFileNamesThePadAfterItAndAFailureKeepsEverything)
{
    SoundPadBank bank (pads, settings);
    ASSERT_EQ (loadAndWait (bank, soundFile ("kick.wav"), 0), std::optional (true));
    // The pad takes the file's name without its extension, and its built-in sound is cleared so
    // that the file is what plays.
    EXPECT_EQ (bank.getEntries()[0].name, "kick");
    EXPECT_FALSE (bank.getEntries()[0].builtIn.has_value());

    // Without an extension the file's format has to be recognised from its contents.
    const auto noExtension = data.folder().getChildFile ("snare");
    ASSERT_TRUE (soundFile ("snare.wav").moveFileTo (noExtension));
    ASSERT_EQ (loadAndWait (bank, noExtension, 1), std::optional (true));
    EXPECT_EQ (bank.getEntries()[1].name, "snare");

    const auto storedBefore = settings.getValue (SoundPadBank::padsKey);
    // Kept to compare the sound itself afterwards: a failed load must leave the very same object
    // on the pad, not an equal copy.
    const auto soundBefore = pads.soundOf (2);
    const auto intro = data.folder().getChildFile ("intro.mp3");
    ASSERT_TRUE (intro.replaceWithText ("not audio"));

    ASSERT_EQ (loadAndWait (bank, intro, 2), std::optional (false));
    // The message joins the file's name to the reason the decoder gave. The long file below is
    // refused with the other reason.
    EXPECT_EQ (bank.lastError, "Couldn't use intro.mp3: That file couldn't be read as audio.");
    EXPECT_EQ (settings.getValue (SoundPadBank::padsKey), storedBefore);
    EXPECT_EQ (bank.getEntries()[2], SoundPadBank::defaultEntries()[2]);
    EXPECT_EQ (pads.soundOf (2), soundBefore);

    ASSERT_EQ (loadAndWait (bank, soundFile ("long.wav", 30.5), 3), std::optional (false));
    EXPECT_EQ (bank.lastError, "Couldn't use long.wav: Pad sounds can be up to 30 seconds long.");

    // Pads 0 and 1 hold files by now, so this shows that a reset replaces them and stores the
    // defaults without a separate save.
    bank.resetAll();
    EXPECT_EQ (bank.getEntries(), SoundPadBank::defaultEntries());
    EXPECT_EQ (settings.getValue (SoundPadBank::padsKey), defaultsJson);
}

TEST_F (SoundPadBankTest, aStoredLevelAboveOnePlaysAtOne)
{
    settings.setValue (SoundPadBank::levelKey, 1.5);
    SoundPadBank bank (pads, settings);
    // The limit applies to what the pads play, while the bank goes on reporting the stored 1.5.
    // Setting a level below zero is different: there the bank itself reports 0.
    EXPECT_EQ (pads.level.load(), 1.0f);
    EXPECT_EQ (bank.getLevel(), 1.5);

    bank.setLevel (0.25);
    EXPECT_EQ (pads.level.load(), 0.25f);
    EXPECT_EQ (settings.getDoubleValue (SoundPadBank::levelKey), 0.25);

    bank.setLevel (-3.0);
    EXPECT_EQ (bank.getLevel(), 0.0);
}

TEST_F (SoundPadBankTest, pressAndReleaseGoThroughToThePadsAndReleaseAllLetsGo)
{
    SoundPadBank bank (pads, settings);
    bank.press (0);
    bank.press (3);
    EXPECT_TRUE (pads.isHeld (0));
    bank.release (0);
    EXPECT_FALSE (pads.isHeld (0));
    bank.releaseAll();
    EXPECT_FALSE (pads.isHeld (3));

    bank.press (5);
    // A reload lets go of a held pad and puts its sound back; built-in sounds are there when the
    // call returns, with no messages pumped.
    bank.reloadAll();
    EXPECT_FALSE (pads.isHeld (5));
    EXPECT_TRUE (pads.hasSound (5));
}
} // namespace
} // namespace tarnwick::pro

namespace tarnwick::pro
{
namespace
{
TEST_F (SoundPadBankTest, choosingABuiltInSoundDropsTheFileAndTakesItsName)
{
    SoundPadBank bank (pads, settings);
    ASSERT_EQ (loadAndWait (bank, soundFile ("kick.wav"), 2), std::optional (true));
    // Pad 2 starts with a file, so this checks that the choice clears the path as well as
    // replacing the sound. Siren lasts 1.2 seconds, 57600 samples against the file's 4800.
    bank.setBuiltIn (SoundPads::BuiltInSound::siren, 2);

    const SoundPadBank::Entry expected {SoundPads::BuiltInSound::siren, {}, "Siren"};
    EXPECT_EQ (bank.getEntries()[2], expected);
    EXPECT_EQ (pads.soundOf (2)->getNumSamples(), (int) (48000 * 1.2));
    // Pads 1 and 2 now both hold the siren. Matching the text through to the riser on pad 3 shows
    // that no file field is left between them.
    EXPECT_TRUE (
        settings.getValue (SoundPadBank::padsKey)
            .contains (
                R"({"builtIn": "siren", "name": "Siren"}, {"builtIn": "siren", "name": "Siren"}, {"builtIn": "riser")"));
}
} // namespace
} // namespace tarnwick::pro
