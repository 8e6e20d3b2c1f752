// Decoding of pad sound files: the file is checked against the pad limits before anything the size of
// its audio is allocated, since its header is outside input.
#include "fx/performance/SoundPads.h"
#include "model/AudioFileGate.h"
#include "platform/FfmpegAudioFormat.h"

#include <cmath>
#include <limits>

namespace tarnwick::pro
{
namespace
{
constexpr int interpolatorDelayFrames = 100;
constexpr int resamplerPaddingFrames = 4296;

juce::AudioBuffer<float> fail (juce::String& error, const juce::String& text)
{
    error = text;
    return {};
}

void resampleChannel (const float* input, int inputFrames, double ratio, float* output, int outputFrames,
                      int delayFrames)
{
    std::vector<float> padded ((size_t) inputFrames + resamplerPaddingFrames, 0.0f);
    std::copy (input, input + inputFrames, padded.begin());
    std::vector<float> produced ((size_t) (outputFrames + delayFrames), 0.0f);

    juce::WindowedSincInterpolator interpolator;
    interpolator.reset();
    interpolator.process (ratio, padded.data(), produced.data(), (int) produced.size(), (int) padded.size(), 0);
    std::copy (produced.begin() + delayFrames, produced.end(), output);
}
} // namespace

juce::AudioBuffer<float> SoundPads::decodeFile (const juce::File& file, double targetRate, juce::String& error)
{
    error = {};

    try
    {
        if (file.getFullPathName().isEmpty() || file.isDirectory() || !file.existsAsFile())
            return fail (error, unreadableText);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        formats.registerFormat (new FfmpegAudioFormat(), false); // m4a, aac and caf
        // A name without a known extension is opened by what its bytes hold.
        auto reader = openAudioFile (file, formats, true).reader;

        if (reader == nullptr)
            return fail (error, unreadableText);

        const auto fileRate = reader->sampleRate;
        const auto fileFrames = reader->lengthInSamples;
        const auto fileChannels = (int) reader->numChannels;

        // A header may claim any rate, length or channel count: refuse before sizing anything by them.
        if (!(fileRate > 0.0) || !std::isfinite (fileRate) || fileRate > maxFileSampleRate || fileFrames <= 0 ||
            fileChannels <= 0)
            return fail (error, unreadableText);

        if ((double) fileFrames / fileRate > maxSoundSeconds)
            return fail (error, tooLongText());

        const auto frames = (int) fileFrames; // at most 30 s × 384 kHz
        const auto readChannels = std::min (fileChannels, 2);
        juce::AudioBuffer<float> read (readChannels, frames);

        if (!reader->read (read.getArrayOfWritePointers(), readChannels, 0, frames))
            return fail (error, unreadableText);

        juce::AudioBuffer<float> stereo (2, frames);
        stereo.copyFrom (0, 0, read, 0, 0, frames);
        stereo.copyFrom (1, 0, read, std::min (1, readChannels - 1), 0, frames);
        read.setSize (0, 0);

        if (std::abs (fileRate - targetRate) < 0.5)
            return stereo;

        if (!(targetRate > 0.0) || !std::isfinite (targetRate))
            return fail (error, unreadableText);

        const auto ratio = fileRate / targetRate;
        const auto outFrames = std::llround ((double) frames * targetRate / fileRate);
        const auto delayFrames = (int) std::llround (interpolatorDelayFrames / ratio);

        if (outFrames <= 0 || outFrames + delayFrames > std::numeric_limits<int>::max())
            return fail (error, unreadableText);

        juce::AudioBuffer<float> resampled (2, (int) outFrames);

        for (int channel = 0; channel < 2; ++channel)
            resampleChannel (stereo.getReadPointer (channel), frames, ratio, resampled.getWritePointer (channel),
                             (int) outFrames, delayFrames);

        return resampled;
    }
    catch (const std::bad_alloc&)
    {
        return fail (error, unreadableText);
    }
}
} // namespace tarnwick::pro
