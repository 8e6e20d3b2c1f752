// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// The deck panel's cost on the message thread: one screen tick's refresh and the paints it causes, for a deck
// playing six stems in a loop, drawn at the scale the screen gives the decks in a 1124-pixel-wide window
// (1124/1240). The audio and the controller's own tick run between the timed parts, 16 ms of audio a tick.
// It paints through a real window, so run it under a display without shared-memory images, where the X
// server takes each paint at once (xvfb-run -a -s "-screen 0 1920x1200x24 -extension MIT-SHM"); with them the
// framework skips paints until the server has shown the last one, and the run says so and stops.
#include "BenchStatistics.h"
#include "LiveDecksBenchSupport.h"
#include "ui/decks/DeckPanel.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr double trackSeconds = 30.0;
constexpr double sampleRate = 44100.0;
constexpr double tickMs = LiveDecks::tickIntervalMs;
constexpr float deckScale = 1124.0f / 1240.0f;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-deck-panel-bench");
    return folder;
}

void writeLibrary()
{
    Track track;
    track.id = "six";
    track.title = "Six Stems Playing";
    track.artist = "Bench Ensemble";
    track.path =
        writeNoiseFlac (benchFolder().getChildFile ("audio").getChildFile ("six.flac"), trackSeconds, sampleRate, 1)
            .getFullPathName();
    track.duration = trackSeconds;
    track.bpm = 124.0;
    track.firstBeat = 0.1;
    track.key = "8A";
    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::ready;
    writeNoiseStems (track.id, stemsForCount (6), trackSeconds, sampleRate, 10);
    test::writeStoredLibrary (benchFolder(), {track});
}

/** A window holding the deck area at the screen's scale, with deck A's panel in it. */
struct Window final : juce::Component
{
    juce::Component deckArea;
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkred);
    }
};

struct Rig : LiveDecksBenchRig
{
    Rig()
        : LiveDecksBenchRig (
              []
              {
                  benchFolder();
                  writeLibrary();
              })
    {
        live->loadTrackNow ("six", 0, false);
        while (!decodedOrFailed (0))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        live->togglePlay (0);
        advance();
        live->toggleLoop (0, 16); // plays on for as long as the benchmark runs
        live->decks[0].autoStemGainsOn = true;

        panel = std::make_unique<DeckPanel> (*live, 0);
        window.setSize (1124, 700);
        window.deckArea.setBounds (0, 0, DeckPanel::panelWidth, DeckPanel::panelHeight);
        window.deckArea.setTransform (juce::AffineTransform::scale (deckScale));
        window.deckArea.addAndMakeVisible (*panel);
        window.addAndMakeVisible (window.deckArea);
        window.addToDesktop (0);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    ~Rig()
    {
        window.removeFromDesktop();
        panel.reset();
    }

    /** Messages (the X server's word that the last paint is on screen), 16 ms of audio and the controller's
        tick. */
    void advance()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        clockMs += tickMs;
        if (device != nullptr)
        {
            // In blocks the device takes: it refuses one longer than its buffer, and the deck would stand still.
            const int block = std::max (1, device->getCurrentBufferSizeSamples());
            for (int frames = (int) (sampleRate * tickMs / 1000.0); frames > 0; frames -= block)
                if (!device->renderBlock (std::min (frames, block)))
                    break;
        }
        live->timerCallback();
    }

    bool ready() const
    {
        return device != nullptr && window.getPeer() != nullptr && app->engine.getDeck (0).getStemKinds().size() == 6 &&
               live->decks[0].playing;
    }

    std::unique_ptr<DeckPanel> panel;
    Window window;
};

void BM_RefreshAndPaintPerTick (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the deck did not play six stems, or there is no display to paint on");
        return;
    }

    std::vector<double> seconds;
    std::vector<double> refreshSeconds; // refresh alone, without the paints
    seconds.reserve ((size_t) state.max_iterations);
    refreshSeconds.reserve ((size_t) state.max_iterations);
    int tick = 0;

    for (auto _ : state)
    {
        rig.advance();
        // The message thread's own CPU time: a preempted tick costs the program nothing more.
        const auto start = threadCpuSeconds();
        rig.panel->refresh (tick++);
        refreshSeconds.push_back (threadCpuSeconds() - start);
        rig.window.getPeer()->performAnyPendingRepaintsNow();
        const auto elapsed = threadCpuSeconds() - start;
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
    }

    const auto paintsPerTick = (double) rig.window.paints / (double) tick;
    if (paintsPerTick < 0.9) // the jog wheel turns on every tick, so every tick paints
    {
        state.SkipWithError ("the window painted on too few ticks: run the X server with -extension MIT-SHM");
        return;
    }
    reportMicroseconds (state, std::move (seconds));
    state.counters["paints_per_tick"] = paintsPerTick;
    state.counters["refresh_median_us"] = 1.0e6 * percentile (refreshSeconds, 0.5);
    state.counters["refresh_p99_us"] = 1.0e6 * percentile (refreshSeconds, 0.99);
}
BENCHMARK (BM_RefreshAndPaintPerTick)->UseManualTime()->Iterations (3000)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
