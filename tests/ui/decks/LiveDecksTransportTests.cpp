// Play, cue points, hot cues, loops, jog and scrubbing, checked on the deck's rendered position.
#include "model/Analytics.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double frameTolerance = 2.0 / 44100.0; // loop ends fall on whole frames

// A deck publishes where it stood as each callback began: after n callbacks from a standstill it has moved
// by n − 1 blocks.

/** A playing deck at variable speed, so that every block moves it by exactly rate × 512 frames. */
void playWithoutKeyLock (DecksRig& rig, int deck)
{
    rig.live().decks[(size_t) deck].keyLock = false;
    rig.live().applyMixer (deck);
    rig.live().togglePlay (deck);
    ASSERT_TRUE (rig.live().decks[(size_t) deck].playing);
}
} // namespace

TEST (LiveDecksTransport, PlayBeforeAnyLoadDoesNothing)
{
    DecksRig rig;
    auto& live = rig.start();
    live.togglePlay (0);
    EXPECT_FALSE (live.decks[0].playing);
    EXPECT_EQ (rig.deck (0).postedCommandCount(), 0u);
    rig.render (2);
    EXPECT_FALSE (rig.deck (0).isPlaying());
}

TEST (LiveDecksTransport, CueStopsAtTheCuePointElseTheFirstBeatElseZero)
{
    DecksRig rig;
    rig.addTrack ("cued", "Cued", 120.0, 0.4).cuePoint = 2.0;
    rig.addTrack ("beat", "Beat", 120.0, 0.4);
    rig.addTrack ("plain", "Plain", std::nullopt);
    auto& live = rig.start();

    struct Case
    {
        const char* id;
        double cueSeconds;
    };
    for (const auto& c : {Case {"cued", 2.0}, Case {"beat", 0.4}, Case {"plain", 0.0}})
    {
        ASSERT_TRUE (rig.loadAndSettle (c.id, 0));
        live.seekClamped (0, 5.0);
        live.togglePlay (0);
        rig.render (20);

        live.returnToCue (0);
        EXPECT_FALSE (live.decks[0].playing) << c.id;
        rig.render (3);
        EXPECT_FALSE (rig.deck (0).isPlaying()) << c.id;
        EXPECT_NEAR (rig.deck (0).position(), c.cueSeconds, 1.0e-9) << c.id;

        // On a stopped deck it only moves.
        live.seekClamped (0, 6.0);
        live.returnToCue (0);
        rig.render();
        EXPECT_FALSE (rig.deck (0).isPlaying()) << c.id;
        EXPECT_NEAR (rig.deck (0).position(), c.cueSeconds, 1.0e-9) << c.id;
    }
}

TEST (LiveDecksTransport, PlayAndCueCancelAnArmedStartAndLeaveTheDeckStopped)
{
    DecksRig rig;
    rig.addTrack ("lead", "Lead", 120.0, 0.0);
    rig.addTrack ("follow", "Follow", 120.0, 0.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("lead", 1));
    ASSERT_TRUE (rig.loadAndSettle ("follow", 0));
    live.togglePlay (1);

    for (const auto cancel : {&LiveDecks::togglePlay, &LiveDecks::returnToCue})
    {
        // Armed as a start on the leader's beat at 1 s from now would arm it.
        ASSERT_TRUE (rig.deck (0).startSynced (1, rig.deck (1).position() + 1.0, 0.0));
        live.decks[0].playOnNextArmed = true;

        (live.*cancel) (0);
        EXPECT_FALSE (live.decks[0].playOnNextArmed);
        rig.render (150); // past the leader's beat
        EXPECT_FALSE (rig.deck (0).isPlaying());
        EXPECT_FALSE (live.decks[0].playing);
    }
}

TEST (LiveDecksTransport, SetCueStoresThePositionAndShowsItTruncatedToATenth)
{
    DecksRig rig;
    rig.addTrack ("long", "Long", std::nullopt, 0.0, 200.0);
    auto& live = rig.start();
    auto sink = std::make_shared<RecordingSink>();
    Analytics::setSink (sink);
    ASSERT_TRUE (rig.loadAndSettle ("long", 0));

    struct Case
    {
        double seconds;
        const char* status;
    };
    for (const auto& c : {Case {59.96, "Cue set at 0:59.9"}, Case {65.37, "Cue set at 1:05.3"},
                          Case {0.0, "Cue set at 0:00.0"}, Case {125.3, "Cue set at 2:05.3"}})
    {
        live.seekClamped (0, c.seconds);
        rig.render();
        live.setCue (0);
        EXPECT_EQ (live.decks[0].status, c.status);
        EXPECT_EQ (rig.track ("long").cuePoint, c.seconds);
        EXPECT_EQ (live.cuePointOf (0), c.seconds);
    }
    Analytics::setSink (nullptr);
    EXPECT_EQ (sink->events, juce::StringArray ({"set_cue", "set_cue", "set_cue", "set_cue"}));

    // Stored in the library file, so the next start finds it.
    rig.app().library.waitUntilSaved();
    tarnwick::Library reloaded;
    ASSERT_NE (reloaded.findTrack ("long"), nullptr);
    EXPECT_EQ (reloaded.findTrack ("long")->cuePoint, 125.3);
}

TEST (LiveDecksTransport, AHotCueSnapsToTheNearestBeatJumpsBackAndShowsOnTheOtherDeck)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1, 20.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));

    live.seekClamped (0, 10.26);
    live.hotCue (0, 1);
    ASSERT_TRUE (live.decks[0].hotCues[1].has_value());
    EXPECT_NEAR (*live.decks[0].hotCues[1], 10.1, 1.0e-12);
    EXPECT_EQ (rig.track ("song").hotCues[1], live.decks[0].hotCues[1]);
    EXPECT_FALSE (live.decks[0].hotCues[0].has_value());

    live.seekClamped (0, 3.0);
    playWithoutKeyLock (rig, 0);
    rig.render (10);
    live.hotCue (0, 1);
    EXPECT_TRUE (live.decks[0].playing); // the play state stays
    rig.render (2);
    EXPECT_NEAR (rig.deck (0).position(), 10.1 + DecksRig::blockSeconds, 1.0e-9);

    ASSERT_TRUE (live.loadTrackNow ("song", 1, false));
    EXPECT_EQ (live.decks[1].hotCues[1], live.decks[0].hotCues[1]);

    live.clearHotCue (1, 1);
    EXPECT_FALSE (rig.track ("song").hotCues[1].has_value());
    live.hotCue (0, 4); // a controller's slots 5 to 8 are not on a deck
    live.hotCue (0, -1);
    EXPECT_FALSE (rig.track ("song").hotCues[4].has_value());
}

TEST (LiveDecksTransport, AHotCueAndALoopNearTheStartNeverLieBeforeZero)
{
    DecksRig rig;
    rig.addTrack ("early", "Early", 120.0, 0.4); // beats at 0.4, 0.9, …; the one before would be −0.1
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("early", 0));
    live.seekClamped (0, 0.1);

    live.hotCue (0, 0);
    EXPECT_EQ (live.decks[0].hotCues[0], 0.0);
    live.toggleLoop (0, 4);
    EXPECT_EQ (live.decks[0].loopStart, 0.0);

    playWithoutKeyLock (rig, 0);
    rig.render (200); // 2.31 s from 0.1 s: wrapped once at 2.0 s
    EXPECT_NEAR (rig.deck (0).position(), 0.1 + 199 * DecksRig::blockSeconds - 2.0, frameTolerance);
}

TEST (LiveDecksTransport, BeatLoopsWrapEndRestartAtTheNearestBeatAndUseHalfSecondsWithoutATempo)
{
    DecksRig rig;
    rig.addTrack ("fast", "Fast", 128.0, 0.0);
    rig.addTrack ("plain", "Plain", std::nullopt);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("fast", 0));
    auto& state = live.decks[0];

    // Loop 4 at 128 BPM from 1.0 s: the nearest beat is 0.9375 s and the loop 1.875 s long.
    live.seekClamped (0, 1.0);
    live.toggleLoop (0, 4);
    EXPECT_TRUE (state.loopOn);
    EXPECT_EQ (state.loopStart, 0.9375);
    playWithoutKeyLock (rig, 0);
    rig.render (200);
    const auto played = 199 * DecksRig::blockSeconds;
    EXPECT_NEAR (rig.deck (0).position(), 1.0 + played - 1.875, frameTolerance);
    EXPECT_EQ (rig.deck (0).getLoopWraps(), 1);

    // Pressed again, it ends: the deck runs on past the loop's end.
    live.toggleLoop (0, 4);
    EXPECT_FALSE (state.loopOn);
    EXPECT_FALSE (state.loopStart.has_value());
    const auto before = rig.deck (0).position();
    rig.render (200);
    EXPECT_NEAR (rig.deck (0).position(), before + 200 * DecksRig::blockSeconds, frameTolerance);

    // Loop 8 while loop 4 runs starts again at the beat nearest to where the deck is now.
    live.toggleLoop (0, 4);
    const auto oldStart = *state.loopStart;
    rig.render (100);
    rig.tick();
    const auto now = rig.deck (0).position();
    live.toggleLoop (0, 8);
    EXPECT_EQ (state.loopBeats, 8);
    EXPECT_NE (*state.loopStart, oldStart);
    EXPECT_NEAR (*state.loopStart, std::round (now / 0.46875) * 0.46875, 1.0e-12);

    // Without a tempo: two seconds from the exact position.
    ASSERT_TRUE (rig.loadAndSettle ("plain", 1));
    live.seekClamped (1, 1.23);
    live.toggleLoop (1, 4);
    EXPECT_EQ (live.decks[1].loopStart, 1.23);
    playWithoutKeyLock (rig, 1);
    rig.render (200);
    EXPECT_NEAR (rig.deck (1).position(), 1.23 + played - 2.0, frameTolerance);
}

TEST (LiveDecksTransport, ALoopReachingPastTheTrackWrapsAtItsEndAndKeepsPlaying)
{
    // 12 s at 120 BPM. From 11.2 s the nearest beat is 11.0 s and loop 4 would end at 13.0 s; from 11.9 s the
    // nearest beat, 12.0 s, is past the last frame.
    struct Case
    {
        double from, expectedStart;
    };
    for (const auto c : {Case {11.2, 11.0}, Case {11.9, 11.5}})
    {
        SCOPED_TRACE (c.from);
        DecksRig rig;
        rig.addTrack ("short", "Short", 120.0, 0.0, 12.0);
        auto& live = rig.start();
        ASSERT_TRUE (rig.loadAndSettle ("short", 0));
        live.seekClamped (0, c.from);
        live.toggleLoop (0, 4);
        EXPECT_EQ (live.decks[0].loopStart, c.expectedStart);
        live.togglePlay (0); // key lock on, as by default

        rig.render (300); // 3.5 s: far past the track's end without the loop
        rig.tick();
        EXPECT_TRUE (live.decks[0].playing);
        EXPECT_TRUE (live.decks[0].loopOn);
        EXPECT_GE (rig.deck (0).getLoopWraps(), 3);
        EXPECT_GE (rig.deck (0).position(), c.expectedStart);
        EXPECT_LT (rig.deck (0).position(), 12.0);
    }
}

TEST (LiveDecksTransport, JoggingAPlayingDeckBendsItsTempoFor120MsThenReturnsExactly)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    playWithoutKeyLock (rig, 0);
    rig.tick();

    struct Case
    {
        double pitchPercent, delta, bentRate;
    };
    for (const auto& c :
         {Case {0.0, 5.0, 1.10}, Case {0.0, 20.0, 1.25}, Case {0.0, -100.0, 0.75}, Case {4.0, 5.0, 1.04 * 1.10}})
    {
        live.setPitch (0, c.pitchPercent);
        const auto restRate = rig.deck (0).getRate();

        live.jog (0, c.delta);
        EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), c.bentRate) << c.delta;
        rig.render();
        const auto before = rig.deck (0).position();
        rig.render();
        EXPECT_NEAR (rig.deck (0).position(), before + c.bentRate * DecksRig::blockSeconds, 1.0e-9);

        rig.advanceAndTick (60);
        live.jog (0, c.delta); // more input bends from the same rate and moves the end on
        EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), c.bentRate);
        rig.advanceAndTick (119);
        EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), c.bentRate);
        rig.advanceAndTick (1);
        EXPECT_EQ (rig.deck (0).getRate(), restRate) << c.delta;
        EXPECT_FALSE (live.jogBends[0].has_value());
    }
}

TEST (LiveDecksTransport, JoggingAPausedDeckMovesIt12MsAUnitAndNeverBeforeZero)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));

    live.jog (0, 10.0);
    EXPECT_NEAR (live.decks[0].position, 0.22, 1.0e-12);
    EXPECT_EQ (rig.deck (0).getRate(), 1.0);
    rig.render();
    EXPECT_NEAR (rig.deck (0).position(), 0.22, 1.0e-9);
    EXPECT_FALSE (rig.deck (0).isPlaying());

    live.jog (0, -1000.0);
    EXPECT_EQ (live.decks[0].position, 0.0);
    rig.render();
    EXPECT_EQ (rig.deck (0).position(), 0.0);
}

TEST (LiveDecksTransport, ScrubbingStaysInsideTheTrack)
{
    DecksRig rig;
    rig.addTrack ("long", "Long", std::nullopt, 0.0, 200.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("long", 0));

    for (const auto& [asked, landed] : {std::pair {250.0, 199.95}, std::pair {-3.0, 0.0}, std::pair {42.5, 42.5}})
    {
        live.seekClamped (0, asked);
        EXPECT_NEAR (live.decks[0].position, landed, 1.0e-9) << asked;
        rig.render();
        rig.tick();
        EXPECT_NEAR (rig.deck (0).position(), landed, 1.0e-9) << asked;
    }
}
