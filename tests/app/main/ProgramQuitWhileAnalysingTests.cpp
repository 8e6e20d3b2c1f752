// Quitting while the library analyses a file alone, the one file whose analysis was under way when the program last
// ended: a worker that can't stop (a stalled decode, or that very analysis) makes the quit end the process with its
// marker still on disk. The next start must not take that for the file having ended the program: the file is
// analysed again, alone, as it was to be. The host builds the program's window with a scripted analyser. A file on a
// drive that doesn't answer holds no other back, and once quits had to end the program without it twice in a row, it
// is marked as not readable.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "model/ScriptedTrackAnalyser.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/MessagePump.h"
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
        const char* stalls; // the host's argument
        const char* stalledWorker;
    };
    for (const auto& c :
         {Case {"lone-analysis-and-decode", "the deck decode pool"}, Case {"lone-analysis", "the analysis pool"}})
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
            EXPECT_TRUE (host.output().contains (juce::String (c.stalledWorker) + " has not stopped")) << host.output();
            EXPECT_FALSE (host.output().contains ("quit done")) << host.output();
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
        EXPECT_EQ (first, std::make_pair (juce::String ("lone"), 1)) << "alone, before the other";
        EXPECT_FALSE (marker.exists());
    }
}

TEST_F (ProgramQuitWhileAnalysing, AFileWhoseReadsHangHoldsNoOtherBackAndIsMarkedNotReadableByTheThirdSession)
{
    TARNWICK_SKIP_IF_SANITIZED();
    // Twenty files to analyse, and one on a network mount that stopped answering: its reads never return. Its analysis
    // was under way when the program last ended, so it is analysed alone first.
    const auto music = data.folder().getChildFile ("music");
    const auto deadMount = data.folder().getChildFile ("network share");
    ASSERT_TRUE (deadMount.createDirectory());
    tarnwick::Track dead;
    dead.id = "DEAD-1";
    dead.path = deadMount.getChildFile ("dead.wav").getFullPathName();
    ASSERT_TRUE (writeAudioFile (juce::File (dead.path), makeClicks (120.0, 2.0, 44100.0), 44100.0));
    std::vector<tarnwick::Track> tracks {dead};
    for (int i = 0; i < 20; ++i)
    {
        tarnwick::Track good;
        good.id = "GOOD-" + juce::String (i);
        good.path = music.getChildFile ("good" + juce::String (i) + ".wav").getFullPathName();
        ASSERT_TRUE (writeAudioFile (juce::File (good.path), makeClicks (100.0 + i, 2.0, 44100.0), 44100.0));
        tracks.push_back (good);
    }
    ASSERT_TRUE (writeStoredLibrary (data.folder(), tracks));
    const auto marker = tarnwick::Library::analysisMarkerFile (dead.id);
    ASSERT_TRUE (marker.getParentDirectory().createDirectory());
    ASSERT_TRUE (marker.replaceWithText ({}));
    const auto late = data.folder().getChildFile ("imported later");
    ASSERT_TRUE (writeAudioFile (late.getChildFile ("late.wav"), makeClicks (90.0, 2.0, 44100.0), 44100.0));
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (tarnwick::test::readfaults::readFaultsVariable, "hang-reads:" + deadMount.getFullPathName());

    // Each of two sessions is quit while that file's analysis waits on its reads: the patience rule ends it. A file
    // imported in the second session is analysed in it too.
    for (int session = 1; session <= 2; ++session)
    {
        SCOPED_TRACE ("session " + juce::String (session));
        if (session == 2)
            environment.set ("TARNWICK_IMPORT", late.getFullPathName());
        ProgramRun program;
        ASSERT_TRUE (waitUntilTrue ([&] { return othersDone ("dead.wav") == 19 + session; })) << program.output();
        EXPECT_TRUE (program.output().contains ("[library] reading dead.wav hasn't come back for 5 s"))
            << program.output();
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
        EXPECT_TRUE (program.output().contains ("the analysis pool has not stopped")) << program.output();
        EXPECT_FALSE (program.output().contains ("marked as not readable")) << program.output();
    }
    environment.clear ("TARNWICK_IMPORT");

    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[library] reading dead.wav never returned, and quits had to end the program "
                                        "without it twice in a row; it is marked as not readable",
                                        programGuardMs))
        << program.output();
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("has not stopped")) << "nothing waits on the file any more";
    for (const auto& track : storedTracks())
    {
        const bool isDead = track.id == dead.id;
        EXPECT_EQ (track.analysis, isDead ? tarnwick::AnalysisStatus::failed : tarnwick::AnalysisStatus::done)
            << track.path;
        if (isDead)
        {
            EXPECT_EQ (track.analysedFileStamp, tarnwick::Track::readsNeverReturnedStamp);
        }
    }
}
} // namespace
