// The mix player's limiter: nothing above the ceiling whatever comes in, audio below it untouched apart from the
// delay, and the gain already falling when a peak leaves the delay line.
#include "audio/dsp/LookAheadLimiter.h"
#include "audio/dsp/StereoSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarnwick::test
{
namespace
{
// This is -1 dB as a linear factor: 10^(-1/20) is about 0.89125, the value the limiter must report
// by itself after prepare.
const float ceiling = std::pow (10.0f, -0.05f);

/** Runs the whole signal through the limiter in blocks of varying size, as the render thread and the flush do. */
StereoSignal limit (LookAheadLimiter& limiter, StereoSignal signal, juce::int64 seed = 7)
{
    // The sizes come from a seeded generator, so two calls with the same seed cut a signal at the
    // same frames and their outputs can be compared bit for bit.
    juce::Random blockSizes (seed);
    const auto total = (int) signal.left.size();

    for (int done = 0; done < total;)
    {
        // Sizes run from 1 to 2048 frames, so the loop always advances, and many blocks are longer
        // than the 512 frames the tests prepare for. The last block is cut to what remains.
        const auto frames = juce::jmin (total - done, 1 + blockSizes.nextInt (2048));
        limiter.process (signal.left.data() + done, signal.right.data() + done, frames);
        done += frames;
    }

    // The signal was taken by value and processed in place, so the caller still has its input to
    // compare with. The limiter is a reference and keeps its state after the call.
    return signal;
}

StereoSignal constant (int frames, float value)
{
    return {std::vector<float> ((size_t) frames, value), std::vector<float> ((size_t) frames, value)};
}

struct RateCase
{
    double sampleRate;
    int latencyFrames; // the look-ahead of 1.5 ms rounded, plus one
};

class LookAheadLimiterAtRate : public ::testing::TestWithParam<RateCase>
{
};
} // namespace

TEST (LookAheadLimiter, PassesAudioUntouchedBeforeItsFirstPrepare)
{
    LookAheadLimiter limiter;
    // The value 3.0 is far above the ceiling, so any limiting before prepare would show.
    auto signal = constant (64, 3.0f);
    limiter.process (signal.left.data(), signal.right.data(), 64);

    EXPECT_EQ (limiter.latencyFrames(), 0);
    EXPECT_EQ (signal.left[10], 3.0f);

    signal.left[20] = std::numeric_limits<float>::quiet_NaN();
    signal.right[21] = -std::numeric_limits<float>::infinity();
    // The buffers still hold the first call's output, which passed unchanged, so the frames around
    // the two spoiled samples are 3.0.
    limiter.process (signal.left.data(), signal.right.data(), 64);
    EXPECT_EQ (signal.left[20], 0.0f) << "only what is not a number is replaced";
    EXPECT_EQ (signal.right[21], 0.0f);
    // Replacement works per sample: the left side of frame 20 was a NaN, yet the right side of the
    // same frame keeps its value.
    EXPECT_EQ (signal.right[20], 3.0f);
}

TEST_P (LookAheadLimiterAtRate, DelaysByTheLookAheadPlusOneFrame)
{
    LookAheadLimiter limiter;
    limiter.prepare ({GetParam().sampleRate, 512, 2});

    EXPECT_EQ (limiter.latencyFrames(), GetParam().latencyFrames);
    EXPECT_FLOAT_EQ (limiter.getCeiling(), 0.8912509f);
}

TEST_P (LookAheadLimiterAtRate, NeverLetsASamplePastTheCeilingOnRandomInputWithSpikes)
{
    LookAheadLimiter limiter;
    limiter.prepare ({GetParam().sampleRate, 512, 2});
    juce::Random random (42);
    const auto frames = (int) GetParam().sampleRate * 4;
    StereoSignal signal {std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames)};

    for (int frame = 0; frame < frames; ++frame)
    {
        // Loud noise, bursts above full scale, and lone spikes up to 30 on one side.
        const auto level = (frame / 20000) % 3 == 0 ? 2.5f : 0.8f;
        // nextFloat lies in 0 to 1 with 1 excluded, so the noise spans -level to +level. Level is
        // 2.5 for 20000 frames, then 0.8 for 40000, which makes the limiter engage and recover
        // repeatedly.
        signal.left[(size_t) frame] = (random.nextFloat() * 2.0f - 1.0f) * level;
        signal.right[(size_t) frame] = (random.nextFloat() * 2.0f - 1.0f) * level;

        if (random.nextInt (500) == 0)
            signal.left[(size_t) frame] = (random.nextBool() ? 1.0f : -1.0f) * (1.0f + random.nextFloat() * 29.0f);
    }

    const auto limited = limit (limiter, signal);
    float loudest = 0.0f;

    for (int frame = 0; frame < frames; ++frame)
        loudest =
            std::max ({loudest, std::abs (limited.left[(size_t) frame]), std::abs (limited.right[(size_t) frame])});

    // There is no tolerance here: rounding in the gain must not push a sample even one step above
    // the ceiling.
    EXPECT_LE (loudest, ceiling);
    EXPECT_GT (loudest, 0.8f); // limited, not silenced
}

TEST_P (LookAheadLimiterAtRate, PassesAudioBelowTheCeilingBitForBitDelayedByItsLatency)
{
    LookAheadLimiter limiter;
    limiter.prepare ({GetParam().sampleRate, 512, 2});
    juce::Random random (3);
    const auto frames = 50000;
    StereoSignal signal {std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames)};

    for (int frame = 0; frame < frames; ++frame)
    {
        // No magnitude exceeds the ceiling, so the gain has to stay at exactly 1. Even a gain a
        // hair below 1 would break the bitwise comparison further down.
        signal.left[(size_t) frame] = (random.nextFloat() * 2.0f - 1.0f) * ceiling;
        signal.right[(size_t) frame] = (random.nextFloat() * 2.0f - 1.0f) * ceiling;
    }

    signal.left[1000] = ceiling; // exactly at the ceiling still passes
    const auto limited = limit (limiter, signal);
    const auto delay = GetParam().latencyFrames;

    // Until the first input frame has crossed the delay line, what comes out is the silence the
    // line was prepared with.
    for (int frame = 0; frame < delay; ++frame)
        ASSERT_EQ (limited.left[(size_t) frame], 0.0f) << frame;

    for (int frame = delay; frame < frames; ++frame)
    {
        ASSERT_EQ (limited.left[(size_t) frame], signal.left[(size_t) (frame - delay)]) << frame;
        ASSERT_EQ (limited.right[(size_t) frame], signal.right[(size_t) (frame - delay)]) << frame;
    }
}

TEST_P (LookAheadLimiterAtRate, AfterAResetItLimitsExactlyAsWhenJustPrepared)
{
    // Spikes sit on the left at 100, 1097 and so on up to 5085, each followed three frames later
    // by one on the right, so the last index used is 5088 of 6000.
    auto spiky = constant (6000, 0.5f);
    for (size_t frame = 100; frame < spiky.left.size(); frame += 997)
        spiky.left[frame] = spiky.right[frame + 3] = 4.0f;

    LookAheadLimiter fresh, reused;
    fresh.prepare ({GetParam().sampleRate, 512, 2});
    reused.prepare ({GetParam().sampleRate, 512, 2});
    // The output is dropped; this run is there to leave a used gain and a filled delay line behind
    // for reset to clear.
    limit (reused, spiky);
    reused.reset();

    // Both runs use the default seed and therefore the same block sizes, so a difference can only
    // come from state that survived the reset.
    const auto expected = limit (fresh, spiky);
    const auto afterReset = limit (reused, spiky);
    EXPECT_EQ (afterReset.left, expected.left);
    EXPECT_EQ (afterReset.right, expected.right);
    EXPECT_EQ (reused.latencyFrames(), GetParam().latencyFrames);
}

TEST_P (LookAheadLimiterAtRate, TurnsTheGainDownBeforeASingleFrameSpikeLeaves)
{
    LookAheadLimiter limiter;
    limiter.prepare ({GetParam().sampleRate, 512, 2});
    const auto spikeFrame = 2000;
    auto signal = constant (6000, 0.5f);
    signal.left[spikeFrame] = 2.0f;
    const auto limited = limit (limiter, signal);
    const auto delay = GetParam().latencyFrames;
    // The latency is the look-ahead plus one frame, so at 44100 Hz a delay of 67 means a
    // look-ahead of 66.
    const auto lookahead = delay - 1;

    EXPECT_LE (std::abs (limited.left[(size_t) (spikeFrame + delay)]), ceiling);
    // The spike of 2.0 needs a gain of about 0.446. One frame earlier the gain must already be
    // under 0.6, which takes the steady 0.5 below 0.3.
    EXPECT_LT (limited.left[(size_t) (spikeFrame + delay - 1)], 0.5f * 0.6f); // already well down before it
    EXPECT_LT (limited.right[(size_t) (spikeFrame + delay)], 0.5f * 0.6f);    // both sides share the gain
    // Untouched until the spike enters the look-ahead window.
    EXPECT_EQ (limited.left[(size_t) (spikeFrame + delay - lookahead - 2)], 0.5f);
}

TEST_P (LookAheadLimiterAtRate, RecoversWithA120MillisecondTimeConstant)
{
    LookAheadLimiter limiter;
    const auto rate = GetParam().sampleRate;
    limiter.prepare ({rate, 512, 2});
    const auto spikeFrame = 1000;
    auto signal = constant ((int) rate, 0.5f);
    // The spike is on the left only, so the right side stays a steady 0.5 at the input and its
    // output divided by 0.5 reads the gain directly.
    signal.left[spikeFrame] = 4.0f;
    const auto limited = limit (limiter, signal);
    const auto leaves = spikeFrame + GetParam().latencyFrames;

    // From the deepest gain g0 the gain returns as 1 − (1 − g0) · e^(−t / 0.12 s).
    const auto deepest = limited.right[(size_t) leaves] / 0.5f;
    const auto after = [&] (double seconds)
    { return limited.right[(size_t) (leaves + (int) (seconds * rate))] / 0.5f; };
    // With the deepest gain near 0.223, the curve gives about 0.714 after 0.12 s and about 0.988
    // after 0.5 s.
    const auto expected = [&] (double seconds) { return 1.0 - (1.0 - deepest) * std::exp (-seconds / 0.12); };

    EXPECT_NEAR (deepest, ceiling / 4.0f, 0.02);
    EXPECT_NEAR (after (0.12), expected (0.12), 0.01);
    EXPECT_NEAR (after (0.5), expected (0.5), 0.01);
}

TEST_P (LookAheadLimiterAtRate, ANaNOrInfiniteInputLeavesAsSilenceAndTheGainIgnoresIt)
{
    LookAheadLimiter limiter;
    limiter.prepare ({GetParam().sampleRate, 512, 2});
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    auto signal = constant (4000, 0.5f);
    // The cases cover one bad side with a good one, both sides infinite and both sides NaN, so
    // each side must be judged by itself.
    const struct
    {
        int frame;
        float left, right;
    } spoiled[] = {{500, nan, 0.5f}, {1500, 0.5f, inf}, {2500, -inf, -inf}, {3000, nan, nan}};

    for (const auto& s : spoiled)
    {
        signal.left[(size_t) s.frame] = s.left;
        signal.right[(size_t) s.frame] = s.right;
    }

    const auto limited = limit (limiter, signal);
    const auto delay = GetParam().latencyFrames;

    // Each output frame is traced back to its input frame. Exact equality with 0.5 also shows that
    // no infinity was taken for a peak, as that would have lowered the gain for its neighbours.
    for (int frame = delay; frame < 4000; ++frame)
    {
        const auto input = frame - delay;
        const auto expected = [&] (bool left)
        {
            for (const auto& s : spoiled)
                if (s.frame == input)
                    return std::isfinite (left ? s.left : s.right) ? 0.5f : 0.0f;

            return 0.5f;
        };

        ASSERT_EQ (limited.left[(size_t) frame], expected (true)) << frame;
        ASSERT_EQ (limited.right[(size_t) frame], expected (false)) << frame;
    }

    EXPECT_EQ (limiter.currentGain(), 1.0f);
}

TEST (LookAheadLimiter, ALoneChannelIsLimitedOnItsOwn)
{
    LookAheadLimiter limiter;
    limiter.prepare ({44100.0, 512, 2});
    std::vector<float> mono (4000, 0.25f);
    mono[100] = -3.0f;
    // A null right pointer stands for a missing second channel. The spike is negative, so the peak
    // must be found by magnitude.
    limiter.process (mono.data(), nullptr, (int) mono.size());

    EXPECT_LE (std::abs (mono[100 + (size_t) limiter.latencyFrames()]), ceiling);
    // Sample 20 leaves at frame 87, before the spike enters at frame 100, so the gain cannot have
    // moved yet.
    EXPECT_EQ (mono[20 + (size_t) limiter.latencyFrames()], 0.25f);
}

// The latencies follow from 1.5 ms: 66.15 rounds to 66 and gives 67, 72 gives 73, and 144 gives
// 145. The rate is cast to int for the name because test names may not contain a decimal point.
INSTANTIATE_TEST_SUITE_P (Rates, LookAheadLimiterAtRate,
                          ::testing::Values (RateCase {44100.0, 67}, RateCase {48000.0, 73}, RateCase {96000.0, 145}),
                          [] (const auto& rateCase)
                          { return "At" + std::to_string ((int) rateCase.param.sampleRate) + "Hz"; });
} // namespace tarnwick::test
