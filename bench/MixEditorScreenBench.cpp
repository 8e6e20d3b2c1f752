// bench-links: tarnwick_ui_mixeditor tarnwick_virtual_audio
// What one 33 ms tick of the mix editor screen costs on the message thread while a mix plays, at 1440 × 900
// in a library of 1,000 tracks with a 20-entry mix: the playback poll, the toolbar's transport text, the
// timeline's playhead and the browser's preview state, as the tick runs them while the screen shows; and,
// apart, one paint of the whole screen that the repaints of a tick may lead to. Reports the median, 99th
// percentile and worst in microseconds, on the thread's CPU clock.
#include "BenchStatistics.h"
#include "LargeLibrary.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/mixeditor/MixEditorScreen.h"

namespace
{
using namespace tarnwick;
using tarnwick::bench::reportMicroseconds;
using tarnwick::bench::threadCpuSeconds;

constexpr int screenBenchTracks = 1000;
constexpr int screenBenchEntries = 20;

juce::File screenBenchFolder()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-screen-bench");
        dir.createDirectory();
        ::setenv ("TARNWICK_DATA", dir.getFullPathName().toRawUTF8(), 1); // never the user's own library
        return dir;
    }();
    return folder;
}

bool writeScreenBenchLibrary()
{
    const auto all = librarybench::makeTracks();
    juce::Array<juce::var> tracks;
    Mix mix;
    mix.id = "bench-mix";
    mix.name = "Mix 1";
    for (int index = 0; index < screenBenchTracks; ++index)
    {
        tracks.add (trackToJson (all[(size_t) index]));
        if (index < screenBenchEntries)
        {
            MixEntry entry;
            entry.id = "entry-" + juce::String (index);
            entry.trackId = all[(size_t) index].id;
            entry.transition = TransitionSpec (TransitionPreset::bassSwap, 16);
            mix.entries.push_back (entry);
        }
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", tracks);
    root->setProperty ("mixes", juce::Array<juce::var> {mixToJson (mix)});
    return screenBenchFolder().getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root)));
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
