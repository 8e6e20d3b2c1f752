/*
 * Runs separateStems on generated tracks with small model functions in place of a network, and
 * checks what comes out. A model is called once per segment with the mix and its spectrogram and
 * fills a spectral and a waveform output; the result reaches a writer as one block per stem, and a
 * progress callback hears the fraction done and may stop the run. Most tests gather the blocks in
 * a CollectedStems and compare their sum, order or size with the input. The two parameterised
 * tests share one table of lengths chosen around the segment boundaries; the others set their own.
 */
#include "support/AllocationCounter.h"
#include "tests/stems/StemTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace tarnwick::test;

namespace
{
// Segments start this far apart. It is less than segmentLength, so neighbours overlap, yet each
// segment hands on at most hop new samples. The 300000-sample case below pins the value: 300000 -
// 42015 = 257985.
constexpr std::int64_t hop = stemSignal::segmentHop;
constexpr int segmentLength = stemSignal::segmentLength;

// The first 1536 samples of a segment and its last 1452 lie where the network's transform has
// fewer than four frames; everywhere else the spectral branch inverts exactly.
constexpr std::int64_t uncoveredHead = StemSpectrogram::outerPaddingBefore;
// Frame k starts at k * frameHop - outerPaddingBefore, so this is where a frame numbered
// frameCount would start. There is no such frame, and samples from here on go without it.
constexpr std::int64_t coveredEnd =
    (std::int64_t) StemSpectrogram::frameCount * StemSpectrogram::frameHop - StemSpectrogram::outerPaddingBefore;

// Asks every segment that holds the sample, because one in an overlap is built from two segments
// and a poorly covered end in either spoils it. With 300000 samples, sample 258000 is deep inside
// the first segment but only 15 into the second, so the answer is false.
bool fourFramesCoverEverySegmentAt (std::int64_t sample, std::int64_t lengthSamples)
{
    // The floor of 1 gives an empty track one segment too, as separateStems does.
    for (std::int64_t start = 0; start < std::max<std::int64_t> (lengthSamples, 1); start += hop)
    {
        const std::int64_t offset = sample - start;
        if (offset >= 0 && offset < segmentLength && (offset < uncoveredHead || offset >= coveredEnd))
            return false;
    }
    return true;
}

// The mean over both channels together, which the tests expect separation to work around. It is
// summed in double so that long tracks lose no precision, and an empty track gives 0 instead of
// dividing by zero.
double monoMean (const StereoTrack& track)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < track.left.size(); ++i)
        sum += (track.left[i] + (double) track.right[i]) * 0.5;
    return sum / (double) std::max<std::size_t> (track.left.size(), 1);
}

// Walks the length of expected, so actual must be at least as long; callers compare the summed
// sizes first. Two empty channels give 0.
double largestDifference (const std::vector<float>& actual, const std::vector<float>& expected)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        largest = std::max (largest, (double) std::abs (actual[i] - expected[i]));
    return largest;
}

struct LengthCase
{
    const char* name;
    std::int64_t lengthSamples;
};

// A new segment starts at each multiple of hop below the length. So a track of exactly hop samples
// takes one segment, a whole segment length already takes two, and a million samples take four,
// the last one writing 1000000 - 3 * 257985 = 226045.
const LengthCase lengthCases[] = {
    {"empty", 0},
    {"one sample", 1},
    {"a thousand samples", 1000},
    {"one segment", hop},
    {"a whole segment length", segmentLength},
    {"a segment and a bit", 300000},
    {"a million samples", 1000000},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside LengthCase;
// failures then show the name instead of the raw bytes.
void PrintTo (const LengthCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class SeparationOfLength : public ::testing::TestWithParam<LengthCase>
{
};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and the names
// must differ. "one sample" becomes "one_sample".
std::string lengthCaseName (const ::testing::TestParamInfo<LengthCase>& info)
{
    std::string name = info.param.name;
    std::replace (name.begin(), name.end(), ' ', '_');
    return name;
}
} // namespace

TEST_P (SeparationOfLength, waveformSharesGiveEachStemItsShareAndSumToTheInput)
{
    const auto lengthSamples = GetParam().lengthSamples;
    const auto track = makeBandLimitedTrack (lengthSamples);
    const double mean = monoMean (track);

    for (int stemCount : {4, 6})
    {
        SCOPED_TRACE (stemCount);
        const auto shares = stemShares (stemCount);
        CollectedStems collected (stemCount);

        ASSERT_TRUE (separateStems (track, waveformShareModel (shares), collected.writer(), {}, stemCount));

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& input = channel == 0 ? track.left : track.right;
            const auto& stems = channel == 0 ? collected.left : collected.right;
            // Must hold before the comparison below, which indexes the sum by the input's length.
            ASSERT_EQ (collected.summed (channel).size(), input.size());
            EXPECT_LT (largestDifference (collected.summed (channel), input), 1.0e-4);

            // Stem s is its share of the signal around the mean plus an equal part of the mean.
            for (int stem = 0; stem < stemCount; ++stem)
            {
                std::vector<float> expected (input.size());
                // With four stems, a share of 0.1, a mean of 0.2 and an input of 0.6, the stem
                // gets 0.1 * 0.4 + 0.2 / 4 = 0.09. Shares that add up to 1 therefore give back the
                // input.
                for (std::size_t i = 0; i < input.size(); ++i)
                    expected[i] = (float) (shares[(std::size_t) stem] * (input[i] - mean) + mean / stemCount);
                EXPECT_LT (largestDifference (stems[(std::size_t) stem], expected), 1.0e-4) << "stem " << stem;
            }
        }
    }
}

TEST_P (SeparationOfLength, spectralSharesSumToTheInputWhereFourFramesCoverIt)
{
    const auto lengthSamples = GetParam().lengthSamples;
    const auto track = makeBandLimitedTrack (lengthSamples);
    constexpr int stemCount = 4;
    CollectedStems collected (stemCount);

    ASSERT_TRUE (separateStems (track, spectralShareModel (stemShares (stemCount)), collected.writer(), {}, stemCount));

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& input = channel == 0 ? track.left : track.right;
        const auto summed = collected.summed (channel);
        ASSERT_EQ (summed.size(), input.size());

        double largestCoveredError = 0.0;
        // Tracks of 1 and 1000 samples lie wholly in the uncovered head, so for them no sample is
        // compared and only the size check counts.
        for (std::int64_t i = 0; i < lengthSamples; ++i)
            if (fourFramesCoverEverySegmentAt (i, lengthSamples))
                largestCoveredError =
                    std::max (largestCoveredError, (double) std::abs (summed[(size_t) i] - input[(size_t) i]));
        EXPECT_LT (largestCoveredError, 1.0e-4);
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, SeparationOfLength, ::testing::ValuesIn (lengthCases), lengthCaseName);

TEST (SeparateStems, theSpectralBranchHalvesTheFirstSampleAsTheNetworksTransformDoes)
{
    // Frames start 1536 samples before the segment, so its first sample sees two of four windows
    // while the envelope counts all four: the spectral branch alone gives half of it (around the
    // mean). The network was trained with this transform, so the signal path keeps it.
    for (std::int64_t lengthSamples : {std::int64_t (1), std::int64_t (1000), std::int64_t (300000)})
    {
        SCOPED_TRACE (lengthSamples);
        const auto track = makeBandLimitedTrack (lengthSamples);
        const double mean = monoMean (track);
        CollectedStems collected (4);

        ASSERT_TRUE (separateStems (track, spectralShareModel (stemShares (4)), collected.writer(), {}, 4));

        const auto summed = collected.summed (0);
        // The mean is taken off first because it comes through whole; only the signal around it is
        // halved. An input of 0.6 around a mean of 0.2 comes out as 0.4, and 0.2 / 0.4 is 0.5. The
        // track's first left sample must differ from the mean, or this divides by zero.
        EXPECT_NEAR ((summed[0] - mean) / (track.left[0] - mean), 0.5, 1.0e-3);
    }
}

TEST (SeparateStems, blocksReachTheWriterPerSegmentInStemOrder)
{
    struct Case
    {
        std::int64_t lengthSamples;
        int stems;
        std::vector<int> blockCounts;
    };
    // blockCounts has one entry per segment that writes anything: hop for each full step, then the
    // rest. 2 * hop + 5 leaves a last block of 5 samples.
    const Case cases[] = {
        {0, 4, {}},
        {1, 4, {1}},
        {hop, 4, {(int) hop}},
        {300000, 6, {(int) hop, 42015}},
        {segmentLength, 4, {(int) hop, segmentLength - (int) hop}},
        {2 * hop + 5, 4, {(int) hop, (int) hop, 5}},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.lengthSamples);
        const auto track = makeBandLimitedTrack (testCase.lengthSamples);
        CollectedStems collected (testCase.stems);
        int modelRuns = 0;
        const auto shares = waveformShareModel (stemShares (testCase.stems));
        const auto countingModel = [&] (float* a, float* b, float* c, float* d)
        {
            ++modelRuns;
            shares (a, b, c, d);
        };
        std::vector<double> fractions;

        ASSERT_TRUE (separateStems (
            track, countingModel, collected.writer(),
            [&] (double fraction)
            {
                fractions.push_back (fraction);
                return true;
            },
            testCase.stems));

        // Stems vary fastest: stems 0 to 3 of the first segment come before stem 0 of the second.
        std::vector<std::pair<int, int>> expectedBlocks;
        for (int count : testCase.blockCounts)
            for (int stem = 0; stem < testCase.stems; ++stem)
                expectedBlocks.emplace_back (stem, count);
        EXPECT_EQ (collected.blocks, expectedBlocks);

        // The empty track expects no blocks but still runs the model once and reports progress
        // once. Three segments report 1/3, 2/3 and 1.
        const int segments = std::max<int> (1, (int) testCase.blockCounts.size());
        EXPECT_EQ (modelRuns, segments);
        ASSERT_EQ ((int) fractions.size(), segments);
        for (int k = 0; k < segments; ++k)
            EXPECT_DOUBLE_EQ (fractions[(size_t) k], (k + 1) / (double) segments);
    }
}

TEST (SeparateStems, aStemCountBelowSixMeansFourAndAboveSixMeansSix)
{
    for (const auto& [asked, expected] : {std::pair {2, 4}, std::pair {5, 4}, std::pair {6, 6}, std::pair {9, 6}})
    {
        // A hundred samples fit in one segment, so the number of blocks equals the number of stems
        // used. The collector has room for six, whichever count is chosen.
        const auto track = makeBandLimitedTrack (100);
        CollectedStems collected (6);
        ASSERT_TRUE (separateStems (track, waveformShareModel (stemShares (expected)), collected.writer(), {}, asked));
        EXPECT_EQ ((int) collected.blocks.size(), expected) << "asked for " << asked;
    }
}

TEST (SeparateStems, answeringFalseAfterTheFirstSegmentStopsWithOnlyItsBlocksWritten)
{
    // Long enough for three segments, so a single model run shows that the callback's false ended
    // the work early.
    const auto track = makeBandLimitedTrack (3 * hop);
    CollectedStems collected (4);
    int modelRuns = 0;
    const auto shares = waveformShareModel (stemShares (4));

    const bool finished = separateStems (
        track,
        [&] (float* a, float* b, float* c, float* d)
        {
            ++modelRuns;
            shares (a, b, c, d);
        },
        collected.writer(), [] (double) { return false; }, 4);

    EXPECT_FALSE (finished);
    EXPECT_EQ (modelRuns, 1);
    const std::vector<std::pair<int, int>> firstBlocks {{0, (int) hop}, {1, (int) hop}, {2, (int) hop}, {3, (int) hop}};
    EXPECT_EQ (collected.blocks, firstBlocks);
}

TEST (SeparateStems, anEmptyTrackRunsOneSilentSegmentAndWritesNothing)
{
    StereoTrack empty;
    CollectedStems collected (4);
    int modelRuns = 0;
    // Starts out true, so it says something only together with the check that the model ran once.
    bool mixWasSilent = true;
    std::vector<double> fractions;

    const bool finished = separateStems (
        empty,
        [&] (float* mix, float*, float* specOut, float* waveOut)
        {
            ++modelRuns;
            mixWasSilent = std::all_of (mix, mix + stemSignal::mixFloats, [] (float v) { return v == 0.0f; });
            std::fill (specOut, specOut + stemSignal::specOutFloats (4), 0.0f);
            std::fill (waveOut, waveOut + stemSignal::waveOutFloats (4), 0.0f);
        },
        collected.writer(),
        [&] (double fraction)
        {
            fractions.push_back (fraction);
            return true;
        },
        4);

    EXPECT_TRUE (finished);
    EXPECT_EQ (modelRuns, 1);
    EXPECT_TRUE (mixWasSilent);
    EXPECT_TRUE (collected.blocks.empty());
    EXPECT_EQ (fractions, std::vector<double> {1.0});
}

TEST (SeparateStems, aSilentTrackGivesTheNetworksOutputScaledByTheDeviationFloor)
{
    // A constant zero signal has no deviation to divide by. The floor of 1e-8 takes its place, so
    // the model's input stays zero instead of becoming NaN, and its output is scaled back by the
    // same floor: stem 3 answers 4 and comes out as 4e-8.
    StereoTrack silent;
    silent.left.assign (5000, 0.0f);
    silent.right.assign (5000, 0.0f);
    CollectedStems collected (4);

    ASSERT_TRUE (separateStems (
        silent,
        [] (float* mix, float*, float* specOut, float* waveOut)
        {
            EXPECT_TRUE (std::all_of (mix, mix + stemSignal::mixFloats, [] (float v) { return v == 0.0f; }));
            std::fill (specOut, specOut + stemSignal::specOutFloats (4), 0.0f);
            for (int stem = 0; stem < 4; ++stem)
                std::fill_n (waveOut + (std::size_t) stem * stemSignal::mixFloats, stemSignal::mixFloats,
                             (float) (stem + 1));
        },
        collected.writer(), {}, 4));

    for (int stem = 0; stem < 4; ++stem)
        for (const auto* channel : {&collected.left[(size_t) stem], &collected.right[(size_t) stem]})
        {
            ASSERT_EQ (channel->size(), 5000u);
            for (float value : *channel)
                ASSERT_NEAR (value, (stem + 1) * 1.0e-8, 1.0e-12);
        }
}

TEST (SeparateStems, theImaginaryPartOfBinZeroIsExactlyZeroInEveryFrame)
{
    // A strong offset and an asymmetric click give bin 0 every chance to pick up rounding.
    auto track = makeBandLimitedTrack (400000);
    for (std::size_t i = 0; i < track.left.size(); i += 7919)
        track.left[i] += 0.9f;
    // Only the right channel is raised. The shared mean takes up half of the 0.7, which leaves the
    // right channel about 0.35 above it; an offset in both channels would vanish with the mean.
    for (auto& sample : track.right)
        sample += 0.7f;

    int segments = 0;
    const auto shares = waveformShareModel (stemShares (4));
    separateStems (
        track,
        [&] (float* mix, float* spec, float* specOut, float* waveOut)
        {
            ++segments;
            for (int imaginaryPlane : {1, 3})
            {
                // A plane stores its bins one after another with frameCount values each, so bin 0
                // is its first frameCount floats. Planes 1 and 3 are the imaginary parts of left
                // and right, and plane 2 is the right channel's real part.
                const float* bin0 = spec + (std::size_t) imaginaryPlane * StemSpectrogram::planeSize;
                // Compared exactly, since a tolerance would let rounding through. A failed ASSERT
                // leaves only this lambda, so the separation itself carries on.
                for (int frame = 0; frame < StemSpectrogram::frameCount; ++frame)
                    ASSERT_EQ (bin0[frame], 0.0f) << "plane " << imaginaryPlane << " frame " << frame;
            }
            // Bin 0's real part carries the offset, so the planes are where they should be.
            EXPECT_GT (spec[(std::size_t) 2 * StemSpectrogram::planeSize + 100], 1.0f);
            shares (mix, spec, specOut, waveOut);
        },
        [] (int, const float*, const float*, int) {}, {}, 4);

    EXPECT_EQ (segments, 2);
}

TEST (SeparateStems, itsAllocationsDoNotGrowWithTheTracksLength)
{
    const auto shares = waveformShareModel (stemShares (4));
    const auto allocationsFor = [&] (std::int64_t lengthSamples)
    {
        // Built before the counter starts, so the track's own buffers are not counted. The writer
        // only adds up sample counts, because collecting the blocks would allocate more for longer
        // tracks.
        const auto track = makeBandLimitedTrack (lengthSamples);
        std::int64_t samplesWritten = 0;
        ScopedAllocationCounter counter;
        separateStems (
            track, shares, [&] (int, const float*, const float*, int count) { samplesWritten += count; }, {}, 4);
        EXPECT_EQ (samplesWritten, 4 * lengthSamples);
        return counter.allocations();
    };

    const auto oneSegment = allocationsFor (1000);
    const auto fourSegments = allocationsFor (4 * hop);
    EXPECT_EQ (fourSegments, oneSegment);
    EXPECT_LT (oneSegment, 40);
}

TEST (SeparateStems, anExceptionFromTheModelPassesThroughAfterEarlierBlocksWereWritten)
{
    // Three segments long: the first is written, the second throws, and the four blocks counted at
    // the end show that nothing followed.
    const auto track = makeBandLimitedTrack (2 * hop + 10);
    CollectedStems collected (4);
    int modelRuns = 0;
    const auto shares = waveformShareModel (stemShares (4));

    EXPECT_THROW (separateStems (
                      track,
                      [&] (float* a, float* b, float* c, float* d)
                      {
                          if (++modelRuns == 2)
                              throw std::runtime_error ("The stem model failed: stopped");
                          shares (a, b, c, d);
                      },
                      collected.writer(), {}, 4),
                  std::runtime_error);
    EXPECT_EQ (collected.blocks.size(), 4u);
}

TEST (SeparateStems, refusesAMissingModelOrWriterOrChannelsOfUnequalLength)
{
    // The track and the writer are valid, so each call below has just one wrong argument. An empty
    // {} becomes a function without a target, which must be refused as an invalid argument.
    const auto track = makeBandLimitedTrack (10);
    const auto writer = [] (int, const float*, const float*, int) {};
    EXPECT_THROW (separateStems (track, {}, writer, {}, 4), std::invalid_argument);
    EXPECT_THROW (separateStems (track, waveformShareModel (stemShares (4)), {}, {}, 4), std::invalid_argument);

    auto uneven = track;
    uneven.right.pop_back();
    EXPECT_THROW (separateStems (uneven, waveformShareModel (stemShares (4)), writer, {}, 4), std::invalid_argument);
}
