// Bursts of scrubs and jog steps never fill a deck's command queue, and a refused command is never
// recorded as done.
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
juce::uint32 commandsWaiting (const Deck& deck)
{
    return deck.postedCommandCount() - deck.appliedCommandCount();
}
} // namespace

TEST (LiveDecksQueue, ABurstOfScrubsAndJogStepsBetweenTwoCallbacksPlaysFromTheLastTargetPlusTheJogs)
{
    DecksRig rig;
    rig.addTrack ("long", "Long", std::nullopt, 0.0, 200.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("long", 0));
    rig.live().decks[0].keyLock = false;
    live.applyMixer (0);

    for (int step = 1; step <= 1000; ++step)
        live.seekClamped (0, step * 0.1);

    for (int step = 0; step < 300; ++step)
        live.jog (0, 1.0);

    const auto expectedStart = 100.0 + 300 * 0.012;
    EXPECT_NEAR (live.decks[0].position, expectedStart, 1.0e-9);
    EXPECT_LE (commandsWaiting (rig.deck (0)), 1u);

    live.togglePlay (0);
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_LE (commandsWaiting (rig.deck (0)), 3u);

    // A deck publishes where it stood at the start of each callback: the first one started at the target.
    rig.render();
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_NEAR (rig.deck (0).position(), expectedStart, 1.0e-9);
    rig.render();
    EXPECT_NEAR (rig.deck (0).position(), expectedStart + DecksRig::blockSeconds, 1.0e-9);
}

TEST (LiveDecksQueue, HeldMovesReachTheDeckOnTheTickAfterTheWaitingOneWasApplied)
{
    DecksRig rig;
    rig.addTrack ("long", "Long", std::nullopt, 0.0, 200.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("long", 1));

    live.seekClamped (1, 10.0); // sent
    live.seekClamped (1, 20.0); // held
    live.jog (1, -50.0);        // held with it: 19.4 s
    rig.tick();                 // the first is still waiting: nothing more is sent
    EXPECT_EQ (commandsWaiting (rig.deck (1)), 1u);

    rig.render();
    EXPECT_NEAR (rig.deck (1).position(), 10.0, 1.0e-9);
    rig.tick();
    rig.render();
    EXPECT_NEAR (rig.deck (1).position(), 19.4, 1.0e-9);
    EXPECT_NEAR (live.decks[1].position, 19.4, 1.0e-9);

    // Plain jogs without a target add up on the deck's position.
    live.jog (1, 10.0);
    live.jog (1, 10.0);
    live.jog (1, 10.0);
    EXPECT_NEAR (live.decks[1].position, 19.76, 1.0e-9);
    rig.render();
    rig.tick();
    rig.render();
    EXPECT_NEAR (rig.deck (1).position(), 19.76, 1.0e-9);
    EXPECT_EQ (commandsWaiting (rig.deck (1)), 0u);
}

TEST (LiveDecksQueue, APlayRefusedByAQueueFilledBehindItsBackLeavesPlayingFalse)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));

    while (rig.deck (0).clearLoop())
    {
    }

    live.togglePlay (0);
    EXPECT_FALSE (live.decks[0].playing);
    rig.render();
    EXPECT_FALSE (rig.deck (0).isPlaying());
    rig.tick();
    EXPECT_FALSE (live.decks[0].playing);

    // Once the callback has drained the queue, play goes through.
    live.togglePlay (0);
    EXPECT_TRUE (live.decks[0].playing);
    rig.render();
    EXPECT_TRUE (rig.deck (0).isPlaying());

    // A loop the queue refuses is not recorded either.
    while (rig.deck (0).clearLoop())
    {
    }
    live.toggleLoop (0, 4);
    EXPECT_FALSE (live.decks[0].loopOn);
    EXPECT_FALSE (live.decks[0].loopStart.has_value());
}
