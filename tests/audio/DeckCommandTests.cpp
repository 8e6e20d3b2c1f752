// A deck's commands through its queue: capacity, read-back before and after the callback, seeking, jumping,
// loops, synced starts and the published snapshot.
#include "audio/CommandQueue.h"
#include "audio/Deck.h"
#include "audio/PublishedDeckState.h"
#include "audio/support/ControlledAudioFormat.h"
#include "audio/support/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::test
{
namespace
{
// Drives decks through a rig that renders callbacks of 512 frames on demand, so a test decides
// what happens between posting a command and the callback that applies it. Until that callback the
// getters answer from the request; afterwards they answer from the state published at the
// callback's start, before its frames play, so expected positions trail the rendered audio by one
// chunk. Ramp files make a left output sample name its source frame, which lets loops, rates and
// synced starts be checked to the frame.
constexpr double rate44k = 44100.0;

/** A file whose left channel at integer positions reads (frame mod 16384) / 32767, so the output shows
    which frame was played. */
juce::File writeRamp (const juce::String& name, double seconds, double sampleRate = rate44k)
{
    ControlledAudioFormat::registerOnce();
    TestTone tone;
    tone.kind = TestTone::Kind::ramp;
    tone.sampleRate = sampleRate;
    // Rounding gives back the intended whole count when the caller passes a quotient: 3000.0 /
    // 44100 seconds becomes exactly 3000 frames.
    tone.lengthFrames = (juce::int64) std::llround (seconds * sampleRate);
    return ControlledAudioFormat::write (fixtureFolder().getChildFile (name + ControlledAudioFormat::extension), tone);
}

/** The frame a ramp output sample shows. */
int rampFrame (float sample)
{
    // Rounds because the product can land just below a whole number. The result is a frame number
    // modulo 16384, and only while the deck plays at full gain.
    return (int) std::lround (sample * 32767.0f);
}

/** A rig with deck A (index 0) playing a ramp at full volume, the fader already faded in. */
struct PlayingRamp
{
    explicit PlayingRamp (double seconds = 10.0)
    {
        // Another volume would scale the ramp, and rampFrame would no longer return frame numbers.
        deck.setVolume (1.0f);
        deck.setKeyLock (false); // the interpolation path, compared frame by frame
        EXPECT_TRUE (loadAndDecode (deck, writeRamp ("ramp", seconds)));
        rig.render(); // applies the load and fades the fader in
    }

    // Must stay declared before deck: members are initialised in declaration order, and the
    // reference below is taken from this rig.
    EngineRig rig;
    Deck& deck = rig.deck (0);
};
} // namespace

//==============================================================================
// The queue

TEST (CommandQueue, HoldsOneLessThanItsSizeInOrderAndRefusesWhenFull)
{
    CommandQueue<int, 8> queue;
    // Counts runs of the function passed with a value. It must run for accepted values only, so it
    // stays at 7 after 99 is refused.
    int committed = 0;

    for (int value = 0; value < 7; ++value)
        EXPECT_TRUE (queue.push (value, [&] { ++committed; }));

    EXPECT_FALSE (queue.push (99, [&] { ++committed; }));
    EXPECT_EQ (committed, 7);

    std::vector<int> seen;
    // Reading and releasing are two steps: readAll returns how many values it handed over, and
    // that count goes to release before new values are pushed.
    const auto count = queue.readAll ([&] (int value) { seen.push_back (value); });
    queue.release (count);
    EXPECT_EQ (seen, (std::vector<int> {0, 1, 2, 3, 4, 5, 6}));

    // Across the wrap of the ring.
    for (int value = 10; value < 15; ++value)
        EXPECT_TRUE (queue.push (value));

    seen.clear();
    queue.release (queue.readAll ([&] (int value) { seen.push_back (value); }));
    // Seven values went through before these five, twelve in total for eight slots, so this read
    // passes the end of the storage and must still keep the order.
    EXPECT_EQ (seen, (std::vector<int> {10, 11, 12, 13, 14}));
    EXPECT_EQ (queue.numQueued(), 0);
}

TEST (PublishedDeckState, ReadsBackWhatWasPublished)
{
    PublishedDeckState state;
    // A state that was never published to still reads as a value, with playing false.
    EXPECT_FALSE (state.read()->playing);

    state.publish ({12.5, 4096, 1.25, true});
    const auto values = state.read();

    ASSERT_TRUE (values.has_value());
    EXPECT_DOUBLE_EQ (values->positionSeconds, 12.5);
    EXPECT_EQ (values->sampleClock, 4096);
    EXPECT_DOUBLE_EQ (values->rate, 1.25);
    EXPECT_TRUE (values->playing);
    EXPECT_DOUBLE_EQ (state.positionSeconds(), 12.5);
}

TEST (DeckCommands, PostingTwoHundredCommandsWithoutACallbackKeepsTheFirst127)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    // The setup may have posted commands of its own, so the test counts from here.
    const auto postedBefore = deck.postedCommandCount();
    int accepted = 0;

    for (int command = 1; command <= 200; ++command)
        accepted += deck.seek (command * 0.01) ? 1 : 0;

    // 127 is one less than a ring of 128, the rule of the queue test above. Seeks 128 to 200 are
    // refused, so the last accepted one asks for 127 * 0.01 = 1.27 s.
    EXPECT_EQ (accepted, 127);
    EXPECT_EQ (deck.postedCommandCount() - postedBefore, 127u);
    // The expectation belongs to the last command that was queued, not to a dropped one.
    EXPECT_NEAR (deck.position(), 1.27, 1.0e-12);

    setup.rig.render();
    // Equal counts show that a single callback works through the whole backlog.
    EXPECT_EQ (deck.appliedCommandCount(), deck.postedCommandCount());
    EXPECT_NEAR (deck.position(), 1.27, 1.0e-9);
    EXPECT_TRUE (deck.seek (2.0)) << "the callback emptied the queue";
}

TEST (DeckCommands, PositionReadsTheRequestBeforeTheCallbackAndThePublishedValueAfter)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    deck.play();
    deck.seek (5.0);
    EXPECT_DOUBLE_EQ (deck.position(), 5.0);
    EXPECT_TRUE (deck.isPlaying());

    setup.rig.render(); // published at the callback's start, before its frames play
    EXPECT_DOUBLE_EQ (deck.position(), 5.0);

    setup.rig.render();
    // The second callback publishes where the first one ended, 512 frames after 5 s.
    EXPECT_DOUBLE_EQ (deck.position(), 5.0 + 512.0 / rate44k);
    // The second chunk starts at frame 220500 + 512 = 221012, which the ramp shows as 221012 mod
    // 16384 = 8020.
    EXPECT_EQ (rampFrame (setup.rig.output (0, 0)), (int) (5.0 * rate44k + 512) % 16384);
}

TEST (DeckCommands, SeekIsLimitedToTheTrack)
{
    struct Case
    {
        double request, expected;
    };

    PlayingRamp setup (180.0);
    auto& deck = setup.deck;

    for (const auto& seekCase : {Case {500.0, 180.0}, Case {-3.0, 0.0}, Case {42.0, 42.0}})
    {
        deck.seek (seekCase.request);
        // The limit has to hold in both readings: a request of 500 s reads 180 s at once, and must
        // not change when the callback applies it.
        EXPECT_DOUBLE_EQ (deck.position(), seekCase.expected) << "before the callback, seek " << seekCase.request;
        setup.rig.render();
        EXPECT_DOUBLE_EQ (deck.position(), seekCase.expected) << "after the callback, seek " << seekCase.request;
    }

    // NaN compares false with both ends of the track, so limiting cannot bring it inside; the seek
    // has to be refused.
    EXPECT_FALSE (deck.seek (std::numeric_limits<double>::quiet_NaN()));
}

TEST (DeckCommands, AJumpBeforeTheStartLandsAtZero)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    deck.seek (4.0);
    setup.rig.render();

    // A jump is relative to the current position: 4 s less 10 s would be -6 s, which is limited to
    // 0.
    deck.jump (-10.0);
    EXPECT_DOUBLE_EQ (deck.position(), 0.0);
    setup.rig.render();
    EXPECT_DOUBLE_EQ (deck.position(), 0.0);

    deck.jump (1.5);
    EXPECT_DOUBLE_EQ (deck.position(), 1.5);
    setup.rig.render();
    EXPECT_DOUBLE_EQ (deck.position(), 1.5);
}

TEST (DeckCommands, AHugeJumpOrSeekStaysInsideTheTrackAndAShortLoopFoldsItBack)
{
    struct Case
    {
        const char* name;
        bool keyLock;
        bool seek; // else a jump
        double seconds;
    };

    // From 2^53 on a double no longer holds each whole number, so adding one frame to such a
    // position leaves it unchanged.
    const auto hugeFrames = std::ldexp (1.0, 53);
    const Case cases[] = {{"jump of 2^53 frames", false, false, hugeFrames / rate44k},
                          {"jump of 2^53 frames, key lock", true, false, hugeFrames / rate44k},
                          {"jump of 1e300 s, key lock", true, false, 1.0e300},
                          {"jump of -1e300 s", false, false, -1.0e300},
                          {"seek to 1e300 s, key lock", true, true, 1.0e300}};
    // 64 frames are an eighth of a chunk, so one rendered block goes round this loop several
    // times.
    const auto loopIn = 1.0, loopOut = 1.0 + 64.0 / rate44k; // a short loop early in the track

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayingRamp setup (10.0);
        auto& deck = setup.deck;
        deck.setKeyLock (c.keyLock);
        deck.setLoop (loopIn, loopOut);
        deck.seek (loopIn);
        deck.play();
        setup.rig.render();

        ASSERT_TRUE (c.seek ? deck.seek (c.seconds) : deck.jump (c.seconds));
        // A request is limited to the ends of the track, not to the loop, so 10 s is read back
        // although the loop ends just after 1 s.
        const auto expected = c.seconds > 0.0 ? 10.0 : 0.0;
        EXPECT_DOUBLE_EQ (deck.position(), expected) << "before the callback";

        // Applied as the callback does, without rendering: far past the loop, a render could not finish.
        deck.drainCommands();
        // The position is read from published state, so the drained commands have to be published
        // before the next check.
        deck.publishState (0);
        ASSERT_DOUBLE_EQ (deck.position(), expected) << "applied";

        // The first block does the folding and the second publishes its result, so one block would
        // not be enough.
        setup.rig.renderBlocks (2);
        EXPECT_TRUE (deck.isPlaying());

        if (expected > 0.0)
        {
            EXPECT_GE (deck.position(), loopIn);
            EXPECT_LT (deck.position(), loopOut) << "folded back into the loop";
        }
        else
        {
            // Published at the start of the second callback, after the first played 512 frames.
            EXPECT_NEAR (deck.position(), 512.0 / rate44k, 1.0e-9) << "playing on from the start";
        }
    }
}

TEST (DeckCommands, TheSnapshotIsEmptyWhilePausedAndCarriesTheLatestCallbacksClockWhilePlaying)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    EXPECT_FALSE (deck.snapshot().has_value());

    deck.play();
    setup.rig.renderBlocks (3);
    const auto snapshot = deck.snapshot();

    ASSERT_TRUE (snapshot.has_value());
    // The engine's clock has already moved past the third block, while the snapshot carries the
    // clock at that block's start. Its position likewise counts just the two blocks before, 1024
    // frames.
    EXPECT_EQ (snapshot->sampleClock, setup.rig.engine().getSampleClock() - 512);
    EXPECT_DOUBLE_EQ (snapshot->positionSeconds, 1024.0 / rate44k);
    EXPECT_DOUBLE_EQ (snapshot->rate, 1.0);

    // isPlaying follows the request at once; the snapshot is checked after a callback has
    // published the pause.
    deck.pause();
    EXPECT_FALSE (deck.isPlaying());
    setup.rig.render();
    EXPECT_FALSE (deck.snapshot().has_value());
}

TEST (DeckCommands, PlayWithoutMediaPostsNothing)
{
    EngineRig rig;
    auto& deck = rig.deck (1);
    EXPECT_FALSE (deck.play());
    // Nothing is left in the queue that could start the deck when media is loaded later.
    EXPECT_EQ (deck.postedCommandCount(), 0u);
    EXPECT_FALSE (deck.isPlaying());
}

TEST (DeckCommands, TheRateIsLimitedToAQuarterAndFourTimes)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    deck.setRate (10.0);
    EXPECT_DOUBLE_EQ (deck.getRate(), 4.0);
    deck.setRate (0.1);
    EXPECT_DOUBLE_EQ (deck.getRate(), 0.25);
    // Infinity is ignored rather than limited: the rate keeps its earlier 0.25, where limiting
    // would have given 4.
    deck.setRate (std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (deck.getRate(), 0.25);
}

TEST (DeckCommands, ARatePlaysTheMediaFasterAndTheEndOfTheTrackStopsTheDeck)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeRamp ("ramp", 3000.0 / rate44k)));
    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    deck.setRate (2.0);
    deck.play();
    rig.render(); // frames 0 to 1022; the deck's gains fade in on its first chunk

    rig.render();
    // At rate 2 the first chunk used up 1024 media frames, and output frame 10 lies 20 media
    // frames further on.
    EXPECT_EQ (rampFrame (rig.output (0, 10)), 1024 + 20);

    rig.render();
    // The third chunk starts at media frame 2048, so output 475 shows frame 2998. Output 476 would
    // need frame 3000, one past the last.
    EXPECT_EQ (rampFrame (rig.output (0, 475)), 2048 + 950);
    EXPECT_NEAR (rig.output (0, 476), 0.0f, 1.0e-6f) << "past the end is silent";
    EXPECT_TRUE (deck.isPlaying()) << "published before the chunk ran past the end";

    rig.render();
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_FALSE (deck.snapshot().has_value());
    // The deck rests at the end of the track, not at the point the doubled rate would have reached
    // by the end of the chunk.
    EXPECT_DOUBLE_EQ (deck.position(), 3000.0 / rate44k);
}

//==============================================================================
// Loops

TEST (DeckCommands, ALoopSetBehindThePlayPositionFoldsItIntoTheLoop)
{
    PlayingRamp setup (30.0);
    auto& deck = setup.deck;
    deck.seek (15.0);
    deck.play();
    setup.rig.render();

    deck.setLoop (10.0, 12.0);
    setup.rig.render();

    // 15 s plus the 512 frames played meanwhile, folded into the 2-second loop.
    const auto expected = 10.0 + std::fmod (15.0 + 512.0 / rate44k - 10.0, 2.0);
    // The position is 5.0116 s past the loop's start. Two whole turns of 2 s leave 1.0116 s, so
    // play goes on at about 11.0116 s.
    EXPECT_NEAR (deck.position(), expected, 1.0e-9);
}

TEST (DeckCommands, APlayingLoopWrapsAndInterpolatesAcrossItsEnd)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    deck.setLoop (1000.0 / rate44k, 3000.0 / rate44k);
    // Starting at frame 2388 makes the fade-in chunk end at 2900, so the measured chunk meets the
    // loop's end after 100 frames.
    deck.seek ((2900.0 - 512.0) / rate44k);
    deck.play();
    setup.rig.render(); // the deck's gains fade in on its first chunk

    setup.rig.render();

    EXPECT_EQ (rampFrame (setup.rig.output (0, 99)), 2999);
    // Frame 3000 is outside the loop, so 2999 is followed directly by 1000. The remaining 411
    // steps of the chunk end on frame 1411.
    EXPECT_EQ (rampFrame (setup.rig.output (0, 100)), 1000);
    EXPECT_EQ (rampFrame (setup.rig.output (0, 511)), 1411);
    EXPECT_EQ (deck.getLoopWraps(), 1);

    deck.clearLoop();
    setup.rig.render();
    setup.rig.render();
    // The chunk after the clearing plays frames 1412 to 1923, so the one measured here begins at
    // 1924.
    EXPECT_EQ (rampFrame (setup.rig.output (0, 0)), 1924) << "after the loop is cleared play runs on";
}

TEST (DeckCommands, ALoopWhoseEndIsNotAfterItsStartIsIgnored)
{
    PlayingRamp setup;
    auto& deck = setup.deck;
    deck.setLoop (2.0, 2.0);
    // Play starts 441 frames before the rejected loop point. The fourth callback publishes 1536
    // frames of progress, well beyond it.
    deck.seek (1.99);
    deck.play();
    setup.rig.renderBlocks (4);
    EXPECT_GT (deck.position(), 2.0);
    EXPECT_EQ (deck.getLoopWraps(), 0);
}

TEST (DeckCommands, ALoopAndASeekPostedBeforeTheMediaIsReadyTakeEffectOnceItIs)
{
    ControlledAudioFormat::registerOnce();
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto file = writeRamp ("ramp", 10.0);

    {
        // While this object lives the file does not finish opening, so the three callbacks below
        // run without media and must keep the commands for later.
        const ScopedOpeningHold hold;
        ASSERT_TRUE (deck.load (file));
        deck.seek (1.0);
        deck.setLoop (0.5, 0.75);
        deck.play();
        rig.renderBlocks (3);
        EXPECT_FALSE (deck.isLoaded());
        EXPECT_DOUBLE_EQ (deck.position(), 1.0) << "the waiting start position is published";
        EXPECT_FALSE (deck.isPlaying());
    }

    ASSERT_TRUE (waitUntilDecoded (deck));
    // The waiting start lies 0.5 s past the loop's start, exactly two turns of 0.25 s, so the fold
    // lands on 0.5 s itself.
    rig.render();

    // The start at 1 s lies past the loop's end: it is folded into the loop.
    EXPECT_NEAR (deck.position(), 0.5 + std::fmod (0.5, 0.25), 1.0e-9);
    EXPECT_TRUE (deck.isPlaying());
}

//==============================================================================
// Synced start

TEST (DeckCommands, ASyncedStartBeginsOnTheFrameWhereTheLeaderReachesTheBeat)
{
    EngineRig rig;
    auto& leader = rig.deck (0);
    auto& follower = rig.deck (1);
    ASSERT_TRUE (loadAndDecode (leader, writeRamp ("leader", 10.0)));
    ASSERT_TRUE (loadAndDecode (follower, writeConstantWav ("follower.wav", 10.0, 0.5f, 0.5f)));
    leader.setVolume (0.0f); // only the follower is heard
    follower.setVolume (1.0f);
    leader.play();
    follower.play(); // once, so that its gains have faded in
    rig.render();
    follower.pause();
    rig.render(); // the leader stands at frame 1024

    // The beat is at leader frame 1636, one whole chunk and 100 frames ahead of where the leader
    // stands. The follower is to be at its own 2.0 s on that frame.
    ASSERT_TRUE (follower.startSynced (0, (1024.0 + 512.0 + 100.0) / rate44k, 2.0));
    rig.render();
    EXPECT_FALSE (follower.isPlaying()) << "the beat lies in the next chunk";
    EXPECT_NEAR (rig.output (0, 511), 0.0f, 1.0e-6f);

    rig.render();
    EXPECT_NEAR (rig.output (0, 99), 0.0f, 1.0e-6f);
    EXPECT_NEAR (rig.output (0, 100), 0.5f, 1.0e-3f);
    rig.render();
    EXPECT_TRUE (follower.isPlaying());
    // Of the chunk in which it started, the follower played the last 512 - 100 = 412 frames.
    EXPECT_NEAR (follower.position(), 2.0 + 412.0 / rate44k, 1.0e-9);
}

TEST (DeckCommands, ASyncedStartWhoseBeatHasPassedStartsAtOnceThatFarIn)
{
    EngineRig rig;
    auto& leader = rig.deck (0);
    auto& follower = rig.deck (1);
    ASSERT_TRUE (loadAndDecode (leader, writeRamp ("leader", 10.0)));
    ASSERT_TRUE (loadAndDecode (follower, writeRamp ("follower", 10.0)));
    leader.play();
    rig.renderBlocks (5); // the leader stands at frame 2560

    ASSERT_TRUE (follower.startSynced (0, 560.0 / rate44k, 1.0)); // passed 2000 frames ago
    // The first callback starts the follower 2000 frames in, and the second publishes the 512
    // frames played since.
    rig.render();
    rig.render();

    EXPECT_TRUE (follower.isPlaying());
    EXPECT_NEAR (follower.position(), 1.0 + (2000.0 + 512.0) / rate44k, 1.0e-9);
}

TEST (DeckCommands, ASyncedStartFollowedByAPauseNeverStarts)
{
    EngineRig rig;
    auto& leader = rig.deck (0);
    auto& follower = rig.deck (1);
    ASSERT_TRUE (loadAndDecode (leader, writeRamp ("leader", 10.0)));
    ASSERT_TRUE (loadAndDecode (follower, writeConstantWav ("follower.wav", 10.0, 0.5f, 0.5f)));
    leader.setVolume (0.0f);
    leader.play();
    rig.render();

    follower.startSynced (0, 0.5, 0.0);
    // This callback takes the start out of the queue, so the pause below has to cancel a start the
    // deck is already waiting to make.
    rig.render();
    follower.pause();
    rig.renderBlocks (60); // well past the leader's beat at 0.5 s

    // Shows that the leader really passed the beat; without this the silent follower would prove
    // nothing.
    EXPECT_GT (leader.position(), 0.6);
    EXPECT_FALSE (follower.isPlaying());
    EXPECT_DOUBLE_EQ (follower.position(), 0.0);
    EXPECT_NEAR (rig.output (0, 200), 0.0f, 1.0e-6f);
}
} // namespace tarnwick::test
