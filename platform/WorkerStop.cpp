#include "platform/WorkerStop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick::platform
{
namespace
{
std::atomic<bool> quitting {false};
// When the quit's patience runs out, on the millisecond counter; set before `quitting`.
std::atomic<double> quitEndsAtMs {0.0};

// While the wait goes on, a quit that has begun is looked for this often.
constexpr int quitCheckIntervalMs = 100;

/** What is left of the quit's patience, in whole milliseconds (never below 0, which a wait takes as "forever"). */
int quitMsLeft()
{
    return juce::jmax (0, (int) (quitEndsAtMs.load() - juce::Time::getMillisecondCounterHiRes()));
}

[[noreturn]] void endTheProcess()
{
    // Not exit(): the static objects' destructors would run while the worker still uses some.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (0);
}

/** Calls `waitFor (ms)` (true once the worker has stopped) until it says so; see the header for the rest. */
template <typename WaitFor>
void waitWithoutKilling (WaitFor&& waitFor, const juce::String& whatFor, int patienceMs)
{
    if (waitFor (quitting.load() ? juce::jmin (patienceMs, quitMsLeft()) : patienceMs))
        return;

    std::cerr << "[workers] " << whatFor << " has not stopped after " << patienceMs << " ms"
              << (quitting.load() ? "; the program ends without waiting for it" : "; still waiting for it")
              << std::endl;
    for (;;)
    {
        if (quitting.load())
        {
            if (waitFor (quitMsLeft()))
                return;
            endTheProcess();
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
    quitEndsAtMs.store (juce::Time::getMillisecondCounterHiRes() + workerPatienceMs);
    quitting.store (true);
}

namespace
{
std::atomic<int> threadsOfTheirOwn {0};
} // namespace

struct ThreadsOfTheirOwn::Shared
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;      // under the lock
    bool stopped = false; // under the lock: no job starts any more
};

ThreadsOfTheirOwn::ThreadsOfTheirOwn (juce::String whatForIn, int patienceMsIn)
    : whatFor (std::move (whatForIn))
    , patienceMs (patienceMsIn)
    , shared (std::make_shared<Shared>())
{
}

ThreadsOfTheirOwn::~ThreadsOfTheirOwn()
{
    (void) stopAll();
}

bool ThreadsOfTheirOwn::start (const juce::String& name, std::function<void()> job, juce::Thread::Priority priority)
{
    {
        const std::scoped_lock sl (shared->lock);
        if (shared->stopped)
            return false;
        ++shared->running;
    }
    threadsOfTheirOwn.fetch_add (1);
    const auto ends = [owner = shared]
    {
        threadsOfTheirOwn.fetch_sub (1);
        const std::scoped_lock sl (owner->lock);
        --owner->running;
        owner->ended.notify_all();
    };
    const auto started = juce::Thread::launch (priority,
                                               [name, job = std::move (job), ends]() mutable
                                               {
                                                   juce::Thread::setCurrentThreadName (name);
                                                   job();
                                                   job = nullptr; // what it held goes before it counts as ended
                                                   ends();
                                               });
    if (!started)
    {
        ends();
        std::cerr << "[workers] the system wouldn't start the thread \"" << name << "\"" << std::endl;
    }
    return started;
}

std::shared_ptr<const std::atomic<bool>> ThreadsOfTheirOwn::stopFlag() const
{
    return stopping;
}

int ThreadsOfTheirOwn::running() const
{
    const std::scoped_lock sl (shared->lock);
    return shared->running;
}

bool ThreadsOfTheirOwn::stopAll()
{
    stopping->store (true);
    std::unique_lock sl (shared->lock);
    if (std::exchange (shared->stopped, true))
        return shared->running == 0; // waited for once already
    // A quit waits for every thread of their own once, at its very end (leaveThreadsOfTheirOwn), while the other
    // owners go meanwhile: what these jobs write is replaced whole or swept up at the next start.
    if (quitting.load())
        return shared->running == 0;
    const auto waitMs = patienceMs;
    if (shared->ended.wait_for (sl, std::chrono::milliseconds (waitMs), [this] { return shared->running == 0; }))
        return true;
    if (waitMs == 0)
        return false; // an owner that shares nothing with its jobs but copies never waits, and has nothing to say
    std::cerr << "[workers] " << whatFor << ": " << shared->running
              << (shared->running == 1 ? " thread waits" : " threads wait") << " on reads that haven't come back after "
              << waitMs << " ms; left to run on" << std::endl;
    return false;
}

int threadsOfTheirOwnRunning()
{
    return threadsOfTheirOwn.load();
}

bool waitForThreadsOfTheirOwn (int timeoutMs)
{
    // Polled, as the framework's own wait for a thread does.
    for (const auto start = juce::Time::getMillisecondCounter(); threadsOfTheirOwn.load() > 0;)
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void leaveThreadsOfTheirOwn()
{
    if (waitForThreadsOfTheirOwn (quitting.load() ? quitMsLeft() : 0))
        return;
    const auto left = threadsOfTheirOwn.load();
    std::cerr << "[workers] " << left << (left == 1 ? " thread still waits" : " threads still wait")
              << " on reads that haven't come back; the program ends without " << (left == 1 ? "it" : "them")
              << std::endl;
    endTheProcess();
}
} // namespace tarnwick::platform
