#include "platform/WorkerStop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tarnwick::platform
{
namespace
{
std::atomic<bool> quitting {false};

// While the wait goes on, a quit that has begun is looked for this often.
constexpr int quitCheckIntervalMs = 100;

/** Calls `waitFor (ms)` (true once the worker has stopped) until it says so; see the header for the rest. */
template <typename WaitFor>
void waitWithoutKilling (WaitFor&& waitFor, const juce::String& whatFor, int patienceMs)
{
    if (waitFor (patienceMs))
        return;

    std::cerr << "[workers] " << whatFor << " has not stopped after " << patienceMs << " ms"
              << (quitting.load() ? "; the program ends without waiting for it" : "; still waiting for it")
              << std::endl;
    for (;;)
    {
        if (quitting.load())
        {
            // Not exit(): the static objects' destructors would run while the worker still uses some.
            std::cout.flush();
            std::cerr.flush();
            std::fflush (nullptr);
            std::_Exit (0);
        }
        if (waitFor (quitCheckIntervalMs))
            return;
    }
}
} // namespace

void stopPoolJobs (juce::ThreadPool& pool, const juce::String& whatFor, int patienceMs)
{
    // Each call asks the running jobs again and drops any job queued meanwhile; it never kills.
    waitWithoutKilling ([&pool] (int waitMs) { return pool.removeAllJobs (true, waitMs); }, whatFor, patienceMs);
}

void stopThreadWithoutKilling (juce::Thread& thread, int patienceMs)
{
    thread.signalThreadShouldExit();
    thread.notify();
    waitWithoutKilling ([&thread] (int waitMs) { return thread.waitForThreadToExit (waitMs); },
                        "the thread \"" + thread.getThreadName() + "\"", patienceMs);
    thread.stopThread (-1); // it has ended: this only lets go of it
}

void endProcessOnStalledWorker()
{
    quitting.store (true);
}
} // namespace tarnwick::platform
