// Stopping background workers without ever killing a thread. The framework kills a pool thread or a thread
// that has not stopped within the bound it was given, and a killed thread aborts the program ("killing
// thread by force") or leaves locks held. Every worker here checks a stop request or has a time limit of its
// own, so an owner asks it to stop and then waits, however long that takes; a wait beyond the patience is
// said once on standard error. Once the program has begun to quit (endProcessOnStalledWorker), a worker
// that is still running when the quit's patience has run out ends the process with status 0 instead: a read
// stalled on a sleeping network drive must not hold the quit forever, and nothing is freed under the thread that
// still uses it. Work whose reads may never return runs on threads of its own, which nobody waits for.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwick::platform
{
/** How long an owner waits for its workers before it says so; and how long a quit waits for all of them together
    before it ends the process. */
constexpr int workerPatienceMs = 4000;

/** Asks every job of the pool to stop, drops the jobs not started and waits until the running ones have
    returned; never kills. Destroying a WorkerPool afterwards only ends its idle threads. `whatFor` names the
    pool in the line said after the patience. */
void stopPoolJobs (juce::ThreadPool& pool, const juce::String& whatFor, int patienceMs = workerPatienceMs);

/** A thread pool whose destruction never kills a thread. The framework's pool stops its threads with a 500 ms
    bound when destroyed and kills one still on its way out then (one the machine has not scheduled, one still
    freeing its last job); this one first stops its jobs as stopPoolJobs does, then ends each of its threads and
    waits until all have left. Every pool the program and its tests own is one of these. An owner whose jobs use
    its other members still calls stopPoolJobs in its own destructor, before those members go. */
class WorkerPool final : public juce::ThreadPool
{
public:
    /** `whatFor` names the pool in the line said after the patience. */
    WorkerPool (const juce::ThreadPoolOptions& options, juce::String whatFor, int patienceMs = workerPatienceMs);
    ~WorkerPool();

private:
    juce::String whatFor;
    int patienceMs;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};

/** Asks the thread to stop, wakes it and waits until it has ended; never kills. */
void stopThreadWithoutKilling (juce::Thread& thread, int patienceMs = workerPatienceMs);

/** Message thread, when the program quits, after it has saved what it keeps: from now on every wait for a worker
    shares one patience, counted from here, and a worker still running when it has run out ends the process with
    status 0 instead of being waited for. */
void endProcessOnStalledWorker();

/** Threads of their own, for work whose reads may never return (a file on a drive that stopped answering): each job
    runs on a new thread that ends with it, so such a read holds that thread and nothing else. The owner's jobs own or
    share everything they use, hand their results over as posted messages do (with a liveness flag), and look at
    stopFlag() between reads. The owner's end asks them to stop and waits while they return, at most the patience
    (during a quit not at all: the quit's end waits for them all at once); one still held in a read then is left to
    run on, to the process's end if need be. Whatever they write is written whole (a file replaced in one step) or is
    swept up at the next start. */
class ThreadsOfTheirOwn final
{
public:
    /** `whatFor` names the owner's threads in the line said when some are left. */
    explicit ThreadsOfTheirOwn (juce::String whatFor, int patienceMs = workerPatienceMs);
    /** stopAll(). */
    ~ThreadsOfTheirOwn();

    /** Runs `job` on a new thread named `name`. False, and the job not run, when the system wouldn't start a thread
        or the owner has stopped them all. Any thread. */
    bool start (const juce::String& name, std::function<void()> job,
                juce::Thread::Priority priority = juce::Thread::Priority::normal);

    /** For the jobs, to look at between reads: true once the owner stops them. Copy it into a job. */
    std::shared_ptr<const std::atomic<bool>> stopFlag() const;

    /** How many of the owner's jobs still run. */
    int running() const;

    /** Asks every job to stop, starts none from now on, and waits while they return, at most the patience; true when
        none runs any more. A job still held after that is left to run on. Waits once: a later call only tells
        whether any still runs. While the program quits it doesn't wait: the quit's end waits for all threads of their
        own together (leaveThreadsOfTheirOwn). */
    bool stopAll();

private:
    struct Shared;
    const juce::String whatFor;
    const int patienceMs;
    const std::shared_ptr<Shared> shared;
    const std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE (ThreadsOfTheirOwn)
};

/** How many threads of their own (of every owner) still run. Any thread. */
int threadsOfTheirOwnRunning();

/** Waits until no thread of their own runs, at most `timeoutMs`; true when none does. For tests, which end the faults
    that hold such threads and then wait for them to go. */
bool waitForThreadsOfTheirOwn (int timeoutMs);

/** Message thread, at the very end of the program, after everything it keeps is saved: waits for the threads of their
    own while the quit's patience lasts, then, when one still runs (held in a read that never returns), ends the
    process with status 0 instead of freeing what that thread may still use. */
void leaveThreadsOfTheirOwn();
} // namespace tarnwick::platform
