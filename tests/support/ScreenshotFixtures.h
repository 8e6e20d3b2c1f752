// Fixture content the screenshot programs paint: synthetic waveforms that look like music, and click tracks written
// as 16-bit stereo for the decks to play. Header only: the screenshot programs do not link the test support library.
#pragma once

#include "model/Waveform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>

namespace tarnwick::test
{
// --- Waveforms -----------------------------------------------------------------------------------
/** 50 points a second over `seconds`; `bands (t, phase, random)` gives the low, mid and high of the point at `t`
    seconds, `phase` of the way through its beat at `bpm`, with noise drawn from `seed`. */
template <typename Bands>
Waveform sampledWaveform (double seconds, double bpm, int seed, Bands&& bands)
{
    Waveform waveform;
    waveform.pointsPerSecond = 50.0;
    juce::Random random (seed);
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < points; ++i)
    {
        const double t = (double) i / waveform.pointsPerSecond;
        const auto [low, mid, high] = bands (t, std::fmod (t, beat) / beat, random);
        waveform.low.push_back (low);
        waveform.mid.push_back (mid);
        waveform.high.push_back (high);
    }
    return waveform;
}

/** A whole track's waveform as the library shows it: low thumps on the beats, a mid line that swells over
    32-beat phrases, airy highs, faded in and out over 8 s. */
inline Waveform syntheticTrackWaveform (double seconds, double bpm, int seed)
{
    const double beat = 60.0 / bpm;
    return sampledWaveform (seconds, bpm, seed,
                            [seconds, beat] (double t, double phase, juce::Random& random)
                            {
                                const double phrase =
                                    0.55 + 0.45 * std::sin (t / (beat * 32.0) * juce::MathConstants<double>::twoPi);
                                const double fade = std::min (1.0, std::min (t, seconds - t) / 8.0);
                                const auto low = (float) (fade * phrase * (0.35 + 0.65 * std::exp (-phase * 6.0)));
                                const auto mid = (float) (fade * phrase * (0.3 + 0.2 * random.nextFloat()));
                                const auto high = (float) (fade * (0.12 + 0.2 * random.nextFloat()));
                                return std::array {low, mid, high};
                            });
}

/** A waveform as the decks show it around the playhead: low thumps on the beats, a mid line that swells over
    16-beat phrases, airy highs, at full level from the first point. */
inline Waveform syntheticDeckWaveform (double seconds, double bpm, int seed)
{
    const double beat = 60.0 / bpm;
    return sampledWaveform (
        seconds, bpm, seed,
        [beat] (double t, double phase, juce::Random& random)
        {
            const double phrase = 0.6 + 0.4 * std::sin (t / (beat * 16.0) * juce::MathConstants<double>::twoPi);
            const auto low = (float) juce::jlimit (0.0, 1.0, std::exp (-phase * 6.0) * 0.95 + 0.05);
            const auto mid = (float) juce::jlimit (0.0, 1.0, 0.35 * phrase + 0.15 * random.nextDouble());
            const auto high = (float) juce::jlimit (0.0, 1.0, 0.1 + 0.25 * random.nextDouble() * phrase);
            return std::array {low, mid, high};
        });
}

// --- Audio ---------------------------------------------------------------------------------------
/** Stereo clicks on every beat at `bpm` from the first frame, each starting at 0.5 and fading out linearly over
    `clickFrames`. */
inline juce::AudioBuffer<float> fadingClicks (double bpm, double seconds, double sampleRate, int clickFrames)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    audio.clear();
    const auto beatFrames = 60.0 / bpm * sampleRate;
    for (double start = 0.0; start < audio.getNumSamples(); start += beatFrames)
        for (int i = 0; i < clickFrames && (int) start + i < audio.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, (int) start + i, 0.5f * (1.0f - (float) i / (float) clickFrames));
    return audio;
}

/** Writes the stereo audio as 16-bit samples in the format, replacing an older file and making its folder; false
    when the file could not be written. */
inline bool writeStereo16 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                           juce::AudioFormat& format)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    auto writer = format.createWriterFor (
        stream,
        juce::AudioFormatWriterOptions().withSampleRate (sampleRate).withNumChannels (2).withBitsPerSample (16));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Twenty seconds of a quiet stereo tone at 44.1 kHz written as a 16-bit WAV: a track that plays as a preview. */
inline bool writeTwentySecondToneWav (const juce::File& file)
{
    juce::AudioBuffer<float> audio (2, 44100 * 20);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.2f * std::sin ((float) i * 0.03f));
        audio.setSample (1, i, audio.getSample (0, i));
    }
    juce::WavAudioFormat wav;
    return writeStereo16 (file, audio, 44100.0, wav);
}
} // namespace tarnwick::test
