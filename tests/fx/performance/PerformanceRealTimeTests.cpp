// The looper's and the pads' audio-thread work allocates nothing, over long random runs of the operations
// the message thread may interleave: recording, stopping, clearing, level changes, presses and new sounds.
#include "audio/support/EngineRig.h"
#include "fx/performance/Looper.h"
#include "fx/performance/SoundPads.h"
#include "support/AllocationCounter.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace tarnwick::pro
{
namespace
{
constexpr double deviceRate = 48000.0;

/** One random message-thread step on the looper and pads. */
void randomStep (std::mt19937& random, Looper& looper, SoundPads& pads, juce::int64 clock)
{
    const auto pad = (int) (random() % SoundPads::numPads);

    switch (random() % 12)
    {
        case 0:
            if (random() % 20 == 0) // rare, so that recordings get to complete
                (void) looper.record (1 + (int) (random() % 2), 240.0 + (double) (random() % 60),
                                      clock + (juce::int64) (random() % 3000) - 1000);
            break;
        case 1:
            looper.toggle();
            break;
        case 2:
            looper.play();
            break;
        case 3:
            if (random() % 40 == 0)
                looper.clear();
            break;
        case 4:
            looper.level.store ((float) (random() % 101) / 100.0f);
            break;
        case 5:
            pads.press (pad);
            break;
        case 6:
            pads.release (pad);
            break;
        case 7:
            pads.level.store ((float) (random() % 101) / 100.0f);
            break;
        case 8:
            if (random() % 8 == 0)
                pads.loadBuiltIn ((SoundPads::BuiltInSound) pad, pad);
            break;
        case 9:
        {
            juce::AudioBuffer<float> sound (1 + (int) (random() % 2), 1 + (int) (random() % 3000));
            sound.clear();
            sound.setSample (0, 0, 0.5f);
            pads.setSample (std::move (sound), pad);
            break;
        }
        default:
            break;
    }

    looper.poll();
}

TEST (PerformanceRealTime, theLooperAndPadsAllocateNothingOnTheAudioThreadInLongRandomRuns)
{
    std::mt19937 random (20261214);
    juce::int64 clock = 0;
    juce::AudioBuffer<float> output (2, 512), master (2, 512);
    std::int64_t allocations = 0;

    // One engine chunk: the sources play, then the master hook captures. The hand-over barrier runs two
    // of them, as the engine's barrier waits for two callbacks.
    std::function<void (int)> audioChunk;
    const auto barrier = [&]
    {
        audioChunk (64);
        audioChunk (64);
        return true;
    };
    // Buffers are prepared at once, on this thread: the run's clock races ahead of any background thread.
    Looper looper (
        deviceRate, [&clock] { return clock; }, {barrier, {}},
        [] (std::function<void()> preparation) { preparation(); });
    SoundPads pads (deviceRate, {barrier, {}});

    audioChunk = [&] (int frames)
    {
        master.setSize (2, frames, false, false, true);

        for (int frame = 0; frame < frames; ++frame)
            master.setSample (0, frame, (float) ((clock + frame) % 101) / 101.0f);

        master.copyFrom (1, 0, master, 0, 0, frames);
        output.setSize (2, frames, false, false, true);
        output.clear();
        const juce::AudioSourceChannelInfo region (&output, 0, frames);

        {
            const test::ScopedAllocationCounter counter;
            looper.getNextAudioBlock (region);
            pads.getNextAudioBlock (region);
            looper.capture (master, clock);
            allocations += counter.allAllocations();
        }

        clock += frames;
    };

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        pads.loadBuiltIn ((SoundPads::BuiltInSound) pad, pad);

    int playingChunks = 0;

    for (int chunk = 0; chunk < 60'000; ++chunk)
    {
        if (random() % 3 == 0)
            randomStep (random, looper, pads, clock);

        audioChunk (1 + (int) (random() % 512));
        playingChunks += looper.getState() == Looper::State::playing ? 1 : 0;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (playingChunks, 1000); // the run did reach playback
}

TEST (PerformanceRealTime, theEngineCallbackWithLooperAndPadsAllocatesNothing)
{
    test::TestDataFolder data;
    test::EngineRig rig;
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    rig.openDevice (2, outputs, 512, deviceRate);
    auto& engine = rig.engine();

    auto looper = std::make_shared<Looper> (
        deviceRate, [&engine] { return engine.getSampleClock(); }, AudioHandOver::Functions {});
    auto pads = std::make_shared<SoundPads> (deviceRate);
    pads->loadBuiltIn (SoundPads::BuiltInSound::siren, 0);
    ASSERT_TRUE (engine.addAuxSource (looper));
    ASSERT_TRUE (engine.addAuxSource (pads));
    engine.setMasterHook ([looper] (const juce::AudioBuffer<float>& master, juce::int64 clock)
                          { looper->capture (master, clock); });

    rig.render (512); // the device manager sizes a buffer of its own on the first callback
    std::mt19937 random (7);
    std::int64_t allocations = 0;

    for (int block = 0; block < 3000; ++block)
    {
        if (block % 7 == 0)
            randomStep (random, *looper, *pads, engine.getSampleClock());

        const test::ScopedAllocationCounter counter;
        rig.render (std::array<int, 4> {512, 256, 100, 512}[(size_t) (block % 4)]);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0);
    engine.setMasterHook ({});
    engine.removeAuxSource (looper.get());
    engine.removeAuxSource (pads.get());
}
} // namespace
} // namespace tarnwick::pro
