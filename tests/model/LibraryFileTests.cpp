// "library.json": its exact bytes, reading it back whole, keeping a file that can't be read before
// anything is saved over it, and atomic saving.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/JsonWriter.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The tests put tracks and mixes into a Library, or call the reading and writing functions
// directly, and compare the resulting bytes or records with what they expect. They share one
// library file and data folder on disk, so a test that counts files there has to clear what an
// earlier case left. Saving finishes on a writer thread: the file is read back after
// waitUntilSaved() or after the Library has been destroyed. badCopies() finds the copies made of
// unreadable files by their name prefix, directly in the data folder.
juce::Array<juce::File> badCopies()
{
    return dataFolder().findChildFiles (juce::File::findFiles, false, "library.json.bad-*");
}

// Decodes the raw bytes by their length, with no conversion of line ends, so a comparison with the
// result also covers every CR and LF.
juce::String readText (const juce::File& file)
{
    const auto bytes = fileBytes (file);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
}

// The text expected for what fillGoldenLibrary() builds; the two must change together. It pins the
// key order, the two-space indent, whole doubles written with ".0" (128.0) beside plain integers
// (2), and all eight hot cue slots, with null for the unset ones.
const char* const goldenLibrary = "{\r\n"
                                  "  \"version\": 1,\r\n"
                                  "  \"tracks\": [\r\n"
                                  "    {\r\n"
                                  "      \"id\": \"T1\",\r\n"
                                  "      \"title\": \"Caf\xc3\xa9 del Mar \xe2\x80\x93 \xc3\x91\",\r\n"
                                  "      \"artist\": \"A\",\r\n"
                                  "      \"artistFromFileName\": false,\r\n"
                                  "      \"path\": \"/m/a.mp3\",\r\n"
                                  "      \"duration\": 61.5,\r\n"
                                  "      \"bpm\": 128.0,\r\n"
                                  "      \"firstBeat\": 0.25,\r\n"
                                  "      \"key\": \"\",\r\n"
                                  "      \"energy\": 0.5,\r\n"
                                  "      \"analysis\": \"pending\",\r\n"
                                  "      \"stemStatus\": \"notSplit\",\r\n"
                                  "      \"addedAt\": \"2023-11-14T22:13:20.123Z\",\r\n"
                                  "      \"genre\": \"House\",\r\n"
                                  "      \"hotCues\": [\r\n"
                                  "        1.5,\r\n"
                                  "        null,\r\n"
                                  "        null,\r\n"
                                  "        null,\r\n"
                                  "        null,\r\n"
                                  "        null,\r\n"
                                  "        null,\r\n"
                                  "        null\r\n"
                                  "      ]\r\n"
                                  "    }\r\n"
                                  "  ],\r\n"
                                  "  \"mixes\": [\r\n"
                                  "    {\r\n"
                                  "      \"id\": \"M1\",\r\n"
                                  "      \"name\": \"Set\",\r\n"
                                  "      \"masterBPM\": 124.0,\r\n"
                                  "      \"followTempo\": false,\r\n"
                                  "      \"createdAt\": \"1970-01-01T00:00:00.000Z\",\r\n"
                                  "      \"entries\": [\r\n"
                                  "        {\r\n"
                                  "          \"id\": \"E1\",\r\n"
                                  "          \"track\": \"T1\",\r\n"
                                  "          \"transition\": {\r\n"
                                  "            \"preset\": \"cut\",\r\n"
                                  "            \"bars\": 2,\r\n"
                                  "            \"tempoMode\": \"hold\",\r\n"
                                  "            \"outgoing\": {\r\n"
                                  "              \"vocals\": {\r\n"
                                  "                \"points\": [\r\n"
                                  "                  {\r\n"
                                  "                    \"x\": 0.0,\r\n"
                                  "                    \"gain\": 1.0\r\n"
                                  "                  },\r\n"
                                  "                  {\r\n"
                                  "                    \"x\": 1.0,\r\n"
                                  "                    \"gain\": 0.1\r\n"
                                  "                  }\r\n"
                                  "                ]\r\n"
                                  "              }\r\n"
                                  "            },\r\n"
                                  "            \"incoming\": {\r\n"
                                  "              \"bass\": {\r\n"
                                  "                \"points\": []\r\n"
                                  "              }\r\n"
                                  "            },\r\n"
                                  "            \"isCustom\": true\r\n"
                                  "          },\r\n"
                                  "          \"offsetBars\": -1,\r\n"
                                  "          \"stemGains\": {\r\n"
                                  "            \"vocals\": 0.8\r\n"
                                  "          },\r\n"
                                  "          \"automation\": {\r\n"
                                  "            \"volume\": {\r\n"
                                  "              \"points\": [\r\n"
                                  "                {\r\n"
                                  "                  \"bar\": 4.0,\r\n"
                                  "                  \"gain\": 0.5\r\n"
                                  "                }\r\n"
                                  "              ]\r\n"
                                  "            }\r\n"
                                  "          }\r\n"
                                  "        }\r\n"
                                  "      ]\r\n"
                                  "    }\r\n"
                                  "  ]\r\n"
                                  "}\r\n";

// Appends one track and one mix, so the library must be empty beforehand. What is left unset
// matters too: energy 0.5, master BPM 124.0 and the 1970 creation time in the expected text are
// defaults, while unset fields such as the year and the cue point must leave no key at all.
void fillGoldenLibrary (Library& library)
{
    Track track;
    track.id = "T1";
    // The text goes through CharPointer_UTF8 because juce::String's plain char constructor is
    // meant for ASCII and would not decode the multi-byte characters.
    track.title = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 del Mar \xe2\x80\x93 \xc3\x91"));
    track.artist = "A";
    track.path = "/m/a.mp3";
    track.duration = 61.5;
    track.bpm = 128.0;
    track.firstBeat = 0.25;
    // Work under way isn't stored as such: the expected text has "pending" for this status and
    // "notSplit" for the splitting one below.
    track.analysis = AnalysisStatus::analyzing;
    track.stemStatus = StemStatus::splitting;
    // Milliseconds since 1970. The last three digits must come out as ".123" in
    // "2023-11-14T22:13:20.123Z", which shows that the saved time isn't cut to whole seconds.
    track.addedAt = juce::Time (1700000000123);
    track.genre = "House";
    track.hotCues[0] = 1.5;
    library.tracks.push_back (track);

    Mix mix;
    mix.id = "M1";
    mix.name = "Set";
    MixEntry entry;
    entry.id = "E1";
    entry.trackId = "T1";
    entry.transition = TransitionSpec (TransitionPreset::cut, 2, TempoMode::hold);
    // Only the stem given here may appear under "outgoing". The gain 0.1 has no exact binary form,
    // so it also checks that the writer gives the short "0.1" and not a long run of digits.
    entry.transition.outgoing = {{Stem::vocals, GainCurve ({{0.0, 1.0}, {1.0, 0.1}})}};
    // Unlike an empty stem automation curve, an empty curve in a transition is kept, as "points":
    // [].
    entry.transition.incoming = {{Stem::bass, GainCurve (std::vector<GainCurve::Point> {})}};
    entry.transition.isCustom = true;
    entry.offsetBars = -1;
    entry.stemGains[Stem::vocals] = 0.8;
    entry.stemAutomation[Stem::drums] = GainCurve (std::vector<GainCurve::Point> {}); // empty: no "stemAutomation" key
    entry.automation[AutomationLane::volume] = GainCurve ({{4.0, 0.5}});
    mix.entries.push_back (entry);
    library.mixes.push_back (mix);
}
} // namespace

TEST (LibraryFile, SavedBytesAreExactlyTheDocument)
{
    // Fixes the local time zone, so that this test depends on nothing but the document. Other
    // zones are tried in EverythingSurvivesANewLibraryInAnotherTimeZone.
    ScopedTimeZone zone ("UTC0");
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    fillGoldenLibrary (library);
    library.save();
    library.waitUntilSaved();

    const auto bytes = fileBytes (Library::libraryFile());
    const auto expected = juce::String (juce::CharPointer_UTF8 (goldenLibrary));
    EXPECT_EQ (readText (Library::libraryFile()), expected);
    // An assertion that stops the test, because the next line reads the first byte and needs the
    // block not to be empty.
    ASSERT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8()); // no byte-order mark, nothing after the last CR LF
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{');
}

// Compares the file with the text built in memory from the same records, so it checks that the two
// ways agree, not that the format is right; the golden text does that. Records that are awkward to
// write are therefore welcome here.
TEST (LibraryFile, TheFileIsTheTextOfTheWholeDocumentForEveryShapeOfLibrary)
{
    // Texts and numbers at the edges of what the writer escapes and shortens.
    auto oddTrack = fullTrack (7);
    // A control character, a backslash, a double quote, characters of four and three UTF-8 bytes,
    // a DEL and a closing carriage return, which must not end up as a raw line break.
    oddTrack.title =
        juce::String (juce::CharPointer_UTF8 ("\x01 \\ \" \xf0\x9f\x8e\xa7 \xe6\x97\xa5\xe6\x9c\xac \x7f\r"));
    // JSON has no way to write NaN or infinity as a number, so this and the infinite cue point
    // below need a path of their own in the writer.
    oddTrack.duration = std::numeric_limits<double>::quiet_NaN();
    oddTrack.bpm = 1.0e300;
    // Negative zero compares equal to 0.0, so code that tests for zero with == would lose its
    // sign.
    oddTrack.firstBeat = -0.0;
    oddTrack.detectedFirstBeat = std::numeric_limits<double>::denorm_min();
    oddTrack.cuePoint = -std::numeric_limits<double>::infinity();
    // Needs 16 significant digits: rounded to 15 it would become 0.01, a different double.
    oddTrack.energy = 0.009999999999999998;
    oddTrack.year = -1;
    oddTrack.hotCues[3].reset();
    oddTrack.hotCueNames[5] = "";

    // The default Track and Mix cover records with nothing filled in. In the "mixes only" case the
    // entries name tracks that the library doesn't hold, and they must be written all the same.
    const std::vector<Track> tracks {fullTrack (1), oddTrack, Track {}};
    const std::vector<Mix> mixes {fullMix ("M1", {"TRACK-1", "TRACK-7"}), Mix {}};
    const struct
    {
        const char* name;
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
    } cases[] = {
        {"empty", {}, {}},
        {"tracks only", tracks, {}},
        {"mixes only", {}, mixes},
        {"both", tracks, mixes},
    };

    // No Library is made in this test, so the folder is created here before writeLibraryFile() is
    // called.
    ASSERT_TRUE (Library::libraryFile().getParentDirectory().createDirectory().wasOk());
    for (const auto& library : cases)
    {
        SCOPED_TRACE (library.name);
        ASSERT_TRUE (writeLibraryFile (Library::libraryFile(), library.tracks, library.mixes).wasOk());
        // The closing line break is added by the file writer and is not part of toJsonText()'s
        // result.
        const auto document = toJsonText (libraryDocument (library.tracks, library.mixes)) + "\r\n";
        EXPECT_EQ (readText (Library::libraryFile()), document);
        EXPECT_EQ (fileBytes (Library::libraryFile()).getSize(), document.getNumBytesAsUTF8());
    }
}

TEST (LibraryFile, EveryLineEndsWithCrLfAndNoOtherLineBreakIsWritten)
{
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.tracks.push_back (fullTrack (1)); // its artist holds a line feed, which must be escaped
    library.mixes.push_back (fullMix ("M", {"TRACK-1"}));
    library.save();
    library.waitUntilSaved();

    const auto bytes = fileBytes (Library::libraryFile());
    const auto* data = static_cast<const char*> (bytes.getData());
    // Also keeps the index of the last byte, size - 1, from wrapping round on an empty file.
    ASSERT_GT (bytes.getSize(), 2u);
    int lines = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        // Both directions are checked. In "{\r\n" the CR at 1 looks ahead to the LF at 2, and the
        // LF at 2 looks back to the CR at 1, so either one alone is caught.
        if (data[i] == '\n')
        {
            ASSERT_GT (i, 0u);
            EXPECT_EQ (data[i - 1], '\r') << "lone LF at byte " << i;
            ++lines;
        }
        if (data[i] == '\r')
        {
            EXPECT_TRUE (i + 1 < bytes.getSize() && data[i + 1] == '\n') << "lone CR at byte " << i;
        }
    }
    // Without a lower bound the loop would also pass on a document written on a single line, where
    // there is hardly a line end to check.
    EXPECT_GT (lines, 100);
    EXPECT_EQ (data[bytes.getSize() - 1], '\n');
}

TEST (LibraryFile, EverythingSurvivesANewLibraryInAnotherTimeZone)
{
    // POSIX zone strings, where the sign is the reverse of the usual one: "-5:45" is 5 h 45 min
    // ahead of UTC. The pairs cover summer time in both hemispheres, an offset with odd seconds
    // (44 min 30 s) and two zones 14 h 30 min apart, so a time saved as local time would come back
    // shifted.
    const char* const zones[][2] = {{"UTC0", "<+0545>-5:45"},
                                    {"EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
                                    {"<-0044>0:44:30", "UTC0"},
                                    {"<+14>-14", "<-0030>0:30"}};
    for (const auto& pair : zones)
    {
        SCOPED_TRACE (juce::String (pair[0]) + " then " + pair[1]);
        std::vector<Track> tracks {fullTrack (1), fullTrack (2), Track {}};
        tracks[1].analysis = AnalysisStatus::failed;
        tracks[1].hotCues[3].reset();
        tracks[1].hotCueNames.fill ({});
        tracks[2].analysis = AnalysisStatus::done;
        std::vector<Mix> mixes {fullMix ("M1", {"TRACK-1", "TRACK-2"}), Mix {}};

        {
            // Declared before the library and so destroyed after it: a save still being finished
            // by the library's destructor runs in the first zone.
            ScopedTimeZone zone (pair[0]);
            Library library (std::make_shared<ScriptedTrackAnalyser>());
            library.tracks = tracks;
            library.mixes = mixes;
            // There is no waitUntilSaved() here on purpose of the check: the end of the block
            // destroys the library, and the reload below finds the data only if that end completes
            // the save.
            library.save();
        }

        ScopedTimeZone zone (pair[1]);
        // The constructor itself loads the file, so no separate call is needed.
        Library reloaded (std::make_shared<ScriptedTrackAnalyser>());
        // Stops on a different count, since the loop below indexes both lists by the size of the
        // expected one.
        ASSERT_EQ (reloaded.tracks.size(), tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            expectSameTrack (reloaded.tracks[i], tracks[i]);
        ASSERT_EQ (reloaded.mixes.size(), mixes.size());
        for (size_t i = 0; i < mixes.size(); ++i)
            expectSameMix (reloaded.mixes[i], mixes[i]);
    }
}

TEST (LibraryFile, DocumentsThatAreNotALibraryReadAsEmpty)
{
    struct Case
    {
        const char* name;
        juce::String text;
        size_t tracks;
        size_t mixes;
        // Whether the reader must report a problem. It is separate from the counts: a version 2
        // document gives its track and a problem, while an empty text gives neither.
        bool kept;
    };
    // The 5 in the track list is no object but still counts as a track, so this text gives two
    // tracks and one mix.
    const juce::String oneTrack =
        "{\"version\": 1, \"tracks\": [{\"id\": \"A\", \"analysis\": \"done\"}, 5], \"mixes\": [{}]}";
    // "cut short" ends after 40 characters, just inside the key "analysis". The million open
    // brackets would exhaust the stack of a parser that recurses without a limit. In the
    // single-quoted case, a depth count that knew only double quotes would take the brackets for
    // text and miss them. The thousand closed levels are valid JSON and must still be refused.
    const Case cases[] = {
        {"empty text", "", 0, 0, false},
        {"white space", " \r\n\t", 0, 0, false},
        {"a library", oneTrack, 2, 1, false},
        {"a library after a byte-order mark", juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf")) + oneTrack, 2, 1,
         false},
        {"version 2", "{\"version\": 2, \"tracks\": [{\"id\": \"A\"}], \"mixes\": []}", 1, 0, true},
        {"version 1.5", "{\"version\": 1.5}", 0, 0, true},
        {"no version", "{\"tracks\": [], \"mixes\": []}", 0, 0, false},
        {"no tracks key", "{\"version\": 1, \"mixes\": [{}]}", 0, 1, false},
        {"an array", "[{\"id\": \"A\"}]", 0, 0, true},
        {"a string", "\"library\"", 0, 0, true},
        {"not JSON", "tracks: A", 0, 0, true},
        {"cut short", oneTrack.substring (0, 40), 0, 0, true},
        {"tracks that are no list", "{\"version\": 1, \"tracks\": {\"A\": {}}, \"mixes\": []}", 0, 0, true},
        {"mixes that are no list", "{\"version\": 1, \"tracks\": [], \"mixes\": 3}", 0, 0, true},
        {"nested a million deep", juce::String::repeatedString ("[", 1000000), 0, 0, true},
        {"a single-quoted string hiding a double quote before a million levels",
         "['\"'," + juce::String::repeatedString ("[", 1000000), 0, 0, true},
        {"nested a thousand deep but closed",
         "{\"tracks\": " + juce::String::repeatedString ("[", 1000) + juce::String::repeatedString ("]", 1000) + "}", 0,
         0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = readLibraryText (c.text);
        EXPECT_EQ (contents.tracks.size(), c.tracks);
        EXPECT_EQ (contents.mixes.size(), c.mixes);
        EXPECT_EQ (contents.problem.isNotEmpty(), c.kept) << contents.problem;
    }
}

TEST (LibraryFile, AFileThatCantBeReadIsKeptOnceBeforeTheFirstSave)
{
    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case cases[] = {
        {"not JSON", "{\"version\": 1, \"tracks\": [{\"id\": \"A\""},
        {"no object", "[1, 2, 3]"},
        {"a newer version", "{\"version\": 2, \"tracks\": [{\"id\": \"OLD\", \"analysis\": \"done\", \"future\": 1}]}"},
        {"a single-quoted string hiding a double quote before a million levels",
         "['\"'," + juce::String::repeatedString ("[", 1000000)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The copies of the previous case would spoil the count of exactly one below.
        for (const auto& old : badCopies())
            old.deleteFile();
        writeBytes (Library::libraryFile(), c.text);

        // Starts before the library exists, so that messages from loading are caught as well as
        // those from saving.
        testing::internal::CaptureStdout();
        {
            Library library (std::make_shared<ScriptedTrackAnalyser>());
            EXPECT_EQ (readText (Library::libraryFile()), c.text); // nothing is written by loading
            library.tracks.push_back (fullTrack (1));
            library.save();
            // The second save must not make another copy: by then the file is the library's own,
            // not the unreadable one.
            library.save();
        }
        // Collected after the block has destroyed the library, so both saves are finished and
        // their messages printed.
        const auto output = juce::String (testing::internal::GetCapturedStdout());

        const auto copies = badCopies();
        ASSERT_EQ (copies.size(), 1);
        EXPECT_EQ (readText (copies[0]), c.text);
        EXPECT_TRUE (output.contains ("[library]")) << output;
        EXPECT_TRUE (output.contains (copies[0].getFileName())) << output;

        const auto saved = readLibraryFile (Library::libraryFile());
        EXPECT_TRUE (saved.problem.isEmpty()) << saved.problem;
        // Looks at the last track because the version 2 file can still yield its "OLD" track,
        // which then comes before the new one.
        EXPECT_EQ (saved.tracks.back().id, "TRACK-1");
    }
}

TEST (LibraryFile, AMissingOrEmptyFileIsNotKept)
{
    for (const auto* text : {"", "  "})
    {
        writeBytes (Library::libraryFile(), text);
        Library library (std::make_shared<ScriptedTrackAnalyser>());
        library.save();
        library.waitUntilSaved();
        EXPECT_TRUE (badCopies().isEmpty());
    }
    // Covers the absent file; the loop above left one behind. The last check also shows that
    // saving a library without tracks still creates the file.
    Library::libraryFile().deleteFile();
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.save();
    library.waitUntilSaved();
    EXPECT_TRUE (badCopies().isEmpty());
    EXPECT_TRUE (Library::libraryFile().existsAsFile());
}

TEST (LibraryFile, SavingReplacesTheFileInOneStepAndLeavesNoTemporaryFile)
{
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.tracks.push_back (fullTrack (1));
    library.save();
    library.waitUntilSaved();
    const auto firstVersion = fileBytes (Library::libraryFile());

    // A reader that opened the old file keeps reading the old, complete file: the new one is renamed over
    // it, never written into it.
    juce::FileInputStream reader (Library::libraryFile());
    ASSERT_TRUE (reader.openedOk());
    library.tracks.push_back (fullTrack (2));
    library.save();
    library.waitUntilSaved();

    // Read only after the second save has finished. Had that save written into the open file,
    // these bytes would differ from the first version.
    juce::MemoryBlock seenByReader;
    reader.readIntoMemoryBlock (seenByReader);
    EXPECT_EQ (seenByReader, firstVersion);
    EXPECT_EQ (readLibraryFile (Library::libraryFile()).tracks.size(), 2u);

    // Folders are included, so a temporary folder left behind would be found too.
    const auto leftOver = dataFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*temp*");
    EXPECT_TRUE (leftOver.isEmpty()) << leftOver[0].getFullPathName();
}

TEST (LibraryFile, AFailedSaveIsReportedKeepsTheOldFileAndIsMadeGoodByTheNextSave)
{
    int changeMessages = 0;
    // Counts change messages into a variable of the test. It is declared before the library and so
    // outlives it, which keeps the listener valid for as long as the library could call it.
    struct Counter final : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changeMessages);

    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.addChangeListener (&counter);

    // A folder where the file should be: the rename over it fails (even for root, unlike permissions).
    const auto blocker = Library::libraryFile();
    // Creating a file inside turns the library file's path into a folder with content. It is done
    // after the library was constructed, so loading isn't affected.
    touch (blocker.getChildFile ("inside.txt"));

    library.tracks.push_back (fullTrack (1));
    testing::internal::CaptureStdout();
    library.save();
    library.waitUntilSaved(); // the writer reports the failure from its own thread
    const auto output = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_TRUE (output.contains ("[library] Couldn't save")) << output;
    EXPECT_TRUE (blocker.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (dataFolder().findChildFiles (juce::File::findFiles, false, "*temp*").isEmpty());
    // The change message arrives through the message loop, so the test has to run that loop before
    // it can be counted.
    EXPECT_TRUE (tarnwick::test::pumpUntil ([&] { return changeMessages == 1; })); // the change is still told

    // With the folder gone, one more save is enough: it writes the whole library, so the file
    // holds TRACK-1 from the failed save as well as the new TRACK-2.
    blocker.deleteRecursively();
    library.tracks.push_back (fullTrack (2));
    library.save();
    library.waitUntilSaved();
    const auto saved = readLibraryFile (Library::libraryFile());
    ASSERT_EQ (saved.tracks.size(), 2u);
    EXPECT_EQ (saved.tracks[0].id, "TRACK-1");
    library.removeChangeListener (&counter);
}
