// The time-stretcher's configuration per sample rate, its Kaiser windows and the frame round trip
// through analysis and overlap-add.
#include "audio/dsp/stretch/TimeStretcherStft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using tarnwick::TimeStretcher;

namespace
{
// Apart from the rate and the band count, the values are in samples. The two output latencies are
// for prepare with spread on and off.
struct LayoutCase
{
    float sampleRate;
    int blockLength, interval, fftSize, bandCount, peak, inputLatency, spreadOutputLatency, plainOutputLatency;
};

// The rows follow fixed ratios: the frame is 0.12 s, the hop a quarter of it, the peak half of it
// and the band count half the transform size. The spread output latency is the plain one plus a
// hop, as in 2646 + 1323 = 3969. A new rate should keep to these.
const LayoutCase layoutCases[] = {
    {44100.0f, 5292, 1323, 6144, 3072, 2646, 2646, 3969, 2646},
    {48000.0f, 5760, 1440, 6144, 3072, 2880, 2880, 4320, 2880},
    {88200.0f, 10584, 2646, 12288, 6144, 5292, 5292, 7938, 5292},
    {96000.0f, 11520, 2880, 12288, 6144, 5760, 5760, 8640, 5760},
};
} // namespace

TEST (TimeStretcherLayout, FrameHopTransformSizeAndLatenciesFollowTheSampleRate)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.sampleRate);
        for (const bool spread : {true, false})
        {
            // A fresh object for each pass, so no state from an earlier prepare can hide a wrong
            // value.
            TimeStretcher stretcher;
            stretcher.prepare ({c.sampleRate, 512, 2}, spread);
            EXPECT_EQ (stretcher.getBlockLength(), c.blockLength);
            EXPECT_EQ (stretcher.getInterval(), c.interval);
            EXPECT_EQ (stretcher.getFftSize(), c.fftSize);
            EXPECT_EQ (stretcher.getBandCount(), c.bandCount);
            EXPECT_EQ (stretcher.getAnalysisPeak(), c.peak);
            EXPECT_EQ (stretcher.getSynthesisPeak(), c.peak);
            EXPECT_EQ (stretcher.inputLatency(), c.inputLatency);
            // The only expectation that depends on spread; the others must hold for both settings.
            EXPECT_EQ (stretcher.outputLatency(), spread ? c.spreadOutputLatency : c.plainOutputLatency);
        }
    }
}

TEST (TimeStretcherLayout, TransformSizeIsAtLeastTheFrameAndNeverHasAFactorOfSeven)
{
    // 14 kHz: L = 1680 would give 4 × 64 × 7 = 1792; 7 becomes 8.
    EXPECT_EQ (TimeStretcher::fftSizeForBlockLength (1680), 2048);
    TimeStretcher stretcher;
    stretcher.prepare ({14000.0f, 512, 1}, false);
    EXPECT_EQ (stretcher.getFftSize(), 2048);

    for (int length = 120; length <= 23040; length += 7)
    {
        const int n = TimeStretcher::fftSizeForBlockLength (length);
        // Fatal, and needed before the loop below: a size under 4 would make odd zero, and halving
        // zero never ends.
        ASSERT_GE (n, length);
        int odd = n / 4;
        while (odd % 2 == 0)
            odd /= 2;
        // What remains after removing the twos may be a single 3 or 5, so 9 and 15 are rejected as
        // well as 7. For example 6144 / 4 = 1536 halves down to 3, and 5120 / 4 = 1280 down to 5.
        ASSERT_TRUE (odd == 1 || odd == 3 || odd == 5) << "frame " << length << " gives " << n;
    }
}

TEST (TimeStretcherWindow, KaiserBetaFollowsTheOverlapOfFrames)
{
    struct Case
    {
        // Frame length over hop, for example 5292 / 1323 = 4. A beta of 0, expected for ratios of
        // 1 and below, means a flat Kaiser window.
        double blockOverInterval, beta;
    };
    // r = 4 is every rate in use; below r = 3 an extra term applies, and b never drops below 2.
    for (const auto& c : {Case {4.0, 5.7356}, Case {2.0, 2.5352}, Case {1.0, 0.0}, Case {0.5, 0.0}})
        EXPECT_NEAR (TimeStretcher::Stft::kaiserBeta (c.blockOverInterval), c.beta, 1e-4) << c.blockOverInterval;

    // Every term after the first contains x, so at zero the series is exactly 1 and can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ (TimeStretcher::Stft::besselI0 (0.0), 1.0);
    // The series stops once a term is no longer above 1e-4, so it is within 1e-4 of the true value.
    EXPECT_NEAR (TimeStretcher::Stft::besselI0 (1.0), 1.2660658777520082, 1e-4);
}

// A frame is windowed twice, at analysis and at synthesis, so its samples end up weighted by the
// square. Where the squares of overlapping frames sum to one, overlap-add leaves the level
// unchanged.
TEST (TimeStretcherWindow, SquaresOfSamplesOneHopApartSumToOneAtEveryPhase)
{
    for (const auto& c : layoutCases)
    {
        TimeStretcher stretcher;
        stretcher.prepare ({c.sampleRate, 512, 2}, false);
        const auto& window = stretcher.getStft().getAnalysisWindow();
        ASSERT_EQ ((int) window.size(), c.blockLength);
        // Both windows being equal is what lets the square below stand for their product.
        EXPECT_EQ (stretcher.getStft().getSynthesisWindow(), window);
        double worst = 0.0;
        for (int phase = 0; phase < c.interval; ++phase)
        {
            double sum = 0.0;
            // Visits the samples that overlapping frames put at one output position, four of them
            // here: phase 0 at 44.1 kHz takes 0, 1323, 2646 and 3969.
            for (int i = phase; i < c.blockLength; i += c.interval)
                sum += (double) window[(size_t) i] * window[(size_t) i];
            worst = std::max (worst, std::abs (sum - 1.0));
        }
        EXPECT_LT (worst, 1e-5) << c.sampleRate;
    }
}

TEST (TimeStretcherWindow, NormalisedWindowHasItsStatedPeakAndEdgeValues)
{
    for (const float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE (rate);
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, false);
        const auto& window = stretcher.getStft().getAnalysisWindow();
        const int peak = stretcher.getAnalysisPeak();
        EXPECT_EQ (peak, stretcher.getBlockLength() / 2);
        // The squares tie in with the sum of one: at phase 0 the peak gives about 0.6661 and the
        // edge 0.0002, leaving about 0.3337 for the two samples between.
        EXPECT_NEAR (window[(size_t) peak], 0.816129, 1e-6);
        EXPECT_NEAR (window[0], 0.0154, 5e-5);
        for (const float w : window)
            ASSERT_LE (w, window[(size_t) peak]);
    }
}

TEST (TimeStretcherStft, AFrameThroughAnalysisAndOverlapAddComesBackUnchanged)
{
    // Divided by the window products of that frame alone, one analysed and resynthesised frame is
    // the input frame again.
    const int length = 5292, hop = 1323, fftSize = 6144;
    TimeStretcher::Stft stft;
    stft.prepare (1, length, hop, fftSize);
    stft.setWindows (hop);
    // Priming with 0 leaves out any share for missing frames, so the output is divided by this
    // frame's own window products. The 0.1 used in the next test would make the result too quiet.
    stft.clear (0.0f);

    std::mt19937 generator (5);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> frame ((size_t) length);
    for (auto& v : frame)
        v = distribution (generator);
    stft.pushInput (0, length, frame.data());
    stft.advanceWritePosition (length);
    stft.takeInputSnapshot();
    stft.transformInput (0, 0);
    stft.overlapAdd (0);

    double worst = 0.0;
    // Each call is expected to yield the next output sample, so call i is compared with frame[i].
    // Edge samples are the hardest: they are weighted by only about 0.0154² = 0.00024 before the
    // division restores them.
    for (int i = 0; i < length; ++i)
        stft.readOutputSample (stft.output, [&] (int, float v)
                               { worst = std::max (worst, (double) std::abs (v - frame[(size_t) i])); });
    EXPECT_LT (worst, 1e-4);
}

TEST (TimeStretcherStft, ClearPrimesTheWindowSumWithATenthOfTheMissingFrames)
{
    const int length = 5292, hop = 1323, fftSize = 6144;
    TimeStretcher::Stft stft;
    stft.prepare (1, length, hop, fftSize);
    stft.setWindows (hop);
    stft.clear (0.1f);

    // After clear the read position is h; position h + j holds 0.1 × N × Σ w[j + m h]² over m ≥ 1.
    const auto& w = stft.getAnalysisWindow();
    EXPECT_EQ (stft.output.readPos, hop);
    // The positions cover three, two and one missing frames: 0 to 1322 have three terms, 2000 has
    // two, and 3968 has one, since 3968 + 1323 = 5291 is the last window index.
    for (const int j : {0, 100, 1322, 2000, 3968})
    {
        double expected = 0.0;
        for (int i = j + hop; i < length; i += hop)
            expected += (double) fftSize * w[(size_t) i] * w[(size_t) i];
        // The tolerance grows with N because the window sum carries that factor. At j = 0 the
        // value is about 0.1 × 6144 × 0.9998 = 614.3, and the tolerance about 0.61.
        EXPECT_NEAR (stft.output.windowSum[(size_t) (hop + j)], 0.1 * expected, 1e-4 * fftSize) << j;
    }
    // Position 0 lies behind the read position and holds a tiny floor instead of zero, which keeps
    // a division by it defined. The comparison is relative, so a plain 0 would fail.
    EXPECT_FLOAT_EQ (stft.output.windowSum[0], 1e-30f);
}
