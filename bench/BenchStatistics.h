// Shared figures of the benchmarks: the calling thread's own CPU clock, the median, 99th percentile and worst
// of a run's timings (as shares of a real-time budget or in microseconds), and a main with JUCE initialised.
#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

namespace tarnwick::bench
{
/** The calling thread's own CPU time in seconds: time the scheduler gives to other processes does not count. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** The value `fraction` of the way through the sorted values (0.5 the median, 1.0 the worst), rounded to the
    nearest one. */
inline double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) std::lround (fraction * (double) (values.size() - 1))];
}

/** Reports the median, 99th percentile and worst of the timings as percentages of `budgetSeconds`
    ("median_pct", "p99_pct", "worst_pct"). */
inline void reportPercentOfBudget (benchmark::State& state, std::vector<double> seconds, double budgetSeconds)
{
    std::sort (seconds.begin(), seconds.end());
    state.counters["median_pct"] = 100.0 * seconds[seconds.size() / 2] / budgetSeconds;
    state.counters["p99_pct"] = 100.0 * seconds[seconds.size() * 99 / 100] / budgetSeconds;
    state.counters["worst_pct"] = 100.0 * seconds.back() / budgetSeconds;
}

/** Reports the median, 99th percentile and worst of the timings in microseconds ("median_us", "p99_us",
    "worst_us"). */
inline void reportMicroseconds (benchmark::State& state, std::vector<double> seconds)
{
    std::sort (seconds.begin(), seconds.end());
    state.counters["median_us"] = 1.0e6 * seconds[seconds.size() / 2];
    state.counters["p99_us"] = 1.0e6 * seconds[seconds.size() * 99 / 100];
    state.counters["worst_us"] = 1.0e6 * seconds.back();
}

/** Runs `work` once per iteration, after the untimed `before` when there is one, timed by the calling thread's own
    CPU clock (a preempted run costs the program nothing more), and reports the median, 99th percentile and worst in
    microseconds. */
template <typename Work>
void timeEachOnThreadCpu (benchmark::State& state, Work&& work, const std::function<void()>& before = {})
{
    std::vector<double> seconds;
    seconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        if (before)
            before();
        const auto start = threadCpuSeconds();
        work();
        const auto elapsed = threadCpuSeconds() - start;
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
    }

    reportMicroseconds (state, std::move (seconds));
}

/** The benchmark program's main: the engine, its players and message broadcasts need JUCE's message manager.
    `afterRun`, when given, tidies up after the benchmarks while JUCE is still running. */
inline int runBenchmarksWithJuce (int argc, char** argv, const std::function<void()>& afterRun = {})
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (afterRun)
        afterRun();

    return 0;
}
} // namespace tarnwick::bench
