// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// The live decks' panels on the message thread: one paint of the deck waveforms (both lanes playing tracks
// with a dense 150-points-a-second waveform) at lane widths of 1124 and 3700 px; the mixer's per-tick refresh
// with its meters repainted; and the side panel's tenth-tick refresh and a new search filter with 10,000
// tracks in the library. Each is timed by the thread's own CPU clock.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/DeckSidePanel.h"
#include "ui/decks/DeckWaveforms.h"
#include "ui/decks/MixerPanel.h"

#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int libraryTrackCount = 10000;
constexpr double densePointsPerSecond = 150.0;
constexpr double trackSeconds = 360.0;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-deck-panels-bench", FolderStart::empty);
    return folder;
}

Waveform denseWaveform (int seed)
{
    Waveform waveform;
    waveform.pointsPerSecond = densePointsPerSecond;
    juce::Random random (seed);
    const auto points = (size_t) (trackSeconds * densePointsPerSecond);
    for (size_t i = 0; i < points; ++i)
    {
        waveform.low.push_back (random.nextFloat());
        waveform.mid.push_back (random.nextFloat() * 0.8f);
        waveform.high.push_back (random.nextFloat() * 0.5f);
    }
    return waveform;
}

/** The application with 10,000 tracks in memory, both decks showing a track in the middle of its length. */
struct Rig
{
    Rig()
    {
        benchFolder();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        juce::Random random (7);
        const char* keys[] = {"8A", "9A", "3B", "12B", "1A", ""};

        for (int i = 0; i < libraryTrackCount; ++i)
        {
            Track track;
            track.id = "track-" + juce::String (i);
            track.title = "Title " + juce::String (random.nextInt (100000)) + " of the set";
            track.artist = "Artist " + juce::String (i % 500);
            track.key = keys[i % 6];
            track.bpm = 110.0 + (double) (i % 60);
            track.duration = trackSeconds;
            track.path = "/nonexistent/" + track.id + ".wav";
            app->library.tracks.push_back (track);
        }

        live = std::make_unique<LiveDecks> (*app, LiveDecks::Clock {}, std::make_unique<midi::NoMidiDevices>());
        live->stopTimer();

        for (int deck = 0; deck < 2; ++deck)
        {
            const auto id = "track-" + juce::String (libraryTrackCount - 2 + deck);
            app->library.waveforms[id] = denseWaveform (deck);
            live->decks[(size_t) deck].trackId = id;
            live->decks[(size_t) deck].position = 123.4 + deck;
            live->decks[(size_t) deck].level = 0.6f;
        }
    }

    ~Rig()
    {
        app->library.tracks.clear(); // nothing of the fixture is saved
        live.reset();
        app.reset();
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecks> live;
};

void BM_DeckWaveformsPaint (benchmark::State& state)
{
    Rig rig;
    DeckWaveforms waveforms (*rig.live);
    const int laneWidth = (int) state.range (0);
    waveforms.setSize (laneWidth + 16, 180);
    juce::Image image (juce::Image::ARGB, waveforms.getWidth(), waveforms.getHeight(), true);

    timeEachOnThreadCpu (state,
                         [&]
                         {
                             // The decks move on between frames, as they do while playing.
                             for (auto& deck : rig.live->decks)
                                 deck.position += 0.016;
                             juce::Graphics g (image);
                             waveforms.paintEntireComponent (g, false);
                         });
    state.counters["cache_renders"] = waveforms.backgroundCache().renderCount();
}
BENCHMARK (BM_DeckWaveformsPaint)
    ->Arg (1124)
    ->Arg (3700)
    ->UseManualTime()
    ->Iterations (600)
    ->Unit (benchmark::kMicrosecond);

void BM_MixerRefreshAndMeters (benchmark::State& state)
{
    Rig rig;
    MixerPanel mixer (*rig.live);
    mixer.setSize (260, 610);
    juce::Image image (juce::Image::ARGB, 260, 610, true);
    const auto meterArea = MixerPanel::layoutFor (260).meterArea;
    int tick = 0;

    timeEachOnThreadCpu (state,
                         [&]
                         {
                             // A controller moving one knob and the levels changing, as on a busy tick.
                             rig.live->decks[0].eqHigh = std::sin (tick * 0.1);
                             rig.live->decks[0].level = (float) (tick % 10) / 10.0f;
                             mixer.refresh (++tick);
                             juce::Graphics g (image);
                             g.reduceClipRegion (meterArea);
                             mixer.paintEntireComponent (g, false);
                         });
}
BENCHMARK (BM_MixerRefreshAndMeters)->UseManualTime()->Iterations (3000)->Unit (benchmark::kMicrosecond);

void BM_SidePanelTenthTickRefresh (benchmark::State& state)
{
    Rig rig;
    DeckSidePanel panel (*rig.live);
    panel.setSize (300, 610);
    panel.setTab ("library");
    int tick = 0;

    timeEachOnThreadCpu (state,
                         [&]
                         {
                             rig.live->browseSelection = "track-" + juce::String ((tick * 37) % libraryTrackCount);
                             tick += DeckSidePanel::slowRefreshTicks;
                             panel.refresh (tick);
                         });
}
BENCHMARK (BM_SidePanelTenthTickRefresh)->UseManualTime()->Iterations (300)->Unit (benchmark::kMicrosecond);

void BM_SidePanelSetFilter (benchmark::State& state)
{
    Rig rig;
    DeckSidePanel panel (*rig.live);
    panel.setSize (300, 610);
    panel.setTab ("library");
    const juce::StringArray searches {"", "8a", "title 1", "artist 42", "of the", "zzz"};
    int search = 0;

    timeEachOnThreadCpu (state, [&] { panel.library().setFilter (searches[search++ % searches.size()]); });
}
BENCHMARK (BM_SidePanelSetFilter)->UseManualTime()->Iterations (60)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
