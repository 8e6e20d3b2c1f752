// Shared set-up of the engine benchmarks: generated noise tracks in a private data folder, an engine on the
// virtual device with noise-loaded decks, and blocks timed by the audio thread's own CPU clock with the
// block-budget report (the clock, the report and the main come from BenchStatistics.h).
#pragma once

#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwick::bench
{
constexpr int blockFrames = 512;
constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 30.0;

/** The engine keeps its device settings in the data folder: never the user's own. */
inline juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-deck-bench");
    return folder;
}

// --- Noise tracks ---------------------------------------------------------------------------------------
/** `trackSeconds` of stereo white noise between −amplitude and +amplitude, drawn from `seed`, written once
    as `fileName` in the bench folder (a file already there is reused). */
inline juce::File noiseFileNamed (const juce::String& fileName, juce::AudioFormat& format, int bitsPerSample, int seed,
                                  float amplitude)
{
    const auto file = benchFolder().getChildFile (fileName);

    if (file.existsAsFile())
        return file;

    juce::Random random (seed);
    juce::AudioBuffer<float> audio (2, (int) (trackSeconds * sampleRate));

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
            audio.setSample (channel, frame, random.nextFloat() * (2.0f * amplitude) - amplitude);

    writeBenchAudio (format, file, audio, sampleRate, bitsPerSample);
    return file;
}

/** Noise track `index`: a 16-bit WAV at ±0.25. */
inline juce::File noiseFile (int index)
{
    juce::WavAudioFormat wav;
    return noiseFileNamed ("noise" + juce::String (index) + ".wav", wav, 16, index + 1, 0.25f);
}

// --- Engine and decks -----------------------------------------------------------------------------------
/** The engine's virtual device; without one the benchmark is skipped with an error and this gives null. */
inline VirtualAudioDevice* virtualDeviceOf (DeckEngine& engine, benchmark::State& state)
{
    auto* device = dynamic_cast<VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());

    if (device == nullptr)
        state.SkipWithError ("no virtual device");

    return device;
}

inline bool waitUntilDecoded (const Deck& deck)
{
    for (int attempt = 0; attempt < 30000; ++attempt)
    {
        if (deck.isLoaded() && deck.loadProgress() >= 1.0f)
            return true;

        juce::Thread::sleep (1);
    }

    return false;
}

/** Loads noise track deckIndex × 6 into each deck at 124 BPM, with `filesPerDeck` noise stems when that is
    more than one, and waits for the decodes; when one does not finish the benchmark is skipped with an error
    and this gives false. */
inline bool loadNoiseIntoBothDecks (DeckEngine& engine, int filesPerDeck, benchmark::State& state)
{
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
            return false;
        }
    }

    return true;
}

// --- Timing ---------------------------------------------------------------------------------------------
/** Renders one block per iteration, timed by the thread's own CPU clock, and reports the median, 99th
    percentile and worst block as percentages of the block's real-time budget (blockFrames / sampleRate). */
inline void timeBlocksAgainstBudget (benchmark::State& state, VirtualAudioDevice& device)
{
    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        // The thread's own CPU time: time the scheduler gives to other processes does not count.
        const auto start = threadCpuSeconds();
        device.renderBlock (blockFrames);
        const auto seconds = threadCpuSeconds() - start;
        state.SetIterationTime (seconds);
        blockSeconds.push_back (seconds);
    }

    reportPercentOfBudget (state, std::move (blockSeconds), blockFrames / sampleRate);
}
} // namespace tarnwick::bench
