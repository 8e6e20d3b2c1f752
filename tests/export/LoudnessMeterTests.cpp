// The loudness meter on generated signals: how many gating blocks short signals make, silence, the readings
// of a full-scale 997 Hz sine at both rates, and that the caller's block size changes nothing.
#include "export/LoudnessMeter.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Generated signals are run through a LoudnessMeter, and its integrated loudness and peak are
// compared with known values or with a second run. This helper feeds a whole stereo buffer in
// order, in steps of blockFrames with a shorter last one, or in a single call when blockFrames is
// 0. It returns the meter itself, so a test can read both results from one pass.
LoudnessMeter measured (const juce::AudioBuffer<float>& audio, double sampleRate, int blockFrames = 0)
{
    LoudnessMeter meter (sampleRate);
    const int total = audio.getNumSamples();
    const int step = blockFrames > 0 ? blockFrames : std::max (total, 1);
    for (int start = 0; start < total; start += step)
    {
        const int count = std::min (step, total - start);
        const float* channels[] = {audio.getReadPointer (0, start), audio.getReadPointer (1, start)};
        meter.process (channels, count);
    }
    return meter;
}

// Copies the first count frames of a stereo signal, which must hold at least that many. It lets a
// test end a tone on an exact frame.
juce::AudioBuffer<float> frames (const juce::AudioBuffer<float>& audio, int count)
{
    juce::AudioBuffer<float> part (2, count);
    for (int c = 0; c < 2; ++c)
        part.copyFrom (c, 0, audio, c, 0, count);
    return part;
}
} // namespace

TEST (LoudnessMeter, ReadsNothingUntilFourWholeSubBlocksMakeOneGatingBlock)
{
    struct Case
    {
        double sampleRate;
        int frameCount;
        bool measures;
    };
    // A sub-block is 100 ms, so four take 4 x 4800 = 19200 frames at 48 kHz and 4 x 4410 = 17640
    // at 44.1 kHz. One frame less leaves the fourth unfinished and the reading isn't finite.
    for (const auto& c : {Case {48000.0, 19199, false}, Case {48000.0, 19200, true}, Case {44100.0, 17639, false},
                          Case {44100.0, 17640, true}, Case {48000.0, 9600, false}})
    {
        SCOPED_TRACE (testing::Message() << c.frameCount << " frames at " << c.sampleRate);
        const auto tone = frames (makeSine (997.0, 1.0, c.sampleRate, 2, 0.5f), c.frameCount);
        const auto loudness = measured (tone, c.sampleRate).integratedLoudness();
        EXPECT_EQ (std::isfinite (loudness), c.measures) << loudness;
    }

    // 450 ms: four sub-blocks and a half; the half only counts for the peak. One gating block of a steady tone
    // reads what a long stretch of it reads.
    const auto tone = makeSine (997.0, 0.45, 48000.0, 2, 0.5f);
    const auto longTone = makeSine (997.0, 5.0, 48000.0, 2, 0.5f);
    EXPECT_NEAR (measured (tone, 48000.0).integratedLoudness(), measured (longTone, 48000.0).integratedLoudness(),
                 0.05);
}

TEST (LoudnessMeter, SilenceReadsMinusInfinityWithAZeroPeak)
{
    // Three seconds fill many gating blocks, so the reading comes from the silence and not from
    // too short a signal.
    const auto meter = measured (makeSilence (3.0, 48000.0), 48000.0);
    EXPECT_EQ (meter.integratedLoudness(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (meter.peak, 0.0f);
}

TEST (LoudnessMeter, AFullScale997HzSineReadsAsThisWeightingDesignGivesAtBothRates)
{
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE (rate);
        auto both = makeSine (997.0, 5.0, rate, 2, 1.0f);
        auto leftOnly = both;
        leftOnly.clear (1, 0, leftOnly.getNumSamples());

        const auto left = measured (leftOnly, rate);
        EXPECT_NEAR (left.integratedLoudness(), -3.27, 0.01);
        // Two equal channels carry twice the power of one, which adds 3.01 dB: -3.27 + 3.01 =
        // -0.26.
        EXPECT_NEAR (measured (both, rate).integratedLoudness(), -0.26, 0.01);
        EXPECT_NEAR (left.peak, 1.0f, 1e-6f);
    }
}

TEST (LoudnessMeter, SamplesBeyondFullScaleRaiseThePeakAsTheyAre)
{
    auto loud = makeSine (997.0, 1.0, 48000.0, 2, 1.0f);
    // Negative and in the second channel: the peak has to take the magnitude, look at both
    // channels and not clip at 1.
    loud.setSample (1, 100, -1.75f);
    EXPECT_EQ (measured (loud, 48000.0).peak, 1.75f);
}

TEST (LoudnessMeter, TheCallersBlockSizeChangesNothing)
{
    const auto noise = makeNoise (2.3, 44100.0, 2, 0.3f);
    const auto whole = measured (noise, 44100.0);
    // Single frames, a small step and exactly one sub-block of 4410 frames. The comparison is
    // exact, so the meter's state has to carry over between calls without even a rounding
    // difference.
    for (const int block : {1, 7, 4410})
    {
        SCOPED_TRACE (block);
        const auto inBlocks = measured (noise, 44100.0, block);
        EXPECT_EQ (inBlocks.integratedLoudness(), whole.integratedLoudness());
        EXPECT_EQ (inBlocks.peak, whole.peak);
    }
}
