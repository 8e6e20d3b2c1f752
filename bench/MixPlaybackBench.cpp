// bench-links: tarnwick_audio tarnwick_virtual_audio
// Real-time playback through the virtual device, paced like a sound card by its own clock thread, for 60 s: both
// decks play four stems each through key lock with every effect on, a three-track mix with tempo-matched
// transitions plays through the mix player, and a library preview plays. Reports the blocks in which the mix
// player's ring ran dry after playback had begun, the callbacks that came more than 1.5 block periods after the
// one before (a sound card would have run out), the longest gap between callbacks, and the blocks delivered
// against the blocks the run should have had.
#include "DeckBenchSupport.h"
#include "MixBenchSupport.h"
#include "audio/DeckEngine.h"
#include "audio/MixPlayer.h"
#include "audio/PreviewPlayer.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

void BM_RealTimePlaybackWithBothDecksTheMixPlayerAndAPreview (benchmark::State& state)
{
    const auto seconds = (double) state.range (0);
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    auto* device = virtualDeviceOf (engine, state);

    if (device == nullptr || !loadNoiseIntoBothDecks (engine, 4, state))
        return;

    for (int deckIndex = 0; deckIndex < 2; ++deckIndex)
    {
        auto& deck = engine.getDeck (deckIndex);
        deck.setKeyLock (true);
        deck.setRate (1.06);
        deck.setLoop (1.0, trackSeconds - 1.0);
        deck.setEq (-0.4f, 0.2f, 0.5f);
        deck.setFilter (deckIndex == 0 ? -0.3f : 0.3f);
        deck.setEffect (1, true, 0.5f);
        deck.setEffect (2, true, 0.5f);
        deck.setEffect (3, true, 0.5f);
        deck.play();
    }

    // Callback times, taken at the master hook of each chunk's start (blocks are one chunk of 512 frames).
    const auto periodMs = 1000.0 * blockFrames / sampleRate;
    std::vector<double> callbackMs ((size_t) (seconds * sampleRate / blockFrames * 2 + 1000), 0.0);
    std::atomic<size_t> callbacks {0};
    engine.setMasterHook (
        [&] (const juce::AudioBuffer<float>&, juce::int64)
        {
            const auto index = callbacks.load (std::memory_order_relaxed);

            if (index < callbackMs.size())
                callbackMs[index] = juce::Time::getMillisecondCounterHiRes();

            callbacks.store (index + 1, std::memory_order_relaxed);
        });

    MixPlayer mixPlayer (engine);
    const auto files = threeTrackFiles (20);

    PreviewPlayer preview (engine);
    device->startClock();

    for (auto _ : state)
    {
        mixPlayer.play (threeTrackMix (TransitionPreset::blend), files, 0.0);
        preview.play ("preview", noiseFile (30), 0.0);
        while (preview.isOpening()) // on the player's threads
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto blocksBefore = device->blocksRendered();
        juce::Thread::sleep ((int) (seconds * 1000.0));
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        const auto blocks = device->blocksRendered() - blocksBefore;
        state.counters["blocks"] = (double) blocks;
        state.counters["expected_blocks"] = elapsedMs / periodMs;
    }

    device->stopClock();
    const auto count = std::min (callbacks.load(), callbackMs.size());
    int lateCallbacks = 0;
    double longestGapMs = 0.0;

    for (size_t index = 1; index < count; ++index)
    {
        const auto gap = callbackMs[index] - callbackMs[index - 1];
        longestGapMs = std::max (longestGapMs, gap);

        if (gap > 1.5 * periodMs)
            ++lateCallbacks;
    }

    state.counters["mix_underrun_blocks"] = (double) mixPlayer.getOutput().underrunBlocks.load();
    state.counters["mix_seconds_played"] = mixPlayer.positionSeconds();
    state.counters["late_callbacks"] = lateCallbacks;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["period_ms"] = periodMs;

    if (!engine.getDeck (0).isPlaying() || !engine.getDeck (1).isPlaying() || !mixPlayer.isPlaying())
        state.SkipWithError ("something stopped playing");

    engine.setMasterHook ({});
}

BENCHMARK (BM_RealTimePlaybackWithBothDecksTheMixPlayerAndAPreview)
    ->ArgNames ({"seconds"})
    ->Arg (60)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
