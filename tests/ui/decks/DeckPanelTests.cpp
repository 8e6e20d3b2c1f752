// The deck panel on a real controller over an application state on the virtual device: its layout, what
// refresh copies into the controls, the texts it paints, drops, the hot-cue menu and the face cache.
#include "model/DataFolder.h"
#include "model/HostileAudioFiles.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StemModelFixtures.h"
#include "ui/decks/DeckPanel.h"
#include "ui/decks/support/DecksRig.h"
#include "ui/decks/support/PanelProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Drives the deck panel as a user and the controller would, and checks what arrives in the
// controls, in the deck's state and in the painted pixels. A test first adds its tracks to the
// rig, then PanelRig::start() creates the controller and a panel for each deck. State travels to
// most controls through tick(), which advances the controller and then refreshes both panels,
// whereas clicks and drags act on the controller at once. The header's texts() and the keys'
// litNow() are read from the current state, so several tests check them without a tick in between.
const juce::String plusMinus = juce::String::fromUTF8 ("\xc2\xb1");

const std::vector<Stem> fourStems {Stem::vocals, Stem::drums, Stem::bass, Stem::other};

// The panel keeps six pads and hides those it doesn't need, so the count comes from the shown
// stems. Counting the pads themselves would add the labels of hidden ones.
juce::StringArray padLabels (DeckPanel& panel)
{
    juce::StringArray labels;
    for (int i = 0; i < (int) panel.getShownStems().size(); ++i)
        labels.add (panel.getStemPad (i).text);
    return labels;
}

/** Holds both of the engine's decode threads until released, so that a load stays "loading". */
/** A rig with its controller and one panel per deck, fed by the rig's own tick. */
struct PanelRig
{
    // Declared before the panels and so destroyed after them: they work on the controller that
    // this rig hands out.
    DecksRig rig;
    std::unique_ptr<DeckPanel> panelA, panelB;
    // The number given to refresh, from which the panel works out its blinking. Tests that need a
    // certain phase call refresh themselves with a number of their own.
    int tickCount = 0;

    // Must run before tick(), as both panel pointers are null until then. Tests add their tracks
    // first, so the controller starts with them in place.
    LiveDecks& start()
    {
        auto& live = rig.start();
        panelA = std::make_unique<DeckPanel> (live, 0);
        panelB = std::make_unique<DeckPanel> (live, 1);
        return live;
    }

    /** One tick of the controller, then one refresh of both panels. */
    void tick()
    {
        rig.advanceAndTick (LiveDecks::tickIntervalMs);
        panelA->refresh (tickCount);
        panelB->refresh (tickCount);
        // Counted up after both panels were refreshed, so that they get the same number and blink
        // in step.
        ++tickCount;
    }

    DeckPanel& panel (int deck) { return deck == 0 ? *panelA : *panelB; }
};
} // namespace

TEST (DeckPanelLayout, PlacesEveryPartForBothDecksPadCountsAndPlugInSlot)
{
    // The decks mirror each other across the 480 pixels: deck A's pitch column ends at 416 + 48 =
    // 464, 16 from the right edge, and deck B's starts at 16. The jog wheels' centres, 95 + 114 =
    // 209 and 157 + 114 = 271, add up to 480. Pads are centred, so four of 60 start at (480 - 240)
    // / 2 = 120 and six of 58 at (480 - 348) / 2 = 66. A filled plug-in slot moves the effects row
    // left from 91 to 39.
    const struct
    {
        bool deckB;
        int pads;
        bool slotFilled;
        int columnX, jogX, firstPadX, padWidth, effectX;
    } cases[] = {
        {false, 4, false, 416, 95, 120, 60, 91},
        {false, 6, true, 416, 95, 66, 58, 39},
        {true, 4, true, 16, 157, 120, 60, 39},
        {true, 6, false, 16, 157, 66, 58, 91},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.deckB ? "deck B, " : "deck A, ") + std::to_string (c.pads) + " pads");
        const auto layout = deckPanelLayout (480, c.deckB, c.pads, c.slotFilled);
        EXPECT_EQ (layout.header, juce::Rectangle<int> (16, 16, 448, 40));
        ASSERT_EQ ((int) layout.pads.size(), c.pads);
        // The pads touch without a gap: four cover 120 to 360, six cover 66 to 414.
        for (int i = 0; i < c.pads; ++i)
            EXPECT_EQ (layout.pads[(size_t) i],
                       juce::Rectangle<int> (c.firstPadX + i * c.padWidth, 66, c.padWidth, 54));
        EXPECT_EQ (layout.stemsRow, juce::Rectangle<int> (16, 122, 448, 14));
        EXPECT_EQ (layout.pitchLabel, juce::Rectangle<int> (c.columnX, 158, 48, 14));
        // The fader is 34 wide in a column of 48, which leaves 7 on either side. The range key
        // below it uses the same inset.
        EXPECT_EQ (layout.pitchFader, juce::Rectangle<int> (c.columnX + 7, 176, 34, 150));
        EXPECT_EQ (layout.pitchReadout, juce::Rectangle<int> (c.columnX, 330, 48, 14));
        EXPECT_EQ (layout.rangeKey, juce::Rectangle<int> (c.columnX + 7, 344, 34, 16));
        EXPECT_EQ (layout.jogWheel, juce::Rectangle<int> (c.jogX, 146, 228, 228));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (layout.loopKeys[(size_t) k], juce::Rectangle<int> (98 + 31 * k, 384, 26, 22));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (layout.hotCueKeys[(size_t) k], juce::Rectangle<int> (264 + 31 * k, 384, 26, 22));
        // A label is wider than its keys but shares their centre: the loop keys run from 98 to 248
        // and the label from 88 to 258, both centred on 173.
        EXPECT_EQ (layout.loopLabel, juce::Rectangle<int> (88, 410, 170, 12));
        EXPECT_EQ (layout.hotCueLabel, juce::Rectangle<int> (254, 410, 139, 12));
        for (int e = 0; e < 3; ++e)
        {
            EXPECT_EQ (layout.effectKeys[(size_t) e], juce::Rectangle<int> (c.effectX + 64 * e, 432, 58, 22));
            EXPECT_EQ (layout.amountBars[(size_t) e], juce::Rectangle<int> (c.effectX + 64 * e, 456, 58, 12));
        }
        // The third effect key ends 128 + 58 = 186 from the row's start, so an offset of 196
        // leaves 10 pixels before the echo keys. With the slot filled the last echo key ends at 39
        // + 196 + 75 + 22 = 332, just clear of the slot at 338.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (layout.echoKeys[(size_t) k], juce::Rectangle<int> (c.effectX + 196 + 25 * k, 432, 22, 22));
        // Without a plug-in the slot gets an empty rectangle, not a place kept free.
        EXPECT_EQ (layout.pluginSlot, c.slotFilled ? juce::Rectangle<int> (338, 432, 104, 22) : juce::Rectangle<int>());
        EXPECT_EQ (layout.effectsLabel, juce::Rectangle<int> (16, 472, 448, 12));
        for (int i = 0; i < 6; ++i)
        {
            // Labels of 88 at steps of 70 overlap their neighbours by 18 pixels, which gives long
            // names room. Each is centred on its button: 21 + 44 and 41 + 24 are both 65.
            EXPECT_EQ (layout.buttonLabels[(size_t) i], juce::Rectangle<int> (21 + 70 * i, 490, 88, 12));
            EXPECT_EQ (layout.transportButtons[(size_t) i], juce::Rectangle<int> (41 + 70 * i, 506, 48, 48));
        }
    }
}

TEST (DeckPanelLayout, ThePanelPlacesItsChildrenAndMovesTheEffectsRowForThePlugInSlot)
{
    PanelRig fixture;
    fixture.start();
    auto& panel = *fixture.panelA;

    // Nothing in start() sets bounds, so the panel has to take this size in its constructor.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 480, 610));
    EXPECT_EQ (padLabels (panel), juce::StringArray ("Vox", "Drums", "Bass", "Other"));
    EXPECT_EQ (panel.getStemPad (0).getBounds(), juce::Rectangle<int> (120, 66, 60, 54));
    // The fifth pad exists on a deck of four stems, but hidden.
    EXPECT_FALSE (panel.getStemPad (4).isVisible());
    EXPECT_EQ (panel.getJogWheel().getBounds(), juce::Rectangle<int> (95, 146, 228, 228));
    EXPECT_EQ (fixture.panelB->getPitchFader().getBounds(), juce::Rectangle<int> (23, 176, 34, 150));
    EXPECT_EQ (panel.getEffectKey (0).getX(), 91);
    EXPECT_EQ (panel.getPluginSlot(), nullptr);

    auto slot = std::make_unique<juce::Component>();
    // The panel takes ownership in setPluginSlot, so the plain pointer is fetched before the move.
    // It is not touched again once the slot is cleared below.
    auto* slotComponent = slot.get();
    slot->setSize (104, 22);
    panel.setPluginSlot (std::move (slot));
    EXPECT_EQ (slotComponent->getParentComponent(), &panel);
    EXPECT_TRUE (slotComponent->isVisible());
    EXPECT_EQ (slotComponent->getBounds(), juce::Rectangle<int> (338, 432, 104, 22));
    EXPECT_EQ (panel.getEffectKey (0).getX(), 39);
    // The echo keys move along with the effect keys: 39 + 196 = 235.
    EXPECT_EQ (panel.getEchoKey (0).getX(), 235);

    panel.setPluginSlot (nullptr);
    // All six pads count, hidden ones included, which makes 34 children. One more would mean that
    // the cleared slot is still attached.
    EXPECT_EQ (panel.getNumChildComponents(), 6 + 1 + 1 + 1 + 5 + 4 + 3 + 3 + 4 + 6);
    EXPECT_EQ (panel.getEffectKey (0).getX(), 91);
}

TEST (DeckPanelRefresh, ThePitchFaderFollowsThePitchOverItsRangeAndItsCentreReadsAsExactlyZero)
{
    PanelRig fixture;
    fixture.rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = fixture.start();
    ASSERT_TRUE (fixture.rig.loadAndSettle ("song", 0));
    auto& panel = *fixture.panelA;
    auto& fader = panel.getPitchFader();

    // The fader's value is 0.5 - percent / range * 0.5, kept within 0 to 1, so raising the pitch
    // lowers the value. 8 % of a range of 16 gives 0.5 - 0.25 = 0.25, and 20 % of a range of 8
    // would give -0.75 and ends at 0.
    const struct
    {
        double range, percent, faderValue;
    } cases[] = {{8.0, 8.0, 0.0}, {16.0, 8.0, 0.25}, {8.0, -8.0, 1.0}, {50.0, 0.0, 0.5}, {8.0, 20.0, 0.0}};
    for (const auto& c : cases)
    {
        live.decks[0].pitchRange = c.range;
        live.setPitch (0, c.percent);
        fixture.tick();
        EXPECT_DOUBLE_EQ (fader.value, c.faderValue) << c.percent << " % of " << c.range;
        EXPECT_EQ (panel.getRangeKey().text, plusMinus + juce::String ((int) c.range));
    }

    // A drag of the fader: within 2 % of the range around the centre gives exactly 0 %, the top end is minus the range.
    live.decks[0].pitchRange = 8.0;
    // Half the travel stands for the whole range, so a distance of 0.0099 from the centre is 1.98
    // % of it and snaps to 0. The next distance, 0.0101, is 2.02 % and gives 0.0202 * 8 = 0.1616
    // %.
    fader.setValue (0.5 - 0.0099, true);
    EXPECT_EQ (live.decks[0].pitchPercent, 0.0);
    fader.setValue (0.5 - 0.0101, true);
    EXPECT_NEAR (live.decks[0].pitchPercent, 0.1616, 1e-9);
    fader.setValue (1.0, true);
    EXPECT_DOUBLE_EQ (live.decks[0].pitchPercent, -8.0);

    // A range that is not a number above 0 reads as 8, and the fader stays finite.
    live.decks[0].pitchRange = 0.0;
    live.setPitch (0, 4.0);
    fixture.tick();
    EXPECT_EQ (panel.getRangeKey().text, plusMinus + "8");
    // Worked out with the range of 8 that the key shows: 0.5 - 4 / 8 * 0.5. Dividing by the stored
    // 0 would give no finite value.
    EXPECT_DOUBLE_EQ (fader.value, 0.25);

    // The range key cycles the range, saved, and shows it on the next refreshes.
    live.decks[0].pitchRange = 8.0;
    // The third click wraps around to 8. A tick follows each click because the key's text is
    // copied in by refresh. The click lands in the middle of the 34 by 16 key.
    for (const int expected : {16, 50, 8})
    {
        clickAt (panel.getRangeKey(), {17, 8});
        fixture.tick();
        EXPECT_EQ (panel.getRangeKey().text, plusMinus + juce::String (expected));
    }
}

TEST (DeckPanelRefresh, AStoredPitchRangeOfZeroShowsEightAndAFiniteFader)
{
    PanelRig fixture;
    // The setting is written between creating the state and creating the decks, so that the
    // controller starts from it. PanelRig::start() would leave no room for this, hence the panel
    // of the test's own.
    fixture.rig.createState().settings().setValue (LiveDecks::deckSettingKey ("pitchRange", 0), 0);
    auto& live = fixture.rig.createDecks();
    DeckPanel panel (live, 0);
    live.decks[0].pitchPercent = 3.0;
    panel.refresh (0);
    EXPECT_EQ (panel.getRangeKey().text, plusMinus + "8");
    EXPECT_TRUE (std::isfinite (panel.getPitchFader().value));
    // The stored 0 is treated as 8 here too: 0.5 - 0.1875 = 0.3125.
    EXPECT_DOUBLE_EQ (panel.getPitchFader().value, 0.5 - 3.0 / 8.0 * 0.5);
}

TEST (DeckPanelRefresh, PadsFollowTheDecksStemsAndLightByTheMuteSoloAndNoStemsRules)
{
    PanelRig fixture;
    auto& rig = fixture.rig;
    addStemsOfOwnAudio (rig.addTrack ("six", "Six", 120.0),
                        {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other});
    rig.addTrack ("plain", "Plain", 120.0);
    auto& live = fixture.start();
    auto& panel = *fixture.panelB;

    fixture.tick();
    // With no track the panel falls back to four pads, which are neither lit nor open to taps.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (panel.getStemPad (i).lit);
        EXPECT_FALSE (panel.getStemPad (i).isEnabled()); // an empty deck
    }

    ASSERT_TRUE (rig.loadAndSettle ("six", 1));
    fixture.tick();
    EXPECT_EQ (padLabels (panel), juce::StringArray ("Vox", "Drums", "Bass", "Guitar", "Piano", "Other"));
    // Steps of 58 from 66, as in the layout test for six pads.
    const std::array<int, 6> sixPadX {66, 124, 182, 240, 298, 356};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (panel.getStemPad (i).isVisible());
        EXPECT_EQ (panel.getStemPad (i).getBounds(), juce::Rectangle<int> (sixPadX[(size_t) i], 66, 58, 54));
        EXPECT_TRUE (panel.getStemPad (i).lit) << i;
        EXPECT_TRUE (panel.getStemPad (i).isEnabled());
    }

    // No refresh is called on this panel, so the six pads must come from the constructor alone.
    const DeckPanel builtLater (live, 1); // over a deck that already holds its stems
    EXPECT_EQ (builtLater.getShownStems().size(), 6u);
    EXPECT_EQ (builtLater.getLayout().pads.size(), 6u);

    // Mutes slot 2 of deck B. Its neighbour is checked as well, so that a mute reaching more than
    // its own slot would show.
    live.toggleStem (1, 2);
    fixture.tick();
    EXPECT_FALSE (panel.getStemPad (2).lit);
    EXPECT_TRUE (panel.getStemPad (3).lit);

    // A solo overrides the rest: just pad 4 stays lit, though other stems are unmuted. -1 stands
    // for no solo and is put back so that the later steps don't run under it.
    live.decks[1].soloStem = 4;
    fixture.tick();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel.getStemPad (i).lit, i == 4) << i;
    live.decks[1].soloStem = -1;

    // The gain counts only while the switch is on. After it is turned off, 0.25 is still in the
    // array, yet the pad must have no level at all instead of the old one.
    live.decks[1].autoStemGainsOn = true;
    live.decks[1].autoStemGains[0] = 0.25;
    fixture.tick();
    EXPECT_EQ (panel.getStemPad (0).level, std::optional<double> (0.25));
    live.decks[1].autoStemGainsOn = false;
    fixture.tick();
    EXPECT_EQ (panel.getStemPad (0).level, std::nullopt);

    // A press and a release on a pad reach the controller's tap rule for that stem slot.
    auto& guitar = panel.getStemPad (3);
    // Press and release follow each other at once, so this is a tap, which mutes. Holding the pad
    // would play the stem alone.
    guitar.mouseDown (mouseAt (guitar, {29, 27}));
    guitar.mouseUp (mouseAt (guitar, {29, 27}));
    EXPECT_TRUE (live.decks[1].stemMuted[3]);

    // Going from six stems to a track without any must bring back the four wider pads, not leave
    // the former track's labels or positions behind.
    ASSERT_TRUE (rig.loadAndSettle ("plain", 1));
    fixture.tick();
    EXPECT_EQ (padLabels (panel), juce::StringArray ("Vox", "Drums", "Bass", "Other"));
    EXPECT_FALSE (panel.getStemPad (4).isVisible());
    EXPECT_EQ (panel.getStemPad (0).getBounds(), juce::Rectangle<int> (120, 66, 60, 54));
    for (int i = 0; i < 4; ++i)
    {
        // Unlit because no stems are loaded, unlike the six-stem track, whose pads all lit up
        // after loading.
        EXPECT_FALSE (panel.getStemPad (i).lit);
        EXPECT_TRUE (panel.getStemPad (i).isEnabled()); // a track is loaded: a tap asks for a split
    }
}

TEST (DeckPanelRefresh, OnlyTheArmedPlayOnNextButtonBlinksEightTicksOnAndEightOffUntilCancelled)
{
    PanelRig fixture;
    fixture.rig.addTrack ("lead", "Lead", 120.0, 0.1);
    fixture.rig.addTrack ("next", "Next", 120.0, 0.1);
    auto& live = fixture.start();
    ASSERT_TRUE (fixture.rig.loadAndSettle ("lead", 1));
    ASSERT_TRUE (fixture.rig.loadAndSettle ("next", 0));
    // Deck B plays so that deck A has a next bar to wait for.
    live.togglePlay (1);
    fixture.rig.render();
    auto& panel = *fixture.panelA;

    clickAt (panel.getTransportButton (DeckPanel::nextBarButton), {24, 24});
    ASSERT_TRUE (live.decks[0].playOnNextArmed);
    ASSERT_TRUE (live.decks[0].playOnNextBar);

    // Refreshing by hand gives exact tick numbers. Ticks 0 to 7 light the button, 8 to 15 don't,
    // and 32 ticks cover that cycle twice. The beat button stays dark throughout, as only the bar
    // was armed.
    for (int tick = 0; tick < 32; ++tick)
    {
        panel.refresh (tick);
        EXPECT_EQ (panel.getTransportButton (DeckPanel::nextBarButton).active, (tick / 8) % 2 == 0) << tick;
        EXPECT_FALSE (panel.getTransportButton (DeckPanel::nextBeatButton).active) << tick;
    }

    clickAt (panel.getTransportButton (DeckPanel::nextBarButton), {24, 24}); // cancels
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
    // The range takes in 32 to 39, a stretch in which an armed button would be lit, so a blink
    // that outlived the cancel would be caught.
    for (int tick = 32; tick < 48; ++tick)
    {
        panel.refresh (tick);
        EXPECT_FALSE (panel.getTransportButton (DeckPanel::nextBarButton).active) << tick;
    }

    // Sync and Play light with the deck's state; Play shows pause while playing.
    auto& lead = *fixture.panelB;
    lead.refresh (0);
    EXPECT_TRUE (lead.getTransportButton (DeckPanel::playButton).active);
    // Icon 6 belongs to a playing deck and 5 to a stopped one. Deck A was armed and cancelled but
    // never started.
    EXPECT_EQ (lead.getTransportButton (DeckPanel::playButton).icon, 6);
    EXPECT_EQ (panel.getTransportButton (DeckPanel::playButton).icon, 5);
}

TEST (DeckPanelRefresh, EffectKeysAndBarsFollowTheDeckAndAHeldBarIsLeftAlone)
{
    PanelRig fixture;
    auto& live = fixture.start();
    auto& panel = *fixture.panelA;
    auto& state = live.decks[0];

    fixture.tick();
    // Dimmed and lit are separate: while the echo is off its keys are dimmed, yet the chosen
    // length still shows.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (panel.getEchoKey (k).dimmed) << k;
    EXPECT_TRUE (panel.getEchoKey (1).litNow()); // 0.75 beats at start

    // The click changes the deck's state at once. The amount bar and the dimming are copies, which
    // follow on the next tick.
    clickAt (panel.getEffectKey (0), {29, 11});
    EXPECT_TRUE (state.effectOn[0]);
    fixture.tick();
    EXPECT_TRUE (panel.getEffectKey (0).litNow());
    EXPECT_TRUE (panel.getAmountBar (0).on);
    EXPECT_FALSE (panel.getAmountBar (1).on);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (panel.getEchoKey (k).dimmed) << k;

    // The length has to reach both the deck's state and the engine's effect. No tick comes before
    // the litNow checks, since the keys ask for the current state.
    clickAt (panel.getEchoKey (3), {11, 11});
    EXPECT_EQ (state.echoBeats, 2.0);
    EXPECT_FLOAT_EQ (fixture.rig.deck (0).getEffects().getEchoBeats(), 2.0f);
    EXPECT_TRUE (panel.getEchoKey (3).litNow());
    EXPECT_FALSE (panel.getEchoKey (1).litNow());

    auto& bar = panel.getAmountBar (1);
    // Pressing already sets the amount, without waiting for the release, and a press this close to
    // the left end gives exactly 0.
    bar.mouseDown (mouseAt (bar, {1, 6}));
    EXPECT_EQ (state.effectAmount[1], 0.0);
    state.effectAmount[1] = 0.8; // the controller moves it meanwhile (a MIDI knob, say)
    fixture.tick();
    // The bar keeps the user's value while it is held. A refresh that wrote 0.8 into it would pull
    // it away from under the mouse.
    EXPECT_EQ (bar.value, 0.0);
    // The release must not set the amount again, or the 0.8 that arrived meanwhile would be lost.
    // The next tick then shows it.
    bar.mouseUp (mouseAt (bar, {1, 6}));
    fixture.tick();
    EXPECT_DOUBLE_EQ (bar.value, 0.8);
}

TEST (DeckPanelRefresh, KeysForwardTheirClicksToTheController)
{
    PanelRig fixture;
    fixture.rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = fixture.start();
    ASSERT_TRUE (fixture.rig.loadAndSettle ("song", 0));
    auto& panel = *fixture.panelA;

    // The loop keys double from 1 beat to 16, so key 3 stands for 8 beats.
    clickAt (panel.getLoopKey (3), {13, 11});
    EXPECT_TRUE (live.decks[0].loopOn);
    EXPECT_EQ (live.decks[0].loopBeats, 8);
    EXPECT_TRUE (panel.getLoopKey (3).litNow());
    EXPECT_FALSE (panel.getLoopKey (2).litNow());

    // On an empty cue a click sets it. Once it is set, a click jumps to it instead.
    clickAt (panel.getHotCueKey (1), {13, 11});
    EXPECT_TRUE (live.decks[0].hotCues[1].has_value());
    EXPECT_TRUE (panel.getHotCueKey (1).litNow());

    // The jog wheel moves a stopped deck by 4 ms a pixel and bends the tempo of a playing one.
    const auto before = fixture.rig.deck (0).position();
    // The wheel's callback is called directly with pixels: 100 at 4 ms each move the stopped deck
    // by 0.4 s. A stopped deck must get no tempo bend.
    panel.getJogWheel().onDrag (100.0f);
    EXPECT_NEAR (fixture.rig.deck (0).position(), before + 0.4, 1e-6);
    EXPECT_FALSE (live.jogBends[0].has_value());

    clickAt (panel.getTransportButton (DeckPanel::playButton), {24, 24});
    EXPECT_TRUE (fixture.rig.deck (0).isPlaying());
    // The same callback takes the other path once the deck plays, and leaves a bend in jogBends.
    panel.getJogWheel().onDrag (10.0f);
    EXPECT_TRUE (live.jogBends[0].has_value());
}

TEST (DeckPanelTexts, AnEmptyDeckShowsItsPlaceholders)
{
    PanelRig fixture;
    fixture.start();
    auto& panel = *fixture.panelA;
    fixture.tick();

    const auto texts = panel.texts();
    EXPECT_EQ (texts.title, "Empty deck");
    EXPECT_EQ (texts.subtitle, "Drag a track here, or press A / B in the browser");
    // An unknown tempo shows as a long dash, not as 0.00, which could be taken for a value.
    EXPECT_EQ (texts.tempo, juce::String::fromUTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (texts.remaining, "-0:00");
    EXPECT_EQ (texts.key, "");
    EXPECT_EQ (texts.stemsRow, "Stems");
    EXPECT_EQ (texts.pitch, "+0.0%");
    EXPECT_EQ (padLabels (panel), juce::StringArray ("Vox", "Drums", "Bass", "Other"));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (panel.getStemPad (i).isEnabled());
    EXPECT_EQ (panel.getRangeKey().text, plusMinus + "8");
}

TEST (DeckPanelTexts, TimesAndPitchesAreFormattedToTheSecondAndTheTenth)
{
    // Parts of a second are cut off, not rounded: 187.9 is 3 * 60 + 7 with 0.9 dropped. Time past
    // the end counts as 0, and minutes run on beyond 59 with no hours.
    const struct
    {
        double seconds;
        const char* text;
    } times[] = {{187.0, "-3:07"}, {187.9, "-3:07"}, {0.4, "-0:00"}, {-5.0, "-0:00"}, {3600.0, "-60:00"}};
    for (const auto& c : times)
        EXPECT_EQ (DeckPanel::remainingTimeText (c.seconds), c.text) << c.seconds;

    // Zero carries a plus sign, so the text has a sign for any pitch. Pitches are rounded, unlike
    // times: 12.26 becomes 12.3.
    EXPECT_EQ (DeckPanel::pitchText (0.0), "+0.0%");
    EXPECT_EQ (DeckPanel::pitchText (-3.5), "-3.5%");
    EXPECT_EQ (DeckPanel::pitchText (12.26), "+12.3%");
}

TEST (DeckPanelTexts, TheHeaderFollowsTheTrackItsLoadAndThePosition)
{
    PanelRig fixture;
    auto& rig = fixture.rig;
    // The last argument is the length, 190 s, on which the remaining times below are worked out.
    auto& song = rig.addTrack ("song", "Long Song", 124.0, 0.1, 190.0);
    song.key = "8A";
    rig.addTrack ("broken", "Broken", 120.0, 0.1);
    auto& live = fixture.start();
    auto& panel = *fixture.panelA;

    {
        // Decoding is held for this block, so the loading text can be read without racing a fast
        // decode. The title is there already, as it comes from the library. The block has to end
        // before the wait for the decode, which could not finish otherwise.
        const DecodeHold hold (rig.app().engine);
        ASSERT_TRUE (live.loadTrackNow ("song", 0, false));
        fixture.tick();
        EXPECT_EQ (panel.texts().title, "Long Song");
        EXPECT_EQ (panel.texts().subtitle, juce::String::fromUTF8 ("Loading\xe2\x80\xa6"));
    }
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    rig.render();
    fixture.tick();

    auto texts = panel.texts();
    EXPECT_EQ (texts.subtitle, "Fixture");
    EXPECT_EQ (texts.tempo, "124.00");
    EXPECT_EQ (texts.key, "8A");
    EXPECT_EQ (texts.stemsRow, "Tap a pad to split stems");

    // The position is written by hand and texts() read straight after it: 190 - 3 = 187 s is 3:07.
    // 500 lies past the end and must not give a negative time.
    live.decks[0].position = 3.0;
    EXPECT_EQ (panel.texts().remaining, "-3:07");
    live.decks[0].position = 500.0;
    EXPECT_EQ (panel.texts().remaining, "-0:00");

    live.setPitch (0, -3.5);
    EXPECT_EQ (panel.texts().pitch, "-3.5%");
    // The tempo shown includes the pitch: -3.5 % multiplies 124 by 0.965, which gives 119.66.
    EXPECT_EQ (panel.texts().tempo, juce::String (124.0 * 0.965, 2));

    // The track was added with a good file, which is overwritten now. The library still lists it,
    // so the header has a title and tells of the failure in the subtitle.
    ASSERT_TRUE (juce::File (rig.track ("broken").path).replaceWithText ("not audio at all"));
    ASSERT_TRUE (live.loadTrackNow ("broken", 0, false));
    ASSERT_TRUE (rig.loadEnds (0));
    ASSERT_TRUE (rig.deck (0).loadFailed());
    EXPECT_EQ (panel.texts().subtitle, "Couldn't read this file");
}

TEST (DeckPanelTexts, AnAnalysedTrackWhoseFileWasReplacedByNothingPlayableSaysItCannotBeRead)
{
    struct Replacement
    {
        juce::String what;
        std::function<bool (const juce::File&)> write;
    };
    // The cases fail at different depths: an empty file, a proper audio file of zero length, plain
    // text, and files that begin with good sound and turn bad later.
    std::vector<Replacement> replacements {
        {"no bytes", [] (const juce::File& file) { return file.replaceWithText ({}); }},
        {"no frames", [] (const juce::File& file)
         { return writeAudioFile (file, makeSilence (0.0, DecksRig::sampleRate), DecksRig::sampleRate); }},
        {"not audio", [] (const juce::File& file) { return file.replaceWithText ("not audio at all"); }},
    };
    // Sound for 10 s, then samples no recording holds.
    for (const auto& bad : badSampleKinds())
        replacements.push_back ({juce::String ("a float file going ") + bad.what + " after 10 s",
                                 [level = bad.level] (const juce::File& file)
                                 {
                                     // The level was copied into the lambda, because the loop over
                                     // the kinds has ended by the time this runs.
                                     const auto bytes = floatWavGoingBadFrom (10.0, level, 12.0);
                                     return file.replaceWithData (bytes.getData(), bytes.getSize());
                                 }});

    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE (replacement.what);
        // A new rig for each replacement, so that no state of the case before can supply the text.
        PanelRig fixture;
        auto& rig = fixture.rig;
        rig.addTrack ("song", "Song", 120.0, 0.1, 12.0);
        auto& live = fixture.start();
        const juce::File file (rig.track ("song").path);
        // The file is replaced only after the track was added and the controller started, so the
        // library's entry still describes the good file.
        ASSERT_TRUE (replacement.write (file));

        ASSERT_TRUE (live.loadTrackNow ("song", 0, false));
        // Either end will do, a failed load or full progress, since not every one of these files
        // need fail in the same way. What counts is the text in the header.
        ASSERT_TRUE (pumpUntil ([&rig] { return rig.deck (0).loadFailed() || rig.deck (0).loadProgress() >= 1.0f; }));
        rig.render();
        fixture.tick();
        EXPECT_EQ (fixture.panelA->texts().subtitle, "Couldn't read this file");
    }
}

// Stems that open but hold not a single frame are no file that can't be read: the track's own file plays, and the
// header shows it as any loaded track, with the stems' one status in the pill.
TEST (DeckPanelTexts, ATrackWhoseStemsHoldNoFramesShowsItsOwnFileNotAnUnreadableOne)
{
    PanelRig fixture;
    auto& rig = fixture.rig;
    auto& song = rig.addTrack ("song", "Song", 120.0, 0.0, 12.0);
    // Marked as ready by hand, so that the load goes for the stem files written next and not
    // straight to the track's own file.
    song.stemStatus = StemStatus::ready;
    writeStems ("song", makeSine (880.0, 12.0, DecksRig::sampleRate), DecksRig::sampleRate,
                StemDamage {StemDamage::Kind::noFrames, true});
    auto& live = fixture.start();

    ASSERT_TRUE (live.loadTrackNow ("song", 0, false));
    // Each turn renders and ticks, so the deck can move on from the stems to the track's own file.
    // Loaded and full progress alone would not do: during the handover the header could still
    // belong to the step before.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            rig.render();
            fixture.tick();
            return !rig.deck (0).isHandingOver() && rig.deck (0).isLoaded() && rig.deck (0).loadProgress() >= 1.0f;
        }));
    fixture.tick();

    const auto texts = fixture.panelA->texts();
    EXPECT_EQ (texts.subtitle, "Fixture");
    // The whole 12 s remain, so the length comes from the track's own file and not from the stems
    // without frames.
    EXPECT_EQ (texts.remaining, "-0:12");
    // The trouble with the stems goes to the deck's status, which the pill shows. The subtitle is
    // kept for a track that can't be read.
    EXPECT_EQ (live.decks[0].status, "Couldn't read the stems");
}

TEST (DeckPanelTexts, ARemovedTrackShowsAsAnEmptyDeckWithItsPadsStillEnabled)
{
    PanelRig fixture;
    fixture.rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = fixture.start();
    ASSERT_TRUE (fixture.rig.loadAndSettle ("song", 0));

    // Removing the track from the library leaves the deck's trackId as it was. The header looks
    // the track up and finds nothing, so it shows an empty deck, while the pads go by the deck and
    // stay enabled.
    fixture.rig.app().library.removeTracks (juce::StringArray ("song"));
    fixture.tick();
    auto& panel = *fixture.panelA;
    ASSERT_EQ (live.decks[0].trackId, "song");
    const auto texts = panel.texts();
    EXPECT_EQ (texts.title, "Empty deck");
    EXPECT_EQ (texts.subtitle, "Drag a track here, or press A / B in the browser");
    EXPECT_EQ (texts.remaining, "-0:00");
    EXPECT_EQ (texts.key, "");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (panel.getStemPad (i).isEnabled());
}

TEST (DeckPanelTexts, TheStemsRowShowsQueuedAndRunningSplitsAndLoadedStems)
{
    PanelRig fixture;
    auto& rig = fixture.rig;
    rig.addTrack ("first", "First", 120.0, 0.1);
    rig.addTrack ("second", "Second", 120.0, 0.1);
    rig.addTrack ("third", "Third", 120.0, 0.1);
    addStemsOfOwnAudio (rig.addTrack ("split", "Split", 120.0, 0.1),
                        {Stem::vocals, Stem::drums, Stem::bass, Stem::other});
    // The two splits below ask for 4 and 6 stems, so a model for each is in the data folder before
    // the controller starts.
    const auto models = dataFolder().getChildFile ("Models");
    ASSERT_TRUE (models.createDirectory());
    ASSERT_TRUE (stemModelFile ("endless4.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));
    ASSERT_TRUE (stemModelFile ("stems6.onnx").copyFileTo (models.getChildFile ("htdemucs_6s.onnx")));
    auto& live = fixture.start();
    auto& stems = rig.app().stems;

    stems.split (juce::StringArray ("first"), 4, true);
    stems.split (juce::StringArray ("second"), 6, true);
    // Waiting until "first" is the current track settles both states: one split is running and the
    // other still queued behind it.
    ASSERT_TRUE (pumpUntil ([&stems] { return stems.currentTrack() == "first"; }));

    live.decks[0].trackId = "first"; // the row reads the library and the service, not the deck's media
    live.decks[1].trackId = "second";
    // Written by hand, so that the percentage doesn't depend on how far the split has got.
    rig.track ("first").stemProgress = 0.37;
    EXPECT_EQ (fixture.panelA->texts().stemsRow, juce::String::fromUTF8 ("Splitting into 4 stems \xc2\xb7 37%"));
    EXPECT_EQ (fixture.panelA->texts().splitProgress, std::optional<double> (0.37));
    EXPECT_TRUE (fixture.panelA->texts().stemsRowInDeckColour);
    EXPECT_EQ (fixture.panelB->texts().stemsRow, "Queued (6 stems)");
    // A queued split has no progress at all, so no bar is drawn for it. A value of 0 would mean a
    // bar that is still empty.
    EXPECT_EQ (fixture.panelB->texts().splitProgress, std::nullopt);

    // Marked as splitting without the service knowing a count: "Queued".
    live.decks[1].trackId = "third";
    rig.track ("third").stemStatus = StemStatus::splitting;
    EXPECT_EQ (fixture.panelB->texts().stemsRow, "Queued");

    // The bar fills 37 % of its 160 pixels, in the deck colour, on the row's bottom 3 pixels.
    fixture.panelA->refresh (0);
    const auto image = paintAtScale (*fixture.panelA);
    // The bar is centred in the row: 16 + 144 = 160. Its 3 pixels cover 133 to 135, and 134 is the
    // middle one, away from blended edges. 37 % of 160 is 59.2, so the samples at 57 and 62 lie
    // just either side of the fill's end.
    const int barLeft = 16 + (448 - 160) / 2, barY = 122 + 14 - 2;
    EXPECT_TRUE (std::abs (image.getPixelAt (barLeft + 30, barY).getRed() - Theme::coral.getRed()) < 8);
    EXPECT_TRUE (std::abs (image.getPixelAt (barLeft + 57, barY).getRed() - Theme::coral.getRed()) < 8);
    EXPECT_TRUE (std::abs (image.getPixelAt (barLeft + 62, barY).getRed() - Theme::surface.getRed()) < 8);
    EXPECT_TRUE (std::abs (image.getPixelAt (barLeft + 150, barY).getRed() - Theme::surface.getRed()) < 8);

    // Cancels the running split and the queued one, so that neither goes on beside the load that
    // follows.
    stems.cancel (juce::StringArray ({"first", "second"}));

    ASSERT_TRUE (rig.loadAndSettle ("split", 0));
    fixture.tick();
    EXPECT_EQ (fixture.panelA->texts().stemsRow, juce::String::fromUTF8 ("Stems \xc2\xb7 tap to mute"));
}

TEST (DeckPanelDrops, LoadTheFirstTrackOrFileAndReportAnUnreadableFileInThePill)
{
    PanelRig fixture;
    auto& rig = fixture.rig;
    rig.addTrack ("a", "A", 120.0, 0.1);
    rig.addTrack ("b", "B", 120.0, 0.1);
    rig.addTrack ("c", "C", 120.0, 0.1);
    auto& live = fixture.start();
    auto& panel = *fixture.panelB;

    // The text before the colon decides whether the panel takes a drag from inside the program.
    // "file:a" is turned down, although its id exists in the library.
    const juce::DragAndDropTarget::SourceDetails tracks (juce::var ("track:a,b"), nullptr, {});
    const juce::DragAndDropTarget::SourceDetails other (juce::var ("file:a"), nullptr, {});
    EXPECT_TRUE (panel.isInterestedInDragSource (tracks));
    EXPECT_FALSE (panel.isInterestedInDragSource (other));
    EXPECT_TRUE (panel.isInterestedInFileDrag (juce::StringArray ("/x.txt")));

    // The highlight has to go in two ways, when the drag leaves and when it is dropped, so the
    // drag enters twice.
    panel.itemDragEnter (tracks);
    EXPECT_TRUE (panel.isDropHighlighted());
    panel.itemDragExit (tracks);
    EXPECT_FALSE (panel.isDropHighlighted());
    panel.itemDragEnter (tracks);
    panel.itemDropped (tracks);
    EXPECT_FALSE (panel.isDropHighlighted());
    EXPECT_EQ (live.decks[1].trackId, "a");

    // Anything without an id after "track:" gives an empty string, which means nothing to load.
    EXPECT_EQ (DeckPanel::firstTrackIdOf ("track:b"), "b");
    EXPECT_EQ (DeckPanel::firstTrackIdOf ("track:"), "");
    EXPECT_EQ (DeckPanel::firstTrackIdOf ("nothing"), "");

    panel.fileDragEnter (juce::StringArray ("x"), 10, 10);
    EXPECT_TRUE (panel.isDropHighlighted());
    // Only the first file is loaded. As its path belongs to a track in the library, the deck gets
    // that track's id, "c".
    panel.filesDropped (juce::StringArray (rig.track ("c").path, rig.track ("b").path, rig.track ("a").path), 10, 10);
    EXPECT_FALSE (panel.isDropHighlighted());
    EXPECT_EQ (live.decks[1].trackId, "c");

    const auto notes = fixtureFolder().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    // A file drag is accepted whatever the file's name, so a file that can't be opened is reported
    // after the drop. The track already on the deck stays loaded.
    panel.filesDropped (juce::StringArray (notes.getFullPathName()), 10, 10);
    EXPECT_EQ (live.decks[1].status, "Couldn't open notes.txt");
    EXPECT_EQ (live.decks[1].trackId, "c");

    // The status pill: orange, centred at the bottom.
    const auto image = paintAtScale (panel);
    // The pill's top edge is at 610 - 28 = 582. One sample is taken 2 pixels inside it and the
    // other 4 pixels above.
    EXPECT_EQ (image.getPixelAt (240, 610 - 28 + 2), Theme::orange);
    EXPECT_NE (image.getPixelAt (240, 610 - 28 - 4), Theme::orange);
}

TEST (DeckPanelHotCueMenu, ClearsOnlyASetCueAndAnAnswerAfterThePanelIsGoneDoesNothing)
{
    PanelRig fixture;
    fixture.rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& live = fixture.start();
    ASSERT_TRUE (fixture.rig.loadAndSettle ("song", 0));

    // A menu the panel asked for, with the callback that takes the user's choice. Keeping both
    // lets the test answer when it likes, even after the panel is gone.
    struct Shown
    {
        juce::PopupMenu menu;
        std::function<void (int)> answer;
    };
    std::vector<Shown> shown;
    const auto recordMenus = [&shown] (DeckPanel& panel)
    {
        // Replacing showMenu keeps a real popup from opening, so the test needs no window and no
        // user.
        panel.showMenu = [&shown] (const juce::PopupMenu& menu, const juce::PopupMenu::Options&,
                                   std::function<void (int)> answer) {
            shown.push_back ({menu, std::move (answer)});
        };
    };
    const auto itemEnabled = [] (const juce::PopupMenu& menu)
    {
        juce::PopupMenu::MenuItemIterator items (menu);
        // The iterator starts before the first item, so next() has to come before getItem().
        EXPECT_TRUE (items.next());
        EXPECT_EQ (items.getItem().text, "Clear cue");
        return items.getItem().isEnabled;
    };
    recordMenus (*fixture.panelA);
    auto& key = fixture.panelA->getHotCueKey (0);

    // A right-click still brings up the menu on an empty cue, with its item greyed out.
    clickAt (key, {13, 11}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_FALSE (itemEnabled (shown[0].menu));
    EXPECT_FALSE (live.decks[0].hotCues[0].has_value()); // never set by a right-click

    clickAt (key, {13, 11});
    ASSERT_TRUE (live.decks[0].hotCues[0].has_value());
    // Moves the deck away from the cue, so that a right-click that jumped to it would show in the
    // position.
    live.seekClamped (0, 5.0);
    const auto cue = *live.decks[0].hotCues[0];
    clickAt (key, {13, 11}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_TRUE (itemEnabled (shown[1].menu));
    EXPECT_NEAR (fixture.rig.deck (0).position(), 5.0, 0.01); // and never jumps to it
    shown[1].answer (0);                                      // dismissed
    EXPECT_EQ (live.decks[0].hotCues[0], std::optional<double> (cue));
    // 1 is the id of the clearing item. The cue is kept until this answer, so opening the menu or
    // dismissing it changes nothing.
    shown[1].answer (1);
    EXPECT_FALSE (live.decks[0].hotCues[0].has_value());

    // Sets the cue again, so that there is something the late answer could clear.
    clickAt (key, {13, 11});
    clickAt (key, {13, 11}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (shown.size(), 3u);
    // The panel goes while its menu is still open. The callback outlives it in the recorded list
    // and must notice that, or it would use a deleted panel; the cue that is still set shows that
    // it did nothing.
    fixture.panelA.reset();
    shown[2].answer (1);
    EXPECT_TRUE (live.decks[0].hotCues[0].has_value());
}

TEST (DeckPanelPainting, TheFaceIsDrawnOnceAndAgainOnlyWhenTheScaleOrSizeChanges)
{
    PanelRig fixture;
    fixture.start();
    auto& panel = *fixture.panelA;

    // The second paint reuses the first one's face, so the count stays at 1.
    paintAtScale (panel, 1.0f);
    paintAtScale (panel, 1.0f);
    EXPECT_EQ (panel.faceCacheBuilds(), 1);

    const auto doubled = paintAtScale (panel, 2.0f);
    EXPECT_EQ (panel.faceCacheBuilds(), 2);
    paintAtScale (panel, 2.005f); // within 0.01 counts as the same scale
    EXPECT_EQ (panel.faceCacheBuilds(), 2);
    // Going back to an earlier scale builds again, as just one face is kept at a time.
    paintAtScale (panel, 1.0f);
    EXPECT_EQ (panel.faceCacheBuilds(), 3);

    // The scale stays at 1 here, so the new build is due to the size alone.
    panel.setSize (470, 610);
    paintAtScale (panel, 1.0f);
    EXPECT_EQ (panel.faceCacheBuilds(), 4);

    // The face and its badge at scale 2: the panel fill inside, the deck colour in the badge.
    EXPECT_EQ (doubled.getWidth(), 960);
    // Positions in the image are the panel's own times 2. The image was painted before the panel
    // was resized, hence its width of 2 * 480 = 960.
    EXPECT_EQ (doubled.getPixelAt (2 * 24, 2 * 20), Theme::coral);
    EXPECT_EQ (doubled.getPixelAt (2 * 240, 2 * 140), Theme::panel);
    EXPECT_EQ (panel.getProperties()[Theme::panelRadiusProperty()], juce::var (22.0));
}

TEST (DeckPanelTooltips, NameWhatEachControlDoes)
{
    PanelRig fixture;
    fixture.start();
    auto& panel = *fixture.panelA;

    EXPECT_EQ (panel.getStemPad (0).getTooltip(), "Tap to mute this stem, hold to hear it alone");
    EXPECT_EQ (panel.getPitchFader().getTooltip(), "Pitch: drag to change the tempo, double-click for 0 %");
    EXPECT_EQ (panel.getRangeKey().getTooltip(), "Pitch range: 8, 16 or 50 %");
    // One beat is written in the singular. The two ends of the row, 1 and 16, are checked to pin
    // down which key has which length.
    EXPECT_EQ (panel.getLoopKey (0).getTooltip(), "Loop 1 beat (click again to exit)");
    EXPECT_EQ (panel.getLoopKey (4).getTooltip(), "Loop 16 beats (click again to exit)");
    // The keys are counted from 0 in the code but from 1 for the user, so key 2 is "Hot cue 3".
    EXPECT_EQ (panel.getHotCueKey (2).getTooltip(), "Hot cue 3: click to set or jump, right-click to clear");
    EXPECT_EQ (panel.getEffectKey (1).getTooltip(), "Reverb: hall reverb (on or off)");
    EXPECT_EQ (panel.getAmountBar (0).getTooltip(),
               juce::String::fromUTF8 ("Echo amount: level and feedback of the repeats \xc2\xb7 double-click for 50%"));
    EXPECT_EQ (panel.getEchoKey (0).getTooltip(), "Echo length in beats, following the deck's tempo");
    // The first echo key stands for half a beat, written as a single fraction sign.
    EXPECT_EQ (panel.getEchoKey (0).text, juce::String::fromUTF8 ("\xc2\xbd"));
    EXPECT_EQ (panel.getTransportButton (DeckPanel::syncButton).getTooltip(),
               "Sync: match the other deck's tempo and beat");
    EXPECT_EQ (panel.getTransportButton (DeckPanel::playButton).getTooltip(), "Play / pause");
    EXPECT_EQ (
        panel.getTransportButton (DeckPanel::nextBarButton).getTooltip(),
        "Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest downbeat, so "
        "the bars line up (press again to cancel)");
}
