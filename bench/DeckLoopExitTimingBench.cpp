// bench-links: tarnwick_audio tarnwick_virtual_audio
// How far from the shown beat a key-locked deck's beats are heard after leaving a loop: a click track loops 1 to 16
// beats and is left 1 ms to 0.3 s before the loop's end, at pitch −8, 0 and +8 %, with file and device at 44.1 kHz, at
// 48 kHz, and a 44.1 kHz file on a 48 kHz device. Every click heard in the 3 s after the exit is set against the track
// time the deck published for its output frame. Per pitch: the worst, 99th-percentile and median error in
// milliseconds, and the number of exits with a beat off by more than 2 ms. Not a timing benchmark: the figures are the
// counters.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "audio/DeckEngine.h"
#include "tests/audio/support/HeardBeats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int loopBeats[] = {1, 2, 4, 8, 16};
constexpr double secondsBeforeEnd[] = {0.001, 0.005, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.13, 0.17, 0.22, 0.3};
constexpr double allowedErrorSeconds = 0.002;

struct Rates
{
    double file, device;
};
constexpr Rates rates[] = {{44100.0, 44100.0}, {48000.0, 48000.0}, {44100.0, 48000.0}};

juce::File clickFile (double sampleRate)
{
    static const auto folder = makeBenchDataFolder ("tarnwick-loop-exit-bench", FolderStart::empty);
    const auto file = folder.getChildFile ("clicks" + juce::String ((int) sampleRate) + ".wav");
    if (!file.existsAsFile())
    {
        juce::WavAudioFormat wav;
        writeBenchAudio (wav, file, test::heard::beatClicks (16.0, sampleRate), sampleRate, 16);
    }
    return file;
}

bool openDevice (DeckEngine& engine, double sampleRate)
{
    auto& manager = engine.getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = 512;
    setup.sampleRate = sampleRate;
    return manager.setAudioDeviceSetup (setup, true).isEmpty();
}

bool loadAndWait (Deck& deck, const juce::File& file)
{
    if (!deck.load (file, {}, BeatGrid {test::heard::clickBpm, 0.0}))
        return false;
    for (int wait = 0; wait < 10000 && !(deck.isLoaded() && deck.loadProgress() >= 1.0f); ++wait)
        juce::Thread::sleep (1);
    return deck.isLoaded();
}

void BM_BeatHeardAfterLeavingAKeyLockedLoop (benchmark::State& state)
{
    const auto pitchPercent = (double) state.range (0);
    std::vector<double> errorsMs;
    int exits = 0, exitsOverAllowed = 0;

    for (auto _ : state)
    {
        for (const auto [fileRate, sampleRate] : rates)
        {
            DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
            auto* device = dynamic_cast<VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());
            auto& deck = engine.getDeck (0);
            if (device == nullptr || !openDevice (engine, sampleRate) || !loadAndWait (deck, clickFile (fileRate)))
            {
                state.SkipWithError ("the deck could not play the clicks");
                return;
            }
            deck.setVolume (1.0f);

            for (const auto beats : loopBeats)
                for (const auto before : secondsBeforeEnd)
                {
                    const auto recording =
                        test::heard::recordLoopExit (*device, deck, sampleRate, {beats, before, pitchPercent});
                    if (!recording.has_value())
                    {
                        state.SkipWithError ("the device refused a block");
                        return;
                    }

                    auto worst = 0.0;
                    for (const auto error : recording->beatErrorsSeconds())
                    {
                        errorsMs.push_back (std::abs (error) * 1000.0);
                        worst = std::max (worst, std::abs (error));
                    }
                    ++exits;
                    exitsOverAllowed += worst > allowedErrorSeconds ? 1 : 0;
                }
        }
    }

    std::sort (errorsMs.begin(), errorsMs.end());
    state.counters["pitch_pct"] = pitchPercent;
    state.counters["exits"] = exits;
    state.counters["beats"] = (double) errorsMs.size();
    state.counters["worst_ms"] = errorsMs.empty() ? -1.0 : errorsMs.back();
    state.counters["p99_ms"] = errorsMs.empty() ? -1.0 : errorsMs[errorsMs.size() * 99 / 100];
    state.counters["median_ms"] = errorsMs.empty() ? -1.0 : errorsMs[errorsMs.size() / 2];
    state.counters["exits_over_2ms"] = exitsOverAllowed;
}
BENCHMARK (BM_BeatHeardAfterLeavingAKeyLockedLoop)
    ->Arg (-8)
    ->Arg (0)
    ->Arg (8)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
