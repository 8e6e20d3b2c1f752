// Quitting while a deck's decode read is stalled (a sleeping network drive): the decode's thread can't
// stop, and the quit must neither wait for it forever nor kill it, which aborts the program. The host builds
// the program's window with the tests' audio format, whose reads the host holds.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
class ProgramQuitWhileDecoding : public ::testing::Test, protected ProgramSandbox
{
};

TEST_F (ProgramQuitWhileDecoding, AQuitWhileADecodeReadIsHeldEndsTheProgramWithStatusZero)
{
    ProgramRun host ({}, buildpaths::quitHost);
    ASSERT_TRUE (host.waitForOutput ("decode held", programGuardMs)) << host.output();

    EXPECT_EQ (host.waitForExit (programGuardMs), std::optional<int> (0)) << host.output();
    EXPECT_TRUE (
        host.output().contains ("1 thread still waits on reads that haven't come back; the program ends without it"))
        << host.output();
    EXPECT_FALSE (host.output().contains ("quit done")) << "the quit waited for the stalled read: " << host.output();
}
} // namespace
