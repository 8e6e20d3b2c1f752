// Importing in the real program: a file whose name is not UTF-8 text can't be imported, and the DJ is told which one
// and why instead of seeing it left out without a word; a watched downloads folder whose drive doesn't answer holds
// neither the window nor a quit.
#include "app/AppState.h"
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/LibraryFile.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace tarnwick::test;

namespace
{
class ProgramImport : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

TEST_F (ProgramImport, AFileNamedInBytesThatAreNotTextIsNamedInABoxAndTheRestIsImported)
{
    const auto music = data.folder().getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (writeAudioFile (music.getChildFile ("good.wav"), makeClicks (120.0, 4.0, 44100.0), 44100.0));
    std::ofstream (std::filesystem::path (music.getFullPathName().toStdString()) / "Caf\xe9 - Tune.mp3") << "x";
    environment.set ("TARNWICK_IMPORT", music.getFullPathName());

    ProgramRun program;
    const auto box = waitForWindow (program.processId(), "Import music", programGuardMs);
    ASSERT_TRUE (box.has_value()) << program.output();
    EXPECT_TRUE (program.waitForOutput (
        juce::String (juce::CharPointer_UTF8 ("[library] Couldn't import \"Caf\xef\xbf\xbd - Tune.mp3\" in ")),
        programGuardMs))
        << program.output();

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].path, music.getChildFile ("good.wav").getFullPathName());
}

// The downloads watcher's folder on a share that stopped answering: the watcher's looks wait on threads of their own,
// the window answers (the settings open and close), and SIGTERM ends the program within the quit's patience with
// library.json whole.
TEST_F (ProgramImport, AWatchedFolderOnADriveThatDoesntAnswerHoldsNeitherTheWindowNorAQuit)
{
    const auto share = data.folder().getChildFile ("share");
    const auto downloads = share.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    {
        juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), AppState::settingsFileOptions());
        settings.setValue ("watchFolderPath", downloads.getFullPathName());
        settings.setValue ("watchFolderEnabled", true);
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    tarnwick::Track track;
    track.id = "LOCAL";
    track.title = "Local";
    track.path = data.folder().getChildFile ("local.wav").getFullPathName();
    ASSERT_TRUE (writeStoredLibrary (data.folder(), {track}));
    environment.set ("LD_PRELOAD", buildpaths::readFaults)
        .set (tarnwick::test::readfaults::readFaultsVariable, "hang-opens:" + share.getFullPathName())
        .set ("TARNWICK_SCREEN", "library");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[read faults] held a read of " + downloads.getFullPathName(), programGuardMs))
        << program.output();

    ASSERT_TRUE (waitForInputFocus (window->id, programGuardMs));
    ASSERT_TRUE (typeKey (window->id, XK_comma, XK_Control_L));
    EXPECT_TRUE (waitForVeil (window->id, true, programGuardMs)) << "the settings never opened";
    ASSERT_TRUE (typeKey (window->id, XK_Escape));
    EXPECT_TRUE (waitForVeil (window->id, false, programGuardMs)) << "the settings never closed";

    const auto quitStart = std::chrono::steady_clock::now();
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    const auto quitMs =
        std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - quitStart).count();
    EXPECT_LT (quitMs, tarnwick::platform::workerPatienceMs + 3000.0) << "the quit's patience, and its saves";
    const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
    EXPECT_TRUE (stored.problem.isEmpty()) << stored.problem;
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].path, track.path);
}
} // namespace
