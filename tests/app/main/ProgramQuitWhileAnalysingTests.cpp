// Quitting while the library analyses a file alone, the one file whose analysis was under way when the program last
// ended: a worker that can't stop (a stalled decode, or that very analysis) makes the quit end the process with its
// marker still on disk. The next start must not take that for the file having ended the program: the file is
// analysed again, alone, as it was to be. The host builds the program's window with a scripted analyser.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/Library.h"
#include "model/ScriptedTrackAnalyser.h"
#include "support/BuildPaths.h"
#include "support/MessagePump.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tarnwick::test;

namespace
{
class ProgramQuitWhileAnalysing : public ::testing::Test, protected ProgramSandbox
{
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
} // namespace
