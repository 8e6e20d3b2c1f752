// The program itself with the decks' demonstration switches, on the test's X display with a data folder and a
// home folder of its own (so no plug-in folder of the machine is scanned) and the silent virtual device. Its
// library is seeded with click tracks whose tempo "library.json" already holds, and TARNWICK_DEMO_QUIT ends
// every run by itself: the state log, sync with hot cue and loop, typed keys and the tap, a start on the next
// bar, the automatic mix with its skips, MIDI through a mapping, names that look like formats, and the quit; and,
// through a controller, loads from a drive that doesn't answer beside a deck that plays on.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "midi/ControllerMapping.h"
#include "model/Mix.h"
#include "platform/WorkerStop.h"
#include "support/BuildPaths.h"
#include "support/ClickTrackFixture.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;

namespace
{
/** The tags the decks' demonstration prints. */
bool isDecksDemoLine (const juce::String& line)
{
    for (const auto* tag : {"[decks]", "[keys]", "[nextbeat]", "[midi]", "[tap]"})
        if (line.startsWith (tag))
            return true;
    return false;
}

juce::StringArray decksDemoLinesOf (const juce::String& output, const juce::String& start = {})
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (isDecksDemoLine (line) && line.startsWith (start))
            lines.add (line);
    return lines;
}

/** The number after `name` and a space in a line ("pos 1.500" → 1.5); 0 when absent. */
double decksDemoField (const juce::String& line, const juce::String& name)
{
    return line.fromFirstOccurrenceOf (name + " ", false, false).getDoubleValue();
}

/** The " phase … ms" figures of the log lines from `fromSeconds` to `toSeconds` of the script's time. */
juce::Array<double> decksDemoPhases (const juce::String& output, double fromSeconds, double toSeconds)
{
    juce::Array<double> phases;
    for (const auto& line : decksDemoLinesOf (output, "[decks] t "))
        if (const auto t = decksDemoField (line, "[decks] t"); t >= fromSeconds && t <= toSeconds)
            if (line.contains (" phase "))
                phases.add (decksDemoField (line, "| phase"));
    return phases;
}

/** The " phase … ms" figures of the log lines printed after the line starting `after` and before the one
    starting `before`: between two of the script's steps, whenever a busy machine got to them. The first log line
    after the step is left out: on a busy machine it can come before the engine's next block has taken the step. */
juce::Array<double> decksDemoPhasesBetween (const juce::String& output, const juce::String& after,
                                            const juce::String& before)
{
    juce::Array<double> phases;
    int logLinesAfter = -1;
    for (const auto& line : decksDemoLinesOf (output))
    {
        if (line.startsWith (after))
            logLinesAfter = 0;
        else if (line.startsWith (before))
            break;
        else if (logLinesAfter >= 0 && line.startsWith ("[decks] t ") && ++logLinesAfter > 1 &&
                 line.contains (" phase "))
            phases.add (decksDemoField (line, "| phase"));
    }
    return phases;
}

/** A log line's number after `name` in the part about `deck` ("A" or "B"): "pos", "play", "rate"… */
double decksDemoDeckField (const juce::String& line, const juce::String& deck, const juce::String& name)
{
    return decksDemoField (line.fromFirstOccurrenceOf ("| " + deck + " pos ", true, false), name);
}

struct DecksDemoTrack
{
    juce::String id, title;
    double bpm = 128.0, firstBeat = 0.5, seconds = 20.0;
};

/** On top of the sandbox, a home folder of its own. */
class ProgramDecksDemoTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    ProgramDecksDemoTest()
    {
        const auto home = data.folder().getChildFile ("home");
        home.createDirectory();
        environment.set ("HOME", home.getFullPathName());
    }

    /** Writes the click tracks (mono, to keep them small) and "library.json" with them and the mixes. */
    void seedLibrary (const std::vector<DecksDemoTrack>& tracks, const std::vector<tarnwick::Mix>& mixes = {})
    {
        std::vector<tarnwick::Track> trackList;
        for (const auto& wanted : tracks)
        {
            auto track = tarnwick::test::writeClickTrack (data.folder(), wanted.id, wanted.bpm, wanted.seconds,
                                                          wanted.firstBeat, 1);
            ASSERT_TRUE (track.has_value());
            track->title = wanted.title;
            trackList.push_back (*track);
        }
        ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), trackList, mixes));
    }

    /** Runs the program until TARNWICK_DEMO_QUIT (set to `quitSeconds`) ends it; its output. */
    juce::String runUntilItQuits (double quitSeconds)
    {
        environment.set ("TARNWICK_DEMO_QUIT", juce::String (quitSeconds));
        ProgramRun program;
        const auto status = program.waitForExit ((int) (quitSeconds * 1000.0) + programGuardMs);
        EXPECT_EQ (status, std::optional<int> (0)) << program.output();
        return program.output();
    }
};

/** The paced runs: their lines come at set times of the program's own clock. */
class ProgramDecksDemoPacedTest : public ProgramDecksDemoTest
{
protected:
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

TEST_F (ProgramDecksDemoPacedTest, TheLogAloneNeedsOnlyItsOwnSwitchAndPrintsEightLines)
{
    seedLibrary ({{"demoLogA", "Log A"}, {"demoLogB", "Log B"}});
    environment.set ("TARNWICK_DEMO_LOG", "5");

    const auto output = runUntilItQuits (6.5);
    const auto lines = decksDemoLinesOf (output);
    // Eight on an idle machine. Each line is due half a second after the tick that printed the one before, on the
    // script's own clock, and comes on the first tick after that: a busy machine's late ticks move the later lines
    // back, so fewer may fit before 5 s, never more, and none comes early (the times are printed to a tenth).
    ASSERT_GE (lines.size(), 1) << output;
    EXPECT_LE (lines.size(), 8) << output;
    for (int line = 0; line < lines.size(); ++line)
    {
        ASSERT_TRUE (lines[line].startsWith ("[decks] t ")) << lines[line];
        const auto seconds = decksDemoField (lines[line], "[decks] t");
        EXPECT_GE (seconds, 1.0 + 0.5 * line - 0.05) << lines[line];
        EXPECT_LT (seconds, 5.05) << lines[line];
        if (line > 0)
        {
            EXPECT_GE (seconds - decksDemoField (lines[line - 1], "[decks] t"), 0.4) << lines[line];
        }
        EXPECT_TRUE (lines[line].contains (" A pos 0.000 play 0 ")) << "nothing loaded, nothing played";
        EXPECT_TRUE (lines[line].contains (" B pos 0.000 play 0 ")) << lines[line];
    }
}

TEST_F (ProgramDecksDemoPacedTest, SyncHotCueLoopKeysAndTheTapOnBothDecks)
{
    seedLibrary ({{"demoSyncA", "Sync A", 128.0, 0.5}, {"demoSyncB", "Sync B", 124.0, 0.3}});
    environment.set ("TARNWICK_DEMO_DECKS", "1")
        .set ("TARNWICK_DEMO_PLAY", "AB")
        .set ("TARNWICK_DEMO_SYNC", "1")
        .set ("TARNWICK_DEMO_HOTCUE", "1")
        .set ("TARNWICK_DEMO_LOOP", "4")
        .set ("TARNWICK_DEMO_KEYS", "^d?")
        .set ("TARNWICK_DEMO_TAP", "1")
        .set ("TARNWICK_DEMO_LOG", "5.6");

    const auto output = runUntilItQuits (6.5);

    const auto sync = decksDemoLinesOf (output, "[decks] sync B -> A: ");
    ASSERT_EQ (sync.size(), 1) << output;
    EXPECT_TRUE (sync[0].endsWith ("% synced 1")) << sync[0];
    EXPECT_TRUE (sync[0].contains ("pitch +3.23%")) << "124 to 128 BPM: " << sync[0];

    const auto cueSet = decksDemoLinesOf (output, "[decks] hot cue 1 set at ");
    const auto jump = decksDemoLinesOf (output, "[decks] jump to hot cue 1 from ");
    ASSERT_EQ (cueSet.size(), 1) << output;
    ASSERT_EQ (jump.size(), 1) << output;
    const auto cueSeconds = decksDemoField (cueSet[0], "set at");
    EXPECT_GT (cueSeconds, 0.5);
    EXPECT_NEAR (decksDemoField (jump[0], "from"), cueSeconds, 0.0005) << jump[0];

    const auto loop = decksDemoLinesOf (output, "[decks] loop 4 beats from ");
    ASSERT_EQ (loop.size(), 1) << output;
    const auto beats = (decksDemoField (loop[0], "beats from") - 0.5) / (60.0 / 128.0);
    EXPECT_NEAR (beats, std::round (beats), 0.002) << "the loop starts on a beat: " << loop[0];

    const auto keys = decksDemoLinesOf (output, "[keys] '^d?': ");
    ASSERT_EQ (keys.size(), 1) << output;
    EXPECT_TRUE (keys[0].endsWith (" | overlay 1")) << keys[0];

    // The tap hears every block the engine renders while it stands (however many a busy machine manages in its
    // four seconds); the report may come in the middle of one block.
    const auto tap = decksDemoLinesOf (output, "[tap] ");
    ASSERT_EQ (tap.size(), 1) << output;
    const auto samples = tap[0].substring (6).getLargeIntValue();
    const auto engineSamples = (juce::int64) decksDemoField (tap[0], ", engine time now") -
                               (juce::int64) decksDemoField (tap[0], "samples from engine time");
    std::cout << "[tap figures] " << samples << " samples heard, " << engineSamples << " rendered" << std::endl;
    EXPECT_GT (engineSamples, 0) << tap[0];
    EXPECT_GE (samples, engineSamples) << tap[0];
    EXPECT_LE (samples, engineSamples + 512) << "at most one block ahead of the engine's clock: " << tap[0];
    EXPECT_GT (decksDemoField (tap[0], ", peak"), 0.0) << "the clicks reach the master: " << tap[0];

    // After the sync and before the jump to the hot cue, deck B keeps deck A's beat.
    const auto phases = decksDemoPhasesBetween (output, "[decks] sync B -> A: ", "[decks] jump to hot cue 1 from ");
    ASSERT_FALSE (phases.isEmpty()) << output;
    std::cout << "[phase figures] after sync (ms):";
    for (const auto phase : phases)
    {
        std::cout << " " << phase;
        EXPECT_LT (std::abs (phase), 512.0 / 44100.0 * 1000.0) << "within one audio block";
    }
    std::cout << std::endl;
}

TEST_F (ProgramDecksDemoPacedTest, DeckBStartsOnDeckAsNextBarInPhase)
{
    seedLibrary ({{"demoBarA", "Bar A", 128.0, 0.5}, {"demoBarB", "Bar B", 124.0, 0.3}});
    environment.set ("TARNWICK_DEMO_DECKS", "1")
        .set ("TARNWICK_DEMO_PLAY", "A")
        .set ("TARNWICK_DEMO_SYNC", "1")
        .set ("TARNWICK_DEMO_NEXTBEAT", "bar")
        .set ("TARNWICK_DEMO_LOG", "4.9");

    const auto output = runUntilItQuits (5.2);

    const auto armed = decksDemoLinesOf (output, "[nextbeat] armed at A ");
    ASSERT_EQ (armed.size(), 1) << output;
    EXPECT_TRUE (armed[0].endsWith (": B armed 1 playing 0")) << armed[0];

    // Deck B waits for the first of deck A's bars after where A stood when B was armed, however long the engine
    // takes to get there on a busy machine, and then plays in phase with A.
    constexpr double barSeconds = 4.0 * 60.0 / 128.0, firstBeatA = 0.5, blockSeconds = 512.0 / 44100.0;
    const auto armedAt = decksDemoField (armed[0], "armed at A");
    const auto startBar = firstBeatA + (std::floor ((armedAt - firstBeatA) / barSeconds) + 1.0) * barSeconds;
    auto bStartSeen = false;

    const auto late = decksDemoLinesOf (output, "[nextbeat] t 3.5 s: ");
    ASSERT_EQ (late.size(), 1) << output;
    if (late[0].contains ("B playing 1 armed 0"))
    {
        bStartSeen = true;
        const auto phasesText = late[0].fromFirstOccurrenceOf ("| bar phase A ", false, false);
        const auto barA = phasesText.getDoubleValue(), barB = decksDemoField (phasesText, " B");
        auto barDifference = std::abs (barA - barB);
        barDifference = std::min (barDifference, 1.0 - barDifference);
        // One 512-frame block of a 1.875 s bar, and the printed figures' last digit.
        EXPECT_LE (barDifference, blockSeconds / barSeconds + 0.001) << late[0];
    }
    else
    {
        EXPECT_TRUE (late[0].contains ("B playing 0 armed 1")) << "still waiting for its bar: " << late[0];
    }

    juce::Array<double> phases;
    for (const auto& line : decksDemoLinesOf (output, "[decks] t "))
    {
        const auto positionA = decksDemoDeckField (line, "A", "pos");
        const auto bPlays = decksDemoDeckField (line, "B", "play") == 1.0;
        if (positionA < armedAt)
            continue; // before B was armed
        if (positionA < startBar - blockSeconds)
        {
            EXPECT_FALSE (bPlays) << "before its bar at " << startBar << " s: " << line;
        }
        else if (positionA > startBar + blockSeconds)
        {
            EXPECT_TRUE (bPlays) << "after its bar at " << startBar << " s: " << line;
            bStartSeen = true;
            if (line.contains (" phase "))
                phases.add (decksDemoField (line, "| phase"));
        }
    }
    EXPECT_TRUE (bStartSeen) << output;
    for (const auto phase : phases)
        EXPECT_LT (std::abs (phase), blockSeconds * 1000.0) << "within one audio block";

    std::cout << "[phase figures] after a next-bar start (ms):";
    for (const auto phase : phases)
        std::cout << " " << phase;
    std::cout << std::endl;
}

TEST_F (ProgramDecksDemoPacedTest, TheAutomaticMixBuildsItsMixAndSkipsEachEntryOnce)
{
    std::vector<DecksDemoTrack> tracks;
    for (int index = 0; index < 6; ++index)
        tracks.push_back (
            {"demoMix" + juce::String (index), "Mix track " + juce::String (index), 124.0 + index, 0.2, 30.0});
    seedLibrary (tracks);
    environment.set ("TARNWICK_DEMO_AUTOMIX", "4")
        .set ("TARNWICK_DEMO_BARS", "2")
        .set ("TARNWICK_DEMO_SKIP", "2")
        .set ("TARNWICK_DEMO_LOG", "11.5");

    const auto output = runUntilItQuits (12.0);

    const auto started = decksDemoLinesOf (output, "[decks] auto-mix \"Netlabel Night\" 4 tracks at ");
    ASSERT_EQ (started.size(), 1) << output;
    EXPECT_TRUE (output.contains (" automix index")) << output;

    const auto skips = decksDemoLinesOf (output, "[decks] skip to 2.0 s before transition ");
    ASSERT_GE (skips.size(), 2) << output;
    juce::StringArray skipped;
    for (const auto& skip : skips)
    {
        const auto entry = skip.fromLastOccurrenceOf (" ", false, false);
        EXPECT_FALSE (skipped.contains (entry)) << "entry " << entry << " skipped twice";
        skipped.add (entry);
    }

    const auto library = juce::JSON::parse (data.folder().getChildFile ("library.json"));
    const auto* mixes = library["mixes"].getArray();
    ASSERT_TRUE (mixes != nullptr && mixes->size() == 1) << juce::JSON::toString (library);
    EXPECT_EQ ((*mixes)[0]["name"].toString(), "Netlabel Night");
    EXPECT_EQ ((*mixes)[0]["entries"].size(), 4);

    // Both decks play while a transition runs: how far their beats lie apart then.
    std::cout << "[phase figures] during the auto-mix's transitions (ms):";
    for (const auto phase : decksDemoPhases (output, 0.0, 100.0))
        std::cout << " " << phase;
    std::cout << std::endl;
}

TEST_F (ProgramDecksDemoPacedTest, MidiThroughAMappingAndNamesThatLookLikeFormats)
{
    tarnwick::Mix mix;
    mix.id = "demoFormatMix";
    mix.name = "%s%n";
    mix.masterBPM = 128.0;
    for (const auto* trackId : {"demoFormat0", "demoFormat1"})
    {
        tarnwick::MixEntry entry;
        entry.id = juce::String (trackId) + "-entry";
        entry.trackId = trackId;
        mix.entries.push_back (entry);
    }
    seedLibrary ({{"demoFormat0", "First"}, {"demoFormat1", "Second"}, {"demoFormat2", "%s%n"}}, {mix});

    tarnwick::midi::Mapping mapping;
    mapping.add ({{tarnwick::midi::ControlKind::note, 0, 36}, {tarnwick::midi::ActionType::play, 1, 0}});
    const auto mappingFile = data.folder().getChildFile ("pads.json");
    ASSERT_TRUE (mappingFile.replaceWithText (mapping.toJson()));
    const auto exportFile = data.folder().getChildFile ("exported.json");

    environment.set ("TARNWICK_DEMO_AUTOMIX", "1")
        .set ("TARNWICK_DEMO_MANUAL_LOAD", "1")
        .set ("TARNWICK_DEMO_MIDI_MAP", mappingFile.getFullPathName())
        .set ("TARNWICK_DEMO_MIDI_LEARN", R"({"crossfader": {}})")
        .set ("TARNWICK_DEMO_MIDI_EVENTS", "cc:0:7:100,note:0:36:127,note:0:36:0,note:0:99:127,note:16:36:127")
        .set ("TARNWICK_DEMO_MIDI_EXPORT", exportFile.getFullPathName())
        .set ("TARNWICK_DEMO_LOG", "0");

    const auto output = runUntilItQuits (4.0);

    EXPECT_EQ (decksDemoLinesOf (output, "[decks] auto-mix ").joinIntoString ("|"),
               "[decks] auto-mix \"%s%n\" 2 tracks at 128.0 BPM")
        << output;
    EXPECT_EQ (decksDemoLinesOf (output, "[decks] manual load ").joinIntoString ("|"),
               "[decks] manual load \"%s%n\" onto B")
        << output;

    const auto midiLines = decksDemoLinesOf (output, "[midi] ");
    ASSERT_EQ (midiLines.size(), 6) << output;
    EXPECT_EQ (midiLines[0], "[midi] import " + mappingFile.getFullPathName() + ": ok (1 bindings)");
    EXPECT_EQ (midiLines[1], juce::String::fromUTF8 ("[midi] CC 7 \xc2\xb7 ch 1 = 100 -> Crossfader"));
    EXPECT_TRUE (midiLines[2].startsWith (juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 on -> ")))
        << midiLines[2];
    EXPECT_TRUE (midiLines[3].startsWith (juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 off -> ")))
        << midiLines[3];
    EXPECT_FALSE (midiLines[2].endsWith ("unmapped"));
    EXPECT_EQ (midiLines[4], juce::String::fromUTF8 ("[midi] Note 99 \xc2\xb7 ch 1 on -> unmapped"));
    EXPECT_EQ (midiLines[5], "[midi] export " + exportFile.getFullPathName() + ": 1");

    const auto exported = exportFile.loadFileAsString();
    EXPECT_TRUE (exported.contains ("\r\n"));
    EXPECT_FALSE (exported.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    const auto reread = tarnwick::midi::Mapping::fromJson (exported);
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ (reread->bindings.size(), 2u) << "the imported binding and the learned one";
}

// Not paced: a sanitizer build runs it too, only slower.
TEST_F (ProgramDecksDemoTest, TheQuitEndsTheRunCleanlyWithStepsStillPending)
{
    seedLibrary ({{"demoQuitA", "Quit A"}, {"demoQuitB", "Quit B"}});
    const auto notAMapping = data.folder().getChildFile ("not-a-mapping.json");
    ASSERT_TRUE (notAMapping.replaceWithText ("{\"hello\": 1}"));
    environment.set ("TARNWICK_DEMO_MIDI_MAP", notAMapping.getFullPathName())
        .set ("TARNWICK_DEMO_DECKS", "1")
        .set ("TARNWICK_DEMO_PLAY", "A")
        .set ("TARNWICK_DEMO_HOTCUE", "1")
        .set ("TARNWICK_DEMO_NEXTBEAT", "1")
        .set ("TARNWICK_DEMO_LOG", "60");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto output = runUntilItQuits (3.0);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 3000.0);

    EXPECT_EQ (decksDemoLinesOf (output, "[midi] import ").joinIntoString ("|"),
               "[midi] import " + notAMapping.getFullPathName() +
                   ": That file isn't a Tarnwick controller mapping. (0 bindings)")
        << output;
    EXPECT_TRUE (decksDemoLinesOf (output, "[decks] jump to hot cue").isEmpty()) << "due 3.6 s after the set-up";
    EXPECT_TRUE (decksDemoLinesOf (output, "[nextbeat] t 3.5 s").isEmpty()) << "due 4.5 s after the set-up";
    EXPECT_TRUE (data.folder().getChildFile ("settings.xml").existsAsFile());
}

// Two tracks from a drive that stopped answering, one stuck opening and one stuck reading, loaded onto deck B through a
// controller (browse, load) while deck A plays: the healthy track loaded after them plays on B, A plays on throughout,
// and SIGTERM ends the program within the quit's patience, with "library.json" whole. The read faults preloaded into
// the program hold the reads until it ends.
TEST_F (ProgramDecksDemoTest, TwoLoadsFromADriveThatStoppedAnsweringHoldNeitherDeckAndAHealthyLoadThenPlays)
{
    TARNWICK_SKIP_IF_SANITIZED();
    const auto share = data.folder().getChildFile ("share that stopped answering");
    const auto stick = data.folder().getChildFile ("stick that stopped answering");
    std::vector<tarnwick::Track> tracks;
    // The browse knob walks the titles in order.
    for (const auto& [id, title, folder] :
         {std::tuple {"drivePlaying", "A Playing", data.folder()}, std::tuple {"driveShare", "B Stuck Opening", share},
          std::tuple {"driveStick", "C Stuck Reading", stick}, std::tuple {"driveHealthy", "D Healthy", data.folder()}})
    {
        ASSERT_TRUE (folder.createDirectory());
        auto track = tarnwick::test::writeClickTrack (folder, id, 128.0, 40.0, 0.5, 1);
        ASSERT_TRUE (track.has_value());
        track->title = title;
        track->analysedFileStamp = "1:1"; // measured: nothing opens it before a deck
        tracks.push_back (*track);
    }
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), tracks));

    using tarnwick::midi::ActionType;
    using tarnwick::midi::ControlKind;
    tarnwick::midi::Mapping mapping;
    mapping.add ({{ControlKind::note, 0, 40}, {ActionType::browseDown, 0, 0}});
    mapping.add ({{ControlKind::note, 0, 41}, {ActionType::load, 1, 0}});
    mapping.add ({{ControlKind::note, 0, 42}, {ActionType::play, 1, 0}});
    const auto mappingFile = data.folder().getChildFile ("controller.json");
    ASSERT_TRUE (mappingFile.replaceWithText (mapping.toJson()));

    environment.set ("LD_PRELOAD", buildpaths::readFaults)
        .set (tarnwick::test::readfaults::readFaultsVariable,
              "hang-opens:" + share.getFullPathName() + "|hang-reads:" + stick.getFullPathName())
        .set ("TARNWICK_SCREEN", "decks")
        .set ("TARNWICK_DEMO_LOAD_A", "A Playing")
        .set ("TARNWICK_DEMO_PLAY", "A")
        .set ("TARNWICK_DEMO_MIDI_MAP", mappingFile.getFullPathName())
        // Down to A, down to B: load it onto B; down to C: load; down to D: load, and play B.
        .set ("TARNWICK_DEMO_MIDI_EVENTS", "note:0:40:127,note:0:40:127,note:0:41:127,note:0:40:127,note:0:41:127,"
                                           "note:0:40:127,note:0:41:127,note:0:42:127")
        .set ("TARNWICK_DEMO_LOG", "60");

    ProgramRun program;
    for (const auto& drive : {share, stick})
        ASSERT_TRUE (program.waitForOutput ("[read faults] held a read of " + drive.getFullPathName(), programGuardMs))
            << program.output();
    // The reads are held before the loads after them are done: the last event is said once they are.
    ASSERT_TRUE (program.waitForOutput ("[midi] Note 42", programGuardMs)) << program.output();
    const auto midiDone = program.output().indexOf ("[midi] Note 42");

    // Log lines after the loads: B plays the healthy track, on from its start, and A never stopped.
    juce::StringArray after;
    ASSERT_TRUE (tarnwick::test::waitUntilTrue (
        [&]
        {
            after = decksDemoLinesOf (program.output().substring (midiDone), "[decks] t ");
            return after.size() >= 6;
        }))
        << program.output();
    double positionA = 0.0, positionB = 0.0, levelB = 0.0;
    for (const auto& line : after)
    {
        EXPECT_EQ (decksDemoDeckField (line, "A", "play"), 1.0) << line;
        EXPECT_GT (decksDemoDeckField (line, "A", "pos"), positionA) << line;
        positionA = decksDemoDeckField (line, "A", "pos");
        positionB = decksDemoDeckField (line, "B", "pos");
        levelB = juce::jmax (levelB, decksDemoDeckField (line, "B", "lvl"));
    }
    EXPECT_EQ (decksDemoDeckField (after[after.size() - 1], "B", "play"), 1.0) << after.joinIntoString ("\n");
    EXPECT_GT (positionB, 1.0) << after.joinIntoString ("\n");
    EXPECT_GT (levelB, 0.0) << "deck B is silent: " << after.joinIntoString ("\n");

    // The two held reads hold only their own threads: the quit leaves them once its patience is over.
    const auto quitStarted = juce::Time::getMillisecondCounterHiRes();
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - quitStarted, 2.0 * tarnwick::platform::workerPatienceMs)
        << program.output();
    const auto stored = juce::JSON::parse (data.folder().getChildFile ("library.json"));
    ASSERT_TRUE (stored["tracks"].isArray()) << "library.json isn't whole";
    EXPECT_EQ (stored["tracks"].size(), 4);
}
} // namespace
