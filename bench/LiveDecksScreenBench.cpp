// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// One frame of the live decks screen on the message thread: the controller's tick, the screen's refresh of
// every panel and the paints that follow, with both decks playing six-stem tracks in a loop and dense
// waveforms, in a 1440 × 900 window and in a 4000 × 3000 one. Each frame is timed by the thread's own CPU
// clock; 16 ms of audio are rendered between frames, untimed. It paints through a real window, so run it
// under a display without shared-memory images (xvfb-run -a -s "-screen 0 4096x3072x24 -extension MIT-SHM"),
// where the X server takes each paint at once.
#include "BenchStatistics.h"
#include "LiveDecksBenchSupport.h"
#include "ui/decks/LiveDecksScreen.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr double screenBenchTrackSeconds = 30.0;
constexpr double screenBenchSampleRate = 44100.0;
constexpr double frameMs = LiveDecksScreen::refreshIntervalMs;
constexpr double frameBudgetSeconds = frameMs / 1000.0;

juce::File screenBenchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-decks-screen-bench");
    return folder;
}

Waveform denseScreenWaveform (int seed)
{
    Waveform waveform;
    waveform.pointsPerSecond = 150.0;
    juce::Random random (seed);
    for (int i = 0; i < (int) (screenBenchTrackSeconds * waveform.pointsPerSecond); ++i)
    {
        waveform.low.push_back (random.nextFloat());
        waveform.mid.push_back (random.nextFloat() * 0.6f);
        waveform.high.push_back (random.nextFloat() * 0.3f);
    }
    return waveform;
}

void writeScreenBenchLibrary()
{
    std::vector<Track> tracks;
    for (const auto& [id, bpm] : {std::pair {"deckA", 124.0}, std::pair {"deckB", 126.0}})
    {
        Track track;
        track.id = id;
        track.title = juce::String ("Bench track ") + id;
        track.artist = "Bench Ensemble";
        track.path = writeNoiseFlac (screenBenchFolder().getChildFile ("audio").getChildFile (track.id + ".flac"),
                                     screenBenchTrackSeconds, screenBenchSampleRate, track.id.hashCode())
                         .getFullPathName();
        track.duration = screenBenchTrackSeconds;
        track.bpm = bpm;
        track.firstBeat = 0.1;
        track.key = "8A";
        track.analysis = AnalysisStatus::done;
        track.stemStatus = StemStatus::ready;
        writeNoiseStems (track.id, stemsForCount (6), screenBenchTrackSeconds, screenBenchSampleRate,
                         track.id.hashCode() + 10);
        tracks.push_back (track);
    }

    test::writeStoredLibrary (screenBenchFolder(), tracks);
}

/** The window behind the screen, counting its paints. */
struct ScreenBenchWindow final : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkred);
    }
};

struct ScreenBenchRig
{
    ScreenBenchRig (int width, int height)
    {
        screenBenchFolder();
        writeScreenBenchLibrary();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        app->library.waveforms["deckA"] = denseScreenWaveform (1);
        app->library.waveforms["deckB"] = denseScreenWaveform (2);

        LiveDecksScreen::Services services;
        services.clock = [this] { return clockMs; };
        screen = std::make_unique<LiveDecksScreen> (*app, std::move (services));
        screen->stopTimer();
        screen->getLiveDecks().stopTimer();
        device = dynamic_cast<VirtualAudioDevice*> (app->engine.getDeviceManager().getCurrentAudioDevice());

        auto& live = screen->getLiveDecks();
        for (int deck = 0; deck < 2; ++deck)
        {
            live.loadTrackNow (deck == 0 ? "deckA" : "deckB", deck, false);
            auto& target = app->engine.getDeck (deck);
            while (!(target.isLoaded() && target.loadProgress() >= 1.0f) && !target.loadFailed())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        live.togglePlay (0);
        live.togglePlay (1);
        renderFrameOfAudio();
        live.toggleLoop (0, 16); // both play on for as long as the benchmark runs
        live.toggleLoop (1, 16);

        window.setSize (width, height);
        screen->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*screen);
        window.addToDesktop (0);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    ~ScreenBenchRig()
    {
        window.removeFromDesktop();
        screen.reset();
        app.reset();
    }

    /** The X server's messages and 16 ms of audio, between the timed frames. */
    void renderFrameOfAudio()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        clockMs += frameMs;
        if (device == nullptr)
            return;

        // In blocks the device takes: it refuses one longer than its buffer, and the decks would stand still.
        const int block = std::max (1, device->getCurrentBufferSizeSamples());
        for (int frames = (int) (screenBenchSampleRate * frameMs / 1000.0); frames > 0; frames -= block)
            if (!device->renderBlock (std::min (frames, block)))
                return;
    }

    bool ready() const
    {
        return device != nullptr && window.getPeer() != nullptr && screen->getLiveDecks().decks[0].playing &&
               screen->getLiveDecks().decks[1].playing && app->engine.getDeck (1).getStemKinds().size() == 6;
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecksScreen> screen;
    ScreenBenchWindow window;
    VirtualAudioDevice* device = nullptr;
    double clockMs = 1000000.0;
};

void BM_ScreenFrame (benchmark::State& state)
{
    ScreenBenchRig rig ((int) state.range (0), (int) state.range (1));
    if (!rig.ready())
    {
        state.SkipWithError ("the decks did not play six stems, or there is no display to paint on");
        return;
    }

    std::vector<double> seconds;
    seconds.reserve ((size_t) state.max_iterations);
    std::vector<double> tickSeconds, refreshSeconds; // the controller's tick, and the refresh without paints
    int framesOverBudget = 0;
    int framesMoved = 0; // frames in which deck A's position moved: the waveforms scroll on those

    for (auto _ : state)
    {
        const auto positionBefore = rig.screen->getLiveDecks().decks[0].position;
        rig.renderFrameOfAudio();
        // The message thread's own CPU time: a preempted frame costs the program nothing more.
        const auto start = threadCpuSeconds();
        rig.screen->getLiveDecks().timerCallback();
        const auto ticked = threadCpuSeconds();
        rig.screen->timerCallback();
        const auto refreshed = threadCpuSeconds();
        rig.window.getPeer()->performAnyPendingRepaintsNow();
        const auto elapsed = threadCpuSeconds() - start;
        tickSeconds.push_back (ticked - start);
        refreshSeconds.push_back (refreshed - ticked);
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
        framesOverBudget += elapsed > frameBudgetSeconds ? 1 : 0;
        framesMoved += rig.screen->getLiveDecks().decks[0].position != positionBefore ? 1 : 0;
    }

    const auto framesPainted = (double) rig.window.paints / (double) seconds.size();
    if (framesMoved < (int) (0.9 * (double) seconds.size()))
    {
        state.SkipWithError ("the decks stood still: the audio between frames did not play");
        return;
    }
    if (framesPainted < 0.9) // the waveforms scroll on every frame, so every frame paints
    {
        state.SkipWithError ("the window painted on too few frames: run the X server with -extension MIT-SHM");
        return;
    }
    reportMicroseconds (state, std::move (seconds));
    state.counters["frames_over_16ms"] = framesOverBudget;
    state.counters["paints_per_frame"] = framesPainted;
    state.counters["tick_median_us"] = 1.0e6 * percentile (tickSeconds, 0.5);
    state.counters["refresh_median_us"] = 1.0e6 * percentile (refreshSeconds, 0.5);
}
BENCHMARK (BM_ScreenFrame)
    ->Args ({1440, 900})
    ->Args ({4000, 3000})
    ->UseManualTime()
    ->Iterations (1500)
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
