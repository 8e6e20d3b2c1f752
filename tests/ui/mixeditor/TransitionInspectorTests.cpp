// The transition inspector on a fixture mix: what each control stores, what refresh shows, and the readouts.
#include "ui/mixeditor/TransitionInspector.h"
#include "ui/mixeditor/support/PanelRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Three tracks (120, 126 and 128 BPM in 8A, 9A and 3B) in mix "m" as entries e0, e1, e2; inspector 320 × 900.
    The tracks last 8 s unless asked otherwise: four bars or so, too short for most transitions. */
struct TransitionInspectorRig
{
    // At 120 BPM a bar lasts 2 s, so 8 s hold 4 bars; the faster tracks hold slightly more. The
    // rig itself connects no automatic refresh, so it calls refresh() once here and the tests call
    // it again after changing the mix.
    explicit TransitionInspectorRig (double trackSeconds = 8.0)
    {
        rig.addTrack ("ta", 120.0, trackSeconds, "8A");
        rig.addTrack ("tb", 126.0, trackSeconds, "9A");
        rig.addTrack ("tc", 128.0, trackSeconds, "3B");
        rig.addMix ("m", "Mix 1", {{"e0", "ta"}, {"e1", "tb"}, {"e2", "tc"}});
        rig.start();
        rig.app().currentMixId = "m";
        inspector = std::make_unique<TransitionInspector> (rig.controller());
        inspector->setSize (320, 900);
        inspector->refresh();
    }

    // The live spec in the library, belonging to the transition from entry `index` into the next
    // one. Writing through it bypasses the controller, so a test can store values that the
    // inspector's own controls would not produce.
    TransitionSpec& spec (int index = 0) { return rig.mix ("m").entries[(size_t) index].transition; }

    MixEditorRig rig;
    std::unique_ptr<TransitionInspector> inspector;
};

const GainCurve transitionTestDip ({{0.0, 1.0}, {0.5, 0.2}, {1.0, 0.0}});
} // namespace

// Custom curves leave the spec's preset at blend, so its pad stays lit while the transition is
// custom. Clicking it must still act as a full reset: bars go from 12 back to the preset's 16 and
// the vocals curve is dropped, while the hold tempo mode survives.
TEST (TransitionInspector, TheLitPresetPadStillResetsLengthAndCurvesKeepingOnlyTheTempoMode)
{
    TransitionInspectorRig r;
    r.spec().bars = 12;
    r.spec().tempoMode = TempoMode::hold;
    r.spec().outgoing[Stem::vocals] = transitionTestDip;
    r.spec().isCustom = true;
    r.inspector->refresh();
    ASSERT_TRUE (r.inspector->presetPads[0]->lit); // blend

    // Armed after the direct edits above, so a save seen later can only come from the pad.
    LibrarySaveWatch watch (r.rig);
    r.inspector->presetPads[0]->onClick();

    EXPECT_EQ (r.spec(), TransitionSpec (TransitionPreset::blend, std::nullopt, TempoMode::hold));
    EXPECT_EQ (r.spec().bars, 16);
    EXPECT_TRUE (watch.savedSince());
}

TEST (TransitionInspector, LengthAndTempoModeKeepTheCurvesAndTheCustomMark)
{
    TransitionInspectorRig r;
    r.spec().outgoing[Stem::bass] = transitionTestDip;
    r.spec().isCustom = true;
    const auto curves = r.spec().outgoing;
    r.inspector->refresh();

    // One bar fits the short tracks, and differs from the length shown, which the tracks already cut.
    ASSERT_NE (r.inspector->lengthBox.getSelectedId(), 1);
    // Item ids are the bar counts themselves. The synchronous notification runs the change handler
    // before the next line; selecting the id already shown would notify nobody, which is why the
    // assertion above comes first.
    r.inspector->lengthBox.setSelectedId (1, juce::sendNotificationSync);
    r.inspector->tempoModeSwitch.onChange (2);

    EXPECT_EQ (r.spec().bars, 1);
    EXPECT_EQ (r.spec().tempoMode, TempoMode::hold);
    EXPECT_EQ (r.spec().preset, TransitionPreset::blend);
    EXPECT_EQ (r.spec().outgoing, curves);
    EXPECT_TRUE (r.spec().isCustom);
}

TEST (TransitionInspector, ALengthLongerThanFitsIsStoredAndShownAsTheTimelineCutsIt)
{
    // The tracks are 8 s long, four bars or so: 32 bars cannot end inside both.
    TransitionInspectorRig r;
    r.inspector->lengthBox.setSelectedId (32, juce::sendNotificationSync);

    const auto timeline = r.rig.controller().currentTimeline();
    ASSERT_GE (timeline.transitions.size(), 1u);
    const auto& used = timeline.transitions[0];
    // The exact length depends on the layout, so the test compares with the timeline instead of a
    // fixed number.
    EXPECT_LT (r.spec().bars, 32);
    EXPECT_EQ (r.spec().bars, used.bars) << "stored as it plays and shows";
    // Block 0 is the outgoing track and block 1 the incoming one; the transition may not run past
    // the end of either.
    for (size_t block : {0u, 1u})
        EXPECT_LE (used.startBar + used.bars,
                   timeline.placements[block].startBar + timeline.placements[block].lengthBars);

    r.inspector->refresh();
    EXPECT_EQ (r.inspector->lengthBox.getSelectedId(), r.spec().bars);
}

TEST (TransitionInspector, ACurveEditMakesTheTransitionCustomAndResetPutsThePresetCurvesBack)
{
    TransitionInspectorRig r;
    EXPECT_FALSE (r.inspector->resetLink.isVisible());

    // Calls the editor's callback directly, as a finished curve edit would. Rows start with
    // vocals, drums and bass, so index 2 is bass.
    r.inspector->incomingEditors[2]->onChange (transitionTestDip); // bass row
    EXPECT_EQ (r.spec().incoming.at (Stem::bass), transitionTestDip);
    EXPECT_TRUE (r.spec().isCustom);

    r.inspector->refresh();
    EXPECT_TRUE (r.inspector->resetLink.isVisible());

    // Set to something other than the entry's initial 4 bars, so that a reset which also touched
    // the length would show up.
    r.spec().bars = 2;
    r.inspector->resetLink.onClick();
    // Only the curves of this reference are compared; its 4 bars play no part.
    const TransitionSpec preset (TransitionPreset::blend, 4);
    EXPECT_EQ (r.spec().incoming, preset.incoming);
    EXPECT_EQ (r.spec().outgoing, preset.outgoing);
    EXPECT_FALSE (r.spec().isCustom);
    EXPECT_EQ (r.spec().bars, 2) << "the length stays";
}

TEST (TransitionInspector, ALengthOutsideTheChoicesIsAppendedAndSelected)
{
    TransitionInspectorRig r (300.0); // 150 bars: room for the longest transition
    r.spec().bars = 64;
    r.inspector->refresh();

    auto& box = r.inspector->lengthBox;
    // Six fixed choices plus the appended 64. The extra item lasts only while it is needed: once 8
    // bars are stored, the count is back to six.
    ASSERT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (box.getItemText (0), "1 bar");
    EXPECT_EQ (box.getItemText (1), "2 bars");
    EXPECT_EQ (box.getItemText (5), "32 bars");
    EXPECT_EQ (box.getItemText (6), "64 bars");
    EXPECT_EQ (box.getSelectedId(), 64);

    r.spec().bars = 8;
    r.inspector->refresh();
    EXPECT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getSelectedId(), 8);
}

// The box shows what the timeline draws and the mix plays, not a stored length it had to clamp or cut.
TEST (TransitionInspector, TheLengthShownIsTheOneLaidOutForStoredLengthsOutOfRangeOrTooLong)
{
    // Taken from the preset itself, so the case keeps testing the default length if that ever
    // changes.
    const auto presetBars = TransitionSpec (TransitionPreset::blend, std::nullopt).bars;
    const struct
    {
        const char* what;
        double trackSeconds;
        int storedBars;
    } cases[] {
        {"no length", 300.0, 0},
        {"a negative length", 300.0, -3},
        {"past the longest", 300.0, 1000},
        {"a length in range", 300.0, 12},
        {"longer than the tracks", 8.0, 32},
        {"the preset's, longer than the tracks", 8.0, presetBars},
    };
    // Each case gets a rig of its own, because the track length is fixed when the fixture library
    // is written.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TransitionInspectorRig r (c.trackSeconds);
        // Written straight into the spec, since the length box would store the cut value and an
        // out-of-range number would never reach refresh().
        r.spec().bars = c.storedBars;
        r.inspector->refresh();

        const auto timeline = r.rig.controller().currentTimeline();
        ASSERT_GE (timeline.transitions.size(), 1u);
        const auto laidOut = timeline.transitions[0].bars;
        EXPECT_EQ (r.inspector->lengthBox.getSelectedId(), laidOut);
        // The stored number must survive being shown: 1000 stays 1000 in the spec even though the
        // box displays the length laid out.
        EXPECT_EQ (r.spec().bars, c.storedBars) << "showing changes nothing stored";
    }
}

TEST (TransitionInspector, ASixStemTrackGivesSixRowsWhoseGuitarFollowsOtherUntilEdited)
{
    TransitionInspectorRig r;
    EXPECT_EQ (r.inspector->rowStems.size(), 4u);
    EXPECT_FALSE (r.inspector->outgoingEditors[4]->isVisible());

    // Only the incoming track gets six stems, and that is enough to give both sides of the
    // transition six rows.
    r.rig.track ("tb").stemStatus = StemStatus::ready;
    r.rig.track ("tb").stemCount = 6;
    r.spec().outgoing[Stem::other] = transitionTestDip;
    r.inspector->refresh();

    const std::vector<Stem> six {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    ASSERT_EQ (r.inspector->rowStems, six);
    EXPECT_TRUE (r.inspector->outgoingEditors[5]->isVisible());
    // The outgoing map has no guitar or piano entry at this point, so both rows fall back to the
    // curve stored for other.
    EXPECT_EQ (r.inspector->outgoingEditors[3]->curve, transitionTestDip) << "guitar shows the other curve";
    EXPECT_EQ (r.inspector->outgoingEditors[4]->curve, transitionTestDip) << "piano too";

    const GainCurve guitarOwn ({{0.0, 0.5}, {1.0, 0.5}});
    r.inspector->outgoingEditors[3]->onChange (guitarOwn);
    EXPECT_EQ (r.spec().outgoing.at (Stem::guitar), guitarOwn);
    EXPECT_EQ (r.spec().outgoing.at (Stem::other), transitionTestDip);
    // Editing guitar must not write the fallback into its neighbours: with no entry of its own,
    // piano goes on following other.
    EXPECT_EQ (r.spec().outgoing.count (Stem::piano), 0u);

    // Six rows take 28 px each, four rows 38.
    EXPECT_EQ (r.inspector->outgoingEditors[0]->getHeight(), 28);
}

TEST (TransitionInspector, ShowsTheSelectedTransitionAndNothingForTheLastEntryOrATooShortMix)
{
    TransitionInspectorRig r;
    // With no transition selected, the inspector falls back to the first one.
    EXPECT_EQ (r.inspector->transitionIndex(), 0);

    r.rig.controller().selectTransition ("e1");
    EXPECT_EQ (r.inspector->transitionIndex(), 1);

    // e2 is the last entry and leads into nothing; "nothing" matches no entry. Neither may fall
    // back to the first transition, because a selection does exist.
    for (const char* id : {"e2", "nothing"})
    {
        r.rig.controller().selectTransition (id);
        r.inspector->refresh();
        EXPECT_EQ (r.inspector->shownIndex, -1) << id;

        for (auto* child : r.inspector->getChildren())
            EXPECT_FALSE (child->isVisible()) << id;

        LibrarySaveWatch watch (r.rig);
        // With no transition to edit, the call must neither change nor save anything.
        r.inspector->editTransition ([] (TransitionSpec& spec) { spec.bars = 3; });
        EXPECT_FALSE (watch.savedSince()) << id;
    }

    r.rig.controller().selectTransition ({});
    // A single entry has no transition, so even the fallback to index 0 is unavailable.
    r.rig.mix ("m").entries.resize (1);
    EXPECT_EQ (r.inspector->transitionIndex(), -1);
}

TEST (TransitionInspector, TheFollowSwitchWritesTheMixAndShowsTheSameForEveryTransition)
{
    TransitionInspectorRig r;
    // Setting the state silently and then calling onClick by hand imitates a click: the handler
    // finds the toggle already in its new position.
    r.inspector->followTempoToggle.setToggleState (true, juce::dontSendNotification);
    r.inspector->followTempoToggle.onClick();
    EXPECT_TRUE (r.rig.mix ("m").followTempo);

    r.rig.controller().selectTransition ("e1");
    r.inspector->refresh();
    EXPECT_TRUE (r.inspector->followTempoToggle.getToggleState());
}

TEST (TransitionInspector, ReadoutsMatchTheIncomingTempoAndJudgeTheKeys)
{
    // The percentage is outgoing / incoming - 1: 120 / 126 gives -4.8%, 126 / 120 gives +5.0%. For
    // 86 into 170 the outgoing tempo is doubled, and 172 / 170 gives +1.2%. 120 / 150 would be
    // -20%, but the readout stops at -16.0% and reports out of range.
    const struct
    {
        double outgoing, incoming;
        const char* text;
        bool inRange;
    } cases[] {
        {120.0, 126.0, "120.0 \xe2\x86\x92 126.0 BPM \xc2\xb7 incoming -4.8%", true},
        {126.0, 120.0, "126.0 \xe2\x86\x92 120.0 BPM \xc2\xb7 incoming +5.0%", true},
        {120.0, 120.0, "120.0 \xe2\x86\x92 120.0 BPM \xc2\xb7 incoming +0.0%", true},
        {86.0, 170.0, "86.0 \xe2\x86\x92 170.0 BPM \xc2\xb7 incoming +1.2% (half/double time)", true},
        {120.0, 150.0, "120.0 \xe2\x86\x92 150.0 BPM \xc2\xb7 incoming -16.0%", false},
    };

    for (const auto& c : cases)
    {
        const auto readout = TransitionInspector::tempoReadout (c.outgoing, c.incoming);
        // The expected texts hold UTF-8 bytes, which a juce::String built from a plain char
        // pointer would not decode.
        EXPECT_EQ (readout.text, juce::String::fromUTF8 (c.text)) << c.outgoing << " into " << c.incoming;
        EXPECT_EQ (readout.inRange, c.inRange) << c.outgoing << " into " << c.incoming;
    }

    // Dereferences the parse result unchecked, so only valid codes may be passed in.
    const auto key = [] (const char* code) { return *MusicalKey::fromCamelot (code); };
    // A neighbouring number with the same letter matches, as does the same number with the other
    // letter; 3B is neither to 8A.
    EXPECT_EQ (TransitionInspector::keyVerdict (key ("8A"), key ("9A")), "Harmonic match");
    EXPECT_EQ (TransitionInspector::keyVerdict (key ("8A"), key ("8B")), "Harmonic match");
    EXPECT_EQ (TransitionInspector::keyVerdict (key ("8A"), key ("3B")), "Key clash");
}
