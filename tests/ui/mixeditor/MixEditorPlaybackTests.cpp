// Playback of the edited mix on the virtual device, driven block by block with click-track fixtures: the
// position kept across stop and play, the rewind after the end, another mix starting at its beginning, decks
// and preview paused by a start, one rebuild per burst of edits, rebuilds for stems that became ready, and a mix
// whose track's drive stops answering.
#include "model/FileReads.h"
#include "platform/WorkerStop.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "support/read_faults/HeldReads.h"
#include "ui/mixeditor/support/MixEditorRig.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
constexpr double tolerance = MixEditorRig::blockSeconds;

/** Mix "m1" of two 12 s click tracks at 120 and 124 BPM, and mix "m2" of one more. */
MixEditorController& startWithTwoMixes (MixEditorRig& rig)
{
    rig.addTrack ("t1", 120.0);
    rig.addTrack ("t2", 124.0);
    rig.addTrack ("t3", 128.0);
    rig.addMix ("m1", "Mix 1", {{"e1", "t1"}, {"e2", "t2"}});
    rig.addMix ("m2", "Mix 2", {{"f1", "t3"}});
    auto& controller = rig.start();
    rig.app().currentMixId = "m1";
    return controller;
}

int blocksFor (double seconds)
{
    return (int) std::ceil (seconds / MixEditorRig::blockSeconds);
}
} // namespace

TEST (MixEditorPlayback, StopKeepsThePositionAndPlayResumesThere)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);

    controller.togglePlay();
    ASSERT_TRUE (controller.playing);
    ASSERT_TRUE (rig.play (blocksFor (2.0)));
    controller.togglePlay();

    EXPECT_FALSE (controller.playing);
    EXPECT_FALSE (controller.player.isPlaying());
    EXPECT_NEAR (controller.resumeSeconds, 2.0, tolerance);
    const auto stoppedAt = controller.resumeSeconds;

    controller.togglePlay();
    ASSERT_TRUE (controller.playing);
    EXPECT_DOUBLE_EQ (*controller.playPosition(), stoppedAt);
    // Clicks every 0.5 s: 50 blocks (0.58 s) hold at least one on the master.
    float peak = 0.0f;

    for (int block = 0; block < 50; ++block)
    {
        ASSERT_TRUE (rig.play (1));
        peak = std::max (peak, rig.device().lastOutput().getMagnitude (0, 0, MixEditorRig::blockFrames));
    }

    EXPECT_NEAR (*controller.playPosition(), stoppedAt + 50 * MixEditorRig::blockSeconds, 1e-9);
    EXPECT_GT (peak, 0.1f);
}

TEST (MixEditorPlayback, AMixPlayedToItsEndStartsAgainAtZero)
{
    MixEditorRig rig;
    rig.addTrack ("short", 120.0, 2.0);
    rig.addMix ("m1", "Mix 1", {{"e1", "short"}});
    auto& controller = rig.start();
    int changes = 0;
    controller.onChange = [&changes] { ++changes; };

    controller.playFrom (0.0);
    ASSERT_TRUE (rig.playToEnd());
    EXPECT_TRUE (controller.playing); // until the poll sees it
    controller.pollPlayback();

    EXPECT_FALSE (controller.playing);
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 0.0);
    EXPECT_EQ (changes, 2);

    controller.togglePlay();
    EXPECT_TRUE (controller.playing);
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 0.0);
}

TEST (MixEditorPlayback, AnotherMixStartsAtItsBeginningWhileTheFirstKeepsNoPosition)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);

    controller.seek (5.0);
    controller.togglePlay();
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 5.0);
    ASSERT_TRUE (rig.play (20));

    rig.app().currentMixId = "m2";
    EXPECT_FALSE (controller.playPosition().has_value()); // the position belongs to m1
    controller.togglePlay();                              // m1 still plays: m2 starts from 0

    EXPECT_TRUE (controller.playing);
    EXPECT_EQ (controller.playingMixId, "m2");
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 0.0);

    // A seek on m1 while m2 plays: the one remembered position can't hold both, so m2 stops and m1 keeps
    // the sought position instead of taking over m2's.
    ASSERT_TRUE (rig.play (20));
    rig.app().currentMixId = "m1";
    EXPECT_FALSE (controller.playPosition().has_value());
    controller.seek (3.0);
    EXPECT_FALSE (controller.playing);
    EXPECT_FALSE (controller.player.isPlaying());
    EXPECT_EQ (controller.playingMixId, "m1");
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 3.0);
    controller.togglePlay();
    EXPECT_EQ (controller.playingMixId, "m1");
    EXPECT_DOUBLE_EQ (*controller.playPosition(), 3.0);
}

TEST (MixEditorPlayback, StartingPausesBothDecksAndOnlyPausesThePreview)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);
    auto& engine = rig.app().engine;

    for (int index = 0; index < 2; ++index)
    {
        auto& deck = engine.getDeck (index);
        ASSERT_TRUE (deck.load (juce::File (rig.track (index == 0 ? "t1" : "t2").path)));
        ASSERT_TRUE (
            pumpUntil ([&deck] { return deck.loadFailed() || (deck.isLoaded() && deck.loadProgress() >= 1.0f); }));
        rig.device().renderBlock (MixEditorRig::blockFrames);
        ASSERT_TRUE (deck.play());
    }

    rig.app().preview.play ("preview-t3", juce::File (rig.track ("t3").path), 0.25);
    ASSERT_TRUE (settlePreviewOpenings (rig.app().preview));
    rig.device().renderBlock (MixEditorRig::blockFrames);
    ASSERT_TRUE (engine.getDeck (0).isPlaying() && engine.getDeck (1).isPlaying());
    ASSERT_TRUE (rig.app().preview.isPlaying());
    const auto previewPosition = rig.app().preview.positionSeconds();

    controller.playFrom (0.0);
    rig.device().renderBlock (MixEditorRig::blockFrames);

    EXPECT_FALSE (engine.getDeck (0).isPlaying());
    EXPECT_FALSE (engine.getDeck (1).isPlaying());
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_EQ (rig.app().preview.currentKey(), "preview-t3");
    EXPECT_TRUE (rig.app().preview.hasSource());
    EXPECT_NEAR (rig.app().preview.positionSeconds(), previewPosition, 0.05);

    // A mix without entries starts nothing and leaves the decks alone.
    ASSERT_TRUE (engine.getDeck (0).play());
    rig.app().currentMixId = controller.currentMix()->id;
    controller.newMix();
    controller.playFrom (0.0);
    EXPECT_TRUE (engine.getDeck (0).isPlaying());
    EXPECT_EQ (controller.playingMixId, "m1");
}

TEST (MixEditorPlayback, TenCommitsWithin200MsRebuildOnce250MsAfterTheLast)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);

    controller.playFrom (1.0);
    ASSERT_TRUE (rig.play (20));
    const auto startsBefore = controller.playerStartCount();

    for (int edit = 0; edit < 10; ++edit) // one every 20 ms: the last 180 ms after the first
    {
        if (edit > 0)
            rig.advanceAndTick (20.0);

        rig.mix ("m1").masterBPM = 120.0 + edit;
        controller.commit();
    }

    rig.advanceAndTick (100.0);
    rig.advanceAndTick (149.0); // 249 ms after the last commit
    EXPECT_EQ (controller.playerStartCount(), startsBefore);
    EXPECT_TRUE (controller.isTimerRunning());

    const auto position = controller.player.positionSeconds();
    rig.advanceAndTick (1.0); // 250 ms after the last commit
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);
    EXPECT_FALSE (controller.isTimerRunning());
    EXPECT_DOUBLE_EQ (*controller.playPosition(), position);
    EXPECT_DOUBLE_EQ (controller.currentTimeline().masterBPM, 129.0);

    rig.advanceAndTick (1000.0);
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);

    // Edits while idle save but arm nothing.
    controller.stop();
    controller.commit();
    EXPECT_FALSE (controller.isTimerRunning());
}

TEST (MixEditorPlayback, AnEditRebuildPausesDecksStartedMeanwhile)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);
    auto& deck = rig.app().engine.getDeck (0);
    ASSERT_TRUE (deck.load (juce::File (rig.track ("t3").path)));
    ASSERT_TRUE (pumpUntil ([&deck] { return deck.loadFailed() || (deck.isLoaded() && deck.loadProgress() >= 1.0f); }));

    controller.playFrom (0.0);
    ASSERT_TRUE (rig.play (5));
    ASSERT_TRUE (deck.play());
    rig.device().renderBlock (MixEditorRig::blockFrames);
    ASSERT_TRUE (deck.isPlaying());

    controller.commit();
    rig.advanceAndTick (MixEditorController::rebuildDelayMs);

    EXPECT_FALSE (deck.isPlaying());
}

TEST (MixEditorPlayback, StemsReadyForATrackOfThePlayingMixRestartOnceAtTheSamePosition)
{
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);

    controller.playFrom (0.0);
    ASSERT_TRUE (rig.play (30));
    const auto startsBefore = controller.playerStartCount();

    // A track outside the playing mix.
    rig.track ("t3").stemStatus = StemStatus::ready;
    rig.track ("t3").stemCount = 4;
    controller.restartIfStemsChanged();
    rig.advanceAndTick (MixEditorController::rebuildDelayMs);
    EXPECT_EQ (controller.playerStartCount(), startsBefore);

    // A track of the playing mix.
    rig.track ("t2").stemStatus = StemStatus::ready;
    rig.track ("t2").stemCount = 4;
    controller.restartIfStemsChanged();
    rig.advanceAndTick (MixEditorController::rebuildDelayMs - 1);
    EXPECT_EQ (controller.playerStartCount(), startsBefore);

    const auto position = controller.player.positionSeconds();
    rig.advanceAndTick (1.0);
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);
    EXPECT_DOUBLE_EQ (*controller.playPosition(), position);
    EXPECT_EQ (controller.playedStemCounts, (std::map<juce::String, int> {{"t2", 4}}));

    // The same stems again: nothing more. Split again with six stems: one more rebuild.
    controller.restartIfStemsChanged();
    rig.advanceAndTick (MixEditorController::rebuildDelayMs);
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);

    rig.track ("t2").stemCount = 6;
    controller.restartIfStemsChanged();
    rig.advanceAndTick (MixEditorController::rebuildDelayMs);
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 2);
}
} // namespace tarnwick::test

namespace tarnwick::test
{
// Removing a library track takes its entries out of every mix: the playing mix goes on without it at once
// (not with the old timeline until the next edit), and selections of the removed entry are dropped.
TEST (MixEditorPlayback, RemovingATrackOfThePlayingMixRebuildsAtOnceAndDropsItsSelections)
{
    MixEditorRig rig;
    rig.addTrack ("t1", 120.0);
    rig.addTrack ("t2", 124.0);
    rig.addTrack ("t3", 128.0);
    rig.addMix ("m1", "Mix 1", {{"e1", "t1"}, {"e2", "t2"}, {"e3", "t3"}});
    auto& controller = rig.start();
    rig.app().currentMixId = "m1";
    controller.selectEntry ("e2");
    controller.selectTransition ("e2");
    controller.toggleExpanded ("e2");

    controller.playFrom (0.0);
    ASSERT_TRUE (rig.play (30));
    const auto startsBefore = controller.playerStartCount();
    const auto position = controller.player.positionSeconds();

    rig.library().removeTracks ({"t2"});
    controller.libraryChanged();

    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);
    EXPECT_TRUE (controller.playing);
    EXPECT_DOUBLE_EQ (*controller.playPosition(), position);
    EXPECT_EQ (controller.playedTrackFiles.size(), 2u);
    EXPECT_FALSE (controller.playedTrackFiles.contains ("e2"));
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
    EXPECT_TRUE (controller.selectedTransition.isEmpty());
    EXPECT_FALSE (controller.expanded.contains ("e2"));

    // Any other change of the library leaves playback alone.
    rig.library().save();
    controller.libraryChanged();
    EXPECT_EQ (controller.playerStartCount(), startsBefore + 1);
}

// A track of the playing mix on a drive that stops answering: once its reads have brought nothing for the patience the
// timeline says which file waits, and pause, a seek, back to start and play again all answer at once.
TEST (MixEditorPlayback, AMixWhoseTracksDriveStopsAnsweringSaysSoAndStillPausesSeeksAndPlaysAgain)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    MixEditorRig rig;
    auto& controller = startWithTwoMixes (rig);
    const auto hanging = fixtureFolder().getChildFile ("share");
    ASSERT_TRUE (hanging.createDirectory());
    const auto moved = hanging.getChildFile ("Title t1.wav");
    ASSERT_TRUE (juce::File (rig.track ("t1").path).moveFileTo (moved));
    rig.track ("t1").path = moved.getFullPathName();
    readfaults::add (readfaults::Fault::hangReads, hanging.getFullPathName().toRawUTF8());

    controller.togglePlay();
    ASSERT_TRUE (readfaults::waitForHeldReads());
    controller.pollPlayback();
    EXPECT_TRUE (controller.playbackProblem.isEmpty());
    rig.clock.advance (driveAnswerPatienceMs);
    controller.pollPlayback();
    EXPECT_EQ (controller.playbackProblem, "Waiting for \"Title t1.wav\": the drive doesn't answer");

    const auto answers = [] (const std::function<void()>& call) { return readfaults::returnsWhileReadsAreHeld (call); };
    EXPECT_TRUE (answers ([&] { controller.togglePlay(); })) << "pause";
    EXPECT_FALSE (controller.playing);
    EXPECT_TRUE (controller.playbackProblem.isEmpty());
    EXPECT_TRUE (answers ([&] { controller.togglePlay(); })) << "play again";
    EXPECT_TRUE (answers ([&] { controller.seek (6.0); })) << "a seek";
    EXPECT_TRUE (answers ([&] { controller.seek (0.0); })) << "back to start";
    EXPECT_TRUE (controller.playing);
    controller.stop();
    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
}
} // namespace tarnwick::test
