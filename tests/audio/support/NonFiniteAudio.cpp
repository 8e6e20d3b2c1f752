/*
 * Spoils a clean sine with NaN and infinities at repeatable frames and writes it out as a float
 * WAV. nonFiniteFrames depends on nothing but length and rate, so the generator, the round-trip
 * check and a test get the same positions when they pass the same values. allFinite is the
 * opposite check, for audio that should hold none of them.
 */
#include "audio/support/NonFiniteAudio.h"

#include "support/AudioFixtures.h"

#include <cmath>
#include <limits>

namespace tarnwick::test
{
std::vector<int> nonFiniteFrames (double seconds, double sampleRate)
{
    std::vector<int> frames;
    const auto total = (int) (seconds * sampleRate);

    // Single samples and one run of them, spread over the file.
    for (int frame = 1000; frame < total; frame += 7919)
        frames.push_back (frame);

    // A run of up to 64 frames from the middle, listed after the scattered ones, so the list is
    // not in frame order. One second at 44100 Hz gives 1000, 8919 and so on up to 40595, then
    // 22050 to 22113.
    for (int frame = total / 2; frame < total / 2 + 64 && frame < total; ++frame)
        frames.push_back (frame);

    return frames;
}

juce::AudioBuffer<float> nonFiniteTone (double seconds, double sampleRate)
{
    auto audio = makeSine (440.0, seconds, sampleRate, 2, 0.5f);
    const float spoilers[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    size_t next = 0;

    for (const auto frame : nonFiniteFrames (seconds, sampleRate))
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            audio.setSample (channel, frame, spoilers[next++ % 3]);

    return audio;
}

juce::File writeNonFiniteWav (const juce::File& file, double seconds, double sampleRate)
{
    const auto audio = nonFiniteTone (seconds, sampleRate);

    if (!writeAudioFile (file, audio, sampleRate, FixtureFormat::wav, 32))
        return {};

    // The fixture only proves something when a reader really hands the values over.
    const auto readBack = readAudioFile (file);
    // The first value written is NaN in channel 0 of this frame, which is why the check below
    // looks for NaN there.
    const auto firstSpoiled = nonFiniteFrames (seconds, sampleRate).front();

    if (!readBack.has_value() || !std::isnan (readBack->getSample (0, firstSpoiled)))
        return {};

    return file;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
            if (!std::isfinite (audio.getSample (channel, frame)))
                return false;

    return true;
}
} // namespace tarnwick::test
