// bench-links: tarnwick_audio tarnwick_virtual_audio
// The engine's headline figure: CPU time (the audio thread's own) of the device callback per 512-frame block as a
// percentage of the block's real-time budget (512 / 44100 s), median, 99th percentile and worst block, with both
// decks playing four stems each through key lock at rate 1.06 and every effect on (EQ, filter, echo-out, crush,
// echo, reverb).
#include "DeckBenchSupport.h"
#include "audio/DeckEngine.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

void BM_CallbackTwoDecksKeyLockedWithEveryEffect (benchmark::State& state)
{
    const auto filesPerDeck = (int) state.range (0);
    const auto keyLock = state.range (1) != 0;
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    auto* device = virtualDeviceOf (engine, state);

    if (device == nullptr || !loadNoiseIntoBothDecks (engine, filesPerDeck, state))
        return;

    for (int deckIndex = 0; deckIndex < 2; ++deckIndex)
    {
        auto& deck = engine.getDeck (deckIndex);
        deck.setKeyLock (keyLock);
        deck.setRate (1.06);
        deck.setLoop (1.0, trackSeconds - 1.0); // keeps both playing however long the run
        deck.setEq (-0.4f, 0.2f, 0.5f);
        deck.setFilter (deckIndex == 0 ? -0.3f : 0.3f);
        deck.setEchoOut (30.0f, 0.75f);
        deck.setEffect (1, true, 0.5f); // echo
        deck.setEffect (2, true, 0.5f); // reverb
        deck.setEffect (3, true, 0.5f); // crush
        deck.play();
    }

    // Applies the commands, lets the device manager size its own buffer and lets the EQ and filter glides and
    // the stretchers settle before timing starts.
    for (int block = 0; block < 50; ++block)
        device->renderBlock (blockFrames);

    timeBlocksAgainstBudget (state, *device);

    if (!engine.getDeck (0).isPlaying() || !engine.getDeck (1).isPlaying())
        state.SkipWithError ("a deck stopped playing");
}

BENCHMARK (BM_CallbackTwoDecksKeyLockedWithEveryEffect)
    ->ArgNames ({"stemsPerDeck", "keyLock"})
    ->Args ({4, 1})
    ->Args ({4, 0}) // the same without key lock, to show what the stretchers cost
    ->Iterations (10000)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
