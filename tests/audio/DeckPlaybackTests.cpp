// Plain (key lock off) playback compared sample by sample with a four-point interpolation written out here,
// with the file at another sample rate than the device and a slot gain that ramps across a chunk.
#include "audio/Deck.h"
#include "audio/DeckMedia.h"
#include "audio/support/EngineRig.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
/** The deck's stored samples of one channel: 16 bits, scaled by 32767. */
std::vector<float> storedChannel (const juce::AudioBuffer<float>& audio, int channel)
{
    std::vector<float> stored ((size_t) audio.getNumSamples());

    // Passing each sample through the deck's own 16-bit round trip puts the same rounding into the
    // reference. Left out, a sample could be off by half a step, about 1.5e-5, which is more than
    // the 2e-6 the comparison allows.
    for (int frame = 0; frame < audio.getNumSamples(); ++frame)
        stored[(size_t) frame] =
            DeckMedia::fromStoredSample (DeckMedia::toStoredSample (audio.getSample (channel, frame)));

    return stored;
}

// Splits the position into a whole frame and a fraction x, then evaluates a cubic over the four
// frames around it. At x = 0 it gives exactly y0, and the coefficients add up so that x = 1 gives
// y1.
float catmullRom (const std::vector<float>& samples, double position)
{
    const auto i0 = (juce::int64) std::floor (position);
    const auto x = (float) (position - (double) i0);
    // Frames outside the file count as silence, so position 0 may ask for frame -1.
    const auto at = [&samples] (juce::int64 frame)
    { return frame < 0 || frame >= (juce::int64) samples.size() ? 0.0f : samples[(size_t) frame]; };
    const auto ym1 = at (i0 - 1), y0 = at (i0), y1 = at (i0 + 1), y2 = at (i0 + 2);
    const auto a1 = 0.5f * (y1 - ym1);
    const auto a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const auto a3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((a3 * x + a2) * x + a1) * x + y0;
}

class DeckPlainPlayback : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (DeckPlainPlayback, MatchesTheReferenceInterpolationOfA44kFileOnA48kDeviceWithARampedSlotGain)
{
    const auto rate = GetParam();
    constexpr double fileRate = 44100.0, deviceRate = 48000.0;
    const auto file = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (file, makeNoise (2.0, fileRate, 2, 0.4f), fileRate));
    // The reference starts from what the file really holds, not from the noise before it was
    // encoded.
    const auto decoded = readAudioFile (file);
    ASSERT_TRUE (decoded.has_value());
    const std::array<std::vector<float>, 2> stored {storedChannel (*decoded, 0), storedChannel (*decoded, 1)};

    EngineRig rig;
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    rig.openDevice (2, outputs, 512, deviceRate);
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, file));
    deck.setKeyLock (false);
    deck.setVolume (1.0f);
    deck.setRate (rate);
    deck.play();
    rig.render(); // the fader and the slot gain fade in on the first chunk

    // File frames per device frame: at rate 1.0 this is 44100 / 48000 = 0.91875.
    const auto step = rate * fileRate / deviceRate;
    double position = 0.0;

    // Moves the reference past the unchecked fade-in block; at rate 1.0 it ends at file frame
    // 470.4.
    for (int frame = 0; frame < 512; ++frame)
        position += step;

    for (int block = 0; block < 4; ++block)
    {
        if (block == 2)
            deck.setStemGains ({{Stem::vocals, 0.5}, {Stem::drums, 0.0}}); // the whole file's slot: 0.25

        rig.render();
        // Blocks 0 and 1 stay at unity, block 2 ramps from 1 to 0.25 and block 3 holds 0.25.
        const auto gainFrom = block <= 1 ? 1.0f : (block == 2 ? 1.0f : 0.25f);
        const auto gainTo = block <= 1 ? 1.0f : 0.25f;

        for (int frame = 0; frame < 512; ++frame)
        {
            // Counting from frame + 1 means the first frame has already moved one step, to about
            // 0.9985, and frame 511 lands on the target.
            const auto gain = gainFrom + (gainTo - gainFrom) * (float) (frame + 1) / 512.0f;

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_NEAR (rig.output (channel, frame), catmullRom (stored[(size_t) channel], position) * gain,
                             2.0e-6f)
                    << "block " << block << ", frame " << frame << ", channel " << channel;

            position += step;
        }

        if (block == 2)
        {
            // The loop has already advanced past the last frame, hence the step taken back.
            EXPECT_NEAR (rig.output (0, 511), catmullRom (stored[0], position - step) * 0.25f, 1.0e-7f)
                << "the ramp reaches the target on the chunk's last frame";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DeckPlainPlayback, ::testing::Values (1.0, 1.3, 0.77));
} // namespace tarnwick::test
