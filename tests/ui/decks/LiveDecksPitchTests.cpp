// Pitch, the pitch range and the "decks." settings the controller reads and writes.
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

// Writes "decks." settings, builds a controller from them and checks the values it takes on, then
// changes the pitch range and the pitch and checks the deck's rate and the saved keys. Settings
// must be stored between createState and createDecks, since the controller reads them while it is
// built. Pitch and range are independent: the rate follows the percentage, while the range only
// sets how far the fader appears to stand from its centre.
TEST (LiveDecksSettings, AStoredPitchRangeThatIsNoPositiveNumberReadsEightAboveFiftyFiftyOthersStayAsStored)
{
    struct Case
    {
        std::optional<const char*> stored;
        double range;
    };
    // The upper limit applies to finite numbers only: 1000 and 50.5 come down to 50, but inf falls
    // back to 8 just as nan and plain words do. 12 is kept although the range button never
    // produces it.
    for (const auto& c : {Case {std::nullopt, 8.0}, Case {"16", 16.0}, Case {"50", 50.0}, Case {"12", 12.0},
                          Case {"1000", 50.0}, Case {"50.5", 50.0}, Case {"0", 8.0}, Case {"-16", 8.0},
                          Case {"nan", 8.0}, Case {"inf", 8.0}, Case {"wide", 8.0}})
    {
        DecksRig rig;
        auto& settings = rig.createState().settings();
        // Without a stored value the key stays absent, which is the case of a first start.
        if (c.stored.has_value())
            settings.setValue ("decks.pitchRangeB", *c.stored);
        auto& live = rig.createDecks();
        EXPECT_EQ (live.decks[1].pitchRange, c.range) << c.stored.value_or ("(none)");
        // Each deck has its own key, so whatever is stored for deck B leaves deck A at the
        // default.
        EXPECT_EQ (live.decks[0].pitchRange, 8.0);
    }
}

TEST (LiveDecksSettings, HeadphoneValuesOutsideTheirRangeTakeTheirDefaults)
{
    struct Case
    {
        const char* cueMix;
        const char* cueVolume;
        const char* cueChannel;
        double expectedMix, expectedVolume;
        int expectedPair;
    };
    // Finite mix and volume values stop at the nearer end, so 1.4 gives 1.0 and -3 gives 0.0,
    // while nan and inf give 0.0 and 0.8. A headphone pair needs its channel and the next one: of
    // eight outputs 6 is the last that fits, and 7 turns the headphones off with -1.
    for (const auto& c : {Case {"0.25", "0.5", "2", 0.25, 0.5, 2}, Case {"nan", "inf", "-1", 0.0, 0.8, -1},
                          Case {"1.4", "-3", "-2", 1.0, 0.0, -1}, Case {"0.5", "0.5", "7", 0.5, 0.5, -1},
                          Case {"0.5", "0.5", "6", 0.5, 0.5, 6}})
    {
        DecksRig rig (8);
        auto& settings = rig.createState().settings();
        settings.setValue ("decks.cueMix", c.cueMix);
        settings.setValue ("decks.cueVolume", c.cueVolume);
        settings.setValue ("decks.cueChannel", c.cueChannel);
        auto& live = rig.createDecks();
        EXPECT_EQ (live.cueMix, c.expectedMix) << c.cueMix;
        EXPECT_EQ (live.cueVolume, c.expectedVolume) << c.cueVolume;
        EXPECT_EQ (rig.app().engine.getHeadphonePair(), c.expectedPair) << c.cueChannel;
    }
}

TEST (LiveDecksSettings, KeyLockAndPreviewRoutingComeFromTheSettingsFile)
{
    DecksRig rig (4);
    auto& settings = rig.createState().settings();
    settings.setValue ("decks.keyLockA", false);
    settings.setValue ("decks.cueChannel", 2);
    auto& live = rig.createDecks();

    EXPECT_FALSE (live.decks[0].keyLock);
    EXPECT_FALSE (rig.deck (0).isKeyLockOn());
    // Nothing is stored for deck B's key lock or for the preview routing, and both default to on.
    EXPECT_TRUE (live.decks[1].keyLock);
    EXPECT_TRUE (live.previewInHeadphones);
    EXPECT_TRUE (rig.app().engine.hasHeadphoneOutput());

    live.saveSettings();
    EXPECT_EQ (settings.getValue ("decks.keyLockA"), "0");
    EXPECT_EQ (settings.getValue ("decks.keyLockB"), "1");
    EXPECT_EQ (settings.getValue ("decks.cueChannel"), "2");
    EXPECT_EQ (settings.getValue ("decks.previewInHeadphones"), "1");
    // Saving does not create a key for the panel tab.
    EXPECT_FALSE (settings.containsKey ("decks.panelTab"));
}

TEST (LiveDecksPitch, TheRangeCyclesEightSixteenFiftyAndEachStepIsSaved)
{
    DecksRig rig;
    auto& live = rig.start();
    auto& settings = rig.app().settings();

    for (const auto range : {16.0, 50.0, 8.0, 16.0})
    {
        live.cyclePitchRange (0);
        EXPECT_EQ (live.decks[0].pitchRange, range);
        EXPECT_EQ (settings.getDoubleValue ("decks.pitchRangeA"), range);
        // getDoubleValue returns 0 for a missing key, so 8.0 here also shows that the step on deck
        // A saved deck B's range.
        EXPECT_EQ (settings.getDoubleValue ("decks.pitchRangeB"), 8.0);
    }

    // 12 is not one of the three steps, and the cycle then restarts at 8 instead of moving up to
    // 16.
    live.decks[1].pitchRange = 12.0; // as read from a stored 12
    live.cyclePitchRange (1);
    EXPECT_EQ (live.decks[1].pitchRange, 8.0);
}

TEST (LiveDecksPitch, APitchSetUnderANarrowRangeSurvivesWideningAndNarrowing)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 125.0, 0.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    // Set by hand so that the check after setPitch can show that a manual pitch ends the sync.
    live.decks[0].synced = true;

    live.setPitch (0, 8.0);
    EXPECT_EQ (live.decks[0].pitchPercent, 8.0);
    EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), 1.08);
    EXPECT_FALSE (live.decks[0].synced);
    // 125 BPM at a rate of 1.08 is 135.
    EXPECT_DOUBLE_EQ (*live.currentBpm (0), 135.0);

    live.cyclePitchRange (0);
    EXPECT_EQ (live.decks[0].pitchRange, 16.0);
    EXPECT_EQ (live.decks[0].pitchPercent, 8.0);
    EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), 1.08);
    EXPECT_EQ (live.decks[0].pitchPercent / live.decks[0].pitchRange, 0.5); // the fader stands halfway up

    live.setPitch (0, 40.0); // not limited to the range
    // From 16 through 50 back to 8. The pitch is now five times the range, and the narrower range
    // still does not trim it.
    live.cyclePitchRange (0);
    live.cyclePitchRange (0);
    EXPECT_EQ (live.decks[0].pitchRange, 8.0);
    EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), 1.4);

    live.setPitch (0, -90.0); // the deck's tempo ratio stops at 0.25
    EXPECT_EQ (live.decks[0].pitchPercent, -90.0);
    // -90 % would be a rate of 0.1. The deck holds it at 0.25, while the record keeps the
    // percentage that was asked for.
    EXPECT_EQ (rig.deck (0).getRate(), 0.25);
}
