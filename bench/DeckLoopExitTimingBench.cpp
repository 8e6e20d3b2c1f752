// bench-links: tarnwick_audio tarnwick_virtual_audio
// How far from the shown beat a key-locked deck's beats are heard, in steady play, right after a jump and after
// leaving a loop, for a click track and two house grooves (a kick with a falling pitch, and the same kick with a
// sharp click on it; open hats on the off-beats and bass on the eighths). Loops of 1 to 16 beats are left 1 ms to
// 0.3 s before their end; jumps land at 12 places around a beat; steady play is measured 3 s after each jump. Pitch
// −8, 0 and +8 %, with file and device at 44.1 kHz, at 48 kHz, and a 44.1 kHz file on a 48 kHz device. Every beat
// heard in the 3 s recorded is set against the track time the deck published for its output frame. Per signal, state
// and pitch: the worst, 99th-percentile and median error in milliseconds and the number of runs with a beat off by
// more than 2 ms. Not a timing benchmark: the figures are the counters.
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
namespace heard = tarnwick::test::heard;

constexpr int loopBeats[] = {1, 2, 4, 8, 16};
constexpr double secondsBeforeEnd[] = {0.001, 0.005, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.13, 0.17, 0.22, 0.3};
constexpr double allowedErrorSeconds = 0.002;
constexpr double trackSeconds = 16.0;

enum Signal
{
    clicks,
    kick,
    clickedKick
};
enum State
{
    steady,
    afterJump,
    afterLoop
};

struct Rates
{
    double file, device;
};
constexpr Rates rates[] = {{44100.0, 44100.0}, {48000.0, 48000.0}, {44100.0, 48000.0}};

juce::AudioBuffer<float> track (Signal signal, double sampleRate)
{
    if (signal == clicks)
        return heard::beatClicks (trackSeconds, sampleRate);
    return heard::houseGroove (signal == kick ? heard::Groove::kick : heard::Groove::clickedKick, trackSeconds,
                               sampleRate);
}

heard::Cue cueOf (Signal signal)
{
    return signal == clicks ? heard::Cue::clickCentre
           : signal == kick ? heard::Cue::kickOnset
                            : heard::Cue::clickOnKick;
}

juce::File trackFile (Signal signal, double sampleRate)
{
    static const auto folder = makeBenchDataFolder ("tarnwick-loop-exit-bench", FolderStart::empty);
    const auto file =
        folder.getChildFile ("track" + juce::String ((int) signal) + "-" + juce::String ((int) sampleRate) + ".wav");
    if (!file.existsAsFile())
    {
        juce::WavAudioFormat wav;
        writeBenchAudio (wav, file, track (signal, sampleRate), sampleRate, 16);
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
    if (!deck.load (file, {}, BeatGrid {heard::clickBpm, 0.0}))
        return false;
    for (int wait = 0; wait < 10000 && !(deck.isLoaded() && deck.loadProgress() >= 1.0f); ++wait)
        juce::Thread::sleep (1);
    return deck.isLoaded();
}

void BM_BeatHeardAgainstTheShownBeat (benchmark::State& state)
{
    const auto signal = (Signal) state.range (0);
    const auto played = (State) state.range (1);
    const auto pitchPercent = (double) state.range (2);
    std::vector<double> errorsMs;
    double sumMs = 0.0;
    int runs = 0, runsOverAllowed = 0;
    double worstPerRates[std::size (rates)] {};

    for (auto _ : state)
    {
        for (size_t rateIndex = 0; rateIndex < std::size (rates); ++rateIndex)
        {
            const auto [fileRate, sampleRate] = rates[rateIndex];
            DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
            auto* device = dynamic_cast<VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());
            auto& deck = engine.getDeck (0);
            if (device == nullptr || !openDevice (engine, sampleRate) ||
                !loadAndWait (deck, trackFile (signal, fileRate)))
            {
                state.SkipWithError ("the deck could not play the track");
                return;
            }
            deck.setVolume (1.0f);
            const auto offset = heard::heardOffsetSeconds (track (signal, fileRate), fileRate, cueOf (signal));

            const auto measure = [&] (const std::optional<heard::Recording>& recording)
            {
                if (!recording.has_value())
                    return false;
                auto worst = 0.0;
                for (const auto error : recording->beatErrorsSeconds (cueOf (signal), offset))
                {
                    errorsMs.push_back (std::abs (error) * 1000.0);
                    sumMs += error * 1000.0;
                    worst = std::max (worst, std::abs (error));
                }
                worstPerRates[rateIndex] = std::max (worstPerRates[rateIndex], worst * 1000.0);
                ++runs;
                runsOverAllowed += worst > allowedErrorSeconds ? 1 : 0;
                return true;
            };

            if (played == afterLoop)
            {
                for (const auto beats : loopBeats)
                    for (const auto before : secondsBeforeEnd)
                        if (!measure (heard::recordLoopExit (*device, deck, sampleRate, {beats, before, pitchPercent})))
                        {
                            state.SkipWithError ("the device refused a block");
                            return;
                        }
                continue;
            }

            for (int place = 0; place < 12; ++place)
            {
                const auto to = 2.0 + place * (heard::beatSeconds / 12.0 + 0.25);
                if (!measure (heard::recordAfterSeek (*device, deck, sampleRate, pitchPercent, to,
                                                      played == steady ? 3.0 : 0.0)))
                {
                    state.SkipWithError ("the device refused a block");
                    return;
                }
            }
        }
    }

    std::sort (errorsMs.begin(), errorsMs.end());
    state.counters["signal"] = (double) signal;
    state.counters["state"] = (double) played;
    state.counters["pitch_pct"] = pitchPercent;
    state.counters["runs"] = runs;
    state.counters["beats"] = (double) errorsMs.size();
    state.counters["mean_ms"] = errorsMs.empty() ? 0.0 : sumMs / (double) errorsMs.size();
    state.counters["worst_ms"] = errorsMs.empty() ? -1.0 : errorsMs.back();
    state.counters["p99_ms"] = errorsMs.empty() ? -1.0 : errorsMs[errorsMs.size() * 99 / 100];
    state.counters["median_ms"] = errorsMs.empty() ? -1.0 : errorsMs[errorsMs.size() / 2];
    state.counters["runs_over_2ms"] = runsOverAllowed;
    state.counters["worst_44k_ms"] = worstPerRates[0];
    state.counters["worst_48k_ms"] = worstPerRates[1];
    state.counters["worst_44k_on_48k_ms"] = worstPerRates[2];
}
BENCHMARK (BM_BeatHeardAgainstTheShownBeat)
    ->ArgsProduct ({{clicks, kick, clickedKick}, {steady, afterJump, afterLoop}, {-8, 0, 8}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
