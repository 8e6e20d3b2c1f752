// Quitting the program while the audio device dialog is open: the dialog listens to the engine's device
// manager, so it must go before the engine does. Runs in the AddressSanitizer build too, where a use of the
// freed manager ends the program with a report instead of a clean exit.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarnwick::test;

namespace
{
class ProgramQuitWithDialog : public ::testing::Test, protected ProgramSandbox
{
protected:
    ProgramQuitWithDialog()
    {
        environment.set ("TARNWICK_DEMO_SETTINGS", "General").set ("TARNWICK_DEMO_AUDIO_DIALOG", "1");
    }
};

TEST_F (ProgramQuitWithDialog, ATerminationWhileTheDeviceDialogIsOpenEndsCleanly)
{
    ProgramRun program;
    const auto dialog = waitForWindow (program.processId(), "Audio device", programGuardMs);
    ASSERT_TRUE (dialog.has_value()) << program.output();

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("AddressSanitizer")) << program.output();
}
} // namespace
