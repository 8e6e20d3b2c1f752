// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library screen at 1440 × 900 over 10,000 tracks while a library track's preview plays: the message thread's
// busy time per second (its CPU time, the paints of the areas asked to be repainted included, as the window would
// paint them) with the track's information sheet closed and open over the window.
#include "BenchStatistics.h"
#include "ShownLibraryScreen.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace
{
using namespace tarnwick;

/** The shown screen, its newest track previewed from a real file or not, its information sheet open or not. */
struct PreviewingScreen : bench::ShownLibraryScreen
{
    PreviewingScreen (bool sheetOpen, bool previewPlaying)
        : ShownLibraryScreen ("tarnwick-preview-under-sheet-bench")
    {
        const auto previewedId = table().shownIds()[0];
        const auto audio = data.folder.getChildFile ("preview.wav");
        juce::WavAudioFormat wav;
        bench::writeBenchAudio (wav, audio, bench::benchNoise (120.0, 44100.0, 7), 44100.0, 16);
        app.library.findTrack (previewedId)->path = audio.getFullPathName();
        if (sheetOpen)
            screen->showInfo (previewedId);
        if (previewPlaying)
            app.preview.play (previewedId, audio, 0.0);
        runFor (0.3); // the sheet's and the strip's first paints
    }

    /** Runs the message loop for `seconds` of wall time, painting what was asked after each pass. Returns the
        message thread's CPU time meanwhile. */
    double runFor (double seconds)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::duration<double> (seconds);
        const auto start = bench::threadCpuSeconds();
        while (Clock::now() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            paintAsked();
        }
        return bench::threadCpuSeconds() - start;
    }
};

/** One second per iteration with the sheet closed or open (first argument 0 or 1) and the preview playing or not
    (second argument 1 or 0): without a preview, what the screen and the bench's own message loop cost. */
void BM_OneSecondOfTheScreen (benchmark::State& state)
{
    const auto sheetOpen = state.range (0) != 0;
    const auto previewPlaying = state.range (1) != 0;
    PreviewingScreen fixture (sheetOpen, previewPlaying);
    if (fixture.app.preview.isPlaying() != previewPlaying)
    {
        state.SkipWithError ("the preview does not play");
        return;
    }

    std::vector<double> busy;
    for (auto _ : state)
    {
        const auto cpu = fixture.runFor (1.0);
        state.SetIterationTime (cpu);
        busy.push_back (cpu);
    }
    state.counters["busy_ms_per_s_median"] = 1.0e3 * bench::percentile (busy, 0.5);
    state.counters["busy_ms_per_s_worst"] = 1.0e3 * bench::percentile (busy, 1.0);
    state.SetLabel (std::string (sheetOpen ? "information sheet open" : "information sheet closed") +
                    (previewPlaying ? ", preview playing" : ", no preview"));
}

BENCHMARK (BM_OneSecondOfTheScreen)
    ->ArgsProduct ({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
