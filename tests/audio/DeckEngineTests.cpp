// The engine's callback on a virtual device: chunking and clocks, output routing, headphones and cue mix,
// silence, auxiliary sources, inserts, the master hook and the stored device state.
#include "audio/DeckEngine.h"
#include "audio/support/EngineRig.h"
#include "audio/support/TestProcessors.h"
#include "model/DataFolder.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// The two sides differ in size and sign, so a swapped channel, a missing side or a mono sum each
// gives a value of its own: left 0.25, right -0.5, fold-down -0.125. All of these are exact in a
// float.
constexpr float masterLeft = 0.25f, masterRight = -0.5f;

// Builds a channel mask from single indices, so it can leave gaps that firstChannels cannot: {2,
// 3} sets bits 2 and 3 and leaves 0 and 1 inactive.
juce::BigInteger channels (std::initializer_list<int> indices)
{
    juce::BigInteger bits;

    for (auto index : indices)
        bits.setBit (index);

    return bits;
}

// Mask of the lowest channels without gaps: a count of 4 sets bits 0 to 3.
juce::BigInteger firstChannels (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

/** Every frame of the last block on the channel equals the value. */
void expectChannelHolds (EngineRig& rig, int channel, float value, const juce::String& context = {})
{
    // Only the most recent block is looked at, so a wrong value in an earlier block of
    // renderBlocks goes unnoticed here.
    const auto& out = rig.device().lastOutput();

    for (int frame = 0; frame < rig.device().lastBlockFrames(); ++frame)
    {
        // A fatal assertion in a helper returns from the helper only: the first bad frame ends
        // this scan, which keeps the log short, and the calling test carries on with its next
        // line.
        ASSERT_NEAR (out.getSample (channel, frame), value, 1.0e-6f)
            << "channel " << channel << ", frame " << frame << " " << context;
    }
}

/** Records the chunks the master hook saw, without allocating on the audio thread. */
struct HookRecorder
{
    // Storage is fixed up front so that the callback has nothing to grow. Calls beyond 64 are
    // still counted but not stored, so a test may index the arrays only below both `calls` and
    // this limit.
    static constexpr int maxCalls = 64;
    std::array<int, maxCalls> frames {};
    std::array<juce::int64, maxCalls> clocks {};
    std::array<float, maxCalls> peaks {};
    int calls = 0;

    DeckEngine::MasterHook hook()
    {
        // The lambda keeps a bare pointer to this recorder, so the recorder must stay at its
        // address and outlive the last block rendered while the hook is set.
        return [this] (const juce::AudioBuffer<float>& master, juce::int64 clock)
        {
            if (calls < maxCalls)
            {
                frames[(size_t) calls] = master.getNumSamples();
                clocks[(size_t) calls] = clock;
                // getMagnitude without a channel argument takes the largest absolute sample over
                // both master channels, so a signal on one side alone is enough to show up.
                peaks[(size_t) calls] = master.getMagnitude (0, master.getNumSamples());
                EXPECT_EQ (master.getNumChannels(), 2);
            }

            // Counting stands outside the bounds check, so a test that expects an exact number of
            // calls still fails when there are too many.
            ++calls;
        };
    }
};

/** A device type without devices, as on a machine without a sound card. */
class NoDeviceType final : public juce::AudioIODeviceType
{
public:
    // "None" is the type name handed to the JUCE base class; the overrides below then report an
    // empty device list, -1 for each index and a null device.
    NoDeviceType()
        : juce::AudioIODeviceType ("None")
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};
} // namespace

//==============================================================================
// Chunks and clocks

TEST (DeckEngine, ACallbackOf1100FramesRendersChunksOf512_512And76AndAdvancesTheClocks)
{
    EngineRig rig;
    // The device buffer of 2048 frames leaves room for 1100 frames in a single callback; the split
    // into chunks is then the engine's own doing.
    rig.openDevice (2, firstChannels (2), 2048);
    HookRecorder recorder;
    rig.engine().setMasterHook (recorder.hook());

    // Both counters are read as differences, so the test does not depend on what the rig did while
    // it was set up.
    const auto clockBefore = rig.engine().getSampleClock();
    const auto callbacksBefore = rig.engine().getCallbackCount();
    rig.render (1100);

    // 1100 = 512 + 512 + 76: the remainder becomes a short chunk of its own and is neither padded
    // nor kept for the next callback. The sample clock counts frames (1100), the callback count
    // counts device calls (1).
    ASSERT_EQ (recorder.calls, 3);
    EXPECT_EQ (recorder.frames[0], 512);
    EXPECT_EQ (recorder.frames[1], 512);
    EXPECT_EQ (recorder.frames[2], 76);
    EXPECT_EQ (rig.engine().getSampleClock() - clockBefore, 1100);
    EXPECT_EQ (rig.engine().getCallbackCount() - callbacksBefore, 1);
}

TEST (DeckEngine, TheMasterHookGetsEachChunksFirstFrameOnTheSampleClock)
{
    EngineRig rig;
    rig.openDevice (2, firstChannels (2), 2048);
    rig.render (300); // the clock no longer starts at 0
    HookRecorder recorder;
    // The hook is set after the first 300 frames, so its first recorded clock is 300 and not 0.
    rig.engine().setMasterHook (recorder.hook());

    rig.render (1100);
    rig.render (1100);

    ASSERT_EQ (recorder.calls, 6);
    // First callback: 300, 300 + 512 = 812, 812 + 512 = 1324, and its last 76 frames end at 1400.
    // The second callback starts there: 1400, 1912, 2424. A clock that moved only once per
    // callback would repeat 300 three times.
    const std::array<juce::int64, 6> expected {300, 812, 1324, 1400, 1912, 2424};

    for (size_t call = 0; call < expected.size(); ++call)
        EXPECT_EQ (recorder.clocks[call], expected[call]) << "call " << call;
}

//==============================================================================
// Routing

struct RoutingCase
{
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // and hold only characters GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    int deviceOutputs;
    // The channels opened on the device, which can be fewer than it has; an inactive one is
    // expected to stay at 0.
    juce::BigInteger active;
    // Zero-based index of the pair's left channel, with the right one next to it: 2 means outputs
    // three and four. The tests use -1 for no headphones, and a value of 1 is refused because it
    // would overlap the master pair.
    int headphonePair;
    // Needs one entry for each of the deviceOutputs channels, active or not, because the test
    // indexes it by device channel.
    std::vector<float> expected; // per device output channel
    // True only in the cases where both channels of the pair are active; a pair with just its left
    // channel still gets audio there but does not count as a headphone output.
    bool hasHeadphones;
};

class DeckEngineRouting : public ::testing::TestWithParam<RoutingCase>
{
};

// Feeds one constant source through the engine, opens the outputs each case asks for and compares
// every device channel, so a signal on a wrong output fails as surely as a missing one.
TEST_P (DeckEngineRouting, WritesTheMasterAndTheHeadphonesToTheRightOutputs)
{
    const auto& routing = GetParam();
    EngineRig rig;
    rig.openDevice (routing.deviceOutputs, routing.active);
    auto& engine = rig.engine();
    engine.setHeadphonePair (routing.headphonePair);
    // With the mix at 1.0 the cue side drops out, so the headphones should carry exactly the
    // master times the level of 0.5.
    engine.setCueMix (1.0f); // headphones carry the master
    engine.setHeadphoneLevel (0.5f);
    ASSERT_TRUE (engine.addAuxSource (std::make_shared<ConstantSource> (masterLeft, masterRight)));

    rig.render();

    for (int channel = 0; channel < routing.deviceOutputs; ++channel)
        expectChannelHolds (rig, channel, routing.expected[(size_t) channel], routing.name);

    EXPECT_EQ (engine.hasHeadphoneOutput(), routing.hasHeadphones);
    EXPECT_EQ (engine.outputChannelCount(), routing.deviceOutputs);
}

// Worked out: hpLeft = 0.125, hpRight = -0.25, mono = (0.25 - 0.5) * 0.5 = -0.125. The fold-down
// is the average of both sides, not their sum.
constexpr float hpLeft = masterLeft * 0.5f, hpRight = masterRight * 0.5f, mono = (masterLeft + masterRight) * 0.5f;

// The partly active devices are the subtle cases. With only channels 2 and 3 open and the pair on
// 2, the headphones take both and the master is heard nowhere. With 0, 1 and 2 open, the master
// keeps 0 and 1, channel 2 gets the left headphone mix without a fold-down, and channel 3 stays at
// 0.
INSTANTIATE_TEST_SUITE_P (
    Cases, DeckEngineRouting,
    ::testing::Values (
        RoutingCase {"TwoOutputsCarryTheMaster", 2, firstChannels (2), -1, {masterLeft, masterRight}, false},
        RoutingCase {"OneActiveOutputCarriesTheMonoFoldDown", 2, channels ({0}), -1, {mono, 0.0f}, false},
        RoutingCase {"HeadphonesOnOutputsThreeAndFourBesideTheMaster",
                     4,
                     firstChannels (4),
                     2,
                     {masterLeft, masterRight, hpLeft, hpRight},
                     true},
        RoutingCase {"AHeadphonePairOnTheOnlyActiveOutputsHidesTheMaster",
                     4,
                     channels ({2, 3}),
                     2,
                     {0.0f, 0.0f, hpLeft, hpRight},
                     true},
        RoutingCase {"AnInactiveSecondHeadphoneChannelLeavesOnlyTheLeftMix",
                     4,
                     channels ({0, 1, 2}),
                     2,
                     {masterLeft, masterRight, hpLeft, 0.0f},
                     false},
        RoutingCase {"EightOutputsSilenceEveryOutputBesideMasterAndHeadphones",
                     8,
                     firstChannels (8),
                     4,
                     {masterLeft, masterRight, 0.0f, 0.0f, hpLeft, hpRight, 0.0f, 0.0f},
                     true},
        RoutingCase {
            "APairBelowTwoIsNotWritten", 4, firstChannels (4), 1, {masterLeft, masterRight, 0.0f, 0.0f}, false},
        RoutingCase {"APairOnChannelsTheDeviceLacksIsNotWritten",
                     4,
                     firstChannels (4),
                     6,
                     {masterLeft, masterRight, 0.0f, 0.0f},
                     false}),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// Headphones and cue

TEST (DeckEngine, HeadphonesAreSilentWithCueMixZeroAndNothingCued)
{
    EngineRig rig;
    rig.openDevice (4, firstChannels (4));
    rig.engine().setHeadphonePair (2);
    // At mix 0 the headphones take only the cue side, and the source was not sent there, so the
    // master's signal must not leak into channels 2 and 3.
    rig.engine().setCueMix (0.0f);
    rig.engine().addAuxSource (std::make_shared<ConstantSource> (masterLeft, masterRight));

    rig.render();

    expectChannelHolds (rig, 0, masterLeft);
    expectChannelHolds (rig, 2, 0.0f);
    expectChannelHolds (rig, 3, 0.0f);
}

TEST (DeckEngine, AHeadphoneOnlySourceIsHeardInTheHeadphonesAndNotInTheMaster)
{
    EngineRig rig;
    rig.openDevice (4, firstChannels (4));
    auto& engine = rig.engine();
    engine.setHeadphonePair (2);
    // The mix is linear: 0.75 of the cue side plus 0.25 of the master. Left gives 0.15 + 0.1 =
    // 0.25, right gives -0.15 + 0.1 = -0.05.
    engine.setCueMix (0.25f);
    engine.setHeadphoneLevel (1.0f);
    auto master = std::make_shared<ConstantSource> (0.4f, 0.4f);
    auto cueOnly = std::make_shared<ConstantSource> (0.2f, -0.2f);
    engine.addAuxSource (master);
    engine.addAuxSource (cueOnly);
    // Sending a source to the cue takes it out of the master. Were it in both, channel 0 would
    // read 0.4 + 0.2 = 0.6 instead of 0.4.
    engine.setAuxSourceToCue (cueOnly.get(), true);

    rig.render();

    expectChannelHolds (rig, 0, 0.4f);
    expectChannelHolds (rig, 1, 0.4f);
    expectChannelHolds (rig, 2, 0.2f * 0.75f + 0.4f * 0.25f);
    expectChannelHolds (rig, 3, -0.2f * 0.75f + 0.4f * 0.25f);
}

TEST (DeckEngine, ACuedDeckReachesTheHeadphonesBeforeItsFader)
{
    EngineRig rig;
    rig.openDevice (4, firstChannels (4));
    auto& engine = rig.engine();
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 2.0, 0.5f, -0.25f)));
    // A closed fader silences the deck in the master, so whatever the headphones carry must have
    // been tapped ahead of it.
    deck.setVolume (0.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    engine.setHeadphonePair (2);
    // Mix 0 keeps the master out of the headphones, so the values on channels 2 and 3 come from
    // the cued deck alone.
    engine.setCueMix (0.0f);
    engine.setHeadphoneLevel (1.0f);
    engine.setCue (0, true);
    deck.play();

    rig.renderBlocks (2);

    EXPECT_NEAR (rig.output (0, 100), 0.0f, 1.0e-6f);
    EXPECT_NEAR (rig.output (2, 100), 0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.output (3, 100), -0.25f, 1.0e-3f);
}

TEST (DeckEngine, SilentModeSilencesEveryOutputWhileMetersHooksAndInsertsKeepRunning)
{
    // Has to stand before the rig, so that the variable is already set when the engine is built.
    // As locals are destroyed in reverse order, it also outlives the engine.
    const ScopedEnvironment silentMode ("TARNWICK_SILENT", "1");
    EngineRig rig;
    ASSERT_TRUE (rig.engine().isSilent());
    rig.openDevice (4, firstChannels (4));
    auto& engine = rig.engine();
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 2.0, 0.5f, 0.5f)));
    deck.setKeyLock (false); // the interpolation path passes the constant exactly
    engine.setHeadphonePair (2);
    // A cued deck at an even mix would reach the headphones from both sides, and the master too,
    // so four channels of zeros can only come from the silent mode.
    engine.setCueMix (0.5f);
    engine.setCue (0, true);
    auto insert = std::make_shared<TestInsert> (2, false);
    engine.setInsert (0, insert);
    HookRecorder recorder;
    engine.setMasterHook (recorder.hook());
    deck.play();

    rig.renderBlocks (3);

    for (int channel = 0; channel < 4; ++channel)
        expectChannelHolds (rig, channel, 0.0f);

    // The meter, the hook and the insert sit ahead of the point where the output is silenced.
    // Index 2 is the third block: each block here is rendered as one chunk, which is also why the
    // insert counts 3.
    EXPECT_GT (deck.getPeakLevel(), 0.3f);
    EXPECT_GT (recorder.peaks[2], 0.3f);
    EXPECT_EQ (insert->blocksProcessed.load(), 3);
}

TEST (DeckEngine, WithoutSilentModeTheEngineIsAudible)
{
    // The value "true" must not switch the mode on, although it reads like a yes; the test above
    // uses "1".
    const ScopedEnvironment notExactlyOne ("TARNWICK_SILENT", "true");
    EngineRig rig;
    EXPECT_FALSE (rig.engine().isSilent());
}

//==============================================================================
// Auxiliary sources

TEST (DeckEngine, AddingTheSameSourceTwiceRegistersItOnceAndASeventeenthSourceIsIgnored)
{
    EngineRig rig;
    auto& engine = rig.engine();
    std::vector<std::shared_ptr<ConstantSource>> sources;

    for (int index = 0; index < 17; ++index)
        sources.push_back (std::make_shared<ConstantSource> (0.01f, 0.01f));

    // The result tells whether the source was newly registered: a duplicate and a null pointer
    // both give false and leave the list as it was.
    EXPECT_TRUE (engine.addAuxSource (sources[0]));
    EXPECT_FALSE (engine.addAuxSource (sources[0]));
    EXPECT_FALSE (engine.addAuxSource (nullptr));

    // Starts at 1 because source 0 is already in, so this fills the list to exactly 16 and leaves
    // sources[16] as the one too many.
    for (int index = 1; index < 16; ++index)
        EXPECT_TRUE (engine.addAuxSource (sources[(size_t) index]));

    EXPECT_FALSE (engine.addAuxSource (sources[16]));
    EXPECT_EQ (engine.auxSourceCount(), 16);

    rig.render();
    // 16 * 0.01 = 0.16. A duplicate or a seventeenth source in the mix would give 0.17, and the
    // render counts below tell which of the two it was.
    expectChannelHolds (rig, 0, 0.16f);
    EXPECT_EQ (sources[0]->blocksRendered.load(), 1);
    EXPECT_EQ (sources[16]->blocksRendered.load(), 0);
}

TEST (DeckEngine, ASourceIsPreparedWhenAddedToARunningDeviceAndAgainAtEveryStart)
{
    EngineRig rig;
    auto source = std::make_shared<ConstantSource> (0.1f, 0.1f);
    rig.engine().addAuxSource (source);
    // The rig already has a running device, so adding the source prepares it straight away, before
    // a block is rendered.
    EXPECT_EQ (source->prepares.load(), 1);
    EXPECT_EQ (source->preparedBlockFrames.load(), 512);
    EXPECT_DOUBLE_EQ (source->preparedSampleRate.load(), 44100.0);

    // Opening another device stops the old one and starts the new one, which releases the source
    // and prepares it a second time with the new rate.
    rig.openDevice (2, firstChannels (2), 256, 48000.0);

    // Only a lower bound: the number of releases on the way to the new device is left open, while
    // the number of prepares is fixed.
    EXPECT_GE (source->releases.load(), 1);
    EXPECT_EQ (source->prepares.load(), 2);
    // Sources are prepared for the engine's largest chunk, 512 frames, and not for the device's
    // buffer, which is 256 here.
    EXPECT_EQ (source->preparedBlockFrames.load(), 512);
    EXPECT_DOUBLE_EQ (source->preparedSampleRate.load(), 48000.0);
}

TEST (DeckEngine, RemovingASourceReturnsAfterTwoCallbacksAndReleasesIt)
{
    EngineRig rig;
    auto source = std::make_shared<ConstantSource> (0.1f, 0.1f);
    rig.engine().addAuxSource (source);
    // From here the device calls the engine by itself. Removal waits for callbacks, so with blocks
    // rendered only by hand it would have nothing to wait for.
    rig.device().startClock();
    // Makes sure the source is really in use by the callback before it is removed; otherwise the
    // removal would prove little.
    ASSERT_TRUE (pumpUntil ([&] { return source->blocksRendered.load() > 0; }));

    const auto callbacksBefore = rig.engine().getCallbackCount();
    rig.engine().removeAuxSource (source.get());
    const auto callbacksAfter = rig.engine().getCallbackCount();
    // Read while the clock is still running, right after the removal returned. The comparison at
    // the end therefore also covers the callbacks that came between this line and stopClock.
    const auto renderedAtRemoval = source->blocksRendered.load();
    rig.device().stopClock();

    EXPECT_GE (callbacksAfter - callbacksBefore, 2);
    EXPECT_EQ (source->releases.load(), 1);
    EXPECT_EQ (rig.engine().auxSourceCount(), 0);
    // Nothing is left parked for later: by the time the removal returns, the engine has also
    // dropped what it had set aside for the callback.
    EXPECT_EQ (rig.engine().retiredObjectCount(), 0u);

    rig.renderBlocks (2);
    EXPECT_EQ (source->blocksRendered.load(), renderedAtRemoval);
    expectChannelHolds (rig, 0, 0.0f);
}

// The engine's waits for callbacks have nothing to observe but the wall clock: these run alone, in the normal
// build only.
TEST (DeckEnginePaced, RemovingASourceThatWasNeverAddedDoesNothingAndDoesNotWait)
{
    EngineRig rig; // running, but no callback comes: a wait would last the whole 300 ms
    // A registered source keeps the list from being empty, so the quick return must come from not
    // finding the stranger and not from having nothing to search.
    auto registered = std::make_shared<ConstantSource> (0.1f, 0.1f);
    ConstantSource stranger (0.2f, 0.2f);
    rig.engine().addAuxSource (registered);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    rig.engine().removeAuxSource (&stranger);
    rig.engine().removeAuxSource (nullptr);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    // Half of one full wait: a wait in either of the two calls would take 300 ms and go well past
    // this limit.
    EXPECT_LT (elapsedMs, 150.0);
    EXPECT_EQ (stranger.releases.load(), 0);
    EXPECT_EQ (rig.engine().auxSourceCount(), 1);
}

//==============================================================================
// Inserts

TEST (DeckEngine, APolarityInvertingInsertInvertsTheDeckAndRemovingItPassesTheSignalThrough)
{
    EngineRig rig;
    auto& engine = rig.engine();
    auto& deck = rig.deck (0);
    // Five seconds, because the running clock further down uses up an unknown number of blocks,
    // and the deck must still be playing at the last comparison.
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 5.0, 0.5f, -0.25f)));
    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    deck.play();
    rig.renderBlocks (2);
    EXPECT_NEAR (rig.output (0, 10), 0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.output (1, 10), -0.25f, 1.0e-3f);

    auto insert = std::make_shared<TestInsert>();
    // The insert is prepared within this call, with the device's rate and the 512-frame chunk
    // size, so it is ready before the first block that goes through it.
    engine.setInsert (0, insert);
    EXPECT_DOUBLE_EQ (insert->preparedSampleRate.load(), 44100.0);
    EXPECT_EQ (insert->preparedBlockFrames.load(), 512);
    rig.render();
    EXPECT_NEAR (rig.output (0, 10), -0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.output (1, 10), 0.25f, 1.0e-3f);

    rig.device().startClock(); // the hand-over wait needs callbacks
    // A null insert means removal. The call comes back once the callback can no longer be using
    // the old one, which is what the two checks after stopClock show.
    engine.setInsert (0, nullptr);
    rig.device().stopClock();
    EXPECT_EQ (engine.retiredObjectCount(), 0u);
    EXPECT_EQ (insert.use_count(), 1) << "the engine let go of the removed insert";

    rig.render();
    EXPECT_NEAR (rig.output (0, 10), 0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.output (1, 10), -0.25f, 1.0e-3f);
}

TEST (DeckEngine, AnInsertRunsOnEveryChunkAndGetsSilenceBeyondTheDeckPair)
{
    EngineRig rig;
    rig.openDevice (2, firstChannels (2), 2048);
    // Four channels against a deck's two: the insert is handed the deck pair plus two extra
    // channels, and those must hold zeros and not leftovers of an earlier chunk.
    auto insert = std::make_shared<TestInsert> (4, false);
    rig.engine().setInsert (1, insert);
    rig.engine().addAuxSource (std::make_shared<ConstantSource> (0.1f, 0.1f));

    rig.render (1100); // the deck is not even loaded

    // 1100 frames give chunks of 512, 512 and 76, hence three calls with 512 as the largest. An
    // insert is run for an empty deck too, so effects with a tail can ring out.
    EXPECT_EQ (insert->blocksProcessed.load(), 3);
    EXPECT_EQ (insert->largestBlockFrames.load(), 512);
    EXPECT_TRUE (insert->extraChannelsWereSilent.load());
    // Only the auxiliary source is heard: the idle deck and its insert add nothing to the master.
    expectChannelHolds (rig, 0, 0.1f);
}

//==============================================================================
// Device state

TEST (DeckEngine, TheDeviceStateIsSavedOnChangeAndRestoredByTheNextEngine)
{
    EngineRig rig;
    // The rig's default has two outputs, so the four found at the end cannot be a default.
    EXPECT_EQ (rig.engine().outputChannelCount(), 2);
    rig.openDevice (4, firstChannels (4), 256, 48000.0);

    const auto stateFile = dataFolder().getChildFile ("audio-device.xml");
    // The file does not have to exist when openDevice returns, so the test pumps messages until it
    // appears.
    ASSERT_TRUE (pumpUntil ([&] { return stateFile.existsAsFile(); }));
    const auto text = stateFile.loadFileAsString();
    EXPECT_TRUE (text.contains ("<DEVICESETUP"));
    EXPECT_TRUE (text.contains ("Virtual 4 outputs"));
    EXPECT_TRUE (text.contains ("\r\n"));

    rig.destroyEngine();
    // Asks for a default of two outputs on purpose: the four outputs, the 48000 Hz and the 256
    // frames below can then come only from the stored file.
    rig.createEngine (2);

    EXPECT_EQ (rig.engine().outputChannelCount(), 4);
    EXPECT_DOUBLE_EQ (rig.engine().deviceSampleRate(), 48000.0);
    EXPECT_EQ (rig.device().getCurrentBufferSizeSamples(), 256);
}

class DeckEngineDeviceState : public ::testing::TestWithParam<const char*>
{
};

TEST_P (DeckEngineDeviceState, AnUnusableStateFileGivesTheDefaultDevice)
{
    // Must be written before the rig is built, because the stored state is applied while the
    // engine is being set up.
    dataFolder().getChildFile ("audio-device.xml").replaceWithText (GetParam());

    // The default has four outputs while two of the files name one with eight, so a file that was
    // used in spite of its damage would show in the name and the channel count.
    EngineRig rig (4);

    EXPECT_EQ (rig.device().getName(), VirtualAudioDeviceType::deviceNameFor (4));
    EXPECT_EQ (rig.engine().outputChannelCount(), 4);
    EXPECT_TRUE (rig.engine().isRunning());
}

// The files break at different stages: text cut off inside an attribute, a root element that is
// never closed, well-formed XML with the wrong root tag, and a valid state whose device does not
// exist.
INSTANTIATE_TEST_SUITE_P (Files, DeckEngineDeviceState,
                          ::testing::Values ("<DEVICESETUP deviceType=\"Virtual\" audioOutputDeviceName=",
                                             "<DEVICESETUP deviceType=\"Virtual\" "
                                             "audioOutputDeviceName=\"Virtual 8 outputs\"><MIDIINPUT name=\"x\"/>",
                                             "<OTHER audioOutputDeviceName=\"Virtual 8 outputs\"/>", "",
                                             "<DEVICESETUP deviceType=\"Virtual\" "
                                             "audioOutputDeviceName=\"No such device\"/>"));

TEST (DeckEnginePaced, WithoutAnyDeviceTheEngineStillWorks)
{
    DeckEngine engine (std::make_unique<NoDeviceType>());

    EXPECT_FALSE (engine.isRunning());
    EXPECT_FALSE (engine.hasHeadphoneOutput());
    EXPECT_EQ (engine.outputChannelCount(), 0);
    // With no device to ask, the engine reports 44100 Hz, so code that divides by the rate does
    // not meet a zero.
    EXPECT_DOUBLE_EQ (engine.deviceSampleRate(), 44100.0);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // Without a running device there are no callbacks to wait for, so the wait reports success at
    // once instead of running into its time limit.
    EXPECT_TRUE (engine.waitForAudioCallbacks());
    auto source = std::make_shared<ConstantSource> (0.1f, 0.1f);
    engine.addAuxSource (source);
    engine.removeAuxSource (source.get());
    engine.setInsert (0, std::make_shared<TestInsert>());
    engine.setInsert (0, nullptr);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startMs, 150.0);
    // Registering alone does not prepare a source; that takes a running device.
    EXPECT_EQ (source->prepares.load(), 0);

    // Seeking works with nothing loaded and no callback to carry it out: the position reports the
    // target at once.
    EXPECT_TRUE (engine.getDeck (0).seek (3.0));
    EXPECT_DOUBLE_EQ (engine.getDeck (0).position(), 3.0);
}

TEST (DeckEngine, ConstructsAndShutsDownWithThePlatformsOwnDevices)
{
    // On a machine without a sound card (CI) nothing opens, and that must be fine.
    DeckEngine engine;
    // Both bounds hold with and without a sound card: zero outputs are allowed, and the rate has a
    // fallback above zero.
    EXPECT_GE (engine.outputChannelCount(), 0);
    EXPECT_GT (engine.deviceSampleRate(), 0.0);
}

//==============================================================================
// Crossfader and sync

TEST (DeckEngine, TheCrossfaderIsClampedAndSetsBothDecksGains)
{
    EngineRig rig;
    auto& engine = rig.engine();
    // Before the crossfader is touched both decks are at full gain, so the starting position does
    // not lower either of them.
    EXPECT_FLOAT_EQ (engine.getDeck (0).getChannelStrip().getCrossfaderGain(), 1.0f);
    EXPECT_FLOAT_EQ (engine.getDeck (1).getChannelStrip().getCrossfaderGain(), 1.0f);

    // 3.0 is cut to 1.0, the far end on the side of deck 1: deck 0 goes to 0 and deck 1 stays at
    // 1. Without the clamp the gains would be computed from a position outside the range.
    engine.setCrossfader (3.0);
    EXPECT_DOUBLE_EQ (engine.getCrossfader(), 1.0);
    EXPECT_FLOAT_EQ (engine.getDeck (0).getChannelStrip().getCrossfaderGain(), 0.0f);
    EXPECT_FLOAT_EQ (engine.getDeck (1).getChannelStrip().getCrossfaderGain(), 1.0f);
}
} // namespace tarnwick::test
