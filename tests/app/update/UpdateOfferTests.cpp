// The user is asked about each newer version once, across restarts, whatever they answered.
#include "app/update/UpdateChecker.h"
#include "tests/app/support/TestSettingsFile.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::openTestSettings;

// Makes an update offer through one settings handle, opens the settings again in place of a
// restart, and checks that the stored version keeps the question from coming back while a
// differing text allows it.
TEST (UpdateOffer, EachVersionIsAskedAboutOnceAndRememberedAcrossRestarts)
{
    {
        auto settings = openTestSettings();
        EXPECT_TRUE (UpdateChecker::rememberOffer (*settings, "0.1.7"));
        EXPECT_FALSE (UpdateChecker::rememberOffer (*settings, "0.1.7")) << "asked already in this run";
    }

    auto afterRestart = openTestSettings();
    EXPECT_EQ (afterRestart->getValue ("update.asked"), "0.1.7") << "stored before any answer, without waiting";
    EXPECT_FALSE (UpdateChecker::rememberOffer (*afterRestart, "0.1.7"));
    EXPECT_TRUE (UpdateChecker::rememberOffer (*afterRestart, "0.1.8")) << "a newer version is asked about again";
    // With 0.1.8 stored, the leading v alone makes the text differ, so this counts as a new offer.
    EXPECT_TRUE (UpdateChecker::rememberOffer (*afterRestart, "v0.1.8")) << "the stored text is compared exactly";
}
} // namespace
