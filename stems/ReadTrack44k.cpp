/*
 * Decodes a whole file into a two-channel float buffer, then either copies the channels out or
 * resamples each one on its own. Both channels get the same speed ratio and the same output length
 * from lengthAt44k, so they come out equally long, as separateStems demands.
 */
#include "stems/ReadTrack44k.h"

#include "model/AudioFileGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double targetRate = 44100.0;
constexpr std::int64_t targetRateMillihertz = 44100000;

// The interpolator may look a few samples past the input it needs; zeros there keep it inside.
constexpr int interpolatorSlack = 512;

std::vector<float> resampleChannel (const float* input, int inputLength, double speedRatio, int outputLength)
{
    std::vector<float> padded ((size_t) inputLength + interpolatorSlack, 0.0f);
    std::copy (input, input + inputLength, padded.begin());

    std::vector<float> output ((size_t) outputLength, 0.0f);
    juce::WindowedSincInterpolator interpolator;
    interpolator.reset();
    // speedRatio is the number of input samples used per output sample, 48000 / 44100 = about
    // 1.088 for a 48000 Hz file. The interpolator is new for each call, so nothing of the left
    // channel carries into the right.
    interpolator.process (speedRatio, padded.data(), output.data(), outputLength, (int) padded.size(), 0);
    return output;
}
} // namespace

std::int64_t lengthAt44k (std::int64_t lengthSamples, double sampleRate)
{
    // The whole-number division below drops the fraction: 1000 samples at 48000 Hz are 1000 ×
    // 44100000 / 48000000 = 918.75, so 918.
    const auto rateMillihertz = std::llround (sampleRate * 1000.0);
    if (lengthSamples <= 0 || rateMillihertz <= 0)
        return 0;
    // lengthSamples is below 2^31 here, so the product stays far inside 64 bits.
    return lengthSamples * targetRateMillihertz / rateMillihertz;
}

std::optional<StereoTrack> readTrack44k (const juce::File& file)
{
    const auto reader = tarnwick::openAudioFile (file).reader;
    // The upper bound leaves room for the slack, so the padded length in resampleChannel still
    // fits an int.
    if (reader == nullptr || reader->lengthInSamples <= 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max() - interpolatorSlack)
        return std::nullopt;

    const auto lengthSamples = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, lengthSamples);
    audio.clear();
    reader->read (&audio, 0, lengthSamples, 0, true, true); // a mono file fills both channels
    // Asked after the read, because the answer concerns the samples it decoded.
    if (tarnwick::problemWhileDecoding (*reader).isNotEmpty())
        return std::nullopt;

    StereoTrack track;
    track.sampleRate = targetRate;
    const double rate = reader->sampleRate;
    if (std::abs (rate - targetRate) < 0.5)
    {
        track.left.assign (audio.getReadPointer (0), audio.getReadPointer (0) + lengthSamples);
        track.right.assign (audio.getReadPointer (1), audio.getReadPointer (1) + lengthSamples);
        return track;
    }

    const auto outputLength = (int) lengthAt44k (lengthSamples, rate);
    const double speedRatio = rate / targetRate;
    track.left = resampleChannel (audio.getReadPointer (0), lengthSamples, speedRatio, outputLength);
    track.right = resampleChannel (audio.getReadPointer (1), lengthSamples, speedRatio, outputLength);
    return track;
}
