// bench-links: tarnwick_fx_ui tarnwick_virtual_audio
// One frame of the feature hub on the live decks screen at 1440 × 900 with a loop playing and a pad held: the
// hub's 33 ms tick (looper poll, strip refreshes, error checks, the switched-off demonstration hooks), and the
// paints of its strips (the sound pad strip, the looper strip, both plug-in slots) into images of their sizes.
// Each part is timed by the thread's own CPU clock; 33 ms of audio are rendered between frames, untimed.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "fx/ui/TarnwickPro.h"
#include "platform/virtual/VirtualAudioDevice.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int stripsFrameMs = TarnwickPro::timerIntervalMs;

juce::File stripsBenchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-strips-bench", FolderStart::empty);
    return folder;
}

struct StripsBenchRig
{
    StripsBenchRig()
    {
        stripsBenchFolder();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        LiveDecksScreen::Services services;
        services.midiDevices = std::make_unique<midi::NoMidiDevices>();
        services.featureHub = [] (AppState& state, LiveDecks& decks, LiveDecksScreen& decksScreen)
        {
            TarnwickPro::Services hubServices;
            hubServices.output = [] (const juce::String&) {};
            hubServices.environment = [] (const char*) { return juce::String(); };
            hubServices.pluginFormats = []
            {
                auto formats = PluginHost::defaultFormats();
                formats.erase (formats.begin()); // the built-in effects only
                return formats;
            };
            auto made = std::make_unique<TarnwickPro> (state, decks, decksScreen, std::move (hubServices));
            made->stopTimer();
            return made;
        };
        screen = std::make_unique<LiveDecksScreen> (*app, std::move (services));
        screen->stopTimer();
        screen->getLiveDecks().stopTimer();
        screen->setSize (1440, 900);
        device = dynamic_cast<VirtualAudioDevice*> (app->engine.getDeviceManager().getCurrentAudioDevice());
        hub = TarnwickPro::instance();

        // A one-bar loop at 240 BPM (one second), recorded from the pads' output, then playing.
        hub->padDown (0);
        hub->looper->record (1, 240.0, app->engine.getSampleClock());
        while (hub->looper->isGettingReady())
            juce::Thread::yield();
        for (int block = 0; block < 120 && hub->looper->getState() != pro::Looper::State::playing; ++block)
        {
            renderAudio (512);
            hub->looper->poll();
        }
        hub->padUp (0);
        hub->padDown (2); // held for as long as the benchmark runs
        hub->pluginHost->load (hub->pluginHost->builtInEffects()[0], 0);
        while (hub->pluginHost->isLoading (0))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        strips = {hub->padStrip(), hub->looperStrip(), screen->getDeckPanel (0).getPluginSlot(),
                  screen->getDeckPanel (1).getPluginSlot()};
    }

    ~StripsBenchRig()
    {
        screen.reset();
        app.reset();
    }

    void renderAudio (int frames)
    {
        if (device != nullptr)
            device->renderBlock (frames);
    }

    void renderFrameOfAudio()
    {
        for (int block = 0; block < 3; ++block)
            renderAudio (485); // 33 ms at 44.1 kHz in three device blocks
    }

    bool ready() const
    {
        return device != nullptr && hub != nullptr && hub->looper->getState() == pro::Looper::State::playing &&
               hub->pads->isHeld (2) &&
               std::all_of (strips.begin(), strips.end(), [] (auto* c) { return c != nullptr; });
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecksScreen> screen;
    VirtualAudioDevice* device = nullptr;
    TarnwickPro* hub = nullptr;
    std::array<juce::Component*, 4> strips {};
};

void BM_StripsFrame (benchmark::State& state)
{
    StripsBenchRig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the loop did not play, the pad was not held or a strip is missing");
        return;
    }

    std::vector<juce::Image> canvases;
    for (auto* strip : rig.strips)
        canvases.emplace_back (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);

    std::vector<double> frameSeconds, tickSeconds, paintSeconds;
    for (auto _ : state)
    {
        rig.renderFrameOfAudio();
        const auto start = threadCpuSeconds();
        rig.hub->timerCallback();
        const auto ticked = threadCpuSeconds();
        for (size_t index = 0; index < rig.strips.size(); ++index)
        {
            juce::Graphics g (canvases[index]);
            rig.strips[index]->paintEntireComponent (g, true);
        }
        const auto painted = threadCpuSeconds();
        state.SetIterationTime (painted - start);
        frameSeconds.push_back (painted - start);
        tickSeconds.push_back (ticked - start);
        paintSeconds.push_back (painted - ticked);
    }

    reportMicroseconds (state, frameSeconds);
    state.counters["tick_median_us"] = 1.0e6 * percentile (tickSeconds, 0.5);
    state.counters["tick_p99_us"] = 1.0e6 * percentile (tickSeconds, 0.99);
    state.counters["paint_median_us"] = 1.0e6 * percentile (paintSeconds, 0.5);
    state.counters["paint_p99_us"] = 1.0e6 * percentile (paintSeconds, 0.99);
    state.counters["frame_budget_pct"] = 100.0 * percentile (frameSeconds, 0.5) / (stripsFrameMs / 1000.0);
}
BENCHMARK (BM_StripsFrame)->UseManualTime()->Iterations (1000)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
