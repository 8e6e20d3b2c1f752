// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// How closely sync and play on next line the beats up: the phase error in frames between the two decks'
// beats, read from their published positions at one engine sample, after a sync of two playing decks and
// after a start on the other deck's next beat or bar. Over tempo pairs (some matched at half or double time),
// random positions and leader tempo ratios, for each block size. The target is one block. Not a timing
// benchmark: the figures are the counters.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/StoredLibrary.h"
#include "ui/decks/LiveDecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr double trackSeconds = 60.0;
constexpr double fileRate = 8000.0;
constexpr int phasesPerPair = 12;
const std::vector<std::pair<double, double>> tempoPairs {{126.0, 128.0}, {100.0, 128.0}, {70.0, 128.0},
                                                         {174.0, 90.0},  {128.0, 128.0}, {122.5, 123.7}};

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-sync-bench", FolderStart::empty);
    return folder;
}

/** One quiet file for every track: the phase is read from the grids, not heard. */
void writeLibrary()
{
    const auto file = benchFolder().getChildFile ("quiet.wav");
    {
        juce::AudioBuffer<float> audio (1, (int) (trackSeconds * fileRate));
        audio.clear();
        juce::WavAudioFormat wav;
        writeBenchAudio (wav, file, audio, fileRate, 16);
    }

    juce::Array<juce::var> tracks;
    for (const auto& [own, leader] : tempoPairs)
        for (const auto bpm : {own, leader})
        {
            Track track;
            track.id = "t" + juce::String (bpm);
            track.title = track.id;
            track.path = file.getFullPathName();
            track.duration = trackSeconds;
            track.bpm = bpm;
            track.firstBeat = 0.137;
            track.analysis = AnalysisStatus::done;
            tracks.add (trackToJson (track));
        }

    test::writeStoredLibraryObjects (benchFolder(), tracks);
}

struct Rig
{
    explicit Rig (int blockFrames)
        : frames (blockFrames)
    {
        benchFolder();
        writeLibrary();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        auto& manager = app->engine.getDeviceManager();
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = VirtualAudioDevice::maxBlockFrames;
        manager.setAudioDeviceSetup (setup, false);
        device = dynamic_cast<VirtualAudioDevice*> (manager.getCurrentAudioDevice());
        live = std::make_unique<LiveDecks> (
            *app, [this] { return clockMs; }, std::make_unique<midi::NoMidiDevices>());
        live->stopTimer();
    }

    ~Rig()
    {
        live.reset();
        app.reset();
    }

    void render (int blocks = 1)
    {
        for (int block = 0; block < blocks; ++block)
            device->renderBlock (frames);
    }

    bool load (const juce::String& id, int deck)
    {
        if (!live->loadTrackNow (id, deck, false))
            return false;
        auto& target = app->engine.getDeck (deck);
        for (int wait = 0; wait < 2000 && !(target.isLoaded() && target.loadProgress() >= 1.0f); ++wait)
            juce::Thread::sleep (5);
        render();
        live->setKeyLock (deck, false);
        return target.isLoaded();
    }

    /** How far, in frames of real time, the next beat of the deck with the longer beat lies from the grid of
        the other (at half or double time one deck's beats fall on every other beat of the other); none unless
        both play. */
    std::optional<double> phaseErrorFrames()
    {
        const auto a = app->engine.getDeck (0).snapshot();
        const auto b = app->engine.getDeck (1).snapshot();
        const auto& gridA = app->engine.getDeck (0).getBeatGrid();
        const auto& gridB = app->engine.getDeck (1).getBeatGrid();
        if (!a || !b || !gridA || !gridB)
            return std::nullopt;

        const auto rate = device->getCurrentSampleRate();
        const auto clock = std::max (a->sampleClock, b->sampleClock);
        struct Beat
        {
            double next, length; // seconds of real time
        };
        auto beatOf = [clock, rate] (const Deck::Snapshot& s, const BeatGrid& grid)
        {
            const auto seconds = (double) (clock - s.sampleClock) / rate * s.rate + s.positionSeconds;
            const auto beats = (seconds - grid.firstBeat) / (60.0 / grid.bpm);
            const auto length = 60.0 / grid.bpm / s.rate;
            return Beat {(1.0 - (beats - std::floor (beats))) * length, length};
        };
        const auto beatA = beatOf (*a, *gridA);
        const auto beatB = beatOf (*b, *gridB);
        const auto shorter = std::min (beatA.length, beatB.length);
        auto apart = beatA.next - beatB.next;
        apart -= std::round (apart / shorter) * shorter;
        return std::abs (apart) * rate;
    }

    int frames;
    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecks> live;
    VirtualAudioDevice* device = nullptr;
    double clockMs = 1000000.0;
};

struct Errors
{
    double worst = 0.0, sum = 0.0;
    int count = 0;
    void add (double frames)
    {
        worst = std::max (worst, frames);
        sum += frames;
        ++count;
    }
};

void BM_PhaseErrorAfterSyncAndPlayOnNext (benchmark::State& state)
{
    const auto blockFrames = (int) state.range (0);
    Rig rig (blockFrames);
    if (rig.device == nullptr)
    {
        state.SkipWithError ("no virtual device");
        return;
    }

    Errors afterSync, afterPlayOnNext;
    juce::Random random (42);
    auto& deckA = rig.app->engine.getDeck (0);
    auto& deckB = rig.app->engine.getDeck (1);

    for (auto _ : state)
    {
        for (const auto& [own, leader] : tempoPairs)
        {
            if (!rig.load ("t" + juce::String (own), 0) || !rig.load ("t" + juce::String (leader), 1))
            {
                state.SkipWithError ("a track did not load");
                return;
            }

            for (int phase = 0; phase < phasesPerPair; ++phase)
            {
                deckB.setRate (0.96 + 0.08 * random.nextDouble());

                // Sync of two playing decks.
                deckA.seek (5.0 + 20.0 * random.nextDouble());
                deckB.seek (5.0 + 20.0 * random.nextDouble());
                rig.live->togglePlay (0);
                rig.live->togglePlay (1);
                rig.render (2);
                rig.live->sync (0);
                rig.render (2);
                if (const auto error = rig.phaseErrorFrames())
                    afterSync.add (*error);

                // A start on the next beat or bar of the playing leader, at the synced tempo.
                rig.live->togglePlay (0);
                rig.render (2);
                deckA.seek (5.0 + 20.0 * random.nextDouble());
                rig.render();
                rig.live->playOnNext (0, phase % 2 == 1);
                for (int block = 0; block < 4 * 44100 / blockFrames && !deckA.isPlaying(); ++block)
                    rig.render();
                rig.render();
                if (const auto error = rig.phaseErrorFrames())
                    afterPlayOnNext.add (*error);

                rig.live->togglePlay (0);
                rig.live->togglePlay (1);
                rig.render (2);
            }
        }
    }

    state.counters["block_frames"] = blockFrames;
    state.counters["sync_worst_frames"] = afterSync.worst;
    state.counters["sync_mean_frames"] = afterSync.count > 0 ? afterSync.sum / afterSync.count : -1.0;
    state.counters["sync_cases"] = afterSync.count;
    state.counters["next_worst_frames"] = afterPlayOnNext.worst;
    state.counters["next_mean_frames"] = afterPlayOnNext.count > 0 ? afterPlayOnNext.sum / afterPlayOnNext.count : -1.0;
    state.counters["next_cases"] = afterPlayOnNext.count;
}
BENCHMARK (BM_PhaseErrorAfterSyncAndPlayOnNext)
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->Arg (1024)
    ->Arg (2048)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
