// The channel strip's fader ramp and meter, and the crossfader law.
#include "audio/ChannelStrip.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::test
{
namespace
{
// Feeds blocks of constant samples through a channel strip, so that with an input of 1 an output
// sample equals the gain applied at that frame. The strip carries its gain and peak from one call
// to the next, which is why tests process a settling chunk to get past the opening fade before
// they measure. The meter test follows the carried peak through silence, and the last test checks
// the crossfader law as a plain function of position.
struct Chunk
{
    explicit Chunk (int frames, float value = 1.0f)
        : left ((size_t) frames, value)
        , right ((size_t) frames, value)
    {
    }

    int frames() const { return (int) left.size(); }

    std::vector<float> left, right;
};
} // namespace

TEST (ChannelStrip, ANewStripFadesInFromSilenceAcrossItsFirstChunk)
{
    ChannelStrip strip;
    Chunk chunk (512);
    strip.process (chunk.left.data(), chunk.right.data(), chunk.frames(), 1.0f);

    EXPECT_FLOAT_EQ (chunk.left[0], 0.0f);
    // The gain at frame i is 0.85 * i / 512, so frame 256 reads 0.425. The volume was never set,
    // so 0.85 is the starting value.
    EXPECT_FLOAT_EQ (chunk.left[256], 0.85f * 256.0f / 512.0f);
    EXPECT_FLOAT_EQ (chunk.right[511], 0.85f * 511.0f / 512.0f);
}

TEST (ChannelStrip, AFaderMoveRampsLinearlyAcrossTheNextChunk)
{
    ChannelStrip strip;
    Chunk settle (512);
    strip.process (settle.left.data(), settle.right.data(), settle.frames(), 1.0f);

    strip.setVolume (0.0f);
    Chunk chunk (100);
    strip.process (chunk.left.data(), chunk.right.data(), chunk.frames(), 1.0f);

    EXPECT_FLOAT_EQ (chunk.left[0], 0.85f);
    // One hundredth of the way is left at frame 99, which gives 0.0085; zero itself is reached on
    // the first frame of the next chunk.
    EXPECT_NEAR (chunk.left[99], 0.85f / 100.0f, 1.0e-6f);

    Chunk after (100);
    strip.process (after.left.data(), after.right.data(), after.frames(), 1.0f);
    EXPECT_FLOAT_EQ (after.left[0], 0.0f);
}

TEST (ChannelStrip, TheGainIsTheVolumeTimesTheCrossfaderGain)
{
    ChannelStrip strip;
    strip.setVolume (0.5f);
    strip.setCrossfaderGain (0.5f);
    Chunk settle (64);
    strip.process (settle.left.data(), settle.right.data(), settle.frames(), 1.0f);
    Chunk chunk (64);
    strip.process (chunk.left.data(), chunk.right.data(), chunk.frames(), 1.0f);

    EXPECT_FLOAT_EQ (chunk.left[10], 0.25f);
    strip.setVolume (3.0f);
    EXPECT_FLOAT_EQ (strip.getVolume(), 1.0f);
}

TEST (ChannelStrip, TheMeterHoldsTheChunkPeakAndFallsBy085Per1024FramesOfSilence)
{
    ChannelStrip strip;
    strip.setVolume (1.0f);
    Chunk fadeIn (512), fullScale (512);
    strip.process (fadeIn.left.data(), fadeIn.right.data(), fadeIn.frames(), 1.0f);
    strip.process (fullScale.left.data(), fullScale.right.data(), fullScale.frames(), 1.0f);
    ASSERT_FLOAT_EQ (strip.getPeakLevel(), 1.0f);

    const auto decay = ChannelStrip::peakDecayFor (512);
    // 512 frames are half of 1024, so the factor is the square root of 0.85, about 0.922, and two
    // silent chunks multiply to 0.85.
    EXPECT_NEAR (decay, std::sqrt (0.85f), 1.0e-6f);

    Chunk silence (512, 0.0f);
    strip.process (silence.left.data(), silence.right.data(), silence.frames(), decay);
    EXPECT_NEAR (strip.getPeakLevel(), decay, 1.0e-6f);
    strip.process (silence.left.data(), silence.right.data(), silence.frames(), decay);
    EXPECT_NEAR (strip.getPeakLevel(), 0.85f, 1.0e-6f);
}

TEST (CrossfaderGains, KeepsBothDecksFullInTheCentreAndFadesTheFarDeckOnAQuarterCosine)
{
    struct Case
    {
        double position;
        float deckA, deckB;
    };

    // 0.5412 equals sqrt(2) * cos(3π/8), a cosine scaled to reach 1 in the centre. Position 7
    // expects the same gains as position 1.
    const std::array<Case, 6> cases {Case {0.0, 1.0f, 1.0f},    Case {-1.0, 1.0f, 0.0f},    Case {1.0, 0.0f, 1.0f},
                                     Case {0.5, 0.5412f, 1.0f}, Case {-0.5, 1.0f, 0.5412f}, Case {7.0, 0.0f, 1.0f}};

    for (const auto& crossfaderCase : cases)
    {
        const auto gains = crossfaderGainsAt (crossfaderCase.position);
        EXPECT_NEAR (gains.deckA, crossfaderCase.deckA, 1.0e-4f) << crossfaderCase.position;
        EXPECT_NEAR (gains.deckB, crossfaderCase.deckB, 1.0e-4f) << crossfaderCase.position;
    }
}

} // namespace tarnwick::test
