// Quitting the program while the audio device dialog is open: the dialog listens to the engine's device
// manager, so it must go before the engine does. Runs in the AddressSanitizer build too, where a use of the
// freed manager ends the program with a report instead of a clean exit.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramWindows.h"
#include "support/ScopedEnvironment.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarnwick::test;

namespace
{
constexpr int dialogStartMs = 60000; // a cold start of the sanitized build on a loaded machine
constexpr int dialogQuitMs = 30000;

class ProgramQuitWithDialog : public ::testing::Test
{
protected:
    ProgramQuitWithDialog()
    {
        environment.set ("TARNWICK_SILENT", "1")
            .set ("TARNWICK_DEMO_SETTINGS", "General")
            .set ("TARNWICK_DEMO_AUDIO_DIALOG", "1");
        for (const char* name : {"TARNWICK_SCREEN", "TARNWICK_IMPORT", "TARNWICK_DEMO_FIND", "TARNWICK_UPDATE_URL",
                                 "TARNWICK_ANALYTICS", "TARNWICK_DEMO_QUIT"})
            environment.clear (name);
    }

    ScopedEnvironment environment;
    TestDataFolder data;
};

TEST_F (ProgramQuitWithDialog, ATerminationWhileTheDeviceDialogIsOpenEndsCleanly)
{
    ProgramRun program;
    const auto dialog = waitForWindow (program.processId(), "Audio device", dialogStartMs);
    ASSERT_TRUE (dialog.has_value()) << program.output();

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (dialogQuitMs), std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("AddressSanitizer")) << program.output();
}
} // namespace
