// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library screen at 1440 × 900 over 10,000 tracks, shown, while the library re-analyses its tracks, with the
// table sorted by each sortable column and no row, one row or every row selected: the message thread's CPU time per
// analysis result through the program's whole path (the result merged, the save handed over, the change message, the
// screens that follow the library, and the paints of the areas they asked to repaint), and how long an input waits
// until it reaches the screen while every track is being re-analysed: a click on the sorted column's header, a search
// keystroke, or the removal of one track. Inputs come in as the window system's do, once the messages posted before
// them are done. The analyses come back at once, so the results come as fast as the pool can post them, each with a
// tempo, key, length and energy other than the track held: sorted by one of those columns, every result moves its row;
// sorted by any other, none does.
#include "BenchStatistics.h"
#include "ShownLibraryScreen.h"
#include "tests/support/WindowInputStandIn.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>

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

juce::String nameOfColumn (int columnId)
{
    switch (columnId)
    {
        case TrackColumn::title:
            return "Title";
        case TrackColumn::bpm:
            return "BPM";
        case TrackColumn::key:
            return "Key";
        case TrackColumn::time:
            return "Time";
        case TrackColumn::energy:
            return "Energy";
        case TrackColumn::label:
            return "Label";
        case TrackColumn::genre:
            return "Genre";
        case TrackColumn::year:
            return "Year";
        default:
            return "Added";
    }
}

const std::vector<std::int64_t> sortableColumns {TrackColumn::title, TrackColumn::bpm,    TrackColumn::key,
                                                 TrackColumn::time,  TrackColumn::energy, TrackColumn::label,
                                                 TrackColumn::genre, TrackColumn::year,   TrackColumn::added};

/** Finds other figures than the track held at once, and no tags (every bench track has its fields, which tags
    never replace). Pool threads. */
class NewFiguresAnalyser final : public TrackAnalyser
{
public:
    TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override
    {
        juce::Random random ((juce::int64) ++analyses * 7919);
        AnalysisResult result;
        result.duration = 120.0 + random.nextDouble() * 400.0;
        result.tempo = TempoEstimate {80.0 + random.nextDouble() * 100.0, random.nextDouble()};
        result.key = MusicalKey::fromCamelot (juce::String (1 + random.nextInt (12)) + (random.nextBool() ? "A" : "B"));
        result.energy = random.nextDouble();
        return {{}, std::move (result)};
    }

private:
    std::atomic<int> analyses {0};
};

/** The shown screen sorted by a column as a click on its header sorts it (Added as a new table sorts it, newest
    first), with the rows selected and every analysis so far merged. */
struct ScreenUnderAnalysis : bench::ShownLibraryScreen
{
    ScreenUnderAnalysis (Selection selection, int columnId)
        : ShownLibraryScreen ("tarnwick-library-results-bench", std::make_shared<NewFiguresAnalyser>())
    {
        table().list().getHeader().setSortColumnId (columnId, columnId != TrackColumn::added);
        settle();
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

juce::String labelFor (Selection selection, int columnId)
{
    return "sorted by " + nameOfColumn (columnId) + ", " + nameOf (selection);
}

/** Batches of 100 results (one each for 100 tracks spread over the library), handled as they arrive with a
    paint after each pass of the message loop; per result: the message thread's CPU time for the batch, its
    100 re-analysis requests included, divided by 100. */
void BM_AnalysisResultsWithTheTableShown (benchmark::State& state)
{
    const auto selection = (Selection) state.range (0);
    const auto columnId = (int) state.range (1);
    ScreenUnderAnalysis screen (selection, columnId);
    auto& library = screen.app.library;
    constexpr int batch = 100;
    size_t next = 0;
    std::vector<double> perResult;
    long pixels = 0;
    for (auto _ : state)
    {
        // The requests are timed too: the analyses come back before a request loop could be left out.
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
    state.SetLabel (labelFor (selection, columnId).toStdString());
}

BENCHMARK (BM_AnalysisResultsWithTheTableShown)
    ->ArgsProduct ({{0, 1, 2}, sortableColumns})
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);

/** What the user does while everything is re-analysed. */
enum class Input
{
    headerClick, // on the sorted column's header, which reverses the order
    searchKey,   // one keystroke of typing "track title number" and back again: every row stays shown
    removal      // of the track in the top row, as the context menu removes it
};

const char* nameOf (Input input)
{
    switch (input)
    {
        case Input::headerClick:
            return "header click";
        case Input::searchKey:
            return "search key";
        case Input::removal:
            return "removing a track";
    }
    return "";
}

/** Every track re-analysed at once; meanwhile one input at a time: the wait from the press until the screen shows
    what it did (the loop is run in passes, as the window system runs it, and the areas asked to be repainted are
    painted after each pass). */
void BM_InputWhileReanalysingAll (benchmark::State& state)
{
    const auto selection = (Selection) state.range (0);
    const auto columnId = (int) state.range (1);
    const auto input = (Input) state.range (2);
    ScreenUnderAnalysis screen (selection, columnId);
    auto& library = screen.app.library;
    auto& table = screen.table();
    auto& header = table.list().getHeader();
    const juce::String typed ("track title number");
    using Clock = std::chrono::steady_clock;
    std::vector<double> waits, waitCpu;
    int inputs = 0;
    juce::String text, removedId;
    int rowsBeforeRemoval = 0;
    bool wantForwards = false;

    bool keyHandled = false;
    test::WindowInputStandIn window (
        [&]
        {
            switch (input)
            {
                case Input::headerClick:
                    header.setSortColumnId (columnId, wantForwards); // what a click on the header does
                    break;
                case Input::searchKey:
                    table.setFilter (text); // the search field filters on every edit
                    keyHandled = true;
                    break;
                case Input::removal:
                    library.removeTracks ({removedId});
                    break;
            }
        });
    const auto shown = [&]
    {
        switch (input)
        {
            case Input::headerClick:
                return table.sortColumnId() == columnId && table.isSortedForwards() == wantForwards;
            case Input::searchKey:
                return keyHandled;
            case Input::removal:
                return table.getNumRows() == rowsBeforeRemoval - 1;
        }
        return true;
    };

    for (auto _ : state)
    {
        for (const auto& track : library.tracks)
            library.reanalyse (track.id);

        while (library.analysesRunning > 0)
        {
            wantForwards = !table.isSortedForwards();
            const auto length = inputs % (2 * typed.length());
            text = typed.substring (0, length < typed.length() ? length + 1 : 2 * typed.length() - length);
            keyHandled = false;
            removedId = table.shownIds()[0];
            rowsBeforeRemoval = table.getNumRows();
            ++inputs;

            const auto pressed = Clock::now();
            const auto cpuAtPress = bench::threadCpuSeconds();
            window.press();
            for (bool done = false; !done;)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                done = shown();
                screen.paintAsked();
            }
            waits.push_back (std::chrono::duration<double> (Clock::now() - pressed).count());
            waitCpu.push_back (bench::threadCpuSeconds() - cpuAtPress);
        }
        table.setFilter ({});
        screen.settle();
    }
    state.counters["inputs"] = (double) inputs;
    state.counters["wait_median_ms"] = 1.0e3 * bench::percentile (waits, 0.5);
    state.counters["wait_p99_ms"] = 1.0e3 * bench::percentile (waits, 0.99);
    state.counters["wait_worst_ms"] = 1.0e3 * bench::percentile (waits, 1.0);
    // The message thread's own work in those waits: the wait less the time other processes had the core.
    state.counters["wait_cpu_median_ms"] = 1.0e3 * bench::percentile (waitCpu, 0.5);
    state.counters["wait_cpu_worst_ms"] = 1.0e3 * bench::percentile (waitCpu, 1.0);
    state.counters["selected"] = (double) table.list().getNumSelectedRows();
    state.SetLabel ((juce::String (nameOf (input)) + ", " + labelFor (selection, columnId)).toStdString());
}

BENCHMARK (BM_InputWhileReanalysingAll)
    ->ArgsProduct ({{0, 1, 2}, sortableColumns, {0, 1, 2}})
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
