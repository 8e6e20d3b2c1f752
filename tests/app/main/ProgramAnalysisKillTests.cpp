// The program killed (SIGKILL: an out-of-memory kill, a power cut, a crash) while it analyses: the next start analyses
// the tracks that were in flight again, and none of these good files is marked as not readable; a kill while a file is
// analysed alone, however slow its drive, names that file.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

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
TEST_F (ProgramKilledWhileAnalysing, AFileOnASlowDriveWhoseLoneAnalysisEndsTheProgramIsBlamedAtTheFirstRestart)
{
    // The file was in flight when the program last ended, so it is analysed alone, on a drive that reads 40 KB a
    // second; another file waits its turn.
    const auto drive = data.folder().getChildFile ("slow drive");
    tarnwick::Track crashing, good;
    crashing.id = "CRASH-1";
    crashing.path = drive.getChildFile ("crash.wav").getFullPathName();
    ASSERT_TRUE (writeAudioFile (juce::File (crashing.path), makeClicks (120.0, 7.0, 44100.0), 44100.0)); // 1.2 MB
    good.id = "GOOD-1";
    good.path = data.folder().getChildFile ("music").getChildFile ("good.wav").getFullPathName();
    ASSERT_TRUE (writeAudioFile (juce::File (good.path), makeClicks (100.0, 2.0, 44100.0), 44100.0));
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), {crashing, good}));
    const auto marker = tarnwick::Library::analysisMarkerFile (crashing.id);
    ASSERT_TRUE (marker.getParentDirectory().createDirectory());
    ASSERT_TRUE (marker.replaceWithText ({}));
    const auto delivered = data.folder().getChildFile ("bytes the drive delivered");
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (tarnwick::test::readfaults::readFaultsVariable, "slow-reads-40000:" + drive.getFullPathName());
    environment.set (tarnwick::test::readfaults::slowDriveCountVariable, delivered.getFullPathName());

    // Its analysis ends the program once the drive brought more than its first read-ahead of half a megabyte, while
    // it reads what came.
    {
        ProgramRun program;
        ASSERT_TRUE (waitUntilTrue ([&] { return delivered.loadFileAsString().getLargeIntValue() >= 576 * 1024; }))
            << program.output();
        EXPECT_EQ (marker.loadFileAsString(), "alone") << program.output();
        program.signal (SIGKILL);
        EXPECT_EQ (program.waitForExit (programGuardMs), std::nullopt) << "ended by the signal";
    }

    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[library] the analysis of crash.wav ended the program last time; it is marked "
                                        "as not readable",
                                        programGuardMs))
        << program.output();
    // The other file may have been analysed while the slow one waited for the drive's first read-ahead.
    ASSERT_TRUE (waitUntilTrue (
        [&]
        {
            const auto tracks = stored().tracks;
            return tracks.size() == 2 && tracks[0].analysedFileStamp == tarnwick::Track::endedTheProgramStamp &&
                   tracks[1].analysis == tarnwick::AnalysisStatus::done;
        }))
        << program.output();
    EXPECT_EQ (stored().tracks[0].analysis, tarnwick::AnalysisStatus::failed);
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
}
} // namespace
