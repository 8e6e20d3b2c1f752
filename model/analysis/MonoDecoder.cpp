#include "model/analysis/MonoDecoder.h"

#include "model/AudioFileTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::analysis
{
namespace
{
constexpr int decodeBlockFrames = 65536;
constexpr int resampleBlockFrames = 1 << 20;

bool isWholeNumber (double value)
{
    return value == std::floor (value) && value > 0.0 && value < 9.0e15;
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

std::vector<float> resample (const std::vector<float>& input, double sourceRate, double targetRate)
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
        const auto block = (int) std::min<std::int64_t> (resampleBlockFrames, outputLength - produced);
        const float* from = input.data() + std::min (consumed, inputLength);
        consumed += interpolator.process (speedRatio, from, output.data() + produced, block, available(), 0);
        produced += block;
    }
    return output;
}

std::optional<MonoAudio> decodeMono (const juce::File& audioFile, double targetSampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (audioFile));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return std::nullopt;

    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;

    // Read block by block straight into the mono signal, so the file's channels are never all in memory.
    std::vector<float> mono ((size_t) length);
    juce::AudioBuffer<float> block (channels, decodeBlockFrames);
    for (std::int64_t position = 0; position < length; position += decodeBlockFrames)
    {
        const auto frames = (int) std::min<std::int64_t> (decodeBlockFrames, length - position);
        block.clear();
        reader->read (&block, 0, frames, position, true, true);
        float* out = mono.data() + position;
        for (int i = 0; i < frames; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block.getSample (c, i) / (float) channels;
            out[i] = sum;
        }
    }
    reader.reset();

    MonoAudio result;
    result.sampleRate = targetSampleRate;
    if (std::abs (fileRate - targetSampleRate) < 0.5)
        result.samples = std::move (mono);
    else
        result.samples = resample (mono, fileRate, targetSampleRate);
    return result;
}
} // namespace tarnwick::analysis
