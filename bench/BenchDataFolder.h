// Set-up the benchmark programs share: a data folder of their own in the temporary folder, set as TARNWICK_DATA so
// that their library, settings and stems are never the user's own (kept between runs, or one for a single state),
// audio files written from a buffer, and noise tracks written once into the folder.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <memory>

namespace tarnwick::bench
{
enum class FolderStart
{
    keepWhatIsThere, // files written by an earlier run are reused
    empty
};

/** The folder `name` in the temporary folder, made and set as TARNWICK_DATA. */
inline juce::File makeBenchDataFolder (const char* name, FolderStart start = FolderStart::keepWhatIsThere)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    if (start == FolderStart::empty)
        folder.deleteRecursively();
    folder.createDirectory();
    ::setenv ("TARNWICK_DATA", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

/** `seconds` of stereo noise between −0.25 and +0.25 drawn from `seed`. */
inline juce::AudioBuffer<float> benchNoise (double seconds, double sampleRate, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
            audio.setSample (channel, frame, random.nextFloat() * 0.5f - 0.25f);
    return audio;
}

/** The audio written in the format with its own channels, 24-bit unless told otherwise, replacing an older file and
    making its folder; false when it could not be written. */
inline bool writeBenchAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                             double sampleRate, int bitsPerSample = 24)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                      .withSampleRate (sampleRate)
                                                      .withNumChannels (audio.getNumChannels())
                                                      .withBitsPerSample (bitsPerSample));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** A fresh data folder in the temporary folder for one application state, set as TARNWICK_DATA, and deleted again
    when it goes. */
struct ScopedBenchDataFolder
{
    explicit ScopedBenchDataFolder (const char* prefix)
        : folder (juce::File::createTempFile (prefix))
    {
        folder.createDirectory();
        ::setenv ("TARNWICK_DATA", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedBenchDataFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};

/** benchNoise written as 24-bit FLAC (the stem format); a file already there from an earlier run is reused. */
inline juce::File writeNoiseFlac (const juce::File& file, double seconds, double sampleRate, int seed)
{
    if (file.existsAsFile())
        return file;
    juce::FlacAudioFormat flac;
    writeBenchAudio (flac, file, benchNoise (seconds, sampleRate, seed), sampleRate);
    return file;
}

/** benchNoise written as a 24-bit WAV, always anew. */
inline juce::File writeNoiseWav (const juce::File& file, double seconds, double sampleRate, int seed)
{
    juce::WavAudioFormat wav;
    writeBenchAudio (wav, file, benchNoise (seconds, sampleRate, seed), sampleRate);
    return file;
}
} // namespace tarnwick::bench
