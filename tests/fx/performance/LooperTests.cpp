// The looper driven by hand as the engine drives it: per chunk the source plays, then the master hook
// captures, with a clock that the test owns. The master is a signal whose every frame is unique. The rig's
// chunks wait for a recording's buffer to be prepared (the test's clock stands still meanwhile), except where a
// test holds the preparation itself.
#include "fx/performance/Looper.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <limits>

namespace tarnwick::pro
{
namespace
{
// At this rate 120 BPM gives 24,000 frames a beat and, at four beats to the bar, 96,000 frames a
// bar; the frame counts written out in the tests below follow from it.
constexpr double looperRate = 48000.0;

// Dividing by a power of two keeps every value exact in a float, so the tests can compare with
// ASSERT_EQ. The + 1 means a sample is never zero, so real signal cannot be mistaken for silence.
// The clock must not be negative, as % would then yield negative remainders.
float masterLeft (juce::int64 clock)
{
    return (float) (clock % 9973 + 1) / 16384.0f;
}

// The sign differs from the left channel, so swapped channels show up at once. The two periods,
// 9973 and 7919, are different primes: a left and right pair repeats only after 78,976,187 frames,
// far more than the longest loop compared here, 384,000.
float masterRight (juce::int64 clock)
{
    return -(float) (clock % 7919 + 1) / 16384.0f;
}

/** Plays the engine's part: clock, master signal and the order source → hook within each chunk. */
struct LooperRig
{
    juce::int64 now = 0;
    std::function<void()> heldPreparation; // only with `holdPreparations`
    // Must be set before record() is called, since it is read at the moment the looper hands over
    // a preparation.
    bool holdPreparations = false;
    Looper looper {looperRate,
                   [this] { return now; },
                   {},
                   [this] (std::function<void()> preparation)
                   {
                       // There is a single slot: a second held preparation overwrites the first,
                       // so a test that needs both must move the first one out. On the other
                       // branch, assigning a new future waits for the earlier async task to
                       // finish.
                       if (holdPreparations)
                           heldPreparation = std::move (preparation);
                       else
                           preparing = std::async (std::launch::async, std::move (preparation));
                   }};
    // Declared after the looper, so it is destroyed first. The destructor of a future from
    // std::async waits for its task, so a preparation still running ends before the looper goes
    // away.
    std::future<void> preparing;
    int masterChannels = 2;
    int destinationChannels = 2;
    std::function<float (int channel, juce::int64 clock, float sample)> damageMaster; // none: the master as it is
    juce::AudioBuffer<float> master {2, 4096};
    juce::AudioBuffer<float> output {2, 4096};

    /** One chunk; returns the output channel `channel` of it (first `frames` samples). */
    void chunk (int frames, bool poll = true)
    {
        // The buffers are created with room for 4096 frames and are resized without reallocating,
        // so chunks up to that size reuse the same memory. Clearing ensures that samples of the
        // previous chunk cannot pass for the looper's output.
        output.setSize (destinationChannels, frames, false, false, true);
        output.clear();
        looper.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, frames));

        // The wait falls between source and hook, before the clock moves, so a recording asked to
        // start at the current clock has its buffer when capture sees that frame. get() leaves the
        // future invalid, so later chunks skip this until another preparation is launched.
        if (preparing.valid())
            preparing.get();

        master.setSize (masterChannels, frames, false, false, true);

        for (int frame = 0; frame < frames; ++frame)
        {
            master.setSample (0, frame, masterLeft (now + frame));

            if (masterChannels > 1)
                master.setSample (1, frame, masterRight (now + frame));

            if (damageMaster)
                for (int channel = 0; channel < masterChannels; ++channel)
                    master.setSample (channel, frame,
                                      damageMaster (channel, now + frame, master.getSample (channel, frame)));
        }

        // The hook gets the clock of the chunk's first frame, so the clock may advance only
        // afterwards. poll then sees the new clock, as it belongs to the time after the chunk.
        looper.capture (master, now);
        now += frames;

        if (poll)
            looper.poll();
    }

    /** Chunks until the looper plays (or a limit passes); false when it never did. */
    bool recordUntilPlaying (int frames)
    {
        // The guard counts chunks, not frames, so even one-frame chunks leave ample room for a
        // loop of 384,000 frames.
        for (juce::int64 guard = 0; guard < 2'000'000 && looper.getState() != Looper::State::playing; ++guard)
            chunk (frames);

        return looper.getState() == Looper::State::playing;
    }

    // The sample the loop should play at a given clock, before gain. A loop must be stored
    // already.
    float recorded (int channel, juce::int64 clock) const
    {
        const auto* loop = looper.storedLoop();
        const auto length = loop->getNumSamples();
        // Adding the length before the second % keeps the position in range for clocks before the
        // origin too. With a length of 96,000, one frame before the origin gives -1, then 95,999,
        // the last frame of the loop.
        const auto position = (int) (((clock - looper.getLoopOrigin()) % length + length) % length);
        return loop->getSample (channel, position);
    }
};

// The parameter is the chunk size in frames.
class LooperChunks : public ::testing::TestWithParam<int>
{
};

TEST_P (LooperChunks, recordsFourBarsFromTheExactStartFrameAndLoopsThemInPhase)
{
    const auto chunkFrames = GetParam();
    LooperRig rig;
    rig.chunk (chunkFrames); // the hook has run once

    // For 512-frame chunks this is 512 + 1536 + 256 + 7 = 2311, which is frame 263 of its chunk.
    // The start being off the chunk grid makes the recording begin and end partway through a
    // chunk.
    const juce::int64 start = rig.now + 3 * chunkFrames + chunkFrames / 2 + 7; // inside a chunk
    ASSERT_TRUE (rig.looper.record (4, 120.0, start).wasOk());
    EXPECT_EQ (rig.looper.getState(), Looper::State::waiting);
    EXPECT_DOUBLE_EQ (rig.looper.getLoopSeconds(), 8.0);

    ASSERT_TRUE (rig.recordUntilPlaying (chunkFrames));
    // Four bars of four beats at half a second each are 8 seconds, or 384,000 frames. The origin
    // is the frame right after the last recorded one, so playback carries on in phase with the
    // recording.
    ASSERT_EQ (rig.looper.loopLengthFrames(), 384'000);
    EXPECT_EQ (rig.looper.getLoopOrigin(), start + 384'000);

    const auto& loop = *rig.looper.storedLoop();

    for (int frame = 0; frame < loop.getNumSamples(); ++frame)
    {
        ASSERT_EQ (loop.getSample (0, frame), masterLeft (start + frame)) << "frame " << frame;
        ASSERT_EQ (loop.getSample (1, frame), masterRight (start + frame)) << "frame " << frame;
    }

    rig.chunk (chunkFrames); // fades in

    // The division rounds down, and the three extra chunks make sure at least 2000 frames are
    // compared: 6 chunks of 512, or 2003 of a single frame.
    for (int block = 0; block < 2000 / chunkFrames + 3; ++block)
    {
        const auto first = rig.now;
        rig.chunk (chunkFrames);

        for (int frame = 0; frame < chunkFrames; ++frame)
        {
            // 0.9 is the level in force until a test stores another. The equality is exact, so the
            // looper must apply it as one plain float multiplication.
            ASSERT_EQ (rig.output.getSample (0, frame), 0.9f * rig.recorded (0, first + frame));
            ASSERT_EQ (rig.output.getSample (1, frame), 0.9f * rig.recorded (1, first + frame));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ChunkSizes, LooperChunks, ::testing::Values (1, 64, 480, 512));

TEST (Looper, aStartAlreadyPastRecordsFromTheNextChunk)
{
    LooperRig rig;
    rig.chunk (512);
    rig.chunk (512);
    // The clock stands at 1024 while the asked start is 100. The loop therefore begins with frame
    // 1024, and its origin is 1024 + 96,000 = 97,024.
    ASSERT_TRUE (rig.looper.record (1, 120.0, 100).wasOk());
    const auto nextChunk = rig.now;
    ASSERT_TRUE (rig.recordUntilPlaying (512));

    EXPECT_EQ (rig.looper.storedLoop()->getSample (0, 0), masterLeft (nextChunk));
    EXPECT_EQ (rig.looper.getLoopOrigin(), nextChunk + 96'000);
}

TEST (Looper, aBeatThatComesBeforeTheBufferIsReadyMovesTheStartToTheFirstBeatAfterItInPhase)
{
    struct Case
    {
        double bpm;
        int chunkFrames;
        juce::int64 heldFrames; // the clock runs this far past the asked start before the buffer is ready
    };

    // 120 BPM: 24,000 frames a beat; 137 BPM: 21,021.9, so later beats are rounded from the first one.
    const Case cases[] = {
        {120.0, 512, 1}, {120.0, 512, 30'000}, {137.0, 480, 50'000}, {137.0, 1, 21'021}, {137.0, 1, 21'022}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, " << c.chunkFrames << "-frame chunks, held "
                                         << c.heldFrames);
        LooperRig rig;
        rig.holdPreparations = true;
        rig.chunk (c.chunkFrames);

        const auto asked = rig.now + 1000;
        ASSERT_TRUE (rig.looper.record (1, c.bpm, asked).wasOk());
        EXPECT_TRUE (rig.looper.isGettingReady());

        // The clock moves in whole chunks, so it can overshoot the held time: with 512-frame
        // chunks and one held frame it stops at 1536, 24 frames past the asked 1512.
        while (rig.now < asked + c.heldFrames)
            rig.chunk (c.chunkFrames);

        const auto beatFrames = 60.0 / c.bpm * looperRate;
        juce::int64 expectedStart = asked;

        // Each beat is rounded from the asked start, so rounding errors do not add up: five beats
        // at 137 BPM are 105,109 frames, whereas five rounded beats would be 105,110. In the
        // one-frame cases asked is 1001 and the next beat 22,023; holding 21,021 frames leaves the
        // clock one short of it, and 21,022 lands on it.
        for (int beat = 1; expectedStart < rig.now; ++beat)
            expectedStart = asked + std::llround (beat * beatFrames);

        // A start at the clock itself is the next chunk's first frame: the looper counts that as recording.
        EXPECT_EQ (rig.looper.getState(), expectedStart > rig.now ? Looper::State::waiting : Looper::State::recording);
        EXPECT_EQ (rig.looper.getStartSample(), expectedStart);
        EXPECT_EQ (rig.looper.progress(), 0.0);

        ASSERT_TRUE (rig.heldPreparation != nullptr);
        rig.heldPreparation();
        EXPECT_FALSE (rig.looper.isGettingReady());
        ASSERT_TRUE (rig.recordUntilPlaying (c.chunkFrames));

        // The length is rounded once for the whole bar: 84,087.6 frames become 84,088 at 137 BPM.
        const auto lengthFrames = std::llround (4 * beatFrames);
        ASSERT_EQ (rig.looper.loopLengthFrames(), lengthFrames);
        EXPECT_EQ (rig.looper.getLoopOrigin(), expectedStart + lengthFrames);

        const auto& loop = *rig.looper.storedLoop();

        for (int frame = 0; frame < loop.getNumSamples(); ++frame)
        {
            ASSERT_EQ (loop.getSample (0, frame), masterLeft (expectedStart + frame)) << "frame " << frame;
            ASSERT_EQ (loop.getSample (1, frame), masterRight (expectedStart + frame)) << "frame " << frame;
        }
    }
}

TEST (Looper, aPreparationLeftBehindByAClearOrANewRecordingNeverArmsIt)
{
    LooperRig rig;
    rig.holdPreparations = true;
    rig.chunk (512);
    ASSERT_TRUE (rig.looper.record (1, 120.0, rig.now + 100).wasOk());
    // Moved out before the second record() fills the same slot, so both preparations can be run
    // late and in a chosen order.
    auto first = std::move (rig.heldPreparation);
    ASSERT_TRUE (rig.looper.record (1, 240.0, rig.now + 200).wasOk());
    first(); // the replaced recording's buffer: the armed one is still getting ready
    EXPECT_TRUE (rig.looper.isGettingReady());

    rig.looper.clear();
    // This preparation finishes after the clear, when there is no longer a recording for it to
    // arm.
    rig.heldPreparation();
    EXPECT_FALSE (rig.looper.isGettingReady());

    // 400 chunks are 204,800 frames, enough for either recording (96,000 or 48,000 frames) to have
    // completed had it been armed.
    for (int block = 0; block < 400; ++block)
        rig.chunk (512);

    EXPECT_EQ (rig.looper.getState(), Looper::State::empty);
    EXPECT_EQ (rig.looper.storedLoop(), nullptr);
}

TEST (Looper, aMonoMasterFillsBothChannelsAndAMonoDestinationGetsOnlyTheFirst)
{
    LooperRig rig;
    rig.masterChannels = 1;
    rig.chunk (256);
    ASSERT_TRUE (rig.looper.record (1, 240.0, rig.now).wasOk());
    ASSERT_TRUE (rig.recordUntilPlaying (256));

    const auto& loop = *rig.looper.storedLoop();

    for (int frame = 0; frame < loop.getNumSamples(); frame += 97)
        ASSERT_EQ (loop.getSample (1, frame), loop.getSample (0, frame));

    rig.destinationChannels = 1;
    // The first chunk carries the fade-in, so only the second is at the steady gain. The clock has
    // already passed that chunk when it is checked, hence the - 256.
    rig.chunk (256);
    rig.chunk (256);
    ASSERT_EQ (rig.output.getNumChannels(), 1);
    EXPECT_EQ (rig.output.getSample (0, 10), 0.9f * rig.recorded (0, rig.now - 256 + 10));
}

TEST (Looper, stopFadesOutInOneChunkAndPlayResumesAtTheClocksPosition)
{
    constexpr int frames = 480;
    LooperRig rig;
    rig.chunk (frames);
    ASSERT_TRUE (rig.looper.record (1, 120.0, rig.now).wasOk());
    ASSERT_TRUE (rig.recordUntilPlaying (frames));
    rig.chunk (frames);
    rig.chunk (frames);

    // The state changes at once, but the sound follows over the next chunk.
    rig.looper.toggle();
    EXPECT_EQ (rig.looper.getState(), Looper::State::stopped);
    auto first = rig.now;
    rig.chunk (frames);

    // The ramp runs from 0.9 towards 0 and would reach it on the frame after the chunk: frame 240
    // has gain 0.45. The expression keeps the order of operations that the exact comparison
    // depends on.
    for (int frame = 0; frame < frames; ++frame)
        ASSERT_EQ (rig.output.getSample (0, frame),
                   (0.9f + (0.0f - 0.9f) * (float) frame / (float) frames) * rig.recorded (0, first + frame));

    rig.chunk (frames);
    EXPECT_EQ (rig.output.getMagnitude (0, frames), 0.0f);

    // The clock runs on for 17,760 more frames while stopped, so resuming from the place where the
    // loop fell silent would give different samples from those at the clock's position.
    for (int block = 0; block < 37; ++block)
        rig.chunk (frames);

    rig.looper.play();
    EXPECT_EQ (rig.looper.getState(), Looper::State::playing);
    first = rig.now;
    rig.chunk (frames);

    for (int frame = 0; frame < frames; ++frame)
        ASSERT_EQ (rig.output.getSample (0, frame),
                   (0.0f + 0.9f * (float) frame / (float) frames) * rig.recorded (0, first + frame));

    // A level change is ramped over one chunk like a start or stop: here frame 240 has gain 0.7.
    rig.looper.level.store (0.5f);
    first = rig.now;
    rig.chunk (frames);

    for (int frame = 0; frame < frames; ++frame)
        ASSERT_EQ (rig.output.getSample (1, frame),
                   (0.9f + (0.5f - 0.9f) * (float) frame / (float) frames) * rig.recorded (1, first + frame));
}

TEST (Looper, followsTheStateTable)
{
    LooperRig rig;
    auto& looper = rig.looper;
    EXPECT_EQ (Looper::stateName (looper.getState()), "empty");

    looper.toggle();
    EXPECT_EQ (looper.getState(), Looper::State::empty);
    looper.play();
    EXPECT_EQ (looper.getState(), Looper::State::stopped); // nothing to play
    looper.toggle();
    EXPECT_EQ (looper.getState(), Looper::State::stopped);

    rig.chunk (512);
    ASSERT_TRUE (looper.record (1, 120.0, 4096).wasOk());
    looper.toggle();
    EXPECT_EQ (looper.getState(), Looper::State::waiting);
    EXPECT_EQ (looper.progress(), 0.0);

    // Stops with the clock at 5120, 1024 frames into the recording, so the progress expected below
    // is 1024 / 96,000, about 0.0107.
    while (rig.now < 4096 + 1024)
        rig.chunk (512);

    EXPECT_EQ (looper.getState(), Looper::State::recording);
    looper.toggle();
    EXPECT_EQ (looper.getState(), Looper::State::recording);
    EXPECT_NEAR (looper.progress(), (double) (rig.now - 4096) / 96'000.0, 1e-12);

    ASSERT_TRUE (rig.recordUntilPlaying (512));
    looper.toggle();
    EXPECT_EQ (Looper::stateName (looper.getState()), "stopped");
    looper.toggle();
    EXPECT_EQ (Looper::stateName (looper.getState()), "playing");
    // The clock is moved by hand, with no chunk run: three whole loops drop out, and 24,000 of
    // 96,000 frames leave a quarter.
    rig.now = looper.getLoopOrigin() + 96'000 * 3 + 24'000;
    EXPECT_DOUBLE_EQ (looper.progress(), 0.25);

    looper.clear();
    EXPECT_EQ (looper.getState(), Looper::State::empty);
    EXPECT_EQ (looper.progress(), 0.0);
    EXPECT_EQ (looper.getLoopSeconds(), 0.0);
    EXPECT_EQ (looper.getBars(), 1);
    // A value outside the enumeration gets a placeholder name.
    EXPECT_EQ (Looper::stateName ((Looper::State) 9), "?");
}

TEST (Looper, recordingWhilePlayingStopsTheLoopAndReplacesItOnlyWhenComplete)
{
    LooperRig rig;
    rig.chunk (512);
    ASSERT_TRUE (rig.looper.record (1, 240.0, rig.now).wasOk());
    ASSERT_TRUE (rig.recordUntilPlaying (512));
    const auto* first = rig.looper.storedLoop();

    // The start lies 100,000 frames ahead, so the new recording is still waiting during the next
    // two chunks and the first loop must stay stored, though silent.
    ASSERT_TRUE (rig.looper.record (1, 120.0, rig.now + 100'000).wasOk());
    rig.chunk (512); // the fade-out chunk
    rig.chunk (512);
    EXPECT_EQ (rig.output.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (rig.looper.storedLoop(), first);

    rig.looper.clear();
    EXPECT_EQ (rig.looper.storedLoop(), nullptr);

    // These 204,800 frames reach beyond the 100,000 of waiting and 96,000 of recording, so a
    // request that survived the clear would have completed.
    for (int block = 0; block < 400; ++block)
        rig.chunk (512);

    EXPECT_EQ (rig.looper.getState(), Looper::State::empty); // the discarded recording never completes
}

TEST (Looper, refusesBadTemposAndLoopsOverTwoMinutes)
{
    struct Case
    {
        int bars;
        double bpm;
        const char* error; // nullptr: accepted
    };

    const Case cases[] = {
        {60, 120.0, nullptr},                    // exactly 120 s
        {1, 240.0 / 121.0, Looper::tooLongText}, // 121 s
        {4, 0.0, Looper::badTempoText},
        {4, -120.0, Looper::badTempoText},
        {4, std::nan (""), Looper::badTempoText},
        {4, INFINITY, Looper::badTempoText},
    };

    for (const auto& c : cases)
    {
        LooperRig rig;
        // An earlier valid request, two bars or 4 seconds from frame 0, gives each refusal
        // something it must leave untouched.
        ASSERT_TRUE (rig.looper.record (2, 120.0, 0).wasOk());
        const auto result = rig.looper.record (c.bars, c.bpm, 777);

        if (c.error == nullptr)
        {
            EXPECT_TRUE (result.wasOk());
            EXPECT_EQ (rig.looper.getStartSample(), 777);
            EXPECT_DOUBLE_EQ (rig.looper.getLoopSeconds(), 120.0);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), c.error) << c.bars << " bars at " << c.bpm;
            EXPECT_EQ (rig.looper.getBars(), 2); // the earlier request stands
            EXPECT_EQ (rig.looper.getStartSample(), 0);
            EXPECT_DOUBLE_EQ (rig.looper.getLoopSeconds(), 4.0);
            EXPECT_EQ (rig.looper.getState(), Looper::State::waiting);
        }
    }
}

TEST (Looper, withoutAMasterHookNothingPlaysAndRecordingsNeverComplete)
{
    juce::int64 now = 0;
    Looper looper (looperRate, [&] { return now; }, {});
    ASSERT_TRUE (looper.record (1, 120.0, 0).wasOk());
    juce::AudioBuffer<float> output (2, 512);

    // The clock passes 153,600 frames, well over the 96,000 of the loop, but capture is never
    // called. The state turns to recording by the clock alone, while completion needs captured
    // frames.
    for (int block = 0; block < 300; ++block)
    {
        output.clear();
        looper.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, 512));
        now += 512;
        looper.poll();
    }

    EXPECT_EQ (looper.getState(), Looper::State::recording);
    EXPECT_EQ (output.getMagnitude (0, 512), 0.0f);
}
} // namespace

TEST (Looper, aNaNOrInfinityInTheMasterIsRecordedAsSilenceAndNeverReplayed)
{
    LooperRig rig;
    rig.chunk (512);
    const juce::int64 start = rig.now;
    const std::array<float, 3> damage {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};
    // Frames are counted from the recording's start: NaN goes to the left channel at 1000, plus
    // infinity to the right at 1001 and minus infinity to the left at 1002. The other channel of
    // each frame stays intact, which shows that only the bad sample is replaced.
    rig.damageMaster = [&] (int channel, juce::int64 clock, float sample)
    {
        const auto frame = clock - start;
        return frame >= 1000 && frame < 1003 && channel == (int) (frame % 2) ? damage[(size_t) (frame - 1000)] : sample;
    };

    ASSERT_TRUE (rig.looper.record (1, 120.0, start).wasOk());
    ASSERT_TRUE (rig.recordUntilPlaying (512));
    rig.damageMaster = nullptr;

    const auto& loop = *rig.looper.storedLoop();

    for (int frame = 0; frame < loop.getNumSamples(); ++frame)
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto damaged = frame >= 1000 && frame < 1003 && channel == frame % 2;
            // The master signal is never zero, so a 0 here can only be the replacement.
            const auto expected = damaged ? 0.0f : (channel == 0 ? masterLeft : masterRight) (start + frame);
            ASSERT_EQ (loop.getSample (channel, frame), expected) << "frame " << frame << " channel " << channel;
        }

    // 375 chunks of 512 are 192,000 frames, two full passes of the loop, so the damaged positions
    // come up in playback.
    for (int block = 0; block < 2 * loop.getNumSamples() / 512; ++block)
    {
        rig.chunk (512);

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < 512; ++frame)
                ASSERT_TRUE (std::isfinite (rig.output.getSample (channel, frame))) << "block " << block;
    }
}
} // namespace tarnwick::pro
