// The looper on the real engine and its virtual device: a loop of a playing deck is the master it heard,
// a device restart never reads a loop freed while it was stopped, and a stalled device keeps the loop it
// may still read.
#include "audio/support/EngineRig.h"
#include "fx/performance/Looper.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

namespace tarnwick::pro
{
namespace
{
constexpr double engineRate = 48000.0;
constexpr int blockFrames = 512;
constexpr int heardFrames = 48000 * 8;

juce::BigInteger stereoOutputs()
{
    juce::BigInteger bits;
    bits.setRange (0, 2, true);
    return bits;
}

struct LooperOnEngine : ::testing::Test
{
    test::TestDataFolder data;
    test::EngineRig rig;
    std::shared_ptr<Looper> looper;
    juce::AudioBuffer<float> heard {2, heardFrames}; // the master, by engine clock

    void SetUp() override
    {
        rig.openDevice (2, stereoOutputs(), blockFrames, engineRate);
        heard.clear();
        auto& engine = rig.engine();
        looper = std::make_shared<Looper> (
            engine.getSampleRate(), [&engine] { return engine.getSampleClock(); }, AudioHandOver::forEngine (engine));
        ASSERT_TRUE (engine.addAuxSource (looper));
        engine.setMasterHook (
            [this] (const juce::AudioBuffer<float>& master, juce::int64 clock)
            {
                looper->capture (master, clock);
                const auto frames = master.getNumSamples();

                if (clock + frames <= heardFrames)
                    for (int channel = 0; channel < 2; ++channel)
                        heard.copyFrom (channel, (int) clock, master, channel, 0, frames);
            });
    }

    void TearDown() override
    {
        rig.engine().setMasterHook ({});
        rig.engine().removeAuxSource (looper.get());
    }

    void playClicks()
    {
        const auto file = test::fixtureFolder().getChildFile ("clicks.wav");
        ASSERT_TRUE (test::writeAudioFile (file, test::makeClicks (120.0, 10.0, engineRate), engineRate));
        ASSERT_TRUE (test::loadAndDecode (rig.deck (0), file, {}, BeatGrid {120.0, 0.0}));
        rig.deck (0).play();
    }

    /** Renders and polls until the looper plays. */
    void recordBars (int bars, juce::int64 start)
    {
        ASSERT_TRUE (looper->record (bars, 120.0, start).wasOk());
        // The virtual device renders only when told, so the start is reached only after the buffer is ready.
        ASSERT_TRUE (test::pumpUntil ([this] { return !looper->isGettingReady(); }));

        for (int block = 0; block < 2000 && looper->getState() != Looper::State::playing; ++block)
        {
            rig.render (blockFrames);
            looper->poll();
        }

        ASSERT_EQ (looper->getState(), Looper::State::playing);
    }
};

TEST_F (LooperOnEngine, aLoopOfAPlayingDeckEqualsTheMasterItCaptured)
{
    playClicks();
    rig.renderBlocks (10, blockFrames);

    const auto start = rig.engine().getSampleClock() + 1000 + 123;
    ASSERT_NO_FATAL_FAILURE (recordBars (1, start));

    const auto& loop = *looper->storedLoop();
    ASSERT_EQ (loop.getNumSamples(), 96'000);
    EXPECT_GT (loop.getMagnitude (0, 0, loop.getNumSamples()), 0.1f); // the clicks are in it

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < loop.getNumSamples(); ++frame)
            ASSERT_EQ (loop.getSample (channel, frame), heard.getSample (channel, (int) start + frame)) << frame;
}

TEST_F (LooperOnEngine, aLoopClearedWhileTheDeviceIsStoppedIsNeverReadAfterItRestarts)
{
    ASSERT_NO_FATAL_FAILURE (recordBars (1, rig.engine().getSampleClock()));
    rig.renderBlocks (4, blockFrames);

    rig.engine().getDeviceManager().closeAudioDevice();
    looper->clear(); // the barrier returns at once, and frees what earlier timed-out waits kept
    EXPECT_EQ (looper->pendingFrees(), 0u);

    rig.openDevice (2, stereoOutputs(), blockFrames, engineRate);
    rig.render (blockFrames);
    EXPECT_EQ (rig.device().lastOutput().getMagnitude (0, 0, blockFrames), 0.0f);
    EXPECT_EQ (looper->getState(), Looper::State::empty);
}

TEST_F (LooperOnEngine, aClearWhileTheDeviceStallsFreesNothingTheCallbackStillReads)
{
    playClicks();
    ASSERT_NO_FATAL_FAILURE (recordBars (1, rig.engine().getSampleClock() + 10));
    rig.deck (0).pause();
    rig.renderBlocks (4, blockFrames); // the master is now the loop alone

    const juce::AudioBuffer<float> loopCopy (*looper->storedLoop());
    const auto origin = looper->getLoopOrigin();

    // This test drives the callbacks itself, so every earlier hand-over wait timed out as well.
    const auto keptBefore = looper->pendingFrees();
    rig.device().setStalled (true);
    looper->clear(); // the wait times out: the loop is kept
    EXPECT_EQ (looper->pendingFrees(), keptBefore + 1);
    rig.device().setStalled (false);

    // The first callback after the stall fades the old loop out, reading it once more.
    const auto clock = rig.engine().getSampleClock();
    rig.render (blockFrames);
    const auto length = (juce::int64) loopCopy.getNumSamples();

    for (int frame = 0; frame < blockFrames; ++frame)
    {
        const auto position = (int) ((clock + frame - origin) % length);
        const auto gain = 0.9f + (0.0f - 0.9f) * (float) frame / (float) blockFrames;
        ASSERT_EQ (heard.getSample (0, (int) clock + frame), gain * loopCopy.getSample (0, position)) << frame;
    }

    rig.render (blockFrames);
    EXPECT_EQ (heard.getMagnitude (0, (int) clock + blockFrames, blockFrames), 0.0f);

    // The callbacks have moved on by two: what was kept is freed on the message thread.
    EXPECT_TRUE (test::pumpUntil ([this] { return looper->pendingFrees() == 0; }));
}
} // namespace
} // namespace tarnwick::pro
