// Decoding of pad sound files: the file is checked against the pad limits before anything the size of
// its audio is allocated, since its header is outside input.
#include "audio/FiniteSamples.h"
#include "fx/performance/SoundPads.h"
#include "model/AudioFileGate.h"
#include "platform/FfmpegAudioFormat.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tarnwick::pro
{
namespace
{
constexpr int interpolatorDelayFrames = 100;
constexpr int resamplerPaddingFrames = 4296;
constexpr int readSliceFrames = 1 << 16;
// A quit waits for at most one block of a resample, a few milliseconds.
constexpr int resampleBlockFrames = 1 << 14;

juce::AudioBuffer<float> fail (juce::String& error, const juce::String& text)
{
    error = text;
    return {};
}

/** False when `stopped` said so between two blocks; the output is then incomplete. The interpolator keeps its
    state from block to block, so the blocks give the very samples one call would. */
bool resampleChannel (const float* input, int inputFrames, double ratio, float* output, int outputFrames,
                      int delayFrames, const std::function<bool()>& stopped)
{
    std::vector<float> padded ((size_t) inputFrames + resamplerPaddingFrames, 0.0f);
    std::copy (input, input + inputFrames, padded.begin());
    std::vector<float> produced ((size_t) (outputFrames + delayFrames), 0.0f);

    juce::WindowedSincInterpolator interpolator;
    interpolator.reset();
    const auto total = (int) produced.size();
    int consumed = 0;
    for (int done = 0; done < total; done += resampleBlockFrames)
    {
        if (done > 0 && stopped())
            return false;
        // The padding outlasts what the output needs; a block never starts on an empty input.
        const auto available = (int) padded.size() - consumed;
        if (available <= 0)
            break;
        const auto count = std::min (resampleBlockFrames, total - done);
        consumed += interpolator.process (ratio, padded.data() + consumed, produced.data() + done, count, available, 0);
    }
    std::copy (produced.begin() + delayFrames, produced.end(), output);
    return true;
}
} // namespace

juce::AudioBuffer<float> SoundPads::decodeFile (const juce::File& file, double targetRate, juce::String& error)
{
    return decodeFile (file, targetRate, error, {});
}

juce::AudioBuffer<float> SoundPads::decodeFile (const juce::File& file, double targetRate, juce::String& error,
                                                const std::function<bool()>& shouldStop)
{
    error = {};
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    try
    {
        if (file.getFullPathName().isEmpty() || file.isDirectory() || !file.existsAsFile())
            return fail (error, unreadableText);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        formats.registerFormat (new FfmpegAudioFormat(), false); // m4a, aac and caf
        // Through the program's one check of what is audio, by content too for a name without a known
        // extension: bytes that are no audio never reach a reader that could take them for a long recording.
        auto opened = openAudioFile (file, formats, true);

        if (!opened)
            return fail (error, unreadableText);

        const auto reader = std::move (opened.reader);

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

        // Read straight into the stereo result, a slice at a time so that a stop request is seen soon.
        juce::AudioBuffer<float> stereo (2, frames);

        for (int done = 0; done < frames; done += readSliceFrames)
        {
            if (stopped())
                return fail (error, unreadableText);

            const auto count = std::min (readSliceFrames, frames - done);
            float* const slice[] = {stereo.getWritePointer (0, done), stereo.getWritePointer (1, done)};

            if (!reader->read (slice, readChannels, done, count))
                return fail (error, unreadableText);
        }

        if (readChannels == 1)
            stereo.copyFrom (1, 0, stereo, 0, 0, frames); // a mono file plays on both sides

        zeroNonFiniteSamples (stereo.getArrayOfWritePointers(), 2, frames);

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
        {
            if (stopped() ||
                !resampleChannel (stereo.getReadPointer (channel), frames, ratio, resampled.getWritePointer (channel),
                                  (int) outFrames, delayFrames, stopped))
                return fail (error, unreadableText);
        }

        return resampled;
    }
    catch (const std::bad_alloc&)
    {
        return fail (error, unreadableText);
    }
}
} // namespace tarnwick::pro
