// The looper strip and the sound pad strip on a running hub: layout numbers, the mouse rules, tooltips, the
// right click, releasing off a pad and dropping files.
#include "fx/ui/LooperStrip.h"
#include "fx/ui/SoundPadStrip.h"
#include "fx/ui/support/ProRig.h"
#include "model/DataFolder.h"
#include "support/AudioFixtures.h"
#include "ui/theme/ComponentProbe.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
using LooperState = pro::Looper::State;

ProUI::LooperStrip& looperStripOf (ProRig& rig)
{
    return *dynamic_cast<ProUI::LooperStrip*> (rig.hub().looperStrip());
}

ProUI::SoundPadStrip& padStripOf (ProRig& rig)
{
    return *dynamic_cast<ProUI::SoundPadStrip*> (rig.hub().padStrip());
}

/** A click: press at `from`, release at `to` (a drag when they differ). */
void clickStrip (juce::Component& strip, juce::Point<float> from, juce::Point<float> to)
{
    if (from == to)
    {
        strip.mouseDown (mouseEventAt (strip, from, from));
        strip.mouseUp (mouseEventAt (strip, to, from));
    }
    else
    {
        dragThrough (strip, from, {to});
    }
}
} // namespace

TEST (LooperStripLayout, placesEveryPartFromTheWidth)
{
    const auto layout = ProUI::LooperStrip::layoutFor (240);
    EXPECT_EQ (layout.barButtons[0], juce::Rectangle<float> (0, 6, 24, 22));
    EXPECT_EQ (layout.barButtons[3], juce::Rectangle<float> (90, 6, 24, 22));
    EXPECT_EQ (layout.mainButton, juce::Rectangle<float> (184, 0, 34, 34));
    EXPECT_EQ (layout.clearButton, juce::Rectangle<float> (224, 9, 16, 16));
    EXPECT_EQ (layout.progressBar, juce::Rectangle<float> (0, 40, 240, 4));
    EXPECT_EQ (layout.captionRow, juce::Rectangle<float> (0, 50, 210, 24));
    EXPECT_EQ (layout.knob, juce::Rectangle<int> (214, 50, 26, 26));
}

TEST (LooperStripTooltips, nameWhatTheMainButtonWouldDo)
{
    using ProUI::LooperStrip;
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::empty, 1), "Record 1 bar from the next beat");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::empty, 4), "Record 4 bars from the next beat");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::waiting, 4), "Waiting for the beat. Click to cancel");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::waiting, 4, true),
               "Getting the loop ready. Click to cancel");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::recording, 4), "Recording. Click to cancel");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::playing, 4), "Stop the loop");
    EXPECT_EQ (LooperStrip::mainTooltip ((int) LooperState::stopped, 4), "Play the loop");
}

TEST (LooperStrip, followsTheMouseRules)
{
    ProRig rig;
    rig.screens.rig.addTrack ("beat", "Beat", 120.0, 0.0, 30.0);
    rig.build();
    auto& strip = looperStripOf (rig);
    auto& hub = rig.hub();
    const auto layout = ProUI::LooperStrip::layoutFor (strip.getWidth());
    const auto main = layout.mainButton.getCentre();
    const auto clear = layout.clearButton.getCentre();
    const auto barTwo = layout.barButtons[1].getCentre();

    EXPECT_EQ (strip.getKnob().tooltip, "Loop level");
    EXPECT_FLOAT_EQ ((float) strip.getKnob().value, 0.9f);
    EXPECT_EQ (strip.tooltipAt (main), "Record 4 bars from the next beat");
    EXPECT_EQ (strip.tooltipAt (layout.clearButton.getTopLeft() - juce::Point<float> (2.5f, 2.5f)), "Clear the loop");
    EXPECT_EQ (strip.tooltipAt (barTwo), "");

    // A bar button sets the count; the main button without a playing deck asks for one.
    clickStrip (strip, barTwo, barTwo);
    EXPECT_EQ (hub.looperBars, 2);
    clickStrip (strip, main, main);
    EXPECT_EQ (rig.errors, juce::StringArray ({TarnwickPro::playADeckFirstText}));

    ASSERT_TRUE (rig.loadAndSettle ("beat", 0));
    rig.decks().deck (0).play();
    rig.decks().render (2);

    // Pressed outside and released inside, or dragged more than 6 px: nothing.
    clickStrip (strip, main - juce::Point<float> (60.0f, 0.0f), main);
    clickStrip (strip, main, main + juce::Point<float> (7.0f, 0.0f));
    EXPECT_EQ (hub.looper->getState(), LooperState::empty);
    // A drag of 6 px that ends inside still clicks.
    clickStrip (strip, main, main + juce::Point<float> (0.0f, 6.0f));
    EXPECT_EQ (hub.looper->getState(), LooperState::waiting);

    // While waiting the bar buttons are covered and do nothing; the clear button cancels.
    clickStrip (strip, barTwo + juce::Point<float> (60.0f, 0.0f), barTwo + juce::Point<float> (60.0f, 0.0f));
    EXPECT_EQ (hub.looperBars, 2);
    clickStrip (strip, clear, clear);
    EXPECT_EQ (hub.looper->getState(), LooperState::empty);
    // The clear button does nothing while empty.
    const auto repaintsBefore = strip.repaintCount();
    clickStrip (strip, clear, clear);
    EXPECT_EQ (strip.repaintCount(), repaintsBefore);

    // Refresh repaints only on a change of state, bar count or more than 0.002 of progress.
    strip.refresh();
    EXPECT_EQ (strip.repaintCount(), repaintsBefore);
    hub.setLooperBars (8);
    strip.refresh();
    EXPECT_EQ (strip.repaintCount(), repaintsBefore + 1);
}

TEST (SoundPadStripLayout, aStripOf600By70)
{
    const auto layout = ProUI::SoundPadStrip::layoutFor (600, 70);
    EXPECT_EQ (layout.caption, juce::Rectangle<float> (12, 8, 128, 54));
    EXPECT_EQ (layout.knob, juce::Rectangle<int> (558, 8, 30, 54));
    EXPECT_EQ (layout.pads[0], juce::Rectangle<float> (150, 16, 58, 38));
    EXPECT_EQ (layout.pads[5], juce::Rectangle<float> (150 + 68 * 5, 16, 58, 38));
    // Too narrow for anything: no negative sizes reach the knob.
    const auto tiny = ProUI::SoundPadStrip::layoutFor (10, 10);
    EXPECT_EQ (tiny.knob.getWidth(), 0);
    EXPECT_EQ (tiny.caption.getHeight(), 0.0f);
}

TEST (SoundPadStrip, holdsReleasesOffThePadOpensMenusAndTakesTheFirstDroppedFile)
{
    ProRig rig;
    rig.build();
    auto& strip = padStripOf (rig);
    auto& hub = rig.hub();
    const auto layout = ProUI::SoundPadStrip::layoutFor (strip.getWidth(), strip.getHeight());
    const auto padCentre = [&layout] (int pad) { return layout.pads[(size_t) pad].getCentre(); };

    EXPECT_EQ (strip.getKnob().tooltip, "Sound pad level");
    EXPECT_EQ (strip.padAt (padCentre (3)), 3);
    EXPECT_EQ (strip.padAt (layout.pads[0].getTopRight() + juce::Point<float> (5.0f, 5.0f)), -1);

    strip.mouseMove (mouseEventAt (strip, padCentre (5), padCentre (5)));
    EXPECT_EQ (strip.getTooltip(), "Boom: hold to play");
    EXPECT_EQ (strip.getHoverPad(), 5);
    strip.mouseMove (mouseEventAt (strip, {2.0f, 2.0f}, {2.0f, 2.0f}));
    EXPECT_EQ (strip.getTooltip(), "");

    // Held while pressed, released wherever the mouse goes up.
    strip.mouseDown (mouseEventAt (strip, padCentre (2), padCentre (2)));
    EXPECT_TRUE (hub.pads->isHeld (2));
    strip.mouseUp (mouseEventAt (strip, {1.0f, 1.0f}, padCentre (2)));
    EXPECT_FALSE (hub.pads->isHeld (2));
    EXPECT_EQ (strip.getPressedPad(), -1);

    // A right click opens the pad's menu and presses nothing; between pads it does nothing.
    juce::Array<int> menus;
    strip.onShowMenu = [&menus] (int pad) { menus.add (pad); };
    const auto right = [&strip] (juce::Point<float> at)
    {
        const auto base = mouseEventAt (strip, at, at);
        strip.mouseDown (juce::MouseEvent (base.source, at, juce::ModifierKeys::rightButtonModifier, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &strip, &strip, juce::Time::getCurrentTime(), at,
                                           juce::Time::getCurrentTime(), 1, false));
    };
    right (padCentre (4));
    right (layout.pads[0].getTopRight() + juce::Point<float> (5.0f, 5.0f));
    EXPECT_EQ (menus, juce::Array<int> ({4}));
    EXPECT_FALSE (hub.pads->isHeld (4));

    juce::StringArray menuLines;
    const auto menu = strip.buildMenu (0);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuLines.add (it.getItem().isSeparator ? "---" : it.getItem().text);
    const auto dots = juce::String::charToString ((juce::juce_wchar) 0x2026);
    juce::StringArray expectedMenu;
    for (const auto& line : {"Choose sound file" + dots, juce::String ("Built-in sound"), "Rename" + dots,
                             juce::String ("---"), juce::String ("Reset all pads")})
        expectedMenu.add (line);
    EXPECT_EQ (menuLines, expectedMenu);

    // A drag over pad 3 outlines only it; leaving clears it; two dropped files load only the first.
    const auto first = dataFolder().getChildFile ("first.wav");
    const auto second = dataFolder().getChildFile ("second.wav");
    ASSERT_TRUE (writeAudioFile (first, makeSine (220.0, 1.0, 44100.0), 44100.0));
    ASSERT_TRUE (writeAudioFile (second, makeSine (880.0, 2.0, 44100.0), 44100.0));
    juce::StringArray files;
    files.add (first.getFullPathName());
    files.add (second.getFullPathName());
    const auto at = padCentre (2).toInt();
    strip.fileDragMove (files, at.x, at.y);
    EXPECT_EQ (strip.getDropPad(), 2);
    strip.fileDragExit (files);
    EXPECT_EQ (strip.getDropPad(), -1);
    strip.fileDragMove (files, at.x, at.y);
    strip.filesDropped (files, at.x, at.y);
    EXPECT_EQ (strip.getDropPad(), -1);
    EXPECT_TRUE (hub.padBank->isLoading (2)) << "decoded in the background";
    ASSERT_TRUE (pumpUntil ([&hub] { return !hub.padBank->isLoading (2); }));
    EXPECT_EQ (hub.padBank->getEntries()[2].file, first.getFullPathName());
    EXPECT_EQ (hub.padBank->getEntries()[2].name, "first");
}
} // namespace tarnwick::test
