// The 16 ms tick: late analysis, stems that appear on disk, and status texts.
#include "model/DataFolder.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST (LiveDecksTick, AnalysisFinishedAfterTheLoadReachesTheDeckWithinOneTick)
{
    DecksRig rig;
    rig.addTrack ("late", "Late", std::nullopt);
    auto& live = rig.start();
    ASSERT_TRUE (live.loadTrackNow ("late", 0, false));
    EXPECT_FALSE (rig.deck (0).getBeatGrid().has_value());

    rig.track ("late").bpm = 124.0;
    rig.track ("late").firstBeat = 0.25;
    rig.advanceAndTick (16);
    EXPECT_EQ (rig.deck (0).getBeatGrid(), (BeatGrid {124.0, 0.25}));

    rig.track ("late").firstBeat = 0.3; // a moved downbeat counts too
    rig.advanceAndTick (16);
    EXPECT_EQ (rig.deck (0).getBeatGrid(), (BeatGrid {124.0, 0.3}));

    rig.track ("late").bpm.reset();
    rig.advanceAndTick (16);
    EXPECT_FALSE (rig.deck (0).getBeatGrid().has_value());
}

TEST (LiveDecksTick, StemsAppearingReloadAPlayingDeckKeepingItsPlaceAndResettingMutes)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1, 20.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    auto& state = live.decks[0];

    live.setPitch (0, 4.0);
    state.keyLock = false; // variable speed, so the position advances by exactly the rate
    live.applyMixer (0);
    live.seekClamped (0, 2.0);
    live.toggleLoop (0, 4); // 2.1 .. 4.1 s
    live.togglePlay (0);
    rig.render (40);
    rig.tick(); // the first tick checks the stems: none yet
    state.stemMuted[1] = true;
    rig.deck (0).setStemMuted (1, true);
    state.soloStem = 2;

    writeStemsOfOwnAudio (rig.track ("song"), {Stem::vocals, Stem::drums, Stem::bass, Stem::other});

    const auto mediaBefore = rig.deck (0).getLoadedMedia();
    double reloadedAtMs = -1.0, positionBefore = 0.0;

    for (double elapsedMs = 100.0; elapsedMs <= 1100.0 && reloadedAtMs < 0.0; elapsedMs += 100.0)
    {
        positionBefore = rig.deck (0).position();
        rig.advanceAndTick (100);
        if (rig.deck (0).getLoadedMedia() != mediaBefore)
            reloadedAtMs = elapsedMs;
    }

    ASSERT_GT (reloadedAtMs, 0.0) << "no reload within 1.1 s";
    EXPECT_EQ (rig.deck (0).getStemKinds().size(), 4);
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), 1.04);
    EXPECT_EQ (state.stemMuted, (std::array<bool, 6> {}));
    EXPECT_EQ (state.soloStem, -1);
    EXPECT_EQ (rig.deck (0).slotGain (1), 1.0f);
    EXPECT_TRUE (state.loopOn);

    ASSERT_TRUE (rig.waitUntilDecoded (0));
    // The deck plays on from where it was, at its rate: neither placed back nor held (a deck publishes where it
    // stood as a callback began, one block after the position read before the reload).
    rig.render();
    EXPECT_NEAR (rig.deck (0).position(), positionBefore + 1.04 * DecksRig::blockSeconds, 1.0e-9);
    rig.render();
    EXPECT_NEAR (rig.deck (0).position(), positionBefore + 2 * 1.04 * DecksRig::blockSeconds, 1.0e-9);

    // The loop came along: 2.4 s later the deck has wrapped and is still inside 2.1 .. 4.1 s.
    rig.render (200);
    EXPECT_GE (rig.deck (0).position(), 2.1 - 1.0e-9);
    EXPECT_LT (rig.deck (0).position(), 4.1);
    EXPECT_GT (rig.deck (0).getLoopWraps(), 0);
}

TEST (LiveDecksTick, ASplitToAnotherStemCountReloadsAgainAndTheSameCountDoesNot)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = rig.start();
    writeStemsOfOwnAudio (rig.track ("song"), {Stem::vocals, Stem::drums, Stem::bass, Stem::other});
    rig.track ("song").stemStatus = StemStatus::ready;
    ASSERT_TRUE (live.loadTrackNow ("song", 0, false));
    ASSERT_EQ (rig.deck (0).getStemKinds().size(), 4); // loaded with its stems

    rig.tick();
    const auto fourStemMedia = rig.deck (0).getLoadedMedia();
    rig.advanceAndTick (1001);
    EXPECT_EQ (rig.deck (0).getLoadedMedia(), fourStemMedia);

    writeStemsOfOwnAudio (rig.track ("song"), {Stem::guitar, Stem::piano});
    rig.advanceAndTick (1001);
    EXPECT_EQ (rig.deck (0).getStemKinds(),
               (juce::Array<Stem> {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other}));

    const auto sixStemMedia = rig.deck (0).getLoadedMedia();
    rig.advanceAndTick (1001);
    EXPECT_EQ (rig.deck (0).getLoadedMedia(), sixStemMedia);

    // While the track is split again its files are in flux: a deck with stems waits for the result.
    rig.track ("song").stemStatus = StemStatus::splitting;
    ASSERT_TRUE (stemFilePath ("song", Stem::piano).deleteFile());
    rig.advanceAndTick (1001);
    EXPECT_EQ (rig.deck (0).getLoadedMedia(), sixStemMedia);
}

TEST (LiveDecksTick, AStatusIsVisibleForThreeSecondsAndGoneAtTheNextTick)
{
    DecksRig rig;
    auto& live = rig.start();
    live.setStatus (1, "Hello");
    rig.tick();
    rig.advanceAndTick (3000);
    EXPECT_EQ (live.decks[1].status, "Hello");
    rig.advanceAndTick (16);
    EXPECT_TRUE (live.decks[1].status.isEmpty());
}

TEST (LiveDecksTick, CopiesPlayStateAndPositionAndTurnsTheJogWheelAtTheDecksTempo)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    live.setPitch (0, 50.0);
    live.togglePlay (0);
    rig.render (10);
    rig.tick();
    const auto phaseBefore = live.decks[0].jogPhase;

    rig.advanceAndTick (50);
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_EQ (live.decks[0].position, rig.deck (0).position());
    EXPECT_NEAR (live.decks[0].jogPhase - phaseBefore, 0.05 * 200.0 * 1.5, 1.0e-9);

    rig.advanceAndTick (5000); // a stalled message thread turns the platter by 0.1 s at most
    EXPECT_NEAR (live.decks[0].jogPhase - phaseBefore, (0.05 + 0.1) * 200.0 * 1.5, 1.0e-9);
}
