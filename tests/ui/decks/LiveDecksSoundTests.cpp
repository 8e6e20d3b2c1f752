// Effects, key lock, stem mutes and solos, and the headphone cue, checked on the decks and the engine.
#include "model/Analytics.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
const juce::String splittingStatus =
    juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done");
const juce::String noHeadphonesStatus =
    juce::String::fromUTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio");

/** The deck's gain slot of a stem slot: slot 0 is the whole file. */
int gainSlotOf (int stemSlot)
{
    return stemSlot + 1;
}

/** A rig with a four-stem track on deck A and a six-stem one on deck B. */
struct StemDecks
{
    StemDecks()
    {
        addStemsOfOwnAudio (rig.addTrack ("four", "Four", 120.0), {Stem::vocals, Stem::drums, Stem::bass, Stem::other});
        addStemsOfOwnAudio (rig.addTrack ("six", "Six", 120.0),
                            {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other});
        rig.addTrack ("plain", "Plain", 120.0);
        rig.start();
        EXPECT_TRUE (rig.loadAndSettle ("four", 0));
        EXPECT_TRUE (rig.loadAndSettle ("six", 1));
    }
    DecksRig rig;
};
} // namespace

TEST (LiveDecksStems, StemIndexFollowsTheLoadedStemsElseTheFirstFourStems)
{
    StemDecks fixture;
    auto& live = fixture.rig.live();
    ASSERT_EQ (fixture.rig.deck (0).getStemKinds().size(), 4);
    ASSERT_EQ (fixture.rig.deck (1).getStemKinds().size(), 6);

    EXPECT_EQ (live.stemIndex (0, Stem::piano), -1);
    EXPECT_EQ (live.stemIndex (0, Stem::other), 3);
    EXPECT_EQ (live.stemIndex (1, Stem::other), 5);
    EXPECT_EQ (live.stemIndex (1, Stem::piano), 4);

    ASSERT_TRUE (fixture.rig.loadAndSettle ("plain", 0));
    EXPECT_EQ (live.stemIndex (0, Stem::piano), -1);
    EXPECT_EQ (live.stemIndex (0, Stem::bass), 2);
}

TEST (LiveDecksStems, ATapTogglesTheMuteAHoldSolosUntilReleaseAndALaterPressVoidsAnEarlierCheck)
{
    StemDecks fixture;
    auto& rig = fixture.rig;
    auto& live = rig.live();
    constexpr int drums = 1;

    // A hold of 400 ms: solo while held, nothing muted on release.
    live.stemPadDown (0, drums);
    rig.clock.advance (349);
    live.runDueStemPadChecks();
    EXPECT_EQ (live.decks[0].soloStem, -1);
    rig.clock.advance (51);
    live.runDueStemPadChecks();
    EXPECT_EQ (live.decks[0].soloStem, drums);
    EXPECT_FLOAT_EQ (rig.deck (0).slotGain (gainSlotOf (drums)), 1.0f);
    EXPECT_FLOAT_EQ (rig.deck (0).slotGain (gainSlotOf (0)), 0.0f);
    live.stemPadUp (0, drums);
    EXPECT_EQ (live.decks[0].soloStem, -1);
    EXPECT_FALSE (live.decks[0].stemMuted[drums]);
    EXPECT_FLOAT_EQ (rig.deck (0).slotGain (gainSlotOf (0)), 1.0f);
    EXPECT_FLOAT_EQ (rig.deck (0).slotGain (gainSlotOf (drums)), 1.0f);

    // A tap mutes, the next one unmutes.
    for (const auto muted : {true, false})
    {
        live.stemPadDown (0, drums);
        rig.clock.advance (100);
        live.runDueStemPadChecks();
        live.stemPadUp (0, drums);
        EXPECT_EQ (live.decks[0].stemMuted[drums], muted);
        EXPECT_FLOAT_EQ (rig.deck (0).slotGain (gainSlotOf (drums)), muted ? 0.0f : 1.0f);
    }

    // Tap, press again 200 ms later: the first press's check finds the newer press and does nothing.
    live.stemPadDown (0, 0);
    rig.clock.advance (200);
    live.stemPadUp (0, 0);
    live.stemPadDown (0, 0);
    rig.clock.advance (200);
    live.runDueStemPadChecks();
    EXPECT_EQ (live.decks[0].soloStem, -1);
    rig.clock.advance (200);
    live.runDueStemPadChecks();
    EXPECT_EQ (live.decks[0].soloStem, 0);

    // Slots beyond the loaded stems and pads beyond 5 are ignored.
    live.toggleStem (0, 4);
    live.stemPadDown (0, 6);
    EXPECT_EQ (live.decks[0].stemMuted, (std::array<bool, 6> {true, false, false, false, false, false}));
}

TEST (LiveDecksStems, ATapWhileTheTrackIsSplittingSaysSoAndQueuesNothing)
{
    DecksRig rig;
    rig.addTrack ("splitting", "Splitting", 120.0);
    auto& live = rig.start();
    juce::StringArray stemErrors;
    rig.app().stems.onError = [&stemErrors] (const juce::String& message) { stemErrors.add (message); };
    ASSERT_TRUE (rig.loadAndSettle ("splitting", 0));
    rig.track ("splitting").stemStatus = StemStatus::splitting;

    live.stemPadDown (0, 1);
    live.stemPadUp (0, 1);
    EXPECT_EQ (live.decks[0].status, splittingStatus);
    EXPECT_FALSE (rig.app().stems.isQueuedOrSplitting ("splitting"));

    // Without a model the deck's status line names the file it needs; no box takes the next keys.
    rig.track ("splitting").stemStatus = StemStatus::notSplit;
    live.decks[0].status = {};
    live.toggleStem (0, 1);
    const auto model = StemService::modelFile (rig.app().stems.effectiveStemCount());
    EXPECT_EQ (live.decks[0].status,
               "No stem model: put " + model.getFileName() + " in " + model.getParentDirectory().getFullPathName());
    EXPECT_EQ (stemErrors.size(), 0);
    EXPECT_FALSE (rig.app().stems.isQueuedOrSplitting ("splitting"));
}

TEST (LiveDecksStems, APadCheckNeverRunsOnADestroyedController)
{
    DecksRig rig;
    auto& app = rig.createState();
    {
        LiveDecks live (app, {}, makeNoMidiDevices()); // on the real clock and timers
        live.stemPadDown (0, 1);
    }
    // Well past the hold time: a check left behind would run here, on freed memory.
    pumpUntil ([] { return false; }, 2 * LiveDecks::stemPadHoldMs);
    SUCCEED();
}

TEST (LiveDecksMixer, EffectsKeyLockAndTheHeadphoneMix)
{
    DecksRig rig;
    auto& live = rig.start();
    auto sink = std::make_shared<RecordingSink> ("effect");
    Analytics::setSink (sink);
    live.toggleEffect (0, 1);
    live.toggleEffect (0, 1);
    live.toggleEffect (1, 3);
    live.toggleEffect (0, 4);
    live.toggleEffect (0, 0);
    Analytics::setSink (nullptr);
    EXPECT_EQ (sink->events, juce::StringArray ({"deck_effect:echo", "deck_effect:crush"}));
    EXPECT_FALSE (rig.deck (0).getEffects().isEffectOn (DeckEffects::Effect::echo));
    EXPECT_TRUE (rig.deck (1).getEffects().isEffectOn (DeckEffects::Effect::crush));

    live.setEffectAmount (1, 2, 1.7);
    EXPECT_EQ (live.decks[1].effectAmount[1], 1.0);
    EXPECT_FLOAT_EQ (rig.deck (1).getEffects().getEffectAmount (DeckEffects::Effect::reverb), 1.0f);

    // Both on unless both were: A on, B off → both on → both off; saved.
    live.setKeyLock (1, false);
    for (const auto expected : {true, false})
    {
        live.toggleKeyLockBoth();
        EXPECT_EQ (live.decks[0].keyLock, expected);
        EXPECT_EQ (live.decks[1].keyLock, expected);
        EXPECT_EQ (rig.deck (1).isKeyLockOn(), expected);
        EXPECT_EQ (rig.app().settings().getBoolValue ("decks.keyLockB"), expected);
    }

    live.setCueMix (1.4);
    EXPECT_EQ (live.cueMix, 1.0);
    EXPECT_EQ (rig.app().settings().getDoubleValue ("decks.cueMix"), 1.0);
    live.setHeadphoneVolume (-0.5);
    EXPECT_EQ (live.cueVolume, 0.0);
}

TEST (LiveDecksHeadphones, CueNeedsAHeadphoneOutputAndEndsWhenItGoes)
{
    {
        DecksRig rig (2);
        auto& live = rig.start();
        live.toggleHeadphoneCue (0);
        EXPECT_EQ (live.decks[0].status, noHeadphonesStatus);
        EXPECT_FALSE (live.cueOn[0]);
    }

    DecksRig rig (4);
    auto& live = rig.start();
    live.setCueChannel (2);
    EXPECT_EQ (rig.app().settings().getIntValue ("decks.cueChannel"), 2);
    live.toggleHeadphoneCue (0);
    EXPECT_TRUE (live.cueOn[0]);
    EXPECT_TRUE (rig.app().engine.isCued (0));

    live.setCueChannel (-1);
    EXPECT_FALSE (live.cueOn[0]);
    EXPECT_FALSE (rig.app().engine.isCued (0));
    EXPECT_EQ (rig.app().settings().getIntValue ("decks.cueChannel"), -1);
    live.toggleHeadphoneCue (0);
    EXPECT_EQ (live.decks[0].status, noHeadphonesStatus);
    EXPECT_FALSE (live.cueOn[0]);
}
