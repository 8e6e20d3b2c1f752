#include "model/analysis/MonoDecoder.h"

#include "model/AudioFileGate.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarnwick::analysis
{
namespace
{
constexpr int decodeBlockFrames = 65536;
constexpr int resampleBlockFrames = 1 << 20;

// The first reservation for a compressed file's signal: tracks up to about 12 minutes at 44.1 kHz never
// grow it, and once that much has really arrived the header's length is taken as the file's.
constexpr std::int64_t firstReservationFrames = std::int64_t {1} << 25;

// Readers pad with silence up to the length their header claims. A file's own silence after its last
// byte has been read is short (the codec's read-ahead); this much of it is padding for a header that
// claims more than the file holds.
constexpr double longestSilenceAfterTheLastByteSeconds = 600.0;

bool isWholeNumber (double value)
{
    return value == std::floor (value) && value > 0.0 && value < 9.0e15;
}

bool storesSamplesUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

/** Appends `count` frames (silence when `frames` is null). A full first reservation grows straight to
    `expectedFrames`, so that a long track is copied once, not at every doubling. */
void appendFrames (std::vector<float>& signal, const float* frames, std::int64_t count, std::int64_t expectedFrames)
{
    const auto needed = signal.size() + (size_t) count;
    if (needed > signal.capacity())
    {
        const auto grown =
            signal.capacity() >= (size_t) firstReservationFrames ? (size_t) expectedFrames : 2 * signal.capacity();
        signal.reserve (std::max (needed, std::min ((size_t) expectedFrames, grown)));
    }
    if (frames != nullptr)
        signal.insert (signal.end(), frames, frames + count);
    else
        signal.resize (needed, 0.0f);
}
} // namespace

std::int64_t resampledLength (std::int64_t inputLength, double sourceRate, double targetRate)
{
    if (inputLength <= 0 || sourceRate <= 0.0 || targetRate <= 0.0)
        return 0;
    if (isWholeNumber (sourceRate) && isWholeNumber (targetRate))
    {
        const auto product = (__int128) inputLength * (__int128) (std::int64_t) targetRate;
        return (std::int64_t) (product / (__int128) (std::int64_t) sourceRate);
    }
    return (std::int64_t) std::floor ((long double) inputLength * (long double) targetRate / (long double) sourceRate);
}

std::vector<float> resample (const std::vector<float>& input, double sourceRate, double targetRate,
                             const StopQuery& shouldStop)
{
    const auto outputLength = resampledLength ((std::int64_t) input.size(), sourceRate, targetRate);
    std::vector<float> output ((size_t) outputLength);
    if (outputLength == 0)
        return output;

    const double speedRatio = sourceRate / targetRate;
    juce::WindowedSincInterpolator interpolator;

    // The interpolator delays its output by a fixed number of input samples; produce that many outputs
    // first and drop them.
    const auto delayOutputs = (int) std::lround (juce::WindowedSincInterpolator::getBaseLatency() / speedRatio);
    std::vector<float> dropped ((size_t) std::max (1, delayOutputs));
    std::int64_t consumed = 0;
    const auto inputLength = (std::int64_t) input.size();
    const auto available = [&]
    { return (int) std::clamp<std::int64_t> (inputLength - consumed, 0, std::numeric_limits<int>::max()); };

    if (delayOutputs > 0)
        consumed +=
            interpolator.process (speedRatio, input.data() + consumed, dropped.data(), delayOutputs, available(), 0);

    for (std::int64_t produced = 0; produced < outputLength;)
    {
        if (stopRequested (shouldStop))
            return {};
        const auto block = (int) std::min<std::int64_t> (resampleBlockFrames, outputLength - produced);
        const float* from = input.data() + std::min (consumed, inputLength);
        consumed += interpolator.process (speedRatio, from, output.data() + produced, block, available(), 0);
        produced += block;
    }
    return output;
}

std::optional<MonoAudio> decodeMono (const juce::File& audioFile, double targetSampleRate, const StopQuery& shouldStop,
                                     juce::String* whyNot)
{
    const auto fail = [whyNot] (const juce::String& problem) -> std::optional<MonoAudio>
    {
        if (whyNot != nullptr)
            *whyNot = problem;
        return std::nullopt;
    };

    // The gate refuses channels, rates and lengths beyond what the file can hold; once the stream it
    // watches is exhausted, whatever the reader still hands out may be padding.
    auto [reader, stream, problem] = openAudioFile (audioFile);
    if (reader == nullptr)
        return fail (problem);
    if (reader->lengthInSamples <= 0)
        return fail ("holds no audio frames");

    const auto claimedFrames = (std::int64_t) reader->lengthInSamples;

    const auto channels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;
    const auto longestPaddingFrames = (std::int64_t) (longestSilenceAfterTheLastByteSeconds * fileRate);

    // Read block by block straight into the mono signal, so the file's channels are never all in memory.
    std::vector<float> mono;
    // An uncompressed file's length is bounded by its size, checked above; a compressed one's only loosely.
    mono.reserve ((size_t) (storesSamplesUncompressed (*reader)
                                ? claimedFrames
                                : std::min<std::int64_t> (claimedFrames, firstReservationFrames)));
    juce::AudioBuffer<float> block (channels, decodeBlockFrames);
    std::vector<float> blockMono ((size_t) decodeBlockFrames);
    std::int64_t heldSilenceFrames = 0; // read after the file's last byte, stored only once sound follows

    for (std::int64_t position = 0; position < claimedFrames; position += decodeBlockFrames)
    {
        if (stopRequested (shouldStop))
            return std::nullopt;

        const auto frames = (int) std::min<std::int64_t> (decodeBlockFrames, claimedFrames - position);
        block.clear();
        reader->read (&block, 0, frames, position, true, true);
        if (const auto decodeProblem = problemWhileDecoding (*reader); decodeProblem.isNotEmpty())
            return fail (decodeProblem);

        bool silent = true;
        for (int i = 0; i < frames; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                // One NaN would otherwise spread through every filter and sum of the analysis.
                const auto sample = block.getSample (c, i);
                sum += std::isfinite (sample) ? sample / (float) channels : 0.0f;
            }
            blockMono[(size_t) i] = sum;
            silent = silent && sum == 0.0f;
        }

        if (silent && stream->isExhausted())
        {
            heldSilenceFrames += frames;
            if (heldSilenceFrames > longestPaddingFrames)
                return fail ("it holds less sound than it claims");
            continue;
        }
        appendFrames (mono, nullptr, heldSilenceFrames, claimedFrames);
        heldSilenceFrames = 0;
        appendFrames (mono, blockMono.data(), frames, claimedFrames);
    }
    appendFrames (mono, nullptr, heldSilenceFrames, claimedFrames); // the file's own silence at its end
    reader.reset();

    MonoAudio result;
    result.sampleRate = targetSampleRate;
    if (std::abs (fileRate - targetSampleRate) < 0.5)
        result.samples = std::move (mono);
    else
        result.samples = resample (mono, fileRate, targetSampleRate, shouldStop);
    if (stopRequested (shouldStop))
        return std::nullopt;
    return result;
}
} // namespace tarnwick::analysis
