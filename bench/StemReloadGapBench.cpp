// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// What a DJ hears when a stem split finishes while its track plays: a 300 s track playing at 240 s gets its
// four stems, and the decks controller takes them over at its next stem check. Blocks are rendered at real-time
// pace while the stems decode, and the benchmark reports, in milliseconds of audio, how long the deck stood
// still ("standstill_ms") and how long the master was silent ("silence_ms") until the deck played its stems.
// The second case replays the earlier way of taking stems over, a plain load that seeks back and plays again,
// for comparison.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "tests/support/StoredLibrary.h"
#include "ui/decks/LiveDecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace tarnwick;

constexpr double trackSeconds = 300.0;
constexpr double playFromSeconds = 240.0;
constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 512;
constexpr double blockMs = 1000.0 * blockFrames / sampleRate;
constexpr double giveUpAfterSeconds = 20.0; // of audio: the earlier way needs about 7
const juce::String trackId = "reload-track";

juce::File benchFolder()
{
    static const auto folder = bench::makeBenchDataFolder ("tarnwick-stem-reload-bench");
    return folder;
}

/** A steady 220 Hz tone (never silent, so every silent block is a gap), written once and reused. */
juce::File writeTone (const juce::File& file, float amplitude, bool flac)
{
    if (file.existsAsFile())
        return file;

    juce::AudioBuffer<float> audio (2, (int) (trackSeconds * sampleRate));
    for (int frame = 0; frame < audio.getNumSamples(); ++frame)
    {
        const auto value =
            amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * frame / sampleRate);
        audio.setSample (0, frame, value);
        audio.setSample (1, frame, value);
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    bench::writeBenchAudio (*format, file, audio, sampleRate, flac ? 24 : 16);
    return file;
}

const std::array<Stem, 4> stems {Stem::vocals, Stem::drums, Stem::bass, Stem::other};

juce::File stemSource (Stem stem)
{
    return writeTone (benchFolder().getChildFile ("sources").getChildFile (stemKey (stem) + ".flac"), 0.1f, true);
}

void writeLibrary()
{
    Track track;
    track.id = trackId;
    track.title = "Reload";
    track.path = writeTone (benchFolder().getChildFile ("reload.wav"), 0.4f, false).getFullPathName();
    track.duration = trackSeconds;
    track.bpm = 120.0;
    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::notSplit;

    test::writeStoredLibrary (benchFolder(), {track});
}

enum class Way
{
    handOver, // what the decks controller does
    reload    // load again, seek back and play: the earlier way
};

void BM_StemReloadGap (benchmark::State& state)
{
    const auto way = (Way) state.range (0);
    benchFolder();
    writeLibrary();
    for (const auto stem : stems)
        stemSource (stem);

    double standstillMs = 0.0, silenceMs = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        for (const auto stem : stems)
            stemFilePath (trackId, stem).deleteFile();

        auto app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        double clockMs = 1000000.0;
        auto live = std::make_unique<LiveDecks> (*app, [&clockMs] { return clockMs; });
        live->stopTimer();
        auto* device = dynamic_cast<VirtualAudioDevice*> (app->engine.getDeviceManager().getCurrentAudioDevice());
        auto& deck = app->engine.getDeck (0);

        live->loadTrackNow (trackId, 0, false);
        while (!(deck.isLoaded() && deck.loadProgress() >= 1.0f) && !deck.loadFailed())
            juce::Thread::sleep (5);
        if (device == nullptr || deck.loadFailed())
        {
            state.SkipWithError ("the track did not load");
            return;
        }

        deck.seek (playFromSeconds);
        live->togglePlay (0);
        device->renderBlock (blockFrames);
        live->timerCallback(); // the first stem check: none yet

        // The split finishes: its stems appear on disk.
        for (const auto stem : stems)
            stemSource (stem).copyFileTo (stemFilePath (trackId, stem));

        if (way == Way::handOver)
        {
            clockMs += LiveDecks::stemCheckIntervalMs + 1;
            live->timerCallback();
        }
        else
        {
            const auto files = stemFiles (trackId);
            const auto position = deck.position();
            deck.load (juce::File (app->library.findTrack (trackId)->path), files.value_or (std::vector<StemFile> {}),
                       BeatGrid {120.0, 0.0});
            deck.seek (position);
            deck.play();
        }

        // Real-time pace from here: the decode job works while the deck plays.
        auto previous = deck.position();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        int blocks = 0;
        double stillMs = 0.0, quietMs = 0.0;

        for (; blocks * blockMs < giveUpAfterSeconds * 1000.0; ++blocks)
        {
            while (juce::Time::getMillisecondCounterHiRes() < start + blocks * blockMs)
                juce::Thread::sleep (1);

            device->renderBlock (blockFrames);
            const auto position = deck.position();
            if (position - previous < 0.5 * blockMs / 1000.0)
                stillMs += blockMs;
            previous = position;
            if (device->lastOutput().getMagnitude (0, blockFrames) < 0.01f)
                quietMs += blockMs;

            // Done once the stems play where the track is and they are decoded a little way on.
            if (deck.hasStems() && !deck.isHandingOver() && deck.isLoaded() && position > playFromSeconds &&
                stillMs + quietMs < blocks * blockMs && deck.loadProgress() > 0.0f &&
                device->lastOutput().getMagnitude (0, blockFrames) > 0.01f && blocks > 50)
                break;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (0); // the deck's release timer
        }

        standstillMs += stillMs;
        silenceMs += quietMs;
        ++runs;
        live.reset();
        app.reset();
    }

    state.counters["standstill_ms"] = standstillMs / juce::jmax (1, runs);
    state.counters["silence_ms"] = silenceMs / juce::jmax (1, runs);
}
BENCHMARK (BM_StemReloadGap)
    ->Arg ((int) Way::handOver)
    ->Arg ((int) Way::reload)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
