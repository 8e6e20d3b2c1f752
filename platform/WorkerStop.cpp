#include "platform/WorkerStop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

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

namespace
{
/** Stops the pool's jobs, then ends each of its threads and waits until all have left; the pool runs nothing
    afterwards. */
void endPoolThreads (juce::ThreadPool& pool, const juce::String& whatFor, int patienceMs)
{
    stopPoolJobs (pool, whatFor, patienceMs);

    // A pool thread checks its exit request after each job it runs, so a job that makes the request of its own
    // thread takes that thread out of its loop: one such job for each thread ends them all, and none takes two.
    struct LeavingThreads
    {
        std::mutex lock;
        std::vector<juce::Thread*> threads;
    };
    const auto leaving = std::make_shared<LeavingThreads>();
    const auto numThreads = (std::size_t) pool.getNumThreads();
    for (std::size_t i = 0; i < numThreads; ++i)
        pool.addJob (
            [leaving]
            {
                auto* thread = juce::Thread::getCurrentThread();
                thread->signalThreadShouldExit();
                const std::scoped_lock sl (leaving->lock);
                leaving->threads.push_back (thread);
            });

    const auto allHaveLeft = [&leaving, numThreads]
    {
        const std::scoped_lock sl (leaving->lock);
        return leaving->threads.size() == numThreads &&
               std::none_of (leaving->threads.begin(), leaving->threads.end(),
                             [] (const juce::Thread* thread) { return thread->isThreadRunning(); });
    };
    waitWithoutKilling (
        [&allHaveLeft] (int waitMs)
        {
            // Polled, as the framework's own wait for a thread does.
            for (const auto start = juce::Time::getMillisecondCounter(); !allHaveLeft();)
            {
                if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) waitMs)
                    return false;
                juce::Thread::sleep (2);
            }
            return true;
        },
        whatFor, patienceMs);
}
} // namespace

WorkerPool::WorkerPool (const juce::ThreadPoolOptions& options, juce::String whatForIn, int patienceMsIn)
    : juce::ThreadPool (options)
    , whatFor (std::move (whatForIn))
    , patienceMs (patienceMsIn)
{
}

WorkerPool::~WorkerPool()
{
    endPoolThreads (*this, whatFor, patienceMs);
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
