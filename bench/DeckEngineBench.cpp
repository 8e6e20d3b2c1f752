// bench-links: tarnwick_audio tarnwick_virtual_audio
// CPU time (the audio thread's own) of the engine's device callback per 512-frame block with both decks loaded and
// playing (no key lock), as a percentage of the block's real-time budget (512 / 44100 s): median and worst block. Run
// with one file per deck, and with six stems per deck.
#include "DeckBenchSupport.h"
#include "audio/DeckEngine.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

void BM_CallbackTwoDecksPlaying (benchmark::State& state)
{
    const auto filesPerDeck = (int) state.range (0);
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    auto* device = virtualDeviceOf (engine, state);

    if (device == nullptr || !loadNoiseIntoBothDecks (engine, filesPerDeck, state))
        return;

    for (int deckIndex = 0; deckIndex < 2; ++deckIndex)
    {
        auto& deck = engine.getDeck (deckIndex);
        deck.setKeyLock (false);                    // the variable-speed path; key lock is bench_DeckPlaybackBench
        deck.setRate (deckIndex == 0 ? 1.0 : 1.03); // deck B interpolates between frames
        deck.setLoop (1.0, trackSeconds - 1.0);     // keeps both playing however long the run
        deck.play();
    }

    device->renderBlock (blockFrames); // applies the commands; the device manager sizes its own buffer

    timeBlocksAgainstBudget (state, *device);

    if (!engine.getDeck (0).isPlaying() || !engine.getDeck (1).isPlaying())
        state.SkipWithError ("a deck stopped playing");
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
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
