// The program itself with audio files that used to end it at every start: a WAV whose XML chunk nests
// beyond any stack is imported, analysed and the program starts again, and such XML past an RF64's data or in a
// ".bwf" reaches no reader by import, deck, pad or export; a program named ".mp3" is refused by each of them and
// the preview, and a float WAV whose samples turn NaN after its first frames by each of them; and a track whose
// analysis ended the program (killed while the analysis ran) is marked unreadable at the next start instead of
// analysed again.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/HostileAudioFiles.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/ClickTrackFixture.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/stat.h>

using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::quitThroughMainWindow;
using tarnwick::test::ScopedEnvironment;
using tarnwick::test::waitForMainWindow;
using tarnwick::test::waitForWindow;
using tarnwick::test::waitUntilTrue;

namespace
{
/** Waits until every thread of the process has stopped on a SIGSTOP (or the process is gone). */
bool waitUntilStopped (int processId)
{
    const auto tasks = juce::File ("/proc/" + juce::String (processId) + "/task");
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        bool allStopped = true;
        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart().substring (0, 1);
            allStopped = allStopped && (state == "T" || state == "t" || state == "Z" || state.isEmpty());
        }
        if (allStopped)
            return true;
        juce::Thread::sleep (1);
    }
    return false;
}

class ProgramHostileAudioTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** Starts the program, waits for its window and closes it as the title bar's button does. */
    static void startReachTheWindowAndClose (const char* what)
    {
        SCOPED_TRACE (what);
        ProgramRun program;
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    }

    /** Starts the program importing `file`, waits until the track's analysis has ended done with `seconds` of
        sound, and closes the program as the title bar's button does. */
    void importAndAwaitTheAnalysis (const juce::File& file, double seconds)
    {
        ScopedEnvironment import;
        import.set ("TARNWICK_IMPORT", file.getFullPathName());
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        const auto track =
            waitForStoredTrack ([] (const tarnwick::Track& t) { return t.analysis == tarnwick::AnalysisStatus::done; });
        ASSERT_TRUE (track.has_value()) << program.output();
        EXPECT_EQ (track->analysis, tarnwick::AnalysisStatus::done) << program.output();
        EXPECT_NEAR (track->duration, seconds, 0.01);
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }

    /** The stored state of the library's only track, once `isWanted` holds for it (or the time is up). */
    std::optional<tarnwick::Track> waitForStoredTrack (const std::function<bool (const tarnwick::Track&)>& isWanted)
    {
        std::optional<tarnwick::Track> last;
        (void) waitUntilTrue (
            [&]
            {
                const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
                if (stored.tracks.size() == 1)
                    last = stored.tracks.front();
                return last.has_value() && isWanted (*last);
            });
        return last;
    }
};

TEST_F (ProgramHostileAudioTest, AWavWithXmlNestedBeyondAnyStackIsAnalysedAndTheNextStartReachesTheWindow)
{
    const auto music = data.folder().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto file = music.getChildFile ("nested.wav");
    const auto bytes =
        tarnwick::test::wavWithNestedXml (tarnwick::test::makeSine (440.0, 4.0, 44100.0, 2), 44100.0, "iXML", 40000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_NO_FATAL_FAILURE (importAndAwaitTheAnalysis (file, 4.0));
    startReachTheWindowAndClose ("the start after the import");
}

TEST_F (ProgramHostileAudioTest, DeepXmlPastAnRf64sDataOrInABwfReachesNoReaderByImportDeckOrPad)
{
    // Clicks at 120 BPM, so that a deck shows the tempo of what it loaded.
    const auto clicks = tarnwick::test::makeClicks (120.0, 8.0, 44100.0);
    const auto music = data.folder().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto rf64 = music.getChildFile ("hidden.wav");
    const auto rf64Bytes = tarnwick::test::rf64WithXmlAfterItsDs64DataSize (clicks, 44100.0, 40000);
    ASSERT_TRUE (rf64.replaceWithData (rf64Bytes.getData(), rf64Bytes.getSize()));
    const auto bwf = music.getChildFile ("nested.bwf");
    const auto bwfBytes = tarnwick::test::wavWithNestedXml (clicks, 44100.0, "iXML", 40000);
    ASSERT_TRUE (bwf.replaceWithData (bwfBytes.getData(), bwfBytes.getSize()));

    {
        SCOPED_TRACE ("imported");
        ASSERT_NO_FATAL_FAILURE (importAndAwaitTheAnalysis (rf64, 8.0));
    }
    ASSERT_TRUE (data.folder().getChildFile ("library.json").deleteFile());

    {
        SCOPED_TRACE ("loaded on a deck");
        ScopedEnvironment deck;
        deck.set ("TARNWICK_SCREEN", "decks")
            .set ("TARNWICK_LOAD_A", rf64.getFullPathName())
            .set ("TARNWICK_DEMO_LOG", "600");
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        // The deck's line shows the tempo of the track it holds, as its analysis measured it.
        EXPECT_TRUE (waitUntilTrue (
            [&]
            {
                for (const auto& line : juce::StringArray::fromLines (program.output()))
                    if (line.startsWith ("[decks] t ") && std::abs (line.fromFirstOccurrenceOf (" A pos ", false, false)
                                                                        .fromFirstOccurrenceOf (" bpm ", false, false)
                                                                        .getDoubleValue() -
                                                                    120.0) < 0.5)
                        return true;
                return false;
            }))
            << program.output();
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }

    for (const auto& padFile : {rf64, bwf})
    {
        SCOPED_TRACE ("on a pad: " + padFile.getFileName());
        ScopedEnvironment pad;
        pad.set ("TARNWICK_DEMO_PAD_FILE", padFile.getFullPathName());
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        const auto report = "[pro] pad 6 file " + padFile.getFullPathName() + ": ";
        ASSERT_TRUE (program.waitForOutput (report, programGuardMs)) << program.output();
        EXPECT_TRUE (program.output().contains (report + "ok, " + juce::String (clicks.getNumSamples()) + " frames"))
            << program.output();
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }
}

TEST_F (ProgramHostileAudioTest, AMixWhoseTrackHoldsDeepXmlFromBeforeTheCheckExports)
{
    // The library knows the track as analysed: it came in before the check existed.
    ASSERT_TRUE (seedClickTracks ("deepXml", {120.0, 124.0}, 20.0));
    const auto trackFile = data.folder().getChildFile ("deepXml0.wav");
    const auto bytes =
        tarnwick::test::wavWithNestedXml (tarnwick::test::makeClicks (120.0, 20.0, 44100.0), 44100.0, "iXML", 40000);
    ASSERT_TRUE (trackFile.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto exported = data.folder().getChildFile ("exports").getChildFile ("Deep.wav");
    ASSERT_TRUE (exported.getParentDirectory().createDirectory());
    environment.set ("TARNWICK_SCREEN", "editor")
        .set ("TARNWICK_DEMO_MIX", "1")
        .set ("TARNWICK_DEMO_EXPORT", exported.getFullPathName());

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[export] ", programGuardMs)) << program.output();
    EXPECT_FALSE (program.output().contains ("[export] FAILED")) << program.output();
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}

// A copy of ls named ".mp3" passes for MPEG audio and decodes to samples far beyond full scale; a float WAV whose
// samples turn NaN after its first frames holds no recording either. Given to the analysis, a deck, a pad, the
// preview and the export, each is refused: nothing is measured, sounds or is written, and where a route gives a
// reason it is that one.
TEST_F (ProgramHostileAudioTest,
        FilesDecodingToSamplesNoRecordingHoldsAreRefusedOnEveryRouteAndNothingSoundsOrIsWritten)
{
    const auto music = data.folder().getChildFile ("Music");
    const auto exported = data.folder().getChildFile ("exports").getChildFile ("Mix.wav");
    ASSERT_TRUE (exported.getParentDirectory().createDirectory());

    struct Hostile
    {
        juce::File file;
        juce::String reason;
        double seconds; // as long as the library takes it to be
        bool refusedAsItOpens;
    };
    std::vector<Hostile> hostiles;
    {
        const auto program = tarnwick::test::systemProgramNamedMp3 (music);
        ASSERT_TRUE (program.existsAsFile()) << "no /usr/bin/ls to copy";
        // A library from before the check holds it as long as the MP3 reader takes it to be.
        juce::MP3AudioFormat mp3;
        const std::unique_ptr<juce::AudioFormatReader> asMp3 (
            mp3.createReaderFor (program.createInputStream().release(), true));
        ASSERT_NE (asMp3, nullptr);
        hostiles.push_back ({program, "decodes to samples far beyond full scale",
                             (double) asMp3->lengthInSamples / asMp3->sampleRate, true});
    }
    {
        // NaN inside the first frames a deck decodes, so that no frame of it could ever sound.
        const auto spoiled = music.getChildFile ("spoiled.wav");
        const auto bytes =
            tarnwick::test::floatWavGoingBadFrom (0.5, std::numeric_limits<float>::quiet_NaN(), 12.0, 44100.0);
        ASSERT_TRUE (spoiled.replaceWithData (bytes.getData(), bytes.getSize()));
        hostiles.push_back ({spoiled, "decodes to NaN or infinite samples", 12.0, false});
    }

    for (const auto& hostile : hostiles)
    {
        SCOPED_TRACE (hostile.file.getFileName());
        const auto path = hostile.file.getFullPathName();
        const auto& reason = hostile.reason;

        // A library from before the check: the file as an analysed track, beside a track of clicks.
        const auto storeALibraryHoldingIt = [&]
        {
            auto clicks = tarnwick::test::writeClickTrack (data.folder(), "clicks", 124.0, 20.0);
            auto hostileTrack = tarnwick::test::writeClickTrack (data.folder(), "hostile", 120.0, hostile.seconds);
            if (!clicks || !hostileTrack)
                return false;
            hostileTrack->path = path;
            return tarnwick::test::writeStoredLibrary (data.folder(), {*hostileTrack, *clicks});
        };
        const auto deckLevels = [] (const juce::String& output)
        {
            std::vector<double> levels;
            for (const auto& line : juce::StringArray::fromLines (output))
                if (line.startsWith ("[decks] t "))
                    levels.push_back (line.fromFirstOccurrenceOf (" A pos ", false, false)
                                          .fromFirstOccurrenceOf (" lvl ", false, false)
                                          .getDoubleValue());
            return levels;
        };

        struct Route
        {
            const char* name;
            bool libraryHoldsIt;
            std::vector<std::pair<const char*, juce::String>> variables;
            std::function<bool (const juce::String& output)> hasEnded;
            std::function<void (const juce::String& output)> check;
            const char* boxTitle = nullptr; // the box that tells the user, when the route shows one
        };
        std::vector<Route> routes {
            {"imported and analysed",
             false,
             {{"TARNWICK_IMPORT", path}},
             [&] (const juce::String&)
             {
                 const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
                 return stored.tracks.size() == 1 && (stored.tracks[0].analysis == tarnwick::AnalysisStatus::done ||
                                                      stored.tracks[0].analysis == tarnwick::AnalysisStatus::failed);
             },
             [&] (const juce::String& output)
             {
                 const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
                 ASSERT_EQ (stored.tracks.size(), 1u);
                 EXPECT_EQ (stored.tracks[0].analysis, tarnwick::AnalysisStatus::failed);
                 EXPECT_FALSE (stored.tracks[0].bpm.has_value());
                 EXPECT_TRUE (stored.tracks[0].key.isEmpty());
                 EXPECT_TRUE (output.contains ("[library] can't read " + hostile.file.getFileName() + ": " + reason))
                     << output;
             }},
            {"loaded on a deck and played",
             true,
             {{"TARNWICK_SCREEN", "decks"},
              {"TARNWICK_LOAD_A", path},
              {"TARNWICK_DEMO_PLAY", "A"},
              {"TARNWICK_DEMO_LOG", "5"}},
             // The log's lines come about every half second of the program's clock, later on a busy machine.
             [&] (const juce::String& output) { return deckLevels (output).size() >= 4; },
             [&] (const juce::String& output)
             {
                 const auto levels = deckLevels (output);
                 EXPECT_GE (levels.size(), 4u) << output;
                 for (const auto level : levels)
                     EXPECT_EQ (level, 0.0) << output;
             }},
            {"put on a pad",
             false,
             {{"TARNWICK_DEMO_PAD_FILE", path}},
             [&] (const juce::String& output) { return output.contains ("[pro] pad 6 file " + path + ": "); },
             [&] (const juce::String& output)
             {
                 EXPECT_TRUE (output.contains ("[pro] pad 6 file " + path + ": Couldn't use " +
                                               hostile.file.getFileName() + ": That file couldn't be read as audio."))
                     << output;
             },
             "Sound pad"},
            {"exported in a mix",
             true,
             {{"TARNWICK_SCREEN", "editor"},
              {"TARNWICK_DEMO_MIX", "1"},
              {"TARNWICK_DEMO_EXPORT", exported.getFullPathName()}},
             [] (const juce::String& output) { return output.contains ("[export] "); },
             [&] (const juce::String& output)
             {
                 EXPECT_TRUE (output.contains ("[export] FAILED: The track file \"" + path +
                                               "\" doesn't open as audio (" + reason + ")"))
                     << output;
                 EXPECT_FALSE (exported.exists());
             }},
        };
        // The preview opens a file by its first frames and plays silence from where its samples go bad (its own
        // tests measure that); one refused as it opens never plays.
        if (hostile.refusedAsItOpens)
            routes.push_back ({"previewed",
                               true,
                               {{"TARNWICK_DEMO_PREVIEW", "hostile"}, {"TARNWICK_DEMO_SWITCH", "decks"}},
                               [] (const juce::String& output)
                               { return output.contains ("[library] before switch: preview playing "); },
                               [] (const juce::String& output) {
                                   EXPECT_TRUE (output.contains ("[library] before switch: preview playing 0"))
                                       << output;
                               }});

        for (const auto& route : routes)
        {
            SCOPED_TRACE (route.name);
            data.folder().getChildFile ("library.json").deleteFile();
            if (route.libraryHoldsIt)
            {
                ASSERT_TRUE (storeALibraryHoldingIt());
            }
            ScopedEnvironment variables;
            for (const auto& [name, value] : route.variables)
                variables.set (name, value);

            ProgramRun run;
            const auto window = waitForMainWindow (run.processId(), programGuardMs);
            ASSERT_TRUE (window.has_value()) << run.output();
            ASSERT_TRUE (waitUntilTrue ([&] { return route.hasEnded (run.output()); })) << run.output();
            route.check (run.output());
            if (route.boxTitle != nullptr)
            {
                ASSERT_TRUE (waitForWindow (run.processId(), route.boxTitle, programGuardMs).has_value())
                    << run.output();
                run.signal (SIGTERM); // the box holds the window's close button
                ASSERT_EQ (run.waitForExit (programGuardMs), std::optional<int> (0)) << run.output();
            }
            else
            {
                ASSERT_EQ (closeAndWaitForExit (run, window->id), std::optional<int> (0)) << run.output();
            }
        }
    }
}

TEST_F (ProgramHostileAudioTest, ATrackWhoseAnalysisEndedTheProgramTwiceIsMarkedUnreadableAtTheStartAfter)
{
    // Ten minutes of sound keep the analysis busy. The program is stopped while the track's marker is
    // there and then killed: it dies in the middle of the analysis, as a crash in a reader would end it. Once
    // may have been anything (a kill, a power cut): the next start analyses the file again, alone; a second
    // end there names the file.
    const auto track = data.folder().getChildFile ("Music").getChildFile ("stuck.wav");
    ASSERT_TRUE (track.getParentDirectory().createDirectory());
    ASSERT_TRUE (tarnwick::test::writeAudioFile (track, tarnwick::test::makeNoise (600.0, 8000.0, 1), 8000.0));
    const auto trackPath = track.getFullPathName().replace ("\\", "\\\\").replace ("\"", "\\\"");
    ASSERT_TRUE (data.folder()
                     .getChildFile ("library.json")
                     .replaceWithText ("{\"version\": 1, \"tracks\": [{\"id\": \"CRASHES-1\", \"path\": \"" +
                                       trackPath +
                                       "\", \"title\": \"stuck\", \"artist\": \"Unknown artist\", "
                                       "\"analysis\": \"pending\"}], \"mixes\": []}"));
    const auto marker = tarnwick::Library::analysisMarkerFile ("CRASHES-1");
    ASSERT_TRUE (marker.isAChildOf (data.folder()));

    // A marker is written empty, or "alone" when the file is analysed on its own; a start removes the marker
    // it finds before it analyses again, so the kill waits for the one this start wrote.
    const auto endTheProgramWhileItAnalyses = [&] (const juce::String& markerText)
    {
        const auto analysing = [&] { return marker.existsAsFile() && marker.loadFileAsString() == markerText; };
        {
            ProgramRun program;
            bool killedWhileAnalysing = false;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) programGuardMs;
            while (!killedWhileAnalysing && juce::Time::getMillisecondCounter() < deadline)
            {
                if (analysing())
                {
                    program.signal (SIGSTOP);
                    ASSERT_TRUE (waitUntilStopped (program.processId())) << program.output();
                    if (analysing())
                    {
                        program.signal (SIGKILL);
                        killedWhileAnalysing = true;
                        break;
                    }
                    program.signal (SIGCONT);
                }
                juce::Thread::sleep (5);
            }
            ASSERT_TRUE (killedWhileAnalysing) << program.output();
            EXPECT_FALSE (program.waitForExit (programGuardMs).has_value()) << "ended by the signal";
        }
    };
    ASSERT_NO_FATAL_FAILURE (endTheProgramWhileItAnalyses (""));
    ASSERT_NO_FATAL_FAILURE (endTheProgramWhileItAnalyses ("alone"));

    {
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        const auto track = waitForStoredTrack ([] (const tarnwick::Track& t)
                                               { return t.analysis == tarnwick::AnalysisStatus::failed; });
        ASSERT_TRUE (track.has_value()) << program.output();
        EXPECT_EQ (track->analysis, tarnwick::AnalysisStatus::failed) << program.output();
        EXPECT_FALSE (marker.exists());
        EXPECT_TRUE (program.output().contains ("stuck.wav ended the program last time")) << program.output();
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }

    startReachTheWindowAndClose ("the start after that");
}

TEST_F (ProgramHostileAudioTest, APipeGivenAsATracksFileEndsUnreadableAndTheProgramQuits)
{
    // Opened, a pipe nobody writes to would hold the analysis, and the quit waiting for it, for ever.
    const auto pipe = data.folder().getChildFile ("Music").getChildFile ("pipe.wav");
    ASSERT_TRUE (pipe.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto pipePath = pipe.getFullPathName().replace ("\\", "\\\\").replace ("\"", "\\\"");
    ASSERT_TRUE (data.folder()
                     .getChildFile ("library.json")
                     .replaceWithText ("{\"version\": 1, \"tracks\": [{\"id\": \"PIPE-1\", \"path\": \"" + pipePath +
                                       "\", \"title\": \"pipe\", \"artist\": \"Unknown artist\", "
                                       "\"analysis\": \"pending\"}], \"mixes\": []}"));

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    const auto track =
        waitForStoredTrack ([] (const tarnwick::Track& t) { return t.analysis == tarnwick::AnalysisStatus::failed; });
    ASSERT_TRUE (track.has_value()) << program.output();
    EXPECT_EQ (track->analysis, tarnwick::AnalysisStatus::failed) << program.output();
    EXPECT_TRUE (program.output().contains ("pipe.wav: isn't a regular file")) << program.output();
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}
} // namespace
