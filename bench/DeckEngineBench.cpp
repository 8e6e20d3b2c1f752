// bench-links: tarnwick_audio
// CPU time (the audio thread's own) of the engine's device callback per 512-frame block with both decks loaded and
// playing (no key lock), as a percentage of the block's real-time budget (512 / 44100 s): median and worst block. Run
// with one file per deck, and with six stems per deck.
#include "DeckBenchSupport.h"
#include "audio/DeckEngine.h"
#include "platform/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

void BM_CallbackTwoDecksPlaying (benchmark::State& state)
{
    const auto filesPerDeck = (int) state.range (0);
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    auto* device = dynamic_cast<VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());

    if (device == nullptr)
    {
        state.SkipWithError ("no virtual device");
        return;
    }

    for (int deckIndex = 0; deckIndex < 2; ++deckIndex)
    {
        auto& deck = engine.getDeck (deckIndex);
        std::vector<StemFile> stems;

        if (filesPerDeck > 1)
            for (int index = 0; index < filesPerDeck; ++index)
                stems.push_back ({(Stem) index, noiseFile (deckIndex * 6 + index)});

        deck.load (noiseFile (deckIndex * 6), stems, BeatGrid {124.0, 0.0});

        if (!waitUntilDecoded (deck))
        {
            state.SkipWithError ("decoding did not finish");
            return;
        }

        deck.setKeyLock (false);                    // the variable-speed path; key lock is bench_DeckPlaybackBench
        deck.setRate (deckIndex == 0 ? 1.0 : 1.03); // deck B interpolates between frames
        deck.setLoop (1.0, trackSeconds - 1.0);     // keeps both playing however long the run
        deck.play();
    }

    device->renderBlock (blockFrames); // applies the commands; the device manager sizes its own buffer

    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        // The thread's own CPU time: time the scheduler gives to other processes does not count.
        const auto start = threadCpuSeconds();
        device->renderBlock (blockFrames);
        const auto seconds = threadCpuSeconds() - start;
        state.SetIterationTime (seconds);
        blockSeconds.push_back (seconds);
    }

    if (!engine.getDeck (0).isPlaying() || !engine.getDeck (1).isPlaying())
        state.SkipWithError ("a deck stopped playing");

    std::sort (blockSeconds.begin(), blockSeconds.end());
    const auto budgetSeconds = blockFrames / sampleRate;
    state.counters["median_pct"] = 100.0 * blockSeconds[blockSeconds.size() / 2] / budgetSeconds;
    state.counters["p99_pct"] = 100.0 * blockSeconds[blockSeconds.size() * 99 / 100] / budgetSeconds;
    state.counters["worst_pct"] = 100.0 * blockSeconds.back() / budgetSeconds;
}

BENCHMARK (BM_CallbackTwoDecksPlaying)
    ->ArgName ("filesPerDeck")
    ->Arg (1)
    ->Arg (6)
    ->Iterations (20000)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
