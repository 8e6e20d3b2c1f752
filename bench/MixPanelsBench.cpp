// bench-links: tarnwick_ui_mixeditor tarnwick_virtual_audio
// What the mix editor's side panels cost on the message thread in a large library: one step of a stem fader
// drag in the track stem inspector (the entry's levels stored and the whole library handed to its writer, as
// every step of a drag does) with 1,000 and 10,000 tracks; and the library browser with 10,000 tracks at
// 1440 × 900, painting the visible rows (which filters and sorts the whole list again) and the filter and sort
// alone, without and with a search text. Reports the median, 99th percentile and worst in microseconds, on
// the thread's CPU clock.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "LargeLibrary.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/mixeditor/MixLibraryBrowser.h"
#include "ui/mixeditor/TrackStemInspector.h"

namespace
{
using namespace tarnwick;
using tarnwick::bench::makeBenchDataFolder;
using tarnwick::bench::reportMicroseconds;
using tarnwick::bench::threadCpuSeconds;

juce::File panelsBenchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-panels-bench");
    return folder;
}

/** The first `trackCount` tracks of the large library and one mix "bench-mix" of its first 20 tracks. */
void writePanelsLibrary (int trackCount)
{
    librarybench::writeTracksAndOneMix (panelsBenchFolder(), trackCount, 20);
}

struct PanelsBench
{
    explicit PanelsBench (int trackCount)
        : ready (prepare (trackCount))
    {
        app.currentMixId = "bench-mix";
    }

    static bool prepare (int trackCount)
    {
        panelsBenchFolder();
        writePanelsLibrary (trackCount);
        return true;
    }

    bool ready;
    AppState app {std::make_unique<VirtualAudioDeviceType> (2)};
    MixEditorController controller {app};
};

void BM_StemFaderStep (benchmark::State& state)
{
    PanelsBench bench ((int) state.range (0));
    bench.controller.selectEntry ("entry-3");
    TrackStemInspector inspector (bench.controller);
    inspector.setSize (320, 900);
    inspector.refresh();
    std::vector<double> seconds;
    int step = 0;

    for (auto _ : state)
    {
        // Alternating values, so every step is a real change that stores and saves.
        const auto value = step++ % 2 == 0 ? 0.42 : 0.73;
        const auto start = threadCpuSeconds();
        inspector.faders[1].setValue (value, true);
        seconds.push_back (threadCpuSeconds() - start);
    }

    bench.app.library.waitUntilSaved();
    reportMicroseconds (state, seconds);
}

struct BrowserBench
{
    BrowserBench()
    {
        browser.setSize (1440, 900);
        browser.layoutRows();
    }

    PanelsBench bench {librarybench::trackCount};
    MixLibraryBrowser browser {bench.controller};
    juce::Image image {juce::Image::ARGB, 1440, 900, true};
};

void BM_BrowserPaint (benchmark::State& state)
{
    BrowserBench b;
    b.browser.viewport.setViewPosition (0, 34 * 5000); // the middle of the list
    std::vector<double> seconds;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        juce::Graphics g (b.image);
        b.browser.paintEntireComponent (g, false);
        seconds.push_back (threadCpuSeconds() - start);
    }

    reportMicroseconds (state, seconds);
}

void BM_BrowserFilterAndSort (benchmark::State& state)
{
    BrowserBench b;
    b.browser.setSearchText (state.range (0) == 0 ? "" : "number 1");
    std::vector<double> seconds;
    size_t shown = 0;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        shown = b.browser.matchingTracks().size();
        seconds.push_back (threadCpuSeconds() - start);
    }

    state.counters["rows"] = (double) shown;
    reportMicroseconds (state, seconds);
}
} // namespace

BENCHMARK (BM_StemFaderStep)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond)->Iterations (200);
BENCHMARK (BM_BrowserPaint)->Unit (benchmark::kMicrosecond)->Iterations (100);
BENCHMARK (BM_BrowserFilterAndSort)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->Iterations (100);

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
