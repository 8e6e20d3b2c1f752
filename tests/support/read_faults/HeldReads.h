// For tests of work whose reads the read faults hold (hangReads, hangOpens): waiting until a read is held, and making
// a call that must return while one is. A call that doesn't return would hang the test, so a guard ends the faults
// once the guard time has passed: the held read then returns, the call with it, and the test fails once instead of
// hanging. Only for the suites that link the read faults.
#pragma once

#include "support/read_faults/ReadFaults.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick::test::readfaults
{
/** Far longer than any call that returns takes on a busy machine; it only turns a call that waits on a held read
    into a failure. */
constexpr int heldReadGuardMs = 20000;

/** Waits until at least `count` reads or opens are held; false when none came within the guard time. */
[[nodiscard]] inline bool waitForHeldReads (int count = 1, int guardMs = 60000)
{
    for (const auto start = juce::Time::getMillisecondCounter(); readsHeld() < count;)
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) guardMs)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

/** Makes the call on this thread; true when it returned by itself. When it still hasn't after the guard time, the
    faults are ended, which lets a call that waits on a held read return, and the answer is false. */
[[nodiscard]] inline bool returnsWhileReadsAreHeld (const std::function<void()>& call, int guardMs = heldReadGuardMs)
{
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::atomic<bool> guardEndedTheFaults {false};
    std::thread guard (
        [&]
        {
            std::unique_lock hold (lock);
            if (!returned.wait_for (hold, std::chrono::milliseconds (guardMs), [&] { return done; }))
            {
                guardEndedTheFaults.store (true);
                clear();
            }
        });
    call();
    {
        const std::scoped_lock hold (lock);
        done = true;
    }
    returned.notify_all();
    guard.join();
    return !guardEndedTheFaults.load();
}
} // namespace tarnwick::test::readfaults
