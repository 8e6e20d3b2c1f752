// Quitting while the library analyses a file alone, the one file whose analysis was under way when the program last
// ended: a worker that can't stop (a stalled decode, or that very analysis) makes the quit end the process with its
// marker still on disk. The next start must not take that for the file having ended the program: the file is
// analysed again, alone, as it was to be. The host builds the program's window with a scripted analyser. Files on a
// drive that doesn't answer hold no other back, and are read again after the others at the next start, marked
// nowhere; files on a slow drive are analysed however often the program was quit while they read.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "model/ScriptedTrackAnalyser.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace tarnwick::test;

namespace
{
class ProgramQuitWhileAnalysing : public ::testing::Test, protected ProgramSandbox
{
protected:
    std::vector<tarnwick::Track> storedTracks() const
    {
        return tarnwick::readLibraryFile (data.folder().getChildFile ("library.json")).tracks;
    }

    int tracksDone() const
    {
        const auto tracks = storedTracks();
        return (int) std::count_if (tracks.begin(), tracks.end(),
                                    [] (const tarnwick::Track& track)
                                    { return track.analysis == tarnwick::AnalysisStatus::done; });
    }

    /** Tracks done other than the file named. */
    int othersDone (const juce::String& fileName) const
    {
        const auto tracks = storedTracks();
        return (int) std::count_if (tracks.begin(), tracks.end(),
                                    [&] (const tarnwick::Track& track) {
                                        return !track.path.endsWith (fileName) &&
                                               track.analysis == tarnwick::AnalysisStatus::done;
                                    });
    }
};

TEST_F (ProgramQuitWhileAnalysing, AQuitEndedByAStalledWorkerLeavesTheFileAnalysedAloneAsItWas)
{
    struct Case
    {
        const char* stalls;        // the host's argument
        const char* stalledWorker; // what the quit says of it
        bool analysedAloneAgain; // the analysis was held to the end; else it stopped with the quit, which cut it short
    };
    for (const auto& c :
         {Case {"lone-analysis-and-decode", "1 thread still waits on reads that haven't come back", false},
          Case {"lone-analysis", "1 thread still waits on reads that haven't come back", true}})
    {
        SCOPED_TRACE (c.stalls);
        // The library as a kill left it: the file's analysis was under way, and another waits its turn.
        tarnwick::Track lone, later;
        lone.id = "LONE-1";
        lone.path = data.folder().getChildFile ("lone.wav").getFullPathName();
        later.id = "LATER-1";
        later.path = data.folder().getChildFile ("later.wav").getFullPathName();
        ASSERT_TRUE (writeStoredLibrary (data.folder(), {lone, later}));
        const auto marker = tarnwick::Library::analysisMarkerFile (lone.id);
        ASSERT_TRUE (marker.getParentDirectory().createDirectory());
        ASSERT_TRUE (marker.replaceWithText ({}));

        {
            ProgramRun host ({c.stalls}, buildpaths::quitHost);
            ASSERT_TRUE (host.waitForOutput ("analysis held", programGuardMs)) << host.output();
            EXPECT_EQ (marker.loadFileAsString(), "alone") << "analysed alone";

            EXPECT_EQ (host.waitForExit (programGuardMs), std::optional<int> (0)) << host.output();
            EXPECT_TRUE (host.output().contains (c.stalledWorker)) << host.output();
            EXPECT_FALSE (host.output().contains ("quit done")) << host.output();
            EXPECT_EQ (marker.exists(), c.analysedAloneAgain) << "an analysis the quit cut short takes its marker";
        }

        // The next start.
        auto analyser = std::make_shared<ScriptedTrackAnalyser>();
        analyser->script = [] (const juce::File&)
        {
            tarnwick::TrackAnalysis analysis;
            analysis.result =
                tarnwick::AnalysisResult {10.0, tarnwick::TempoEstimate {120.0, 0.0}, std::nullopt, {}, 0.5};
            return analysis;
        };
        tarnwick::Library library (analyser);
        EXPECT_EQ (library.findTrack (lone.id)->analysis, tarnwick::AnalysisStatus::analyzing);
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        EXPECT_EQ (library.findTrack (lone.id)->analysis, tarnwick::AnalysisStatus::done);
        EXPECT_EQ (library.findTrack (later.id)->analysis, tarnwick::AnalysisStatus::done);
        const auto seen = analyser->filesAnalysed(); // each file, with how many ran beside it
        EXPECT_EQ (seen.size(), 2u);
        const auto first = seen.empty() ? std::pair<juce::String, int>() : seen[0];
        if (c.analysedAloneAgain)
            EXPECT_EQ (first, std::make_pair (juce::String ("lone"), 1)) << "alone, before the other";
        EXPECT_FALSE (marker.exists());
    }
}

TEST_F (ProgramQuitWhileAnalysing, FilesWhoseReadsHangHoldNoOtherBackAndAreReadAgainAfterTheOthersAtTheNextStart)
{
    TARNWICK_SKIP_IF_SANITIZED();
    // Files on a network mount that stopped answering, their reads never return, before twenty files to analyse.
    const auto deadMount = data.folder().getChildFile ("network share");
    ASSERT_TRUE (deadMount.createDirectory());
    const auto music = data.folder().getChildFile ("music");
    std::vector<tarnwick::Track> good;
    for (int i = 0; i < 20; ++i)
    {
        tarnwick::Track track;
        track.id = "GOOD-" + juce::String (i);
        track.path = music.getChildFile ("good" + juce::String (i) + ".wav").getFullPathName();
        ASSERT_TRUE (writeAudioFile (juce::File (track.path), makeClicks (100.0 + i, 2.0, 44100.0), 44100.0));
        good.push_back (track);
    }
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (tarnwick::test::readfaults::readFaultsVariable, "hang-reads:" + deadMount.getFullPathName());

    for (const int hanging : {2, 4})
    {
        SCOPED_TRACE (juce::String (hanging) + " files whose reads hang");
        (void) data.folder().getChildFile ("Analysing").deleteRecursively();
        std::vector<tarnwick::Track> tracks;
        for (int i = 0; i < hanging; ++i)
        {
            tarnwick::Track dead;
            dead.id = "DEAD-" + juce::String (i);
            dead.path = deadMount.getChildFile ("dead" + juce::String (i) + ".wav").getFullPathName();
            ASSERT_TRUE (writeAudioFile (juce::File (dead.path), makeClicks (120.0, 2.0, 44100.0), 44100.0));
            tracks.push_back (dead);
        }
        tracks.insert (tracks.end(), good.begin(), good.end());
        ASSERT_TRUE (writeStoredLibrary (data.folder(), tracks));

        // The first session analyses the twenty, and says each file whose reads hang gave its place (that the
        // others are analysed meanwhile, while some are left); the quit then has to end the program without them.
        {
            ProgramRun program;
            ASSERT_TRUE (waitUntilTrue ([&] { return othersDone ("dead") == 20; })) << program.output();
            for (int i = 0; i < hanging; ++i)
            {
                EXPECT_TRUE (program.waitForOutput (
                    "[library] reading dead" + juce::String (i) + ".wav hasn't come back for 5 s", programGuardMs))
                    << program.output();
            }
            EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
            EXPECT_TRUE (program.output().contains ("[workers] " + juce::String (hanging) +
                                                    " threads still wait on reads that haven't come back"))
                << program.output();
        }

        // The next start reads them again, as its first reads, since nothing else is left: the drive may answer now.
        // The read faults name each read they hold by its path, which the lines of two held at once may break into.
        ProgramRun program;
        for (int i = 0; i < std::min (hanging, 2); ++i)
        {
            ASSERT_TRUE (program.waitForOutput (
                deadMount.getChildFile ("dead" + juce::String (i) + ".wav").getFullPathName(), programGuardMs))
                << program.output();
        }
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
        EXPECT_FALSE (program.output().contains ("not readable")) << program.output();
        for (const auto& track : storedTracks())
        {
            const bool isDead = track.id.startsWith ("DEAD");
            EXPECT_EQ (track.analysis, isDead ? tarnwick::AnalysisStatus::pending : tarnwick::AnalysisStatus::done)
                << track.path;
            EXPECT_EQ (track.analysedFileStamp.isEmpty(), isDead) << track.path;
        }
    }
}

TEST_F (ProgramQuitWhileAnalysing, FilesOnASlowDriveAreAnalysedHoweverOftenTheProgramIsQuitWhileTheyRead)
{
    TARNWICK_SKIP_IF_SANITIZED();
    // A WAV and an MP3 of 700 KB each on a drive that reads 40 KB a second.
    const auto drive = data.folder().getChildFile ("slow drive");
    const auto wav = drive.getChildFile ("slow.wav");
    const auto mp3 = drive.getChildFile ("slow.mp3");
    ASSERT_TRUE (writeAudioFile (wav, makeClicks (120.0, 4.0, 44100.0), 44100.0));
    const auto source = data.folder().getChildFile ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (45.0), 44100.0));
    ASSERT_TRUE (writeMp3 (source, {"CBR 128", 44100, 2, {"-b:a", "128k"}, true}, mp3));
    std::vector<tarnwick::Track> tracks;
    for (const auto& file : {wav, mp3})
    {
        tarnwick::Track track;
        track.id = "SLOW-" + file.getFileExtension().substring (1).toUpperCase();
        track.path = file.getFullPathName();
        tracks.push_back (track);
    }
    ASSERT_TRUE (writeStoredLibrary (data.folder(), tracks));
    const auto delivered = data.folder().getChildFile ("bytes the drive delivered");
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (tarnwick::test::readfaults::readFaultsVariable, "slow-reads-40000:" + drive.getFullPathName());
    environment.set (tarnwick::test::readfaults::slowDriveCountVariable, delivered.getFullPathName());

    // Two sessions quit while the drive still brings the first read-ahead of half a megabyte of each file, read side
    // by side (560 KB in all the first, 280 KB the second): the quit leaves them reading. Past the patience, the
    // program says it waits on their reads; that marks nothing.
    for (const auto bytesBeforeTheQuit : {560 * 1024, 280 * 1024})
    {
        SCOPED_TRACE (juce::String (bytesBeforeTheQuit / 1024) + " KB before the quit");
        (void) delivered.deleteFile();
        ProgramRun program;
        ASSERT_TRUE (
            waitUntilTrue ([&] { return delivered.loadFileAsString().getLargeIntValue() >= bytesBeforeTheQuit; }))
            << program.output();
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
        for (const auto& track : storedTracks())
            EXPECT_EQ (track.analysis, tarnwick::AnalysisStatus::pending) << "still reading " << track.path;
    }

    // The third reads them to the end.
    ProgramRun program;
    ASSERT_TRUE (waitUntilTrue ([&] { return tracksDone() == 2; })) << program.output();
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("not readable")) << program.output();
    for (const auto& track : storedTracks())
        EXPECT_EQ (track.analysedFileStamp, tarnwick::Library::fileStampOf (juce::File (track.path))) << track.path;
}
} // namespace
