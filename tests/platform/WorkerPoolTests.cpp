// A pool's owner ends its threads without a bound: a pool thread held on its way out, past the framework's
// 500 ms stop, is waited for and never killed (the framework would kill it, and the process would abort).
// Each case runs in a child process, so a kill fails the case instead of ending the suite.
#include "platform/WorkerStop.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

namespace tarnwick::platform
{
namespace
{
// Longer than the framework's bound on a pool thread's stop (500 ms), so the hold outlasts it.
constexpr int patienceBeyondTheFrameworksBoundMs = 1000;

/** A job whose deletion holds its pool thread until released. The pool deletes a finished job on that thread
    after it has counted the job done, so the thread is then on its way out of its work as far as the pool can
    tell, as one that frees a large result or that the machine does not schedule in time. */
class JobHeldOnItsWayOut final : public juce::ThreadPoolJob
{
public:
    JobHeldOnItsWayOut (juce::WaitableEvent& heldIn, juce::WaitableEvent& releaseIn)
        : juce::ThreadPoolJob ("held on its way out")
        , held (heldIn)
        , release (releaseIn)
    {
    }

    ~JobHeldOnItsWayOut() override
    {
        held.signal();
        release.wait();
    }

    JobStatus runJob() override { return jobHasFinished; }

private:
    juce::WaitableEvent& held;
    juce::WaitableEvent& release;
};

/** Passes standard error on unchanged, signals `said` once a line holding `text` has gone through, and keeps
    every line for saw(). */
class ErrorLineWatch final : public std::streambuf
{
public:
    ErrorLineWatch (std::string textIn, juce::WaitableEvent& saidIn)
        : text (std::move (textIn))
        , said (saidIn)
        , previous (std::cerr.rdbuf (this))
    {
    }

    ~ErrorLineWatch() override { std::cerr.rdbuf (previous); }

    /** Only on the thread that writes: whether any line so far held `other`. */
    bool saw (const std::string& other) const { return everything.find (other) != std::string::npos; }

protected:
    int overflow (int character) override
    {
        if (character == traits_type::eof())
            return traits_type::not_eof (character);
        line.push_back ((char) character);
        if (character == '\n')
            passLineOn();
        return character;
    }

    int sync() override
    {
        passLineOn();
        return previous->pubsync();
    }

private:
    void passLineOn()
    {
        if (line.find (text) != std::string::npos)
            said.signal();
        previous->sputn (line.data(), (std::streamsize) line.size());
        everything += line;
        line.clear();
    }

    std::string text;
    juce::WaitableEvent& said;
    std::streambuf* previous;
    std::string line, everything;
};

/** In the child: a pool of `numThreads` whose one thread is held on its way out while the pool is destroyed.
    The hold is released once the owner says it has waited its patience for the pool, then the child exits 0;
    it exits 1 if the pool was destroyed while its thread was still held, or if a thread was killed. */
[[noreturn]] void destroyPoolWithAThreadHeld (int numThreads)
{
    juce::WaitableEvent held, release, ownerWaitedPastPatience;
    std::atomic<bool> released {false};
    const ErrorLineWatch watch ("has not stopped", ownerWaitedPastPatience);
    std::thread releaser (
        [&]
        {
            ownerWaitedPastPatience.wait();
            released.store (true);
            release.signal();
        });

    {
        WorkerPool pool (juce::ThreadPoolOptions {}.withThreadName ("Held pool").withNumberOfThreads (numThreads),
                         "the held pool", patienceBeyondTheFrameworksBoundMs);
        pool.addJob (new JobHeldOnItsWayOut (held, release), true);
        held.wait();
    }

    if (!released.load())
    {
        std::cerr << "the pool was destroyed while its thread was held" << std::endl;
        std::_Exit (1);
    }
    releaser.join();
    if (watch.saw ("killing thread by force"))
        std::_Exit (1);
    std::cerr << "the pool ended after its held thread" << std::endl;
    std::_Exit (0);
}

class WorkerPoolEnd : public ::testing::TestWithParam<int>
{
};

TEST_P (WorkerPoolEnd, waitsForAThreadHeldPastTheFrameworksBoundAndKillsNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe"); // the child must not inherit the parent's threads
    EXPECT_EXIT (destroyPoolWithAThreadHeld (GetParam()), ::testing::ExitedWithCode (0),
                 "the held pool has not stopped after 1000 ms; still waiting.*the pool ended after its held thread");
}

INSTANTIATE_TEST_SUITE_P (OneAndSeveralThreads, WorkerPoolEnd, ::testing::Values (1, 3),
                          [] (const auto& threads) { return std::to_string (threads.param) + "Threads"; });

/** In the child: the program quits, then waits for a thread that never stops with a patience of its own far longer
    than the quit's; the quit's patience ends the process. */
[[noreturn]] void quitWhileAThreadNeverStops()
{
    struct NeverStops final : juce::Thread
    {
        NeverStops()
            : juce::Thread ("Never stops")
        {
        }
        void run() override { juce::WaitableEvent().wait(); }
    } thread;
    thread.startThread();
    endProcessOnStalledWorker();
    stopThreadWithoutKilling (thread, std::numeric_limits<int>::max());
    std::cerr << "the wait returned" << std::endl;
    std::_Exit (1);
}

/** In the child: an owner's threads of their own, one held in a wait that never returns; at the program's end it is
    left, and the process ends. */
[[noreturn]] void leaveAThreadHeldInARead()
{
    static ThreadsOfTheirOwn threads ("the held reads");
    auto neverSignalled = std::make_shared<juce::WaitableEvent>();
    (void) threads.start ("Held", [neverSignalled] { neverSignalled->wait(); });
    std::cerr << "running: " << threadsOfTheirOwnRunning() << std::endl;
    endProcessOnStalledWorker();
    leaveThreadsOfTheirOwn();
    std::cerr << "left without ending the process" << std::endl;
    std::_Exit (1);
}

TEST (QuitPatience, boundsEveryWaitOfTheQuitWhateverItsOwnPatience)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (quitWhileAThreadNeverStops(), ::testing::ExitedWithCode (0),
                 "the thread \"Never stops\" has not stopped.*the program ends without waiting for it");
}

TEST (ThreadsOfTheirOwn, stopOnTheirOwnersFlagAndAHeldOneIsLeftToRunOn)
{
    juce::WaitableEvent release;
    {
        ThreadsOfTheirOwn owner ("the test's reads", 60000);
        const auto stop = owner.stopFlag();
        ASSERT_TRUE (owner.start ("Stops when asked",
                                  [stop]
                                  {
                                      while (!stop->load())
                                          juce::Thread::sleep (1);
                                  }));
        EXPECT_EQ (owner.running(), 1);
        EXPECT_TRUE (owner.stopAll());
        EXPECT_EQ (owner.running(), 0);
        EXPECT_FALSE (owner.start ("Too late", [] {})) << "an owner that stopped its threads starts none";
    }
    {
        ThreadsOfTheirOwn owner ("the test's held reads", 1);
        ASSERT_TRUE (owner.start ("Held", [&release] { release.wait(); }));
        EXPECT_FALSE (owner.stopAll()) << "a job held in its read is left, not waited for";
    }
    release.signal();
    EXPECT_TRUE (waitForThreadsOfTheirOwn (60000));
}

TEST (ThreadsOfTheirOwn, areLeftAtTheProgramsEndWhenHeldInARead)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (leaveAThreadHeldInARead(), ::testing::ExitedWithCode (0),
                 "running: 1.*1 thread still waits on reads that haven't come back; the program ends without it");
}
} // namespace
} // namespace tarnwick::platform
