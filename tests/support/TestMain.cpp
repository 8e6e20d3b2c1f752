// Test entry point: JUCE is initialised once for the process, and every test gets its own data
// folder through TARNWICK_DATA so that no test sees another's files.
#include "platform/WorkerStop.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class DataFolderPerTest final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { folder = std::make_unique<tarnwick::test::TestDataFolder>(); }
    void OnTestEnd (const ::testing::TestInfo&) override { folder.reset(); }

private:
    std::unique_ptr<tarnwick::test::TestDataFolder> folder;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::UnitTest::GetInstance()->listeners().Append (new DataFolderPerTest()); // gtest owns it
    const int result = RUN_ALL_TESTS();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // let pending async work drain
    // A decode or a look a test's objects let go of may still be finishing; the statics it uses go with the process.
    (void) tarnwick::platform::waitForThreadsOfTheirOwn (10000);
    return result;
}
