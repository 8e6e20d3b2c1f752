/*
 * Cuts the track into overlapping segments, normalises each with the mean and deviation of the
 * whole track, and passes it with its spectrogram to the model. Each stem channel's result is
 * weighted by a triangle and added to an accumulator whose index 0 is the current segment's start,
 * while weightSum collects the same weights. Once later segments can't reach a stretch, it is
 * divided by the weights, scaled back and handed to the writer, and the accumulators slide forward
 * by that stretch.
 */
#include "stems/SeparateStems.h"

#include "stems/StemSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{
using namespace stemSignal;

// The buffers here are sized by the stemSignal constants but used by StemSpectrogram, so a
// difference between the two must stop the build.
static_assert (segmentLength == StemSpectrogram::segmentLength);
static_assert (specFloats == 4 * static_cast<std::size_t> (StemSpectrogram::planeSize));

constexpr std::size_t segmentFloats = static_cast<std::size_t> (segmentLength);

struct MixStatistics
{
    float mean = 0.0f;
    float deviation = 1.0f;
};

// Mean and standard deviation of the mono mix, in double precision, then rounded to float.
MixStatistics mixStatistics (const StereoTrack& track)
{
    double sum = 0.0, sumOfSquares = 0.0;
    for (std::size_t i = 0; i < track.left.size(); ++i)
    {
        const double mono = (static_cast<double> (track.left[i]) + static_cast<double> (track.right[i])) * 0.5;
        sum += mono;
        sumOfSquares += mono * mono;
    }

    // Keeps an empty track from dividing 0 by 0.
    const double count = static_cast<double> (std::max<std::size_t> (track.left.size(), 1));
    const double mean = sum / count;
    // Rounding can bring the difference just below 0 for a near-constant signal, and its square
    // root would then be NaN.
    const double variance = std::max (sumOfSquares / count - mean * mean, 0.0);
    // The floor lets a silent track be divided by its deviation.
    return {static_cast<float> (mean), static_cast<float> (std::max (std::sqrt (variance), deviationFloor))};
}

// A symmetric triangle that is 1 at its two middle samples and 1/171990 at both ends.
std::vector<float> crossfadeWeights()
{
    std::vector<float> weights (segmentFloats);
    const auto largest = static_cast<float> (crossfadeHalfLength);
    for (int i = 0; i < segmentLength; ++i)
    {
        // No weight is 0, so a sample that only one segment covers, such as the track's first,
        // still divides out to its full value.
        const int rampValue = i < crossfadeHalfLength ? i + 1 : segmentLength - i;
        weights[(std::size_t) i] = static_cast<float> (rampValue) / largest;
    }
    return weights;
}

// block = sum / max (weight, floor) × deviation + meanShare, in runs of a fixed length that the compiler
// turns into vector code with the same roundings.
void finishBlock (float* __restrict block, const float* __restrict sum, const float* __restrict weight, float deviation,
                  float meanShare, std::size_t count)
{
    constexpr std::size_t run = 64;
    std::size_t j = 0;
    for (; j + run <= count; j += run)
        for (std::size_t k = j; k < j + run; ++k)
            block[k] = sum[k] / std::max (weight[k], weightFloor) * deviation + meanShare;
    for (; j < count; ++j)
        block[j] = sum[j] / std::max (weight[j], weightFloor) * deviation + meanShare;
}

// Keeps the samples [first, first + count) of a segment-long array at its front and clears the rest.
void shiftToFront (float* values, std::size_t first, std::size_t count)
{
    // Source and target may overlap; a forward copy is right because the target starts earlier.
    std::copy (values + first, values + first + count, values);
    std::fill (values + count, values + segmentFloats, 0.0f);
}
} // namespace

bool separateStems (const StereoTrack& track, const StemModelCallback& model, const StemWriterCallback& writer,
                    const StemProgressCallback& progress, int stemCount)
{
    if (!model || !writer)
        throw std::invalid_argument ("separateStems needs a model and a writer");
    if (track.right.size() != track.left.size())
        throw std::invalid_argument ("separateStems needs two channels of equal length");

    const int stems = stemCount < 6 ? 4 : 6;
    const std::int64_t lengthSamples = track.lengthSamples();
    const auto statistics = mixStatistics (track);
    // The mean is taken off the mix once, so each stem gets an equal part back: a mean of 0.02
    // over 4 stems returns as 0.005 in each.
    const float meanShare = statistics.mean / static_cast<float> (stems);

    // Every track, even an empty one, has the segment at 0.
    const std::int64_t segmentCount = (std::max<std::int64_t> (lengthSamples, 1) - 1) / segmentHop + 1;

    // Everything is sized once here and reused for every segment.
    StemSpectrogram spectrogram;
    const auto weights = crossfadeWeights();
    std::vector<float> mix (mixFloats, 0.0f);
    std::vector<float> spec (specFloats, 0.0f);
    std::vector<float> specOut (specOutFloats (stems), 0.0f);
    std::vector<float> waveOut (waveOutFloats (stems), 0.0f);
    std::vector<float> inverseOutput (segmentFloats, 0.0f);
    std::vector<float> accumulators (2 * static_cast<std::size_t> (stems) * segmentFloats, 0.0f);
    std::vector<float> weightSum (segmentFloats, 0.0f);
    std::vector<float> leftBlock (static_cast<std::size_t> (segmentHop), 0.0f);
    std::vector<float> rightBlock (static_cast<std::size_t> (segmentHop), 0.0f);

    const auto planeOffset = [] (int plane) { return static_cast<std::size_t> (plane) * StemSpectrogram::planeSize; };
    const auto channelOffset = [] (int stemChannel) { return static_cast<std::size_t> (stemChannel) * segmentFloats; };

    for (std::int64_t segment = 0; segment < segmentCount; ++segment)
    {
        // A track of 600000 samples has 3 segments, starting at 0, 257985 and 515970 with lengths
        // 343980, 342015 and 84030.
        const std::int64_t start = segment * segmentHop;
        const auto length = static_cast<std::size_t> (std::min<std::int64_t> (lengthSamples - start, segmentLength));
        const auto lengthInt = static_cast<int> (length);

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* source = (channel == 0 ? track.left : track.right).data() + start;
            float* normalised = mix.data() + channelOffset (channel);
            for (std::size_t j = 0; j < length; ++j)
                normalised[j] = (source[j] - statistics.mean) / statistics.deviation;
            // The mix buffer is reused, so without this a short segment would end in the previous
            // one's samples.
            std::fill (normalised + length, normalised + segmentFloats, 0.0f);

            spectrogram.forward (normalised, spec.data(), planeOffset (2 * channel), planeOffset (2 * channel + 1));
        }

        model (mix.data(), spec.data(), specOut.data(), waveOut.data());

        for (int stemChannel = 0; stemChannel < 2 * stems; ++stemChannel)
        {
            // Planes lie in pairs per stem channel: the right channel of stem 3 is stem channel 7
            // and has planes 14 and 15.
            spectrogram.inverse (specOut.data(), planeOffset (2 * stemChannel), planeOffset (2 * stemChannel + 1),
                                 inverseOutput.data());

            // accumulator += (inverse + wave) * weight, in vector steps with the same roundings.
            float* accumulator = accumulators.data() + channelOffset (stemChannel);
            const float* wave = waveOut.data() + channelOffset (stemChannel);
            juce::FloatVectorOperations::add (inverseOutput.data(), wave, lengthInt);
            juce::FloatVectorOperations::addWithMultiply (accumulator, inverseOutput.data(), weights.data(), lengthInt);
        }

        // Sample 257985 of a long track has weight 85995 / 171990 = 0.5 from segment 0 and 1 /
        // 171990 from segment 1. The sum keeps this value across the overlap, so finishBlock has
        // to divide by it to restore the level.
        juce::FloatVectorOperations::add (weightSum.data(), weights.data(), lengthInt);

        // Samples before the next segment's start can no longer change.
        const bool isLastSegment = segment + 1 == segmentCount;
        const std::int64_t nextUnwritten =
            isLastSegment ? lengthSamples : std::min<std::int64_t> (lengthSamples, start + segmentHop);
        const auto finished = static_cast<std::size_t> (nextUnwritten - start);

        // Only an empty track gives 0 here: its one segment still goes through the model, but
        // nothing is written.
        if (finished > 0)
        {
            jassert (finished <= leftBlock.size());

            for (int stem = 0; stem < stems; ++stem)
            {
                const float* leftSum = accumulators.data() + channelOffset (2 * stem);
                const float* rightSum = accumulators.data() + channelOffset (2 * stem + 1);
                finishBlock (leftBlock.data(), leftSum, weightSum.data(), statistics.deviation, meanShare, finished);
                finishBlock (rightBlock.data(), rightSum, weightSum.data(), statistics.deviation, meanShare, finished);
                writer (stem, leftBlock.data(), rightBlock.data(), static_cast<int> (finished));
            }

            // After a full segment that isn't the last, 343980 - 257985 = 85995 samples stay for
            // the next one to add to; after the last segment none do.
            const std::size_t remaining = length > finished ? length - finished : 0;
            for (int stemChannel = 0; stemChannel < 2 * stems; ++stemChannel)
                shiftToFront (accumulators.data() + channelOffset (stemChannel), finished, remaining);
            shiftToFront (weightSum.data(), finished, remaining);
        }

        // Asked after the segment's blocks are written; a false answer after the last segment also
        // makes the result false.
        if (progress && !progress (static_cast<double> (segment + 1) / static_cast<double> (segmentCount)))
            return false;
    }

    return true;
}
