// Stopping background workers without ever killing a thread. The framework kills a pool thread or a thread
// that has not stopped within the bound it was given, and a killed thread aborts the program ("killing
// thread by force") or leaves locks held. Every worker here checks a stop request or has a time limit of its
// own, so an owner asks it to stop and then waits, however long that takes; a wait beyond the patience is
// said once on standard error. Once the program has begun to quit (endProcessOnStalledWorker), a worker
// that is still running after the patience ends the process with status 0 instead: a read stalled on a
// sleeping network drive must not hold the quit forever, and nothing is freed under the thread that still
// uses it.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** How long an owner waits for its workers before it says so (and, while quitting, ends the process). */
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

/** Message thread, when the program quits, after it has saved what it keeps: from now on a worker still
    running after the patience ends the process with status 0 instead of being waited for. */
void endProcessOnStalledWorker();
} // namespace tarnwick::platform
