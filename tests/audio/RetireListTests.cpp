// Objects kept past a timed-out hand-over are freed on the message thread once the callbacks moved on.
#include "audio/RetireList.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
TEST (RetireList, FreesAnEntryOnlyOnceItIsReleasableAndRunsItsReleaseActionFirst)
{
    juce::int64 callbackCount = 10;
    // An entry retired at count 10 gives 10 - 10 = 0 and has to stay; once the count is 11 the
    // difference is 1 and it may go.
    RetireList list ([&] (juce::int64 retiredAt) { return callbackCount - retiredAt >= 1; });
    auto object = std::make_shared<int> (5);
    const std::weak_ptr<int> watch = object;
    bool releasedWhileAlive = false;

    // The move leaves the list as the sole owner, so watch tells whether the list has freed the
    // object. The flag turns true only if the action runs while the object still exists.
    list.retire (callbackCount, std::move (object), [&] { releasedWhileAlive = !watch.expired(); });
    list.releaseReleasable();
    EXPECT_EQ (list.size(), 1u);
    EXPECT_FALSE (watch.expired());

    callbackCount = 11;
    EXPECT_TRUE (pumpUntil ([&] { return list.size() == 0; })) << "the list checks again by itself";
    EXPECT_TRUE (watch.expired());
    EXPECT_TRUE (releasedWhileAlive);
}

TEST (RetireList, ReleaseAllFreesEverythingAtOnce)
{
    // With a condition that never holds, an emptied list can only be the work of releaseAll.
    RetireList list ([] (juce::int64) { return false; });
    auto object = std::make_shared<int> (1);
    const std::weak_ptr<int> watch = object;
    list.retire (0, std::move (object));

    list.releaseAll();
    EXPECT_EQ (list.size(), 0u);
    EXPECT_TRUE (watch.expired());
}
} // namespace tarnwick::test
