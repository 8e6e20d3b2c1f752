// The program killed (SIGKILL: an out-of-memory kill, a power cut) while it analyses an import: the next start
// analyses the tracks that were in flight again, and none of these good files is marked as not readable.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/RealTimePacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace tarnwick::test;

namespace
{
class ProgramKilledWhileAnalysing : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    tarnwick::LibraryFileContents stored() const
    {
        return tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
    }
};

TEST_F (ProgramKilledWhileAnalysing, NoGoodTrackInFlightIsMarkedNotReadableAtTheNextStart)
{
    constexpr int trackCount = 6;
    const auto music = data.folder().getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    for (int i = 0; i < trackCount; ++i)
        ASSERT_TRUE (writeAudioFile (music.getChildFile ("good" + juce::String (i) + ".wav"),
                                     makeClicks (120.0 + i, 180.0, 44100.0), 44100.0));
    environment.set ("TARNWICK_IMPORT", music.getFullPathName());
    const auto inFlight = [folder = data.folder().getChildFile ("Analysing")]
    { return folder.getNumberOfChildFiles (juce::File::findFiles); };

    {
        ProgramRun program;
        // Killed once the library names the tracks and an analysis is under way.
        ASSERT_TRUE (waitUntilTrue ([&] { return stored().tracks.size() == trackCount && inFlight() > 0; }))
            << program.output();
        program.signal (SIGKILL);
        EXPECT_EQ (program.waitForExit (programGuardMs), std::nullopt) << "ended by the signal";
        ASSERT_GT (inFlight(), 0) << "the analyses ended before the kill";
    }

    ProgramRun program;
    const auto analysed = [&]
    {
        const auto tracks = stored().tracks;
        return tracks.size() == trackCount &&
               std::none_of (tracks.begin(), tracks.end(),
                             [] (const auto& track) { return track.analysis == tarnwick::AnalysisStatus::pending; });
    };
    ASSERT_TRUE (waitUntilTrue (analysed)) << program.output();
    for (const auto& track : stored().tracks)
        EXPECT_EQ (track.analysis, tarnwick::AnalysisStatus::done) << track.path;
    EXPECT_FALSE (program.output().contains ("marked as not readable")) << program.output();

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
}
} // namespace
