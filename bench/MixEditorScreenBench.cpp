// bench-links: tarnwick_ui_mixeditor tarnwick_virtual_audio
// What one 33 ms tick of the mix editor screen costs on the message thread while a mix plays, at 1440 × 900
// in a library of 1,000 tracks with a 20-entry mix: the playback poll, the toolbar's transport text, the
// timeline's playhead and the browser's preview state, as the tick runs them while the screen shows; and,
// apart, one paint of the whole screen that the repaints of a tick may lead to. Reports the median, 99th
// percentile and worst in microseconds, on the thread's CPU clock.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "LargeLibrary.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/mixeditor/MixEditorScreen.h"

namespace
{
using namespace tarnwick;
using tarnwick::bench::makeBenchDataFolder;
using tarnwick::bench::reportMicroseconds;
using tarnwick::bench::threadCpuSeconds;

constexpr int screenBenchTracks = 1000;
constexpr int screenBenchEntries = 20;

juce::File screenBenchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-screen-bench");
    return folder;
}

bool writeScreenBenchLibrary()
{
    return librarybench::writeTracksAndOneMix (screenBenchFolder(), screenBenchTracks, screenBenchEntries);
}

struct ScreenBench
{
    ScreenBench()
    {
        app.currentMixId = "bench-mix";
        screen = std::make_unique<MixEditorScreen> (app);
        screen->setSize (1440, 900);
        screen->refresh();
        screen->controller.playFrom (30.0);
    }

    ~ScreenBench() { screen.reset(); }

    bool ready = writeScreenBenchLibrary();
    AppState app {std::make_unique<VirtualAudioDeviceType> (2)};
    std::unique_ptr<MixEditorScreen> screen;
    juce::Image image {juce::Image::ARGB, 1440, 900, true};
};

void BM_ScreenTickWhilePlaying (benchmark::State& state)
{
    ScreenBench bench;
    auto& screen = *bench.screen;
    std::vector<double> seconds;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        screen.controller.pollPlayback();
        screen.toolbar.updateTransport();
        screen.timeline.updatePlayhead();
        screen.browser.refresh();
        seconds.push_back (threadCpuSeconds() - start);
    }

    state.counters["playing"] = screen.controller.playing ? 1.0 : 0.0;
    reportMicroseconds (state, seconds);
}

void BM_ScreenPaint (benchmark::State& state)
{
    ScreenBench bench;
    std::vector<double> seconds;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        juce::Graphics g (bench.image);
        bench.screen->paintEntireComponent (g, false);
        seconds.push_back (threadCpuSeconds() - start);
    }

    reportMicroseconds (state, seconds);
}
} // namespace

BENCHMARK (BM_ScreenTickWhilePlaying)->Unit (benchmark::kMicrosecond)->Iterations (1000);
BENCHMARK (BM_ScreenPaint)->Unit (benchmark::kMicrosecond)->Iterations (50);

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
