// The action pages: each row's state through learning, reversing and clearing with a controller on fake
// devices, rows of one page cleared by learning on another, the look without a controller, and the row
// and button geometry and painting.
#include "MidiPagesRig.h"
#include "midi/DeckActions.h"
#include "midi/pages/ActionSection.h"
#include "midi/pages/SmallButtons.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick::midi;
using tarnwick::test::ControllerRig;
using tarnwick::test::emDash;
using tarnwick::test::jogA;
using tarnwick::test::MidiPagesRig;
using tarnwick::test::pitchA;
using tarnwick::test::playA;
using tarnwick::test::rowFor;

namespace
{
// JUCE expects plain ASCII when a String is made straight from a char pointer, so text with other
// characters has to go through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The prompt depends on the action: play asks for a button, while pitch and jog ask for a control
// to be moved.
const juce::String pressAButton = juce::String::fromUTF8 ("Press a button\xe2\x80\xa6");
const juce::String moveAControl = juce::String::fromUTF8 ("Move a control\xe2\x80\xa6");

/** The row's visible state in one line, so that a failure shows all of it. */
juce::String stateOf (MappingRow& row)
{
    // The tick is reported only while the toggle is visible, so a hidden toggle reads "hidden"
    // whatever its state. An empty row ends in "clear hidden | reverse hidden".
    juce::String state;
    state << row.getLearnButton().getButtonText() << " | " << row.getStatusText() << " | "
          << row.getStatusColour().toDisplayString (true) << " | clear "
          << (row.getClearButton().isVisible() ? "shown" : "hidden") << " | reverse "
          << (row.getReverseToggle().isVisible() ? (row.getReverseToggle().getToggleState() ? "ticked" : "unticked")
                                                 : "hidden");
    return state;
}

// Has to build the text in exactly the format of stateOf, since the tests compare the two as
// strings; a change to one needs the same change in the other.
juce::String expected (const juce::String& learn, const juce::String& text, juce::Colour colour, bool clear,
                       const juce::String& reverse)
{
    juce::String state;
    state << learn << " | " << text << " | " << colour.toDisplayString (true) << " | clear "
          << (clear ? "shown" : "hidden") << " | reverse " << reverse;
    return state;
}

} // namespace

TEST (ActionSection, aRowWalksThroughLearnCancelLearnElsewhereLearnedReverseAndClear)
{
    MidiPagesRig rig;
    rig.controllerRig.devices.addInput ("Pad One", "in-1");
    auto& controller = rig.start();
    ActionSection page (deckActions (0));
    auto& play = rowFor (page, playA);
    auto& pitch = rowFor (page, pitchA);
    auto& jog = rowFor (page, jogA);
    // Shared by the three rows, as an unbound row looks the same whether its action is a button, a
    // fader or a wheel.
    const auto unbound = expected ("Learn", emDash, Theme::textDim, false, "hidden");

    EXPECT_EQ (stateOf (play), unbound);

    MidiPagesRig::click (play.getLearnButton());
    EXPECT_EQ (stateOf (play), expected ("Cancel", pressAButton, Theme::green, false, "hidden"));
    // The same button starts and cancels, so the second click has to bring back the unbound look
    // and stop the controller's learning too.
    MidiPagesRig::click (play.getLearnButton());
    EXPECT_EQ (stateOf (play), unbound) << "Cancel ends learning";
    EXPECT_FALSE (controller.learning);

    MidiPagesRig::click (pitch.getLearnButton());
    EXPECT_EQ (stateOf (pitch), expected ("Cancel", moveAControl, Theme::green, false, "hidden"));
    // The controller learns one action at a time, so starting here ends the pitch row's turn, and
    // that row has to follow although nobody clicked it.
    MidiPagesRig::click (jog.getLearnButton());
    EXPECT_EQ (stateOf (jog), expected ("Cancel", moveAControl, Theme::green, false, "hidden"));
    EXPECT_EQ (stateOf (pitch), unbound) << "learning moved to the jog row";

    rig.controllerRig.deliver ("in-1", {tarnwick::test::controlChange (1, 7, 65)});
    // Channel index 1 is shown as "ch 2". Jog and pitch both offer Reverse once bound, but with
    // different tooltips.
    EXPECT_EQ (stateOf (jog), expected ("Learn", utf8 ("CC 7 \xc2\xb7 ch 2"), Theme::textMuted, true, "unticked"));
    EXPECT_EQ (jog.getReverseToggle().getTooltip(), "Turn the other way");

    MidiPagesRig::click (pitch.getLearnButton());
    rig.controllerRig.deliver ("in-1", {tarnwick::test::pitchWheel (0, 9000)});
    // A pitch bend has no control number, so the text names only the channel.
    EXPECT_EQ (stateOf (pitch),
               expected ("Learn", utf8 ("Pitch bend \xc2\xb7 ch 1"), Theme::textMuted, true, "unticked"));
    EXPECT_EQ (pitch.getReverseToggle().getTooltip(), "Flip the direction, e.g. a pitch fader with + at the top");

    MidiPagesRig::click (play.getLearnButton());
    rig.controllerRig.deliver ("in-1", {tarnwick::test::noteOn (0, 36, 100)});
    EXPECT_EQ (stateOf (play), expected ("Learn", utf8 ("Note 36 \xc2\xb7 ch 1"), Theme::textMuted, true, "hidden"))
        << "a button row never shows Reverse";

    MidiPagesRig::click (jog.getReverseToggle());
    EXPECT_EQ (stateOf (jog), expected ("Learn", utf8 ("CC 7 \xc2\xb7 ch 2"), Theme::textMuted, true, "ticked"));
    // Bindings stand in the order they were learned, jog, pitch, play, so index 0 is the jog row
    // that was just reversed.
    ASSERT_EQ (controller.mapping.bindings.size(), 3u);
    EXPECT_TRUE (controller.mapping.bindings[0].invert);

    // Clearing takes away the binding together with its reverse flag, so the row returns to the
    // unbound look while the other two bindings stay.
    MidiPagesRig::click (jog.getClearButton());
    EXPECT_EQ (stateOf (jog), unbound);
    EXPECT_EQ (controller.mapping.bindings.size(), 2u);
    EXPECT_EQ (stateOf (play), expected ("Learn", utf8 ("Note 36 \xc2\xb7 ch 1"), Theme::textMuted, true, "hidden"));
}

TEST (ActionSection, learningAControlBoundOnAnotherPageClearsThatRow)
{
    MidiPagesRig rig;
    rig.controllerRig.devices.addInput ("Pad One", "in-1");
    rig.start();
    // The two pages share nothing but the controller's mapping, so the mixer row can only learn of
    // its loss through the controller's broadcast.
    ActionSection deckPage (deckActions (1));
    ActionSection mixerPage (mixerActions());
    const Action crossfader {ActionType::crossfader, 0, 0};
    const Action volumeB {ActionType::volume, 1, 0};

    rig.learnCc (crossfader, "in-1", 0, 7);
    EXPECT_EQ (rowFor (mixerPage, crossfader).getStatusText(), utf8 ("CC 7 \xc2\xb7 ch 1"));

    MidiPagesRig::click (rowFor (deckPage, volumeB).getLearnButton());
    // The same control change on the same channel as the crossfader's, so the binding moves to
    // volume B and isn't duplicated.
    rig.controllerRig.deliver ("in-1", {tarnwick::test::controlChange (0, 7, 20)});
    EXPECT_EQ (rowFor (deckPage, volumeB).getStatusText(), utf8 ("CC 7 \xc2\xb7 ch 1"));
    EXPECT_EQ (stateOf (rowFor (mixerPage, crossfader)), expected ("Learn", emDash, Theme::textDim, false, "hidden"));
}

TEST (ActionSection, withoutAControllerEveryRowIsEmptyAndClicksDoNothing)
{
    // Has to come before the pages, which look for the controller through it; it returns null for
    // the whole test.
    const MidiSettings::ScopedControllerLookup none {[] { return (MidiController*) nullptr; }};
    for (const auto& actions : {deckActions (0), deckActions (1), mixerActions()})
    {
        ActionSection page (actions);
        ASSERT_EQ (page.getMappingRows().size(), actions.size());
        for (auto* row : page.getMappingRows())
        {
            // With nobody to learn, the click must not even turn the button to "Cancel".
            MidiPagesRig::click (row->getLearnButton());
            EXPECT_EQ (stateOf (*row), expected ("Learn", emDash, Theme::textDim, false, "hidden"))
                << displayName (row->getAction());
        }
    }
}

TEST (ActionSection, pagesAre520WideWithOneFortyPixelRowPerAction)
{
    const MidiSettings::ScopedControllerLookup none {[] { return (MidiController*) nullptr; }};
    for (const auto& actions : {deckActions (0), mixerActions()})
    {
        ActionSection page (actions);
        EXPECT_EQ (page.getWidth(), 520);
        // The height grows with the list and nothing is added around the rows: ten actions would
        // make 400 pixels.
        EXPECT_EQ (page.getHeight(), 40 * (int) actions.size());
        ASSERT_EQ (page.getRows().size(), actions.size());
        for (size_t i = 0; i < actions.size(); ++i)
        {
            EXPECT_EQ (page.getRows()[i].label, displayName (actions[i]));
            EXPECT_EQ (page.getRows()[i].controlWidth, 330);
        }
        // The form gives a row control at most half the inner width plus 60: 306 of 330 at 520.
        EXPECT_EQ (page.getMappingRows().front()->getWidth(), 306);
        // The buttons and their gaps take 194 pixels, which leaves 112 of the 306 for the text.
        EXPECT_EQ (page.getMappingRows().front()->getTextArea().getWidth(), 306 - 194);
    }
}

TEST (MappingRowLayout, stripsFromTheRightLeaveTheRestForTheText)
{
    // Worked from the right at 330 wide: clear ends at 329, learn spans 238 to 302, reverse 144 to
    // 230, and the text keeps 0 to 136, so 194 pixels are taken. Each button is centred in the
    // height of 30: 24 high starts at 3, 20 high at 5.
    const auto layout = MappingRow::layoutFor (330, 30);
    EXPECT_EQ (layout.clear, juce::Rectangle<int> (309, 5, 20, 20));
    EXPECT_EQ (layout.learn, juce::Rectangle<int> (238, 3, 64, 24));
    EXPECT_EQ (layout.reverse, juce::Rectangle<int> (144, 3, 86, 24));
    EXPECT_EQ (layout.text, juce::Rectangle<int> (0, 0, 136, 30));

    struct Row
    {
        int width, textWidth;
    };
    // The text gets width minus 194 and stops at zero, so a row too narrow for its buttons never
    // gives a negative width.
    for (const auto row : {Row {195, 1}, Row {194, 0}, Row {193, 0}, Row {100, 0}, Row {0, 0}})
        EXPECT_EQ (MappingRow::layoutFor (row.width, 30).text.getWidth(), row.textWidth) << "width " << row.width;
}

namespace
{
// Calls paintButton directly, so hover and press can be set without a mouse. The casts are needed
// because juce::Button keeps that method protected; a button of another type would leave the image
// black.
juce::Image paintedOnBlack (juce::Button& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    if (auto* small = dynamic_cast<SmallButton*> (&button))
        small->paintButton (g, highlighted, down);
    else if (auto* clear = dynamic_cast<ClearButton*> (&button))
        clear->paintButton (g, highlighted, down);
    return image;
}

/** The brightest red channel in the middle band of the image, where the text is. */
int brightestText (const juce::Image& image)
{
    int brightest = 0;
    // At 140 by 24 this covers rows 8 to 15 and columns 10 to 129, which keeps the button's edges
    // out of the result.
    for (int y = image.getHeight() / 3; y < image.getHeight() * 2 / 3; ++y)
        for (int x = 10; x < image.getWidth() - 10; ++x)
            brightest = std::max (brightest, (int) image.getPixelAt (x, y).getRed());
    return brightest;
}
} // namespace

TEST (SmallButton, fillsByStateAndDrawsDisabledTextDim)
{
    struct Row
    {
        bool highlighted, down;
        int grey; // white at 0.11, 0.16 or 0.22 over black
    };
    SmallButton button ("Export mapping");
    button.setSize (140, 24);
    // On black the grey is the alpha times 255: 0.11 gives 28, 0.16 gives 41 and 0.22 gives 56.
    // The last two rows show that pressed wins over highlighted.
    for (const auto row : {Row {false, false, 28}, Row {true, false, 41}, Row {true, true, 56}, Row {false, true, 56}})
    {
        const auto image = paintedOnBlack (button, row.highlighted, row.down);
        // This point lies in the fill, left of the text; the tolerance of 1 covers rounding in the
        // blend.
        EXPECT_NEAR (image.getPixelAt (4, 12).getRed(), row.grey, 1) << row.highlighted << row.down;
    }

    EXPECT_GE (brightestText (paintedOnBlack (button, false, false)), 0xD0) << "enabled text is near white";
    button.setEnabled (false);
    const int disabled = brightestText (paintedOnBlack (button, false, false));
    // Smoothed glyph edges may not reach the full text colour, so the brightest pixel may fall up
    // to 16 short of it but hardly exceed it.
    EXPECT_LE (disabled, (int) Theme::textDim.getRed() + 2);
    EXPECT_GE (disabled, (int) Theme::textDim.getRed() - 16);
}

TEST (ClearButton, isADimCircleThatBrightensUnderTheMouseWithACross)
{
    ClearButton button;
    button.setSize (20, 20);
    const auto normal = paintedOnBlack (button, false, false);
    const auto hovered = paintedOnBlack (button, true, false);
    // (10, 4) is on the circle away from the cross; (10, 10) is where the two strokes meet.
    EXPECT_EQ (normal.getPixelAt (10, 4), Theme::textDim);
    EXPECT_EQ (hovered.getPixelAt (10, 4), Theme::textMuted);
    const auto middle = normal.getPixelAt (10, 10);
    // The tolerance is wide because the strokes are smoothed and may mix with the circle's colour.
    EXPECT_NEAR (middle.getRed(), Theme::panel.getRed(), 24) << "the cross is drawn in the panel colour";
    EXPECT_EQ (normal.getPixelAt (1, 1), juce::Colours::black) << "16 px across, centred";
}
