// The mixer panel on a real LiveDecks: where its controls sit, how refresh shows LiveDecks' values without
// writing them back, the shared key-lock button, the cue keys' icons and the looper slot.
#include "support/MessagePump.h"
#include "ui/decks/MixerPanel.h"
#include "ui/decks/support/DecksRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Whether any pixel of the image is within `tolerance` of `colour`. */
bool hasPixelNear (const juce::Image& image, juce::Colour colour, int tolerance = 3)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (coloursNear (image.getPixelAt (x, y), colour, tolerance))
                return true;
    return false;
}

/** A click as the framework delivers it (a posted command), run before this returns. */
void click (juce::Button& button)
{
    button.triggerClick();
    // triggerClick only posts a message, so the button's handler has not run yet. The marker is
    // posted behind it and so arrives after it, which makes the flag a sign that the click was
    // handled. The flag is shared because the lambda may still be queued if pumpUntil gives up
    // first.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    pumpUntil ([reached] { return *reached; });
}
} // namespace

TEST (MixerPanel, LayoutAt260PutsEachChannelOnItsCentreLine)
{
    // At width 260 the middle is 130. A right-hand knob, 44 wide, starts at 179, so its centre is
    // 179 + 22 = 201 = 130 + 71; the left one starts at 37 and centres on 59. The faders, 34 wide,
    // start at 42 and 184 for the same two centres.
    const auto layout = MixerPanel::layoutFor (260);
    EXPECT_EQ (layout.knobs[0][0].getX(), 37);
    EXPECT_EQ (layout.knobs[1][3], juce::Rectangle<int> (179, 226, 44, 54));
    EXPECT_EQ (layout.faders[0].getX(), 42);
    EXPECT_EQ (layout.faders[1].getX(), 184);
    EXPECT_EQ (layout.crossfader.getPosition(), juce::Point<int> (35, 452));
    EXPECT_EQ (layout.looperSlot, juce::Rectangle<int> (16, 520, 228, 76));
    EXPECT_EQ (layout.meterArea, juce::Rectangle<int> (95, 42, 70, 70));

    // Knobs, fader, cue key and caption of a channel share the centre line mid ∓ 71.
    for (int deck = 0; deck < 2; ++deck)
    {
        const int centre = deck == 0 ? 130 - 71 : 130 + 71;
        EXPECT_EQ (layout.knobs[(size_t) deck][1].getCentreX(), centre);
        EXPECT_EQ (layout.faders[(size_t) deck].getCentreX(), centre);
        EXPECT_EQ (layout.cueKeys[(size_t) deck].getCentreX(), centre);
        EXPECT_EQ (layout.cueCaptions[(size_t) deck].getCentreX(), centre);
    }

    DecksRig rig;
    MixerPanel panel (rig.start());
    panel.setBounds (490, 0, 260, 610);
    EXPECT_EQ (panel.channel (1).fader.getBounds(), juce::Rectangle<int> (184, 288, 34, 96));
    EXPECT_EQ (panel.crossfaderControl().getBounds(), juce::Rectangle<int> (35, 452, 190, 34));
    EXPECT_FLOAT_EQ (panel.cueMixKnob().diameter, 28.0f);
}

TEST (MixerPanel, RefreshShowsLiveValuesClampedWithoutCallingBack)
{
    DecksRig rig;
    auto& live = rig.start();
    MixerPanel panel (live);
    panel.setBounds (0, 0, 260, 610);

    // The fields are set directly, not through a control or a setter, so the engine keeps its
    // starting values and a call back from refresh would show up in it.
    auto& deckA = live.decks[0];
    deckA.eqHigh = 0.5;
    deckA.filter = -0.25;
    deckA.volume = 1.4; // beyond the fader's travel
    live.decks[1].eqLow = -2.0;
    live.cueMix = 0.3;
    live.cueVolume = 0.6;
    live.crossfader = 0.75;
    panel.refresh (1);

    EXPECT_DOUBLE_EQ (panel.channel (0).high.value, 0.5);
    EXPECT_DOUBLE_EQ (panel.channel (0).filter.value, -0.25);
    EXPECT_DOUBLE_EQ (panel.channel (0).fader.value, 1.0);
    EXPECT_DOUBLE_EQ (panel.channel (1).low.value, -1.0);
    EXPECT_DOUBLE_EQ (panel.cueMixKnob().value, 0.3);
    EXPECT_DOUBLE_EQ (panel.phonesKnob().value, 0.6);
    EXPECT_DOUBLE_EQ (panel.crossfaderControl().value, 0.75);

    // Nothing was written back or applied: the stored values stand and the engine never heard of them.
    EXPECT_DOUBLE_EQ (deckA.volume, 1.4);
    EXPECT_DOUBLE_EQ (live.decks[1].eqLow, -2.0);
    // 0.85 is the strip's volume before a control moves. A refresh that notified would have put
    // the clamped 1.0 both here and in deckA.volume.
    EXPECT_FLOAT_EQ (rig.deck (0).getChannelStrip().getVolume(), 0.85f);
    EXPECT_FLOAT_EQ (rig.deck (0).getEffects().getEqDecibels (DeckEffects::high), 0.0f);
    EXPECT_EQ (rig.app().engine.getCrossfader(), 0.0);

    // A control moved by the user writes and applies.
    panel.channel (0).fader.setValue (0.5, true);
    // With true as its second argument setValue also reports the change, and that one report
    // reaches both the stored value and the engine.
    EXPECT_DOUBLE_EQ (deckA.volume, 0.5);
    EXPECT_FLOAT_EQ (rig.deck (0).getChannelStrip().getVolume(), 0.5f);
    panel.crossfaderControl().setValue (-0.5, true);
    EXPECT_EQ (rig.app().engine.getCrossfader(), -0.5);

    // A double-click returns a knob to 0 and applies it: for the headphone level that is silence.
    panel.phonesKnob().mouseDoubleClick (mouseEventAt (panel.phonesKnob(), {10, 10}, {10, 10}, 2));
    EXPECT_DOUBLE_EQ (live.cueVolume, 0.0);
}

TEST (MixerPanel, KeyLockButtonTurnsBothOnUnlessBothWereOn)
{
    DecksRig rig;
    auto& live = rig.start();
    MixerPanel panel (live);
    panel.setBounds (0, 0, 260, 610);

    // A mixed state: the button lights only when both decks are locked, and a click here locks the
    // second deck rather than releasing the first.
    live.setKeyLock (0, true);
    live.setKeyLock (1, false);
    panel.refresh (1);
    EXPECT_FALSE (panel.keyLockButton().active);

    click (panel.keyLockButton());
    EXPECT_TRUE (live.decks[0].keyLock && live.decks[1].keyLock);
    panel.refresh (2);
    EXPECT_TRUE (panel.keyLockButton().active);

    click (panel.keyLockButton());
    EXPECT_FALSE (live.decks[0].keyLock || live.decks[1].keyLock);
    panel.refresh (3);
    EXPECT_FALSE (panel.keyLockButton().active);
}

TEST (MixerPanel, CueKeyIconIsDimWithoutAHeadphoneOutputAndStillAsksLiveDecks)
{
    // The first argument says whether the cue is on, the second whether there is a headphone
    // output. With the cue off, the output alone picks the colour; 0xBF is 191 of 255, about three
    // quarters opaque.
    EXPECT_EQ (CueKey::iconColour (false, true), Theme::textMuted);
    EXPECT_EQ (CueKey::iconColour (false, false), Theme::textDim);
    EXPECT_EQ (CueKey::iconColour (true, true).getAlpha(), 0xBF);

    {
        DecksRig rig (2);
        auto& live = rig.start();
        MixerPanel panel (live);
        panel.setBounds (0, 0, 260, 610);
        ASSERT_FALSE (rig.app().engine.hasHeadphoneOutput());
        const auto key = render (panel.channel (0).cueKey);
        // The dim colour alone could come from another part of the key, so the colour used when an
        // output is available must be absent too.
        EXPECT_TRUE (hasPixelNear (key, Theme::textDim));
        EXPECT_FALSE (hasPixelNear (key, Theme::textMuted));

        // The dim key is not disabled: the click still reaches LiveDecks, which refuses it and
        // leaves the cue off.
        click (panel.channel (0).cueKey);
        EXPECT_FALSE (live.cueOn[0]);
        EXPECT_TRUE (live.decks[0].status.isNotEmpty()); // the deck says a headphone output is needed
    }
    {
        DecksRig rig (4);
        // The state is built by itself first so that the setting is stored before the controller
        // exists. The value counts outputs from zero: 2 stands for outputs 3 and 4, the second
        // pair of this device.
        rig.createState().settings().setValue ("decks.cueChannel", 2);
        auto& live = rig.createDecks();
        MixerPanel panel (live);
        panel.setBounds (0, 0, 260, 610);
        ASSERT_TRUE (rig.app().engine.hasHeadphoneOutput());
        EXPECT_TRUE (hasPixelNear (render (panel.channel (1).cueKey), Theme::textMuted));

        click (panel.channel (1).cueKey);
        EXPECT_TRUE (live.cueOn[1]);
        // The key is painted again with no refresh in between, so it has to show the new cue state
        // without one.
        EXPECT_TRUE (hasPixelNear (render (panel.channel (1).cueKey), Theme::orange));
    }
}

TEST (MixerPanel, ReplacingTheLooperStripDeletesTheOldOne)
{
    DecksRig rig;
    MixerPanel panel (rig.start());
    panel.setBounds (0, 0, 260, 610);

    auto first = std::make_unique<juce::Component>();
    // The panel takes ownership in the move below, so the test keeps a pointer that turns null
    // when the component is deleted.
    juce::Component::SafePointer<juce::Component> firstWatch (first.get());
    panel.setLooperStrip (std::move (first));
    // setLooperStrip alone must place, show and attach the strip: the panel already has its bounds
    // and gets no further layout from the test.
    EXPECT_EQ (firstWatch->getBounds(), juce::Rectangle<int> (16, 520, 228, 76));
    EXPECT_TRUE (firstWatch->isVisible());
    EXPECT_EQ (firstWatch->getParentComponent(), &panel);

    auto second = std::make_unique<juce::Component>();
    juce::Component::SafePointer<juce::Component> secondWatch (second.get());
    panel.setLooperStrip (std::move (second));
    EXPECT_EQ (firstWatch.getComponent(), nullptr);
    EXPECT_EQ (panel.looperStrip(), secondWatch.getComponent());

    // Null empties the slot and deletes the strip in it, just as a replacement does.
    panel.setLooperStrip (nullptr);
    EXPECT_EQ (secondWatch.getComponent(), nullptr);
    EXPECT_EQ (panel.looperStrip(), nullptr);
}

TEST (MixerPanel, FilterKnobAndFaderCarryTheirOwnTooltips)
{
    DecksRig rig;
    MixerPanel panel (rig.start());
    EXPECT_EQ (panel.channel (0).filter.getTooltip(),
               "Filter: left = low-pass, right = high-pass; double-click to reset");
    EXPECT_EQ (panel.channel (0).high.getTooltip(), "Hi: drag to turn, double-click to reset");
    EXPECT_EQ (panel.channel (1).fader.getTooltip(), "Channel fader");
    EXPECT_EQ (panel.phonesKnob().getTooltip(), "Headphone volume");
}
