// What the audio thread may and may not do, checked rather than assumed: the callback allocates nothing, the
// message thread can drive the decks while another thread runs the callback (run under ThreadSanitizer), and
// nothing the callback may still use is freed under it when a hand-over wait gives up.
#include "audio/DeckEngine.h"
#include "audio/support/ControlledAudioFormat.h"
#include "audio/support/EngineRig.h"
#include "audio/support/TestProcessors.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::test
{
namespace
{
// Stereo noise at 44100 Hz, written into the shared fixture folder; calling it again with the same
// name writes to the same path. The write is checked with EXPECT because gtest's ASSERT macros
// return without a value and so cannot be used in a function that returns a file.
juce::File writeNoise (const juce::String& name, double seconds)
{
    const auto file = fixtureFolder().getChildFile (name);
    EXPECT_TRUE (writeAudioFile (file, makeNoise (seconds, 44100.0, 2, 0.3f), 44100.0));
    return file;
}

// Writes one ramp file per stem kind in the controlled test format, which has to be registered
// with JUCE before such files can be opened. File names depend only on the stem kind, so a later
// call with another length writes to the same four paths.
std::vector<StemFile> writeStems (double seconds)
{
    ControlledAudioFormat::registerOnce();
    std::vector<StemFile> stems;

    for (auto kind : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        TestTone tone;
        tone.kind = TestTone::Kind::ramp;
        // Length is counted in frames at 44100 Hz: 20 seconds gives 882000 frames and 6 seconds
        // gives 264600.
        tone.lengthFrames = (juce::int64) (seconds * 44100.0);
        const auto name = "stem-" + stemKey (kind) + ControlledAudioFormat::extension;
        stems.push_back ({kind, ControlledAudioFormat::write (fixtureFolder().getChildFile (name), tone)});
    }

    return stems;
}

/** Drives the callback on its own thread until stopped, counting what it allocates after its first block
    (the device manager sizes a buffer of its own on the first callback). */
class CallbackDriver final
{
public:
    explicit CallbackDriver (VirtualAudioDevice& deviceToDrive)
        : device (deviceToDrive)
        , thread ([this] { run(); })
    {
    }

    // Joining here matters when a test leaves early, since destroying a std::thread that is still
    // joinable terminates the process.
    ~CallbackDriver() { stop(); }

    void stop()
    {
        // The flag must be cleared before the join, or run() would never leave its loop. The
        // joinable check lets a test call stop() itself and the destructor call it again. The
        // block in progress finishes first, so both totals are final once this returns.
        keepRunning.store (false);

        if (thread.joinable())
            thread.join();
    }

    std::atomic<juce::int64> allocations {0};
    std::atomic<int> blocks {0};

private:
    void run()
    {
        constexpr std::array<int, 4> varyingBlockFrames {512, 256, 100, 512};
        // Rendered outside any counter, so what the first callback allocates is not charged to the
        // engine.
        device.renderBlock (512);

        // Blocks follow each other with no pacing, so callbacks come as fast as the thread can run
        // them. The sizes repeat every four blocks: 512, 256, 100, 512.
        for (size_t block = 0; keepRunning.load(); ++block)
        {
            // A fresh counter covers just one block. The message thread allocates freely at the
            // same time, so the zero expected by the test relies on the counter seeing this
            // thread's allocations alone.
            const ScopedAllocationCounter counter;
            device.renderBlock (varyingBlockFrames[block % varyingBlockFrames.size()]);
            allocations.fetch_add (counter.allocations());
            blocks.fetch_add (1);
        }
    }

    VirtualAudioDevice& device;
    std::atomic<bool> keepRunning {true};
    // Must stay the last member. Members are initialised in declaration order and the thread
    // starts running at once, so the device reference, the flag and both totals have to exist
    // before it.
    std::thread thread;
};
} // namespace

TEST (RealTimeSafety, TheCallbackAllocatesNothingWhileDecksPlayLoopAndChange)
{
    EngineRig rig;
    // Opens four channels, with bits 0 to 3 set in the mask. The last argument, 2048, is also the
    // largest block rendered below.
    rig.openDevice (
        4,
        []
        {
            juce::BigInteger bits;
            bits.setRange (0, 4, true);
            return bits;
        }(),
        2048);
    auto& engine = rig.engine();
    auto& deckA = rig.deck (0);
    auto& deckB = rig.deck (1);
    ASSERT_TRUE (loadAndDecode (deckA, writeNoise ("a.wav", 20.0), {}, BeatGrid {126.0, 0.1}));
    ASSERT_TRUE (loadAndDecode (deckB, writeNoise ("b.wav", 5.0), writeStems (20.0), BeatGrid {124.0, 0.2}));
    // An insert, an extra source, a master hook and a cued deck are all attached before counting
    // starts, so the blocks counted below include their work.
    engine.setInsert (0, std::make_shared<TestInsert>());
    auto source = std::make_shared<ConstantSource> (0.01f, 0.01f);
    engine.addAuxSource (source);
    std::atomic<juce::int64> hookCalls {0};
    engine.setMasterHook ([&hookCalls] (const juce::AudioBuffer<float>&, juce::int64) { hookCalls.fetch_add (1); });
    engine.setHeadphonePair (2);
    engine.setCue (1, true);
    deckA.play();
    deckB.play();
    rig.render (2048); // the device manager's own first-callback allocation happens here

    // A fixed seed makes the mix of operations repeatable, so a failure can be reproduced.
    juce::Random random (42);
    juce::int64 allocations = 0;

    for (int block = 0; block < 300; ++block)
    {
        auto& deck = random.nextBool() ? deckA : deckB;

        // The control calls run before the counter is created, so they may allocate; only the
        // render that picks up their effect is measured.
        switch (random.nextInt (10))
        {
            case 0:
                deck.seek (random.nextDouble() * 15.0);
                break;
            case 1:
                deck.jump (random.nextDouble() * 4.0 - 2.0);
                break;
            case 2:
                deck.setLoop (2.0, 2.0 + random.nextDouble());
                break;
            case 3:
                deck.clearLoop();
                break;
            case 4:
                deck.setRate (0.5 + random.nextDouble());
                break;
            case 5:
                engine.setCrossfader (random.nextDouble() * 2.0 - 1.0);
                break;
            case 6:
                // This always starts deck B against deck 0, whichever deck was drawn above,
                // because a deck needs the other one to follow.
                deckB.startSynced (0, deckA.position() + 0.2, 1.0);
                break;
            case 7:
                deck.pause();
                break;
            case 8:
                deck.play();
                break;
            default:
                deck.setStemMuted (random.nextInt (4), random.nextBool());
                break;
        }

        // Halfway through, deck A gets a new file without waiting for the decode, so the following
        // blocks are counted across the change of track.
        if (block == 150)
        {
            ASSERT_TRUE (deckA.load (writeNoise ("c.wav", 10.0))); // switched to while still decoding
        }

        // Block sizes cycle through 512, 1100, 2048 and 64 frames, so block 150 (150 % 4 = 2)
        // renders 2048. None exceeds the size the device was opened with.
        const auto frames = std::array<int, 4> {512, 1100, 2048, 64}[(size_t) (block % 4)];
        const ScopedAllocationCounter counter;
        rig.render (frames);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0);
    // The warm-up render and the 300 in the loop make at least 301 calls. This proves the hook and
    // source really ran, so that zero allocations is not the result of an idle callback.
    EXPECT_GT (hookCalls.load(), 300);
    EXPECT_GT (source->blocksRendered.load(), 300);
}

TEST (RealTimeSafety, TheCallbackAllocatesNothingWithKeyLockAndEveryEffectOn)
{
    EngineRig rig;
    // The device runs at 48000 Hz while the noise files are written at 44100 Hz, so file and
    // device rates differ whatever the deck's rate is.
    rig.openDevice (
        2,
        []
        {
            juce::BigInteger bits;
            bits.setRange (0, 2, true);
            return bits;
        }(),
        1024, 48000.0);
    auto& deckA = rig.deck (0);
    auto& deckB = rig.deck (1);
    ASSERT_TRUE (loadAndDecode (deckA, writeNoise ("a.wav", 20.0), {}, BeatGrid {126.0, 0.1}));
    ASSERT_TRUE (loadAndDecode (deckB, writeNoise ("b.wav", 5.0), writeStems (20.0), BeatGrid {124.0, 0.2}));

    // Everything is switched on before the warm-up render, so the counted blocks start with the
    // key lock and effects already running.
    for (auto* deck : {&deckA, &deckB})
    {
        deck->setKeyLock (true);
        deck->setRate (1.06);
        deck->setEq (-0.5f, 0.3f, 0.6f);
        deck->setFilter (-0.4f);
        deck->setEchoOut (40.0f, 0.75f);
        deck->setEffect (1, true, 0.6f);
        deck->setEffect (2, true, 0.6f);
        deck->setEffect (3, true, 0.6f);
        deck->play();
    }

    rig.render (1024); // the device manager's own first-callback allocation happens here

    juce::Random random (7);
    juce::int64 allocations = 0;

    for (int block = 0; block < 200; ++block)
    {
        auto& deck = random.nextBool() ? deckA : deckB;

        switch (random.nextInt (8))
        {
            case 0:
                deck.setFilter (random.nextFloat() * 2.0f - 1.0f);
                break;
            case 1:
                deck.setEq (random.nextFloat() * 2.0f - 1.0f, random.nextFloat() * 2.0f - 1.0f, 0.0f);
                break;
            case 2:
                deck.setEffect (1 + random.nextInt (3), random.nextBool(), random.nextFloat());
                break;
            case 3:
                deck.setKeyLock (random.nextBool());
                break;
            case 4:
                deck.seek (random.nextDouble() * 4.0);
                break;
            case 5:
                deck.setRate (0.5 + random.nextDouble());
                break;
            case 6:
                deck.setEchoOut (random.nextFloat() * 100.0f, 0.25f + random.nextFloat());
                break;
            default:
                deck.setLoop (1.0, 1.0 + random.nextDouble());
                break;
        }

        const ScopedAllocationCounter counter;
        rig.render (std::array<int, 3> {1024, 512, 100}[(size_t) (block % 3)]);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0);
    // A total of at least three over two decks means one deck primed its stretcher more than once,
    // so the run covers more than the initial priming.
    EXPECT_GT (deckA.getStretcherPrimeCount() + deckB.getStretcherPrimeCount(), 2);
}

TEST (RealTimeSafety, TheMessageThreadDrivesTheDecksWhileAnotherThreadRunsTheCallback)
{
    EngineRig rig;
    auto& engine = rig.engine();
    // Files and stems are written once, before the callback thread starts, and reused by the loads
    // and hand-overs below. Seeks reach up to 7 seconds, which is past the end of the 6 second
    // file.
    const std::array<juce::File, 2> files {writeNoise ("a.wav", 8.0), writeNoise ("b.wav", 6.0)};
    const auto stems = writeStems (6.0);
    ASSERT_TRUE (loadAndDecode (rig.deck (0), files[0], {}, BeatGrid {125.0, 0.0}));
    ASSERT_TRUE (loadAndDecode (rig.deck (1), files[1], {}, BeatGrid {128.0, 0.05}));

    // Declared before the driver, so it is destroyed after the driver has joined its thread; the
    // master hook writes to it from that thread.
    std::atomic<juce::int64> hookFrames {0};
    CallbackDriver driver (rig.device());
    juce::Random random (7);
    auto source = std::make_shared<ConstantSource> (0.01f, 0.0f);
    // sourceAdded makes adding and removing alternate. insertSet is shared by both decks, so a
    // clear may land on a deck that has no insert, and a later set may replace one that is still
    // in place.
    bool sourceAdded = false, insertSet = false;
    int operations = 0;
    const auto endMs = juce::Time::getMillisecondCounterHiRes() + 4000.0;

    while (juce::Time::getMillisecondCounterHiRes() < endMs)
    {
        const auto deckIndex = random.nextInt (2);
        auto& deck = rig.deck (deckIndex);
        ++operations;

        switch (random.nextInt (24))
        {
            case 0:
                deck.play();
                break;
            case 1:
                deck.pause();
                break;
            case 2:
                deck.seek (random.nextDouble() * 7.0);
                break;
            case 3:
                deck.jump (random.nextDouble() * 2.0 - 1.0);
                break;
            case 4:
                deck.setLoop (1.0, 1.0 + random.nextDouble());
                break;
            case 5:
                deck.clearLoop();
                break;
            case 6:
                deck.setRate (0.8 + 0.4 * random.nextDouble());
                break;
            case 7:
                deck.setKeyLock (random.nextBool());
                break;
            case 8:
                // The deck that was not drawn starts in sync with the one that was, so both
                // directions are exercised.
                rig.deck (1 - deckIndex).startSynced (deckIndex, deck.position() + 0.1, 0.5);
                break;
            case 9:
                engine.setCrossfader (random.nextDouble() * 2.0 - 1.0);
                break;
            case 10:
                engine.setCue (deckIndex, random.nextBool());
                break;
            case 11:
                engine.setCueMix (random.nextFloat());
                break;
            case 12:
                engine.setHeadphonePair (random.nextBool() ? -1 : 2);
                break;
            case 13:
                deck.setStemMuted (random.nextInt (4), random.nextBool());
                break;
            case 14:
                deck.setVolume (random.nextFloat());
                break;
            case 15:
                // One in eight of a one in 24 draw, so about one operation in 192 is a hand-over.
                if (random.nextInt (8) == 0) // a hand-over decodes a whole file, as a load does
                    deck.handOver (files[(size_t) random.nextInt (2)],
                                   random.nextBool() ? stems : std::vector<StemFile> {},
                                   BeatGrid {120.0 + random.nextInt (10), 0.0});
                break;
            case 16:
                if (random.nextInt (8) == 0) // loads are rarer: each decodes a whole file
                    deck.load (files[(size_t) random.nextInt (2)], random.nextBool() ? stems : std::vector<StemFile> {},
                               BeatGrid {120.0 + random.nextInt (10), 0.0});
                break;
            case 17:
                // The test keeps its own reference to the source, so the raw pointer passed here
                // and to setAuxSourceToCue stays valid even while the source is not registered.
                if (sourceAdded)
                    engine.removeAuxSource (source.get());
                else
                    engine.addAuxSource (source);
                sourceAdded = !sourceAdded;
                break;
            case 18:
                engine.setInsert (deckIndex, insertSet ? nullptr : std::make_shared<TestInsert>());
                insertSet = !insertSet;
                break;
            case 19:
                if (random.nextBool())
                    engine.setMasterHook ([&hookFrames] (const juce::AudioBuffer<float>& master, juce::int64)
                                          { hookFrames.fetch_add (master.getNumSamples()); });
                else
                    engine.setMasterHook ({});
                break;
            case 20:
                engine.setAuxSourceToCue (source.get(), random.nextBool());
                break;
            // Draws 21 to 23 land here, so one operation in eight is a read racing the callback.
            default:
                // Read-backs, as the decks screen does on its timer.
                juce::ignoreUnused (deck.position(), deck.isPlaying(), deck.snapshot(), deck.loadProgress(),
                                    deck.duration(), deck.getPeakLevel(), engine.getSampleClock());
                break;
        }

        // A short sleep every 64 operations keeps this loop from occupying a core for the full
        // four seconds.
        if (operations % 64 == 0)
            juce::Thread::sleep (1);
    }

    // The driver must have stopped before the next render, which runs the callback from this
    // thread; otherwise two threads would be inside it at once.
    driver.stop();
    rig.render(); // drains what is still queued

    RecordProperty ("callbackBlocks", (int) driver.blocks.load());
    RecordProperty ("messageThreadOperations", operations);
    // Guards against an empty pass: zero allocations would mean little if the callback had hardly
    // run.
    EXPECT_GT (driver.blocks.load(), 100);
    EXPECT_EQ (driver.allocations.load(), 0);

    // Compared after the draining render, equal counts show that no posted command was lost or
    // left waiting.
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ (rig.deck (index).appliedCommandCount(), rig.deck (index).postedCommandCount());
}

// Races the hand-over's timed wait against a callback stuck for a set time: runs alone, in the normal build only.
TEST (RealTimeSafetyPaced, AnInsertStillProcessingAfterTheHandOverTimesOutIsFreedOnlyOnceTheCallbackMovesOn)
{
    EngineRig rig;
    auto& engine = rig.engine();
    auto insert = std::make_shared<TestInsert>();
    engine.setInsert (0, insert);
    const std::weak_ptr<TestInsert> watch = insert;
    // Armed before the thread starts, so the first block that reaches the insert is the one that
    // sleeps for 900 ms.
    insert->sleepInNextBlock (900);
    std::thread stuckCallback ([&rig] { rig.device().renderBlock (512); });
    // Waits until the callback is inside the insert; clearing it any earlier could succeed at once
    // and never reach the timeout.
    ASSERT_TRUE (pumpUntil ([&insert] { return insert->entered.load(); }));
    // From here the test only watches through the weak pointer, so the insert's lifetime depends
    // on the references the engine holds.
    insert.reset(); // the host has let go of it

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    engine.setInsert (0, nullptr);
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    // The lower bound shows that the call really waited for the callback. The upper bound, below
    // the 900 ms sleep, shows that it gave up instead of waiting for the callback to finish.
    EXPECT_GE (waitedMs, 295.0);
    EXPECT_LT (waitedMs, 850.0);
    EXPECT_EQ (engine.retiredObjectCount(), 1u);
    EXPECT_FALSE (watch.expired());
    // Pumping gives the engine a chance to free the insert too early. Roughly 300 ms of waiting
    // plus these 100 still falls well within the 900 ms sleep.
    pumpFor (100);
    EXPECT_FALSE (watch.expired()) << "the callback is still inside it";

    stuckCallback.join();
    // No further block is rendered between the join and this check, so the end of the stuck one
    // has to be enough for the insert to be freed.
    EXPECT_TRUE (pumpUntil ([&] { return engine.retiredObjectCount() == 0; }));
    EXPECT_TRUE (watch.expired());

    rig.render();
    EXPECT_EQ (engine.retiredObjectCount(), 0u);
}

TEST (RealTimeSafety, AStalledDeviceKeepsTheReplacedHookAndSourceUntilCallbacksResume)
{
    EngineRig rig;
    auto& engine = rig.engine();
    // A hook is a plain callable that cannot be watched directly, so it captures this token. Once
    // the local reference is reset, the token lives exactly as long as the copies of the hook.
    auto token = std::make_shared<int> (1);
    const std::weak_ptr<int> hookToken = token;
    engine.setMasterHook ([token] (const juce::AudioBuffer<float>&, juce::int64) {});
    token.reset();
    auto source = std::make_shared<ConstantSource> (0.1f, 0.1f);
    const std::weak_ptr<ConstantSource> sourceWatch = source;
    engine.addAuxSource (source);
    rig.device().startClock();
    // Makes sure callbacks are running and using the source before the stall begins.
    ASSERT_TRUE (pumpUntil ([&] { return source->blocksRendered.load() > 2; }));
    rig.device().setStalled (true);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // With the device stalled no callback can confirm the hand-over, so the wait runs to its limit
    // and reports failure.
    EXPECT_FALSE (engine.waitForAudioCallbacks());
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - startMs, 295.0);

    engine.setMasterHook ({});
    engine.removeAuxSource (source.get());
    // The raw pointer is for reading the release count after the test drops its own reference. It
    // may be used only while the engine keeps the source alive, which is why the expiry check
    // before the read is an ASSERT.
    auto* rawSource = source.get();
    source.reset();

    EXPECT_EQ (engine.retiredObjectCount(), 2u);
    EXPECT_FALSE (hookToken.expired());
    ASSERT_FALSE (sourceWatch.expired());
    EXPECT_EQ (rawSource->releases.load(), 0) << "released only once the callbacks let go";

    // Once callbacks resume, pumping messages is enough for the engine to free both objects; the
    // test makes no explicit release call.
    rig.device().setStalled (false);
    EXPECT_TRUE (pumpUntil ([&] { return engine.retiredObjectCount() == 0; }));
    rig.device().stopClock();
    EXPECT_TRUE (hookToken.expired());
    EXPECT_TRUE (sourceWatch.expired());
}

TEST (RealTimeSafety, ASourceAddedAgainBeforeItsDelayedReleaseRanKeepsItsResources)
{
    EngineRig rig;
    auto& engine = rig.engine();
    auto source = std::make_shared<ConstantSource> (0.25f, 0.25f);
    ASSERT_TRUE (engine.addAuxSource (source));
    rig.render();
    rig.device().setStalled (true);

    engine.removeAuxSource (source.get()); // times out: nothing calls back, so the release waits
    ASSERT_EQ (engine.retiredObjectCount(), 1u);
    // The source is registered again while its earlier removal is still waiting, so the pending
    // release now refers to a source that is in use.
    ASSERT_TRUE (engine.addAuxSource (source));

    rig.device().setStalled (false);
    rig.render();
    // Clears the retired entry without releasing the source: the count drops to zero while the
    // source's release count stays at zero.
    engine.releaseRetiredObjects();
    EXPECT_EQ (engine.retiredObjectCount(), 0u);
    EXPECT_EQ (source->releases.load(), 0) << "it is registered and playing again";

    rig.render();
    // No deck is loaded, so the source's constant 0.25 is the whole signal, which shows it is
    // still being mixed.
    EXPECT_FLOAT_EQ (rig.output (0, 100), 0.25f);

    // The same steps without adding the source back: this time the delayed release goes through,
    // exactly once.
    engine.removeAuxSource (source.get()); // times out again: only this test drives the device
    rig.render();
    engine.releaseRetiredObjects();
    EXPECT_EQ (source->releases.load(), 1) << "a removal that is not undone releases it";
}

TEST (RealTimeSafety, TheEngineFreesRetiredObjectsWhenItIsDestroyed)
{
    EngineRig rig;
    auto insert = std::make_shared<TestInsert>();
    const std::weak_ptr<TestInsert> watch = insert;
    rig.engine().setInsert (1, insert);
    insert.reset();
    rig.device().setStalled (true);

    rig.engine().setInsert (1, nullptr); // times out: nothing calls back
    EXPECT_EQ (rig.engine().retiredObjectCount(), 1u);
    EXPECT_FALSE (watch.expired());

    // The device is still stalled, so no callback can confirm anything; destroying the engine has
    // to free the waiting insert by itself.
    rig.destroyEngine();
    EXPECT_TRUE (watch.expired());
}
} // namespace tarnwick::test
