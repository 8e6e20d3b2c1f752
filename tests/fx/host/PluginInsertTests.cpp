// The insert between the engine's stereo slot and plug-ins of any layout: feeding, output mapping, bypass,
// long blocks, MIDI, preparation on a device restart and real-time safety.
#include "audio/support/EngineRig.h"
#include "fx/builtin/BuiltinEffect.h"
#include "fx/host/PluginFixtures.h"
#include "fx/host/PluginInsert.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick::test
{
namespace
{
// The mono value is the mean of the two sides: (0.5 - 0.25) / 2 = 0.125. The sides differ in size
// and sign, so a swapped, doubled or dropped channel gives a different number.
constexpr float inLeft = 0.5f, inRight = -0.25f, monoSum = 0.125f;
constexpr int blockFrames = 512;

// The insert owns the plug-in, so the raw `plugin` pointer may be used only while `insert` is
// alive. The buffer and MIDI are members, so a test can look at both after the call.
struct InsertRig
{
    explicit InsertRig (FakePlugin::Options options = {})
    {
        // The raw pointer has to be taken before the move, which leaves `owned` empty.
        auto owned = std::make_unique<FakePlugin> (options);
        plugin = owned.get();
        insert = std::make_unique<PluginHost::Insert> (std::move (owned));
        insert->setRateAndBufferSizeDetails (44100.0, blockFrames);
        insert->prepareToPlay (44100.0, blockFrames);
    }

    /** One block of constant left and right through the insert. */
    juce::AudioBuffer<float>& run (int frames = blockFrames)
    {
        // Processing happens in place, so the input is written afresh on each call. The returned
        // reference names this same buffer, and the next run overwrites it.
        buffer.setSize (2, frames);

        for (int frame = 0; frame < frames; ++frame)
        {
            buffer.setSample (0, frame, inLeft);
            buffer.setSample (1, frame, inRight);
        }

        insert->processBlock (buffer, midi);
        return buffer;
    }

    FakePlugin* plugin = nullptr;
    std::unique_ptr<PluginHost::Insert> insert;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The length of `fed` is also the expected channel count, which in these cases is the larger of
// inputs and outputs: 2 in and 1 out gives two channels.
struct LayoutCase
{
    const char* label;
    int inputs, outputs;
    float left, right;      // what the deck gets back
    std::vector<float> fed; // what the plug-in's channels held
};

class InsertLayouts : public ::testing::TestWithParam<LayoutCase>
{
};
} // namespace

TEST_P (InsertLayouts, FeedsThePlugInAndMapsItsOutputBackToLeftAndRight)
{
    const auto& layout = GetParam();
    FakePlugin::Options options;
    options.inputs = layout.inputs;
    options.outputs = layout.outputs;
    InsertRig rig (options);

    const auto& out = rig.run();

    EXPECT_EQ (rig.plugin->blocksProcessed.load(), 1);
    // The input is constant, so one frame inside the block is enough to tell the mapping.
    EXPECT_FLOAT_EQ (out.getSample (0, 100), layout.left);
    EXPECT_FLOAT_EQ (out.getSample (1, 100), layout.right);
    // This must stop the test on a mismatch, because the loop below indexes the recorded channels
    // by the expected count.
    ASSERT_EQ (rig.plugin->channelsSeen.load(), (int) layout.fed.size());

    for (size_t channel = 0; channel < layout.fed.size(); ++channel)
        EXPECT_FLOAT_EQ (rig.plugin->firstSampleSeen[channel].load(), layout.fed[channel]) << "channel " << channel;
}

// With its default options the fake flips the sign, so a negative result has been through the
// plug-in and a positive one has not. One input gets the mono sum, and spare channels hold
// silence. One output goes to both sides, while two outputs go left and right even if the input
// was mono: 0.125 and 0 come back as -0.125 and 0. With no outputs the deck's own signal returns.
INSTANTIATE_TEST_SUITE_P (
    Layouts, InsertLayouts,
    ::testing::Values (LayoutCase {"stereo", 2, 2, -inLeft, -inRight, {inLeft, inRight}},
                       LayoutCase {"mono", 1, 1, -monoSum, -monoSum, {monoSum}},
                       LayoutCase {"stereoToMono", 2, 1, -monoSum, -monoSum, {monoSum, 0.0f}},
                       LayoutCase {"monoToStereo", 1, 2, -monoSum, 0.0f, {monoSum, 0.0f}},
                       LayoutCase {"generator", 0, 2, -inLeft, -inRight, {inLeft, inRight}},
                       LayoutCase {"fourChannels", 4, 4, -inLeft, -inRight, {inLeft, inRight, 0.0f, 0.0f}},
                       LayoutCase {"noOutputs", 2, 0, inLeft, inRight, {inLeft, inRight}}),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (PluginInsert, BypassPassesTheDeckBitExactWithoutCallingThePlugInAndResumesAfterwards)
{
    InsertRig rig;
    rig.insert->bypassed.store (true);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, blockFrames);

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < blockFrames; ++frame)
            noise.setSample (channel, frame, random.nextFloat() * 2.0f - 1.0f);

    // The insert works on a copy, and `noise` stays as the reference to compare with.
    auto passed = noise;
    rig.insert->processBlock (passed, rig.midi);

    EXPECT_EQ (rig.plugin->blocksProcessed.load(), 0);

    // Comparing bytes is stricter than EXPECT_FLOAT_EQ, which accepts values a few steps apart,
    // and than ==, which takes -0.0 for 0.0.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (
            std::memcmp (passed.getReadPointer (channel), noise.getReadPointer (channel), sizeof (float) * blockFrames),
            0);

    rig.insert->bypassed.store (false);
    EXPECT_FLOAT_EQ (rig.run().getSample (0, 0), -inLeft);
    EXPECT_EQ (rig.plugin->blocksProcessed.load(), 1);
}

TEST (PluginInsert, ANaNOrInfinityFromTheDeckNeverReachesThePlugInAndPlaysAsSilence)
{
    InsertRig rig;
    juce::AudioBuffer<float> block (2, blockFrames);

    for (int frame = 0; frame < blockFrames; ++frame)
    {
        block.setSample (0, frame, inLeft);
        block.setSample (1, frame, inRight);
    }

    // The bad values sit in frame 0 because the fake records the first sample of each channel.
    // Frame 1 stays finite, to show below that one bad sample does not silence the rest of the
    // block.
    block.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 0, -std::numeric_limits<float>::infinity());
    rig.insert->processBlock (block, rig.midi);

    // NaN compares unequal to everything, so a plain comparison with zero also fails if the NaN
    // got through.
    EXPECT_EQ (rig.plugin->firstSampleSeen[0].load(), 0.0f);
    EXPECT_EQ (rig.plugin->firstSampleSeen[1].load(), 0.0f);
    EXPECT_EQ (block.getSample (0, 0), 0.0f);
    EXPECT_EQ (block.getSample (1, 0), 0.0f);
    EXPECT_FLOAT_EQ (block.getSample (0, 1), -inLeft);
    EXPECT_FLOAT_EQ (block.getSample (1, 1), -inRight);
}

TEST (PluginInsert, APlugInsNonFiniteOutputPlaysAsSilence)
{
    // The input is finite here, so an infinity can arise only in the plug-in's own output.
    InsertRig rig ({.factor = std::numeric_limits<float>::infinity()});
    const auto& out = rig.run();

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < blockFrames; ++frame)
            ASSERT_EQ (out.getSample (channel, frame), 0.0f) << "channel " << channel << " frame " << frame;
}

// An effect that keeps past samples could carry one NaN into later blocks, so this test goes on
// for three blocks after the bad one.
TEST (PluginInsert, ABuiltInEffectFedANaNPlaysTheNextBlockOfSine)
{
    PluginHost::Insert insert (builtin::createEffect (builtin::EffectKind::flanger));
    insert.setRateAndBufferSizeDetails (44100.0, blockFrames);
    insert.prepareToPlay (44100.0, blockFrames);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockFrames);

    for (int index = 0; index < 6; ++index)
    {
        // The sine's phase counts frames over all blocks: block 1 starts at frame 512, so there is
        // no jump where blocks meet.
        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < blockFrames; ++frame)
                block.setSample (channel, frame,
                                 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 *
                                                          (index * blockFrames + frame) / 44100.0));

        if (index == 2)
            block.setSample (0, 17, std::numeric_limits<float>::quiet_NaN());

        insert.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < blockFrames; ++frame)
                ASSERT_TRUE (std::isfinite (block.getSample (channel, frame))) << "block " << index;

        // A sine of amplitude 0.5 has an RMS of about 0.35. The limit of 0.1 leaves room for what
        // the effect does to the level, yet fails if it fell silent after the NaN.
        if (index > 2)
            EXPECT_GT (block.getRMSLevel (0, 0, blockFrames), 0.1f) << "block " << index;
    }
}

TEST (PluginInsert, ABlockLongerThanPreparedPassesUnchanged)
{
    InsertRig rig;
    const auto& out = rig.run (600);

    // A count of zero also rules out that the 600 frames were split into 512 and 88.
    EXPECT_EQ (rig.plugin->blocksProcessed.load(), 0);
    EXPECT_FLOAT_EQ (out.getSample (0, 599), inLeft);
    EXPECT_FLOAT_EQ (out.getSample (1, 599), inRight);
}

TEST (PluginInsert, MidiFromTheEngineNeverReachesThePlugIn)
{
    InsertRig rig;
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 10);
    rig.run();

    EXPECT_EQ (rig.plugin->blocksProcessed.load(), 1);
    EXPECT_EQ (rig.plugin->midiEventsSeen.load(), 0);
    EXPECT_EQ (rig.midi.getNumEvents(), 2) << "the engine's buffer is left alone";
}

TEST (PluginInsert, ProcessingAllocatesNothing)
{
    for (const auto& [inputs, outputs] : std::vector<std::pair<int, int>> {{2, 2}, {1, 1}, {4, 4}, {0, 2}})
    {
        FakePlugin::Options options;
        options.inputs = inputs;
        options.outputs = outputs;
        InsertRig rig (options);
        // Growing the buffer allocates, so this has to happen before counting starts. It also
        // leaves `rig.buffer` at 512 frames for the second measured call.
        rig.run(); // sizes the test's own buffer
        juce::AudioBuffer<float> chunk (2, 300);
        chunk.clear();

        // Counting starts here, so whatever the measured calls need must already exist. The two
        // calls cover a block shorter than prepared and a full one.
        ScopedAllocationCounter counter;
        rig.insert->processBlock (chunk, rig.midi);
        rig.insert->processBlock (rig.buffer, rig.midi);
        EXPECT_EQ (counter.allAllocations(), 0) << inputs << "/" << outputs;
    }
}

TEST (PluginInsert, TheEnginePreparesItAgainAtTheNewRateWhenTheDeviceRestarts)
{
    EngineRig rig;
    auto owned = std::make_unique<FakePlugin> (FakePlugin::Options {});
    auto* plugin = owned.get();
    auto insert = std::make_shared<PluginHost::Insert> (std::move (owned));

    // Setting the insert is enough to have it prepared; no block has to be rendered first.
    rig.engine().setInsert (0, insert);
    EXPECT_DOUBLE_EQ (plugin->preparedSampleRate.load(), 44100.0);
    EXPECT_EQ (plugin->preparedBlockFrames.load(), 512);

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    rig.openDevice (2, outputs, 256, 48000.0);

    EXPECT_DOUBLE_EQ (plugin->preparedSampleRate.load(), 48000.0);
    // The device now asks for 256 frames, but the insert is still prepared for 512: the prepared
    // block length does not follow the device's.
    EXPECT_EQ (plugin->preparedBlockFrames.load(), 512);
    EXPECT_DOUBLE_EQ (plugin->getSampleRate(), 48000.0);

    // The count is taken as a difference, since blocks may have run before this point.
    const auto blocksBefore = plugin->blocksProcessed.load();
    rig.render (256);
    EXPECT_EQ (plugin->blocksProcessed.load(), blocksBefore + 1);

    // The engine lets go of the insert while the test still holds its own reference, which also
    // keeps `plugin` valid until here.
    rig.engine().setInsert (0, nullptr);
}
} // namespace tarnwick::test
