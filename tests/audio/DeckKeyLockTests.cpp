// Key lock on rendered audio: the deck plays through its time-stretcher, so the pitch stays the recording's at
// any rate and across a sample-rate difference between the file and the device, while the position still
// moves at the rate; switching key lock on re-seeds the stretcher once; after leaving a loop the beats are heard
// where the published position shows them.
#include "audio/Deck.h"
#include "audio/support/EngineRig.h"
#include "audio/support/HeardBeats.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Mask of the first outputs without gaps: a count of 2 opens channels 0 and 1.
juce::BigInteger firstOutputs (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

// Writes a stereo sine with a peak of 0.5, which is an RMS of about 0.354; the level checks below
// compare against 0.25.
juce::File writeSineFile (const juce::String& name, double frequencyHz, double seconds, double sampleRate)
{
    const auto file = fixtureFolder().getChildFile (name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failed write is still reported, and loading the file then fails in the test.
    EXPECT_TRUE (writeAudioFile (file, makeSine (frequencyHz, seconds, sampleRate, 2, 0.5f), sampleRate));
    return file;
}

/** Renders `blocks` blocks of 512 frames and returns the master output. */
juce::AudioBuffer<float> capture (EngineRig& rig, int blocks)
{
    juce::AudioBuffer<float> captured (2, blocks * 512);

    for (int block = 0; block < blocks; ++block)
    {
        // The rig exposes only the last block, so each block has to be copied out before the next
        // one is rendered. Frame f of block b lands at b * 512 + f.
        rig.render (512);

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < 512; ++frame)
                captured.setSample (channel, block * 512 + frame, rig.output (channel, frame));
    }

    return captured;
}

// The two sample rates are in Hz; deckRate is a speed factor, so 1.1 plays ten percent faster than
// recorded.
struct KeyLockCase
{
    double fileRate;
    double deviceRate;
    double deckRate;
};

class DeckKeyLock : public ::testing::TestWithParam<KeyLockCase>
{
};
} // namespace

TEST_P (DeckKeyLock, Keeps440HzWhileThePositionAdvancesAtTheRate)
{
    const auto [fileRate, deviceRate, deckRate] = GetParam();
    EngineRig rig;
    rig.openDevice (2, firstOutputs (2), 512, deviceRate);
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeSineFile ("sine.wav", 440.0, 6.0, fileRate)));
    deck.setVolume (1.0f);
    deck.setKeyLock (true);
    deck.setRate (deckRate);
    deck.play();
    rig.renderBlocks (8); // settles the fader and the stretcher's first frames

    // The published position lags by one block. It does so at both readings, so their difference
    // covers the 160 captured blocks and the one after them: 161 * 512 / 44100 = 1.869 s, or 2.056
    // s of the recording at rate 1.1.
    const auto startSeconds = deck.position();
    constexpr int blocks = 160;
    const auto played = capture (rig, blocks);
    rig.render(); // publishes the position reached by the captured blocks
    const auto elapsedSeconds = (double) ((blocks + 1) * 512) / deviceRate;

    // The 2 Hz tolerance is narrow enough to catch either fault: a pitch that follows rate 1.1
    // would give 484 Hz, and a 44100 Hz file played unconverted at 48000 Hz about 479 Hz.
    EXPECT_NEAR (peakFrequencyHz (played, deviceRate, 0), 440.0, 2.0);
    EXPECT_NEAR (peakFrequencyHz (played, deviceRate, 1), 440.0, 2.0);
    EXPECT_GT (rms (played, 0), 0.25) << "the stretcher keeps the level of a steady tone";
    EXPECT_NEAR (deck.position() - startSeconds, elapsedSeconds * deckRate, 1.0e-6);
}

// Covers a changed rate alone, a sample-rate difference alone, and both together, once upwards and
// once downwards.
INSTANTIATE_TEST_SUITE_P (RatesAndDevices, DeckKeyLock,
                          ::testing::Values (KeyLockCase {44100.0, 44100.0, 1.1}, KeyLockCase {44100.0, 48000.0, 1.0},
                                             KeyLockCase {44100.0, 48000.0, 1.1}, KeyLockCase {48000.0, 44100.0, 0.9}));

TEST (DeckKeyLock, WithoutKeyLockThePitchFollowsTheRate)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeSineFile ("sine.wav", 440.0, 6.0, 44100.0)));
    deck.setVolume (1.0f);
    deck.setKeyLock (false);
    deck.setRate (1.1);
    deck.play();
    rig.renderBlocks (4);

    // The counterpart of the test above: 440 * 1.1 = 484 Hz, which also shows that the measurement
    // can tell the two modes apart.
    EXPECT_NEAR (peakFrequencyHz (capture (rig, 160), 44100.0), 484.0, 2.0);
}

TEST (DeckKeyLock, SwitchingKeyLockOnPrimesTheStretcherOnceAndSwitchingItOffCostsNothing)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeSineFile ("sine.wav", 440.0, 6.0, 44100.0)));
    deck.setKeyLock (false);
    deck.play();
    rig.renderBlocks (4);
    // Taken while the deck plays unlocked, so the counts below do not depend on any priming done
    // by loading or starting.
    const auto primedBefore = deck.getStretcherPrimeCount();

    deck.setKeyLock (true);
    // Six blocks for one expected prime: the stretcher is primed at the switch and then runs on,
    // rather than being primed again for each block.
    rig.renderBlocks (6);
    EXPECT_EQ (deck.getStretcherPrimeCount(), primedBefore + 1);

    deck.setKeyLock (false);
    rig.renderBlocks (3);
    EXPECT_EQ (deck.getStretcherPrimeCount(), primedBefore + 1);

    // While unlocked, the deck moved on without the stretcher, so its old input no longer fits and
    // it has to be primed again. One block is enough for that.
    deck.setKeyLock (true);
    rig.render();
    EXPECT_EQ (deck.getStretcherPrimeCount(), primedBefore + 2) << "the interpolated chunks moved the position";
}

TEST (DeckKeyLock, ASeekWhileKeyLockedPrimesAtTheNewPositionAndPlaysAtOnce)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeSineFile ("sine.wav", 440.0, 6.0, 44100.0)));
    deck.setVolume (1.0f);
    deck.setKeyLock (true);
    deck.play();
    rig.renderBlocks (4);
    const auto primedBefore = deck.getStretcherPrimeCount();

    deck.seek (3.0);
    // Captured directly after the seek with no settling blocks, so a pause while the stretcher
    // fills up would be part of the recording.
    const auto played = capture (rig, 2);

    EXPECT_EQ (deck.getStretcherPrimeCount(), primedBefore + 1);
    // Looks at the first 512 frames only; over both blocks a short gap could hide in the average.
    EXPECT_GT (rms (played, 0, 0, 512), 0.25) << "no gap after the seek";
}

TEST (DeckKeyLock, AKeyLockedLoopWrapsThePositionAndCountsTheWraps)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeSineFile ("sine.wav", 440.0, 6.0, 44100.0)));
    deck.setKeyLock (true);
    deck.setLoop (1.0, 1.5);
    deck.seek (1.0);
    deck.play();
    rig.renderBlocks (100); // 1.16 s of play: two wraps of the half-second loop
    // Publishes the position reached by the 100 blocks before it, which is why the expected value
    // counts 100 blocks and not 101.
    rig.render();

    // 51200 frames are 1.161 s of play, so the loop wraps after 0.5 s and 1.0 s. The extra block
    // reaches 1.173 s, well short of a third wrap. The position is 1.0 + 0.161 = 1.161 s.
    EXPECT_EQ (deck.getLoopWraps(), 2);
    EXPECT_NEAR (deck.position(), 1.0 + std::fmod (100.0 * 512.0 / 44100.0, 0.5), 1.0e-6);
}

namespace
{
struct LoopExitRates
{
    double fileRate;
    double deviceRate;
};

class DeckKeyLockLoopExit : public ::testing::TestWithParam<LoopExitRates>
{
};
} // namespace

TEST_P (DeckKeyLockLoopExit, BeatsAfterLeavingALoopAreHeardWithinTwoMillisecondsOfTheShownBeat)
{
    const auto [fileRate, deviceRate] = GetParam();
    EngineRig rig;
    rig.openDevice (2, firstOutputs (2), 512, deviceRate);
    auto& deck = rig.deck (0);
    const auto file = fixtureFolder().getChildFile ("clicks.wav");
    ASSERT_TRUE (writeAudioFile (file, heard::beatClicks (16.0, fileRate), fileRate));
    // The clicks and the beat grid share one tempo, so a click's place in the recording is also
    // where the deck shows a beat.
    ASSERT_TRUE (loadAndDecode (deck, file, {}, BeatGrid {heard::clickBpm, 0.0}));
    deck.setVolume (1.0f);

    // Left after the stretcher's input wrapped at the loop's end (it leads by about 0.15 s) and before.
    for (const auto pitchPercent : {-8.0, 0.0, 8.0})
        for (const auto& [beats, secondsBeforeEnd] : {std::pair {1, 0.001}, {4, 0.1}, {16, 0.3}})
        {
            SCOPED_TRACE (juce::String (pitchPercent) + " %, " + juce::String (beats) + " beats, left " +
                          juce::String (secondsBeforeEnd) + " s early");
            // The rig, the deck and the loaded file are shared by all nine combinations, so each
            // recording starts from whatever state the one before left behind.
            const auto played =
                heard::recordLoopExit (rig.device(), deck, deviceRate, {beats, secondsBeforeEnd, pitchPercent});
            // Fatal, because the optional is dereferenced next; it also skips the remaining
            // combinations.
            ASSERT_TRUE (played.has_value());
            const auto errors = played->beatErrorsSeconds();
            // Guards the loop below, which would pass without checking anything if no beat had
            // been found.
            EXPECT_GE (errors.size(), 4u) << "a beat every half second is heard";

            for (const auto error : errors)
                EXPECT_LT (std::abs (error), 0.002) << "a beat heard " << error * 1000.0 << " ms off the shown one";
        }
}

// Equal rates at 44100 and 48000 Hz, then a 44100 Hz file on a 48000 Hz device, where frames of
// the file and of the device no longer match one to one.
INSTANTIATE_TEST_SUITE_P (Rates, DeckKeyLockLoopExit,
                          ::testing::Values (LoopExitRates {44100.0, 44100.0}, LoopExitRates {48000.0, 48000.0},
                                             LoopExitRates {44100.0, 48000.0}));
} // namespace tarnwick::test
