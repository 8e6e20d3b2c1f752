// The pads' player on hand-driven blocks: press words, looping, the 18 ms release, the level ramp, the
// peak and sound hand-over; and the built-in sounds.
#include "fx/performance/SoundPads.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::pro
{
namespace
{
// The expected counts below follow from this rate: the 18 ms release is 864 frames and a 1.4 s
// sound is 67200.
constexpr double padRate = 48000.0;

/** A stereo sound whose every frame is unique: left i + 1, right −(i + 1), scaled. */
juce::AudioBuffer<float> numberedSound (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);

    for (int frame = 0; frame < frames; ++frame)
    {
        // Dividing by 1024, a power of two, keeps each value exact in a float, so the tests can
        // compare with ASSERT_EQ. Up to 1000 frames the values stay below 1: frame 99 holds
        // 100/1024 and frame 999 holds 1000/1024.
        audio.setSample (0, frame, (float) (frame + 1) / 1024.0f);
        audio.setSample (1, frame, -(float) (frame + 1) / 1024.0f);
    }

    return audio;
}

// Stands in for the audio device: each call of block() is one audio callback, made on the test's
// own thread, so a test decides exactly which presses and releases fall between two callbacks.
struct PadsRig
{
    SoundPads pads {padRate};
    juce::AudioBuffer<float> output {2, 4096};

    void block (int frames)
    {
        // The last argument lets the buffer keep its storage of 4096 frames when a block is
        // shorter, so block sizes can change freely up to that length.
        output.setSize (2, frames, false, false, true);
        // The buffer still holds the block before; clearing it means that whatever is read
        // afterwards came from this callback.
        output.clear();
        pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, frames));
    }
};

TEST (SoundPads, aPressAndReleaseBeforeTheNextBlockDoNotStartTheSound)
{
    PadsRig rig;
    rig.pads.setSample (numberedSound (100), 0);
    rig.pads.press (0);
    // No callback runs between the press and the release, so the player finds the pad already up
    // at the next block. A tap that falls wholly between two blocks is silent by design.
    rig.pads.release (0);
    rig.block (512);
    EXPECT_EQ (rig.output.getMagnitude (0, 512), 0.0f);
}

TEST (SoundPads, aHeldPadLoopsItsSoundWithoutAGap)
{
    PadsRig rig;
    rig.pads.setSample (numberedSound (100), 2);
    rig.pads.press (2);
    rig.block (512);
    // Only the second block is checked. It starts at frame 512 of the held sound, which is
    // position 12 of the 100, so its first sample is 13/1024 and the sound wraps to 1/1024 at
    // frame 88.
    rig.block (512);

    for (int frame = 0; frame < 512; ++frame)
    {
        const auto position = (512 + frame) % 100;
        // The 0.8 is the level the pads start with, since this test sets none. The comparison is
        // exact, so a gain that is even slightly off while the pad is held fails here.
        ASSERT_EQ (rig.output.getSample (0, frame), (float) (position + 1) / 1024.0f * 1.0f * 0.8f);
        ASSERT_EQ (rig.output.getSample (1, frame), -(float) (position + 1) / 1024.0f * 1.0f * 0.8f);
    }
}

TEST (SoundPads, aRePressRestartsTheSoundFromItsStartAtFullGain)
{
    PadsRig rig;
    rig.pads.setSample (numberedSound (1000), 1);
    rig.pads.press (1);
    rig.block (300);
    rig.pads.release (1);
    // 64 frames are far fewer than the 864 of the release, so the voice is still fading when the
    // next press arrives.
    rig.block (64); // releasing
    rig.pads.press (1);
    rig.block (16);

    // Frame 0 must be 1/1024 at the full level. A voice that went on from where it was, or that
    // kept its partly faded gain, would give other values.
    for (int frame = 0; frame < 16; ++frame)
        ASSERT_EQ (rig.output.getSample (0, frame), (float) (frame + 1) / 1024.0f * 0.8f);
}

TEST (SoundPads, aReleaseFadesOutOverEighteenMilliseconds)
{
    // 864 frames are 13.5 blocks of 64, 1.8 of 480 and about 1.7 of 512, so with each size the
    // fade ends inside a block and not on its edge.
    for (const auto framesPerBlock : {64, 480, 512})
    {
        PadsRig rig;
        // A constant sound loops without any change in value, so every fall in the output comes
        // from the release.
        juce::AudioBuffer<float> constant (2, 50);
        constant.clear();
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (constant.getWritePointer (channel), 0.5f, 50);

        rig.pads.setSample (std::move (constant), 0);
        rig.pads.press (0);
        rig.block (framesPerBlock);
        rig.pads.release (0);

        int soundingFrames = 0;
        // Starts above the loudest possible output, 0.5 * 0.8 = 0.4, so the first frame passes the
        // comparison.
        float previous = 1.0f;

        // Renders at least 4000 frames, for example 64 blocks of 64, well past the fade. Because a
        // value may not exceed the one before it, a sound that came back after the fade would fail
        // too.
        for (int block = 0; block < 4000 / framesPerBlock + 2; ++block)
        {
            rig.block (framesPerBlock);

            for (int frame = 0; frame < framesPerBlock; ++frame)
            {
                const auto value = rig.output.getSample (0, frame);
                ASSERT_LE (value, previous);
                previous = value;
                soundingFrames += value > 0.0f ? 1 : 0;
            }
        }

        // One frame of tolerance leaves open whether the last step of the fade is exactly zero or
        // just above it.
        EXPECT_NEAR (soundingFrames, 0.018 * padRate, 1.0) << framesPerBlock;
    }
}

TEST (SoundPads, aLevelChangeRampsAcrossTheNextBlockAndThePeakIsTakenOnce)
{
    PadsRig rig;
    juce::AudioBuffer<float> constant (2, 10);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (constant.getWritePointer (channel), 0.5f, 10);

    rig.pads.setSample (std::move (constant), 5);
    rig.pads.press (5);
    rig.block (256);
    EXPECT_FLOAT_EQ (rig.pads.takePeak(), 0.4f);
    // Taking the peak also resets it, so a second call with no block in between gives 0.
    EXPECT_EQ (rig.pads.takePeak(), 0.0f);

    // The change is stored between two blocks, and the next callback starts its ramp from the old
    // level, not from the new one.
    rig.pads.level.store (0.2f);
    rig.block (256);

    // Frame 0 still has the old level, 0.5 * 0.8 = 0.4, and frame 128 has 0.5 * 0.5 = 0.25. The
    // divisor is the block length, so frame 255 stops one step short of the target, which the
    // following block holds from its start.
    for (int frame = 0; frame < 256; ++frame)
        ASSERT_EQ (rig.output.getSample (1, frame), 0.5f * (0.8f + (0.2f - 0.8f) * (float) frame / 256.0f));

    EXPECT_FLOAT_EQ (rig.pads.takePeak(), 0.4f); // the first frame of the ramp
    rig.block (256);
    EXPECT_EQ (rig.output.getSample (0, 100), 0.5f * 0.2f);
}

TEST (SoundPads, aNewSoundReleasesAHeldPadAndStaysSilentUntilPressed)
{
    PadsRig rig;
    rig.pads.setSample (numberedSound (100), 3);
    rig.pads.press (3);
    rig.block (128);
    // The new sound arrives while the voice is playing the old one. The next block must be silent
    // from its first frame, so the old sound gets no release fade and the new one waits for a
    // press of its own.
    rig.pads.setSample (numberedSound (50), 3);
    EXPECT_FALSE (rig.pads.isHeld (3));
    rig.block (128);
    EXPECT_EQ (rig.output.getMagnitude (0, 128), 0.0f);

    rig.pads.setSample ({}, 3); // an empty buffer takes the sound away
    EXPECT_FALSE (rig.pads.hasSound (3));
    // A pad without a sound refuses the press, so it does not count as held either.
    rig.pads.press (3);
    EXPECT_FALSE (rig.pads.isHeld (3));

    rig.pads.press (-1);
    rig.pads.press (6); // ignored
}

TEST (SoundPads, aMonoSoundPlaysOnBothSides)
{
    PadsRig rig;
    juce::AudioBuffer<float> mono (1, 64);
    // A ramp gives every frame its own value, so a right side that lagged behind the left would
    // show.
    for (int frame = 0; frame < 64; ++frame)
        mono.setSample (0, frame, (float) frame / 64.0f);

    rig.pads.setSample (std::move (mono), 0);
    rig.pads.press (0);
    rig.block (64);

    for (int frame = 0; frame < 64; ++frame)
        ASSERT_EQ (rig.output.getSample (1, frame), rig.output.getSample (0, frame));
}

TEST (SoundPads, aRateChangeOfMoreThanHalfAHertzIsReported)
{
    SoundPads pads (padRate);
    std::vector<double> reported;
    pads.onSampleRateChange = [&] (double newRate) { reported.push_back (newRate); };
    // Exactly half a hertz away from the current rate, which is still within the tolerance.
    pads.prepareToPlay (512, 48000.5);
    // A rate of 0 differs by far more than the tolerance but is no usable rate, so it is not
    // reported.
    pads.prepareToPlay (512, 0.0);
    pads.prepareToPlay (512, 44100.0);
    EXPECT_EQ (reported, std::vector<double> {44100.0});
    EXPECT_EQ (pads.getSampleRate(), padRate); // the hub sets it on the message thread
}

TEST (SoundPads, builtInSoundsHaveTheirLengthsPeakAtPointSevenAndStartAndEndAtZero)
{
    struct Case
    {
        SoundPads::BuiltInSound sound;
        const char* id;
        const char* name;
        double seconds;
        // Picks the peak check: for a noisy sound it is enough that the part between the fades
        // reaches 0.7, while the others are also checked at the frame where their recipe peaks.
        bool noisy;
    };

    const Case cases[] = {
        {SoundPads::BuiltInSound::airHorn, "airHorn", "Air horn", 0.55, false},
        {SoundPads::BuiltInSound::siren, "siren", "Siren", 1.2, false},
        {SoundPads::BuiltInSound::laser, "laser", "Laser", 0.28, false},
        {SoundPads::BuiltInSound::riser, "riser", "Riser", 2.0, true},
        {SoundPads::BuiltInSound::noise, "noise", "Noise sweep", 1.6, true},
        {SoundPads::BuiltInSound::boom, "boom", "Boom", 1.4, false},
    };

    for (const auto fs : {44100.0, 48000.0})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.id);
            EXPECT_EQ (SoundPads::builtInId (c.sound), c.id);
            EXPECT_EQ (SoundPads::builtInName (c.sound), c.name);
            EXPECT_EQ (SoundPads::builtInFromId (c.id), c.sound);

            const auto sound = SoundPads::synthesise (c.sound, fs);
            const auto n = (int) sound.size();
            ASSERT_EQ (n, (int) (fs * c.seconds));
            EXPECT_EQ (sound.front(), 0.0f);
            EXPECT_EQ (sound.back(), 0.0f);

            // The fade at each end is 4 ms, 176 frames at 44.1 kHz and 192 at 48 kHz. The quarter
            // of the length would only win for sounds under 16 ms, and the shortest here is 280
            // ms.
            const auto fade = std::min ((int) (fs * 0.004), n / 4);
            float interiorPeak = 0.0f, overallPeak = 0.0f;

            for (int i = 0; i < n; ++i)
            {
                overallPeak = std::max (overallPeak, std::abs (sound[(size_t) i]));

                if (i >= fade && i < n - fade)
                    interiorPeak = std::max (interiorPeak, std::abs (sound[(size_t) i]));
            }

            EXPECT_LE (overallPeak, 0.7f + 1.0e-6f);

            if (c.noisy)
            {
                EXPECT_NEAR (interiorPeak, 0.7f, 1.0e-6f);
                continue;
            }

            // Where the recipe peaks decides whether the fade lowers that peak.
            const auto recipe = SoundPads::synthesiseRecipe (c.sound, fs);
            // Compares magnitudes, so a negative peak counts as well, and takes the first frame
            // that reaches the largest one.
            const auto peakAt =
                (int) (std::max_element (recipe.begin(), recipe.end(),
                                         [] (float a, float b) { return std::abs (a) < std::abs (b); }) -
                       recipe.begin());

            if (peakAt >= fade && peakAt < n - fade)
                EXPECT_NEAR (std::abs (sound[(size_t) peakAt]), 0.7f, 1.0e-6f);
            else
                EXPECT_LT (std::abs (sound[(size_t) peakAt]), 0.7f); // the laser's attack
        }
    }

    // Values outside the six sounds, on either side, give an empty result instead of reading past
    // a table. Ids match case for case, so "AirHorn" is not "airHorn".
    EXPECT_TRUE (SoundPads::synthesise ((SoundPads::BuiltInSound) 6, padRate).empty());
    EXPECT_EQ (SoundPads::builtInId ((SoundPads::BuiltInSound) -1), "");
    EXPECT_EQ (SoundPads::builtInFromId ("AirHorn"), std::nullopt);
}

TEST (SoundPads, loadBuiltInGivesThePadTheSoundOnBothChannels)
{
    SoundPads pads (padRate);
    pads.loadBuiltIn (SoundPads::BuiltInSound::boom, 4);
    ASSERT_TRUE (pads.hasSound (4));
    const auto& sound = *pads.soundOf (4);
    EXPECT_EQ (sound.getNumSamples(), (int) (padRate * 1.4));

    for (int frame = 0; frame < sound.getNumSamples(); frame += 101)
        ASSERT_EQ (sound.getSample (0, frame), sound.getSample (1, frame));

    // An unknown sound empties the pad; it does not leave the boom in place.
    pads.loadBuiltIn ((SoundPads::BuiltInSound) 17, 4);
    EXPECT_FALSE (pads.hasSound (4));
}
} // namespace
} // namespace tarnwick::pro

namespace tarnwick::pro
{
namespace
{
TEST (SoundPads, aReplacedSoundOutlivesATimedOutHandOverUntilTheCallbacksMoveOn)
{
    juce::int64 callbacks = 10;
    bool deviceStalled = true;
    // Both functions capture by reference, so the test can stall the device and move the callback
    // count after the player has been built. The count is what tells the player that a replaced
    // sound is no longer in use.
    SoundPads pads (padRate, {[&] { return !deviceStalled; }, [&] { return callbacks; }});
    juce::AudioBuffer<float> output (2, 64);

    pads.setSample (numberedSound (64), 0);
    pads.press (0);
    output.clear();
    pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 64)); // the voice holds the sound
    const auto* held = pads.soundOf (0);

    pads.setSample (numberedSound (32), 0); // the wait times out
    EXPECT_EQ (pads.pendingFrees(), 1u);
    // This pointer is to the replaced sound and may be read only because the player keeps that
    // sound on its pending list.
    EXPECT_EQ (held->getSample (0, 63), 64.0f / 1024.0f); // still there for a late callback

    // The count moves from 10 to 12, and the sound is then freed while the message loop runs, so
    // the test has to pump and not just look.
    callbacks += 2;
    EXPECT_TRUE (test::pumpUntil ([&] { return pads.pendingFrees() == 0; }));

    deviceStalled = false;
    // With the device answering again the hand-over completes inside setSample, so nothing is left
    // to free later.
    pads.setSample ({}, 0);
    EXPECT_EQ (pads.pendingFrees(), 0u);
}
} // namespace
} // namespace tarnwick::pro

namespace tarnwick::pro
{
namespace
{
TEST (SoundPads, aDeviceRestartForgetsTheVoicesAndAHeldPadStartsAgain)
{
    PadsRig rig;
    rig.pads.setSample (numberedSound (1000), 0);
    rig.pads.setSample (numberedSound (1000), 1);
    rig.pads.press (0);
    rig.pads.press (1);
    rig.block (300);
    // No block follows before the restart, so pad 1 would still have its whole fade ahead of it if
    // its voice survived.
    rig.pads.release (1);

    rig.pads.releaseResources(); // the device stopped
    rig.pads.prepareToPlay (512, padRate);
    rig.block (16);

    // Had pad 0 gone on from frame 300, the first value would be 301/1024 * 0.8, and a fading pad
    // 1 would add to it.
    for (int frame = 0; frame < 16; ++frame)
        ASSERT_EQ (rig.output.getSample (0, frame), (float) (frame + 1) / 1024.0f * 0.8f); // pad 0 only, from 0
}
} // namespace
} // namespace tarnwick::pro
