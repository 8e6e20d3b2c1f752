// Shared set-up of the engine benchmarks: generated noise tracks in a private data folder, the audio
// thread's own CPU clock, and waiting for a deck's decode.
#pragma once

#include "audio/Deck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <ctime>

namespace tarnwick::bench
{
constexpr int blockFrames = 512;
constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 30.0;

inline juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-deck-bench");
        dir.createDirectory();
        // The engine keeps its device settings in the data folder: never the user's own.
        ::setenv ("TARNWICK_DATA", dir.getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    return folder;
}

inline juce::File noiseFile (int index)
{
    const auto file = benchFolder().getChildFile ("noise" + juce::String (index) + ".wav");

    if (file.existsAsFile())
        return file;

    juce::Random random (index + 1);
    juce::AudioBuffer<float> audio (2, (int) (trackSeconds * sampleRate));

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
            audio.setSample (channel, frame, random.nextFloat() * 0.5f - 0.25f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = wav.createWriterFor (
        stream,
        juce::AudioFormatWriterOptions {}.withSampleRate (sampleRate).withNumChannels (2).withBitsPerSample (16));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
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
} // namespace tarnwick::bench
