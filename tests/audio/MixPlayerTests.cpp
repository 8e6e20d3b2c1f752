// The mix player on an engine driven block by block: the end of a mix (flushed through the limiter), the
// position after a known number of frames, stop and play resuming on the same frame, a loud mix held under the
// ceiling, a busy ring lock giving a silent block without waiting, and stop, seek and play again while a track's
// reads never return.
#include "audio/MixPlayer.h"
#include "audio/support/EngineRig.h"
#include "model/FileReads.h"
#include "platform/WorkerStop.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/read_faults/HeldReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tarnwick::test
{
namespace
{
constexpr double playerRate = 44100.0;
constexpr int blockFrames = 512;
const std::string entryId = "entry-1";

MixTimeline oneTrackTimeline (double durationSeconds, double stemGain = 1.0)
{
    MixTimeline::Source source;
    source.trackId = entryId;
    source.duration = durationSeconds;
    source.bpm = 120.0;
    source.firstBeat = 0.0;

    if (stemGain != 1.0)
        for (auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
            source.stemGains[stem] = stemGain;

    return MixTimeline ({source}, 120.0, false);
}

std::map<std::string, juce::File> filesFor (const juce::File& file)
{
    return {{entryId, file}};
}

/** Every frame the renderer gives for the timeline from its start, counted offline. */
juce::int64 renderedFrames (const MixTimeline& timeline)
{
    MixRenderer renderer (timeline, {}, playerRate);
    juce::AudioBuffer<float> block (2, MixPlayer::renderBlockFrames);
    juce::int64 total = 0;

    while (const auto frames = renderer.render (block, block.getNumSamples()))
        total += frames;

    return total;
}

/** Waits until the ring holds `frames` frames, or all the mix will give (its render finished); false when it did
    neither in the guard time. */
[[nodiscard]] bool waitForRing (MixPlayer& player, int frames)
{
    const auto& output = player.getOutput();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (output.fifo.getNumReady() < frames && !output.renderFinished.load())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

/** Hands up to `frames` frames to the engine in callbacks of `callbackFrames`, each only once the ring holds it
    (or the mix has finished rendering), so that nothing underruns; returns what the master output carried, or
    nothing when the render stalled. */
std::optional<juce::AudioBuffer<float>> drive (EngineRig& rig, MixPlayer& player, int frames,
                                               int callbackFrames = blockFrames)
{
    juce::AudioBuffer<float> captured (2, frames);
    captured.clear();

    for (int done = 0; done < frames && player.isPlaying(); done += callbackFrames)
    {
        const auto count = juce::jmin (callbackFrames, frames - done);

        if (!waitForRing (player, count))
            return std::nullopt;

        rig.render (count);

        for (int channel = 0; channel < 2; ++channel)
            captured.copyFrom (channel, done, rig.device().lastOutput(), channel, 0, count);
    }

    return captured;
}

int loudestFrame (const juce::AudioBuffer<float>& audio, int from, int to)
{
    int loudest = from;

    for (int frame = from; frame < to; ++frame)
        if (std::abs (audio.getSample (0, frame)) > std::abs (audio.getSample (0, loudest)))
            loudest = frame;

    return loudest;
}
} // namespace

TEST (MixPlayer, RegistersOneSourceStartsIdleAndUnregistersWhenDestroyed)
{
    EngineRig rig;
    {
        MixPlayer player (rig.engine());
        EXPECT_EQ (rig.engine().auxSourceCount(), 1);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_FALSE (player.hasEnded());
        EXPECT_EQ (player.positionSeconds(), 0.0);
        rig.render();
        EXPECT_EQ (rig.output (0, 10), 0.0f);
    }
    EXPECT_EQ (rig.engine().auxSourceCount(), 0);
}

TEST (MixPlayer, PlaysAMixToItsEndFlushesTheLimiterAndThenEnds)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto timeline = oneTrackTimeline (1.0);
    const auto expectedFrames = renderedFrames (timeline);

    player.play (timeline, {}, 0.0);
    const auto latency = player.latencyFrames();
    ASSERT_TRUE (drive (rig, player, (int) expectedFrames + latency + 4 * blockFrames)) << "the render stalled";

    EXPECT_EQ (latency, 67);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (player.hasEnded());
    EXPECT_DOUBLE_EQ (player.positionSeconds(), (double) (expectedFrames + latency) / playerRate);
    EXPECT_GE (expectedFrames, (juce::int64) (4.0 * playerRate)); // one second and the three-second tail
}

TEST (MixPlayer, PlayingFromPastTheTailRendersNothingAndEndsAfterTheFlush)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto startSeconds = 1.0 + 3.0 + 2.5;

    player.play (oneTrackTimeline (1.0), {}, startSeconds);
    const auto output = drive (rig, player, 10 * blockFrames);
    ASSERT_TRUE (output.has_value()) << "the render stalled";

    EXPECT_TRUE (player.hasEnded());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_DOUBLE_EQ (player.positionSeconds(), startSeconds + player.latencyFrames() / playerRate);
    EXPECT_EQ (output->getMagnitude (0, output->getNumSamples()), 0.0f);
}

TEST (MixPlayer, ThePositionAfterAPlayAt12Point5SecondsAnd44100FramesIs13Point5Seconds)
{
    EngineRig rig;
    MixPlayer player (rig.engine());

    player.play (oneTrackTimeline (30.0), {}, 12.5);
    EXPECT_DOUBLE_EQ (player.positionSeconds(), 12.5);
    ASSERT_TRUE (drive (rig, player, 44100, 441)) << "the render stalled";

    EXPECT_DOUBLE_EQ (player.positionSeconds(), 13.5);
    EXPECT_TRUE (player.isPlaying());
}

TEST (MixPlayer, StopThenPlayAtThePositionResumesOnTheSameFrame)
{
    const auto clicks = fixtureFolder().getChildFile ("clicks.wav");
    ASSERT_TRUE (writeAudioFile (clicks, makeClicks (120.0, 4.0, playerRate, 0.0, 2, 0.7f), playerRate));
    const auto timeline = oneTrackTimeline (4.0);
    const auto clickSeconds = 1.5;
    const auto window = [&] (int offset)
    {
        return std::pair {(int) ((clickSeconds - 0.2) * playerRate) - offset,
                          (int) ((clickSeconds + 0.2) * playerRate) - offset};
    };

    EngineRig rig;
    MixPlayer player (rig.engine());

    // Straight through.
    player.play (timeline, filesFor (clicks), 0.0);
    const auto straight = drive (rig, player, (int) (2.0 * playerRate));
    ASSERT_TRUE (straight.has_value()) << "the render stalled";
    const auto [from, to] = window (0);
    const auto clickFrame = loudestFrame (*straight, from, to);
    ASSERT_GT (std::abs (straight->getSample (0, clickFrame)), 0.3f);

    // Stopped after 1.2 s and resumed from the position it reports.
    const auto handedBeforeStop = (int) (1.2 * playerRate);
    player.play (timeline, filesFor (clicks), 0.0);
    ASSERT_TRUE (drive (rig, player, handedBeforeStop, 441)) << "the render stalled";
    player.stop();
    EXPECT_FALSE (player.isPlaying());
    rig.render(); // silence while stopped
    EXPECT_EQ (rig.output (0, 100), 0.0f);

    const auto resumeSeconds = player.positionSeconds();
    EXPECT_DOUBLE_EQ (resumeSeconds, handedBeforeStop / playerRate);
    player.play (timeline, filesFor (clicks), resumeSeconds);
    const auto resumed = drive (rig, player, (int) (0.8 * playerRate));
    ASSERT_TRUE (resumed.has_value()) << "the render stalled";
    const auto [resumedFrom, resumedTo] = window (handedBeforeStop);

    EXPECT_EQ (handedBeforeStop + loudestFrame (*resumed, resumedFrom, resumedTo), clickFrame);
    EXPECT_DOUBLE_EQ (player.positionSeconds(), resumeSeconds + 0.8);
}

TEST (MixPlayer, AStopBetweenTheAudioThreadsFirstLookAndItsLockHandsNoFrameOverTwice)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    auto& output = player.getOutput();
    const auto noise = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));
    const auto timeline = oneTrackTimeline (3.0);
    player.play (timeline, filesFor (noise), 0.0);
    ASSERT_TRUE (drive (rig, player, 4 * blockFrames)) << "the render stalled";
    ASSERT_DOUBLE_EQ (player.positionSeconds(), 4 * blockFrames / playerRate);
    ASSERT_TRUE (waitForRing (player, blockFrames)) << "the render stalled"; // the next block has audio to take

    // One callback on another thread stops between its first look at "playing" and the lock, and the message
    // thread stops the player right then.
    std::atomic<bool> reachedTheLock {false}, goOn {false}, returned {false};
    output.beforeTryingTheLock = [&]
    {
        reachedTheLock.store (true);

        while (!goOn.load())
            std::this_thread::yield();
    };
    std::thread audio (
        [&]
        {
            rig.device().renderBlock (blockFrames);
            returned.store (true);
        });

    while (!reachedTheLock.load() && !returned.load())
        std::this_thread::yield();

    player.stop();
    const auto stoppedAt = player.positionSeconds();
    goOn.store (true);
    audio.join();
    output.beforeTryingTheLock = nullptr;
    ASSERT_TRUE (reachedTheLock.load()) << "the callback returned without trying the lock";

    EXPECT_DOUBLE_EQ (stoppedAt, 4 * blockFrames / playerRate);
    EXPECT_EQ (rig.device().lastOutput().getMagnitude (0, 0, blockFrames), 0.0f) << "nothing is heard after the stop";
    EXPECT_DOUBLE_EQ (player.positionSeconds(), stoppedAt) << "and nothing is counted";

    // Resumed there, every frame is handed over exactly once more.
    player.play (timeline, filesFor (noise), stoppedAt);
    ASSERT_TRUE (drive (rig, player, 3 * blockFrames)) << "the render stalled";
    EXPECT_DOUBLE_EQ (player.positionSeconds(), stoppedAt + 3 * blockFrames / playerRate);
}

TEST (MixPlayer, HoldsALoudMixUnderTheCeiling)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto noise = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));

    // Stem gains stop at 1, so loudness comes from a float file of noise at ±2.
    const auto loudNoise = fixtureFolder().getChildFile ("status-loud-noise.wav");
    ASSERT_TRUE (writeAudioFile (loudNoise, makeNoise (3.0, playerRate, 2, 2.0f), playerRate, FixtureFormat::wav, 32));
    player.play (oneTrackTimeline (3.0), filesFor (loudNoise), 0.0); // stem gains of 4 push it to ±2
    const auto output = drive (rig, player, (int) (2.0 * playerRate));
    ASSERT_TRUE (output.has_value()) << "the render stalled";

    EXPECT_LE (output->getMagnitude (0, output->getNumSamples()), std::pow (10.0f, -0.05f));
    EXPECT_GT (rms (*output, 0, (int) playerRate, (int) (0.5 * playerRate)), 0.2);
}

TEST (MixPlayer, ReportsItsVoicesAndTheLowestLimiterGain)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    for (const auto& idle : player.status())
    {
        EXPECT_EQ (idle.placement, -1);
        EXPECT_EQ (idle.ratio, 1.0);
        EXPECT_EQ (idle.level, 0.0);
        EXPECT_EQ (idle.sourceSeconds, 0.0);
        EXPECT_EQ (idle.echoSend, 0.0);
    }
    EXPECT_EQ (player.getOutput().minLimiterGain.load(), 1.0f);

    // A quiet mix leaves the limiter at unity; a loud one makes it pull down.
    const auto noise = fixtureFolder().getChildFile ("status-noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));
    player.play (oneTrackTimeline (3.0, 0.25), filesFor (noise), 1.0);
    ASSERT_TRUE (drive (rig, player, (int) (0.5 * playerRate))) << "the render stalled";
    EXPECT_EQ (player.getOutput().minLimiterGain.exchange (1.0f), 1.0f);

    const auto status = player.status();
    EXPECT_EQ (status[0].placement, 0);
    EXPECT_NEAR (status[0].ratio, 1.0, 1e-9);
    EXPECT_NEAR (status[0].level, 0.25, 1e-9);
    EXPECT_GT (status[0].sourceSeconds, 1.0); // played from 1 s, rendered ahead of what was heard
    EXPECT_EQ (status[1].placement, -1);

    // Stem gains stop at 1, so loudness comes from a float file of noise at ±2.
    const auto loudNoise = fixtureFolder().getChildFile ("status-loud-noise.wav");
    ASSERT_TRUE (writeAudioFile (loudNoise, makeNoise (3.0, playerRate, 2, 2.0f), playerRate, FixtureFormat::wav, 32));
    player.play (oneTrackTimeline (3.0), filesFor (loudNoise), 0.0);
    ASSERT_TRUE (drive (rig, player, (int) (0.5 * playerRate))) << "the render stalled";
    const auto lowest = player.getOutput().minLimiterGain.exchange (1.0f);
    EXPECT_LT (lowest, 0.6f);
    EXPECT_GT (lowest, 0.0f);
}

TEST (MixPlayer, ABusyLockGivesASilentBlockWithoutWaiting)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto noise = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));
    player.play (oneTrackTimeline (3.0), filesFor (noise), 0.0);
    ASSERT_TRUE (drive (rig, player, 4 * blockFrames)) << "the render stalled";
    const auto positionBefore = player.positionSeconds();

    {
        // This thread holds the lock: a render that waited for it would never return.
        const juce::SpinLock::ScopedLockType held (player.getOutput().lock);
        rig.render();

        EXPECT_EQ (rig.device().lastOutput().getMagnitude (0, 0, blockFrames), 0.0f);
        EXPECT_EQ (player.positionSeconds(), positionBefore);
        EXPECT_TRUE (player.isPlaying());
    }

    ASSERT_TRUE (drive (rig, player, blockFrames)) << "the render stalled";
    EXPECT_GT (rig.device().lastOutput().getMagnitude (0, 0, blockFrames), 0.1f);
    EXPECT_DOUBLE_EQ (player.positionSeconds(), positionBefore + blockFrames / playerRate);
}

TEST (MixPlayer, TheAudioThreadAllocatesNothingWhileAMixPlays)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto noise = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));
    player.play (oneTrackTimeline (3.0), filesFor (noise), 0.0);
    ASSERT_TRUE (drive (rig, player, blockFrames))
        << "the render stalled"; // the device manager sizes a buffer of its own on its first callback
    std::int64_t allocations = 0;

    for (int block = 0; block < 40; ++block)
    {
        ASSERT_TRUE (waitForRing (player, blockFrames)) << "the render stalled";
        const ScopedAllocationCounter counter;
        rig.render();
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0);
}

TEST (MixPlayer, PlayWhilePlayingStartsOverFromTheNewPosition)
{
    EngineRig rig;
    MixPlayer player (rig.engine());
    const auto timeline = oneTrackTimeline (20.0);
    player.play (timeline, {}, 2.0);
    ASSERT_TRUE (drive (rig, player, 3000)) << "the render stalled";

    player.play (timeline, {}, 7.25);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_FALSE (player.hasEnded());
    EXPECT_DOUBLE_EQ (player.positionSeconds(), 7.25);
    ASSERT_TRUE (drive (rig, player, 4410)) << "the render stalled";
    EXPECT_DOUBLE_EQ (player.positionSeconds(), 7.35);

    player.play (timeline, {}, -3.0); // before the start counts as the start
    EXPECT_DOUBLE_EQ (player.positionSeconds(), 0.0);
}

TEST (MixPlayer, PlayAndStopAreSafeWhileTheCallbackRunsOnAnotherThreadAndSoIsDestroyingIt)
{
    EngineRig rig;
    auto player = std::make_unique<MixPlayer> (rig.engine());
    const auto noise = fixtureFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (noise, makeNoise (3.0, playerRate, 2, 0.5f), playerRate));
    const auto timeline = oneTrackTimeline (3.0);
    auto& device = rig.device();
    std::atomic<bool> keepRendering {true};
    std::thread audio (
        [&]
        {
            while (keepRendering.load())
                device.renderBlock (256);
        });

    juce::Random random (11);

    for (int step = 0; step < 60; ++step)
    {
        if (random.nextInt (3) == 0)
            player->stop();
        else
            player->play (timeline, filesFor (noise), random.nextDouble() * 7.0);

        juce::Thread::sleep (random.nextInt (8));
    }

    player.reset(); // while the callback still runs
    keepRendering.store (false);
    audio.join();
    EXPECT_EQ (rig.engine().auxSourceCount(), 0);
}

// A track on a drive that stops answering holds the render thread in its read for good: before the file opens, as it
// opens, or two seconds into it. The player names the file once its patience has passed; stop, a seek and play again
// return all the same, and the playback started next plays.
TEST (MixPlayer, StopSeekAndPlayAgainReturnWhileATracksReadsNeverReturnAndTheNextPlaybackPlays)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    const auto hanging = fixtureFolder().getChildFile ("hanging");
    ASSERT_TRUE (hanging.createDirectory());
    const auto hangingFile = hanging.getChildFile ("far.wav");
    const auto fineFile = fixtureFolder().getChildFile ("near.wav");
    ASSERT_TRUE (writeAudioFile (hangingFile, makeNoise (10.0, playerRate, 2, 0.5f), playerRate));
    ASSERT_TRUE (writeAudioFile (fineFile, makeNoise (10.0, playerRate, 2, 0.5f), playerRate));
    const auto timeline = oneTrackTimeline (10.0);
    constexpr juce::int64 bytesPerSecond = 4 * (juce::int64) playerRate;

    struct Case
    {
        const char* what;
        readfaults::Fault fault;
        juce::int64 bytesBeforeHanging;
        double startSeconds;
    };
    const Case cases[] = {
        {"its open hangs", readfaults::Fault::hangOpens, 0, 0.0},
        {"its first read hangs", readfaults::Fault::hangReads, 0, 0.0},
        {"its reads hang two seconds in", readfaults::Fault::hangReads, 44 + (juce::int64) (2.3 * bytesPerSecond), 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        MixPlayer player (rig.engine());
        readfaults::add (c.fault, hanging.getFullPathName().toRawUTF8(), c.bytesBeforeHanging);
        player.play (timeline, filesFor (hangingFile), c.startSeconds);
        ASSERT_TRUE (readfaults::waitForHeldReads()) << "the render never reached the hanging read";
        // The file waited on is named once the reads have brought nothing for the drive's patience.
        EXPECT_FALSE (player.fileNotAnswering (1000.0).has_value());
        EXPECT_FALSE (player.fileNotAnswering (1000.0 + driveAnswerPatienceMs - 1).has_value());
        EXPECT_EQ (player.fileNotAnswering (1000.0 + driveAnswerPatienceMs).value_or (juce::File()), hangingFile);

        EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { player.stop(); })) << "stop";
        EXPECT_FALSE (player.isPlaying());
        EXPECT_FALSE (player.fileNotAnswering (1.0e9).has_value()) << "nothing waits once stopped";
        EXPECT_TRUE (
            readfaults::returnsWhileReadsAreHeld ([&] { player.play (timeline, filesFor (hangingFile), 1.0); }))
            << "play again";
        EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { player.play (timeline, filesFor (fineFile), 3.0); }))
            << "a seek, with the track's file back on a drive that answers";

        const auto heard = drive (rig, player, (int) (0.5 * playerRate));
        ASSERT_TRUE (heard.has_value()) << "the render stalled";
        EXPECT_GT (rms (*heard, 0, 0, heard->getNumSamples()), 0.1);
        EXPECT_DOUBLE_EQ (player.positionSeconds(), 3.5);
        readfaults::clear();
    }
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
}
} // namespace tarnwick::test
