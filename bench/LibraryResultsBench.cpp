// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library screen at 1440 × 900 over 10,000 tracks, shown, while the library re-analyses its tracks: the
// message thread's CPU time per analysis result through the program's whole path (the result merged, the save
// handed over, the change message, the screens that follow the library, and the paints of the areas they asked
// to repaint), and how long a search keystroke waits and takes while every track is being re-analysed (keys come
// in as the window system's do, once the messages posted before them are done), each with no row, one row and every
// row selected. The analyses fail at once (the tracks' files do not exist), so the results come as fast as the pool
// can post them.
#include "BenchStatistics.h"
#include "ShownLibraryScreen.h"
#include "tests/support/WindowInputStandIn.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace
{
using namespace tarnwick;

/** Which rows are selected while the results come: none, the first, or all of them ("Select all" before a
    re-analysis of everything leaves the table so). */
enum class Selection
{
    none,
    one,
    all
};

const char* nameOf (Selection selection)
{
    switch (selection)
    {
        case Selection::none:
            return "no row selected";
        case Selection::one:
            return "one row selected";
        case Selection::all:
            return "every row selected";
    }
    return "";
}

/** The shown screen with the rows selected and every analysis so far merged. */
struct ScreenUnderAnalysis : bench::ShownLibraryScreen
{
    explicit ScreenUnderAnalysis (Selection selection)
        : ShownLibraryScreen ("tarnwick-library-results-bench")
    {
        if (selection == Selection::one)
            table().list().selectRow (0);
        else if (selection == Selection::all)
            table().list().selectRangeOfRows (0, table().getNumRows() - 1, true);
        settle();
    }

    void settle()
    {
        while (app.library.analysesRunning > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        paintAsked();
    }
};

/** Batches of 100 results (one each for 100 tracks spread over the library), handled as they arrive with a
    paint after each pass of the message loop; per result: the message thread's CPU time for the batch, its
    100 re-analysis requests included, divided by 100. */
void BM_AnalysisResultsWithTheTableShown (benchmark::State& state)
{
    const auto selection = (Selection) state.range (0);
    ScreenUnderAnalysis screen (selection);
    auto& library = screen.app.library;
    constexpr int batch = 100;
    size_t next = 0;
    std::vector<double> perResult;
    long pixels = 0;
    for (auto _ : state)
    {
        // The requests are timed too: the failing analyses come back before a request loop could be left out.
        const auto start = bench::threadCpuSeconds();
        for (int i = 0; i < batch; ++i, next = (next + 7919) % library.tracks.size())
            library.reanalyse (library.tracks[next].id);
        while (library.analysesRunning > 0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            pixels += screen.paintAsked();
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        pixels += screen.paintAsked();
        const auto elapsed = bench::threadCpuSeconds() - start;
        state.SetIterationTime (elapsed / batch);
        perResult.push_back (elapsed / batch);
    }
    bench::reportMicroseconds (state, std::move (perResult));
    state.counters["pixels_per_result"] = (double) pixels / (double) (state.iterations() * batch);
    state.SetLabel (nameOf (selection));
}

BENCHMARK (BM_AnalysisResultsWithTheTableShown)
    ->DenseRange (0, 2)
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);

/** Every track re-analysed at once; meanwhile one keystroke of typing "track title number" (and back again) is pressed
    at a time: the wait from the press to the end of its paint, results handled and painted in between. */
void BM_SearchKeyWhileReanalysingAll (benchmark::State& state)
{
    const auto selection = (Selection) state.range (0);
    ScreenUnderAnalysis screen (selection);
    auto& library = screen.app.library;
    auto& table = screen.table();
    // Every track's title holds it, so every row stays shown and the selection stays as it was set.
    const juce::String typed ("track title number");
    using Clock = std::chrono::steady_clock;
    std::vector<double> waits, waitCpu, keyCpu;
    int keys = 0;
    juce::String text;
    bool handled = false;
    double cpu = 0.0;
    test::WindowInputStandIn keyboard (
        [&]
        {
            const auto start = bench::threadCpuSeconds();
            table.setFilter (text);
            screen.paintAsked();
            cpu = bench::threadCpuSeconds() - start;
            handled = true;
        });

    for (auto _ : state)
    {
        for (const auto& track : library.tracks)
            library.reanalyse (track.id);

        while (library.analysesRunning > 0)
        {
            const auto length = keys % (2 * typed.length());
            text = typed.substring (0, length < typed.length() ? length + 1 : 2 * typed.length() - length);
            ++keys;
            handled = false;
            const auto pressed = Clock::now();
            const auto cpuAtPress = bench::threadCpuSeconds();
            keyboard.press();
            while (!handled)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                if (!handled)
                    screen.paintAsked();
            }
            waits.push_back (std::chrono::duration<double> (Clock::now() - pressed).count());
            waitCpu.push_back (bench::threadCpuSeconds() - cpuAtPress);
            keyCpu.push_back (cpu);
        }
        table.setFilter ({});
        screen.settle();
    }
    state.counters["keys"] = (double) keys;
    state.counters["wait_median_ms"] = 1.0e3 * bench::percentile (waits, 0.5);
    state.counters["wait_p99_ms"] = 1.0e3 * bench::percentile (waits, 0.99);
    state.counters["wait_worst_ms"] = 1.0e3 * bench::percentile (waits, 1.0);
    // The message thread's own work in those waits: the wait less the time other processes had the core.
    state.counters["wait_cpu_p99_ms"] = 1.0e3 * bench::percentile (waitCpu, 0.99);
    state.counters["key_cpu_median_ms"] = 1.0e3 * bench::percentile (keyCpu, 0.5);
    state.counters["key_cpu_worst_ms"] = 1.0e3 * bench::percentile (keyCpu, 1.0);
    state.counters["selected"] = (double) table.list().getNumSelectedRows();
    state.SetLabel (nameOf (selection));
}

BENCHMARK (BM_SearchKeyWhileReanalysingAll)
    ->DenseRange (0, 2)
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
