/*
 * Checks the look and behaviour of three small settings controls: a switch, a text field and a
 * link. Some tests ask a control for its colours, indents and texts; others draw it into an image
 * and compare single pixels or count those inside a rectangle. Renders made with renderOnto go
 * onto black, so a translucent colour is expected as its overlay on black, with a small margin for
 * blending. Clicks arrive through the message loop, so the click test pumps it before looking at
 * the result.
 */
#include "FormProbe.h"
#include "app/settings/SettingsLink.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/SettingsTextField.h"
#include "support/MessagePump.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::colourNear;
using tarnwick::test::inkPixels;
using tarnwick::test::renderOnto;

TEST (SettingsSwitch, PillAndKnobColoursFollowStateAndEnablement)
{
    // The top byte of each pill value is its alpha, and being disabled scales only that byte. The
    // on pill keeps 2F7CF6 and goes from FF to 73, which is 115; the off pill stays white and goes
    // from 26 (38) to 11 (17).
    const struct
    {
        bool on, enabled;
        juce::uint32 pill;
        juce::uint8 knob;
    } cases[] = {
        {true, true, 0xFF2F7CF6, 255},
        {false, true, 0x26FFFFFF, 255},
        {true, false, 0x732F7CF6, 153},  // 255 × 0.45 = 114.75 → 115
        {false, false, 0x11FFFFFF, 153}, // 38 × 0.45 = 17.1 → 17
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SettingsSwitch::pillColour (c.on, c.enabled).getARGB(), c.pill) << c.on << c.enabled;
        EXPECT_EQ (SettingsSwitch::knobAlpha (c.enabled), c.knob);
    }
}

TEST (SettingsSwitch, DrawsACentredPillWithTheKnobOnTheSideOfItsState)
{
    juce::Component parent;
    SettingsSwitch toggle;
    parent.setSize (60, 30);
    parent.addAndMakeVisible (toggle);
    toggle.setBounds (0, 0, 60, 30);
    // Pill at 11, 4, 38 × 22; knob 18 wide at x 13 (off) or 29 (on), y 6.
    const juce::Point<int> offKnob (22, 15), onKnob (38, 15);

    // The probes are the two knob centres: 13 + 9 = 22 and 29 + 9 = 38 across, 6 + 9 = 15 down. In
    // either state one probe hits the knob and the other the bare pill.
    const auto off = renderOnto (toggle, juce::Colours::black);
    EXPECT_EQ (off.getPixelAt (offKnob.x, offKnob.y), juce::Colours::white);
    EXPECT_TRUE (colourNear (off.getPixelAt (onKnob.x, onKnob.y),
                             juce::Colours::black.overlaidWith (juce::Colour (0x26FFFFFF)), 1));
    EXPECT_EQ (off.getPixelAt (5, 15), juce::Colours::black); // nothing outside the pill
    EXPECT_EQ (off.getPixelAt (30, 2), juce::Colours::black);

    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = renderOnto (toggle, juce::Colours::black);
    EXPECT_EQ (on.getPixelAt (onKnob.x, onKnob.y), juce::Colours::white);
    EXPECT_EQ (on.getPixelAt (offKnob.x, offKnob.y), Theme::accent);

    // Disabled through its parent: faded pill and knob.
    parent.setEnabled (false);
    // isEnabled is false for a child of a disabled parent, while the toggle state stays on, so the
    // knob is still looked for at 38, 15.
    const auto disabled = renderOnto (toggle, juce::Colours::black);
    EXPECT_TRUE (colourNear (disabled.getPixelAt (offKnob.x, offKnob.y),
                             juce::Colours::black.overlaidWith (Theme::accent.withAlpha ((juce::uint8) 115)), 1));
    // The knob is drawn over the pill, so once it is translucent the expected colour stacks accent
    // at 115 and then white at 153 on black.
    EXPECT_TRUE (colourNear (disabled.getPixelAt (onKnob.x, onKnob.y),
                             juce::Colours::black.overlaidWith (Theme::accent.withAlpha ((juce::uint8) 115))
                                 .overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 153)),
                             1));
}

TEST (SettingsSwitch, LooksTheSameHoveredOrPressed)
{
    SettingsSwitch toggle;
    toggle.setSize (50, 30);
    const auto plain = juce::Image (juce::Image::ARGB, 50, 30, true);
    juce::Image hovered (juce::Image::ARGB, 50, 30, true), pressed (juce::Image::ARGB, 50, 30, true),
        normal (juce::Image::ARGB, 50, 30, true);
    {
        // Calling paintButton directly sets the hover and press flags without a mouse. Each
        // Graphics sits in its own block so that it has finished drawing before the pixels are
        // read.
        juce::Graphics g (normal);
        toggle.paintButton (g, false, false);
    }
    {
        juce::Graphics g (hovered);
        toggle.paintButton (g, true, false);
    }
    {
        juce::Graphics g (pressed);
        toggle.paintButton (g, true, true);
    }

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
        {
            ASSERT_EQ (normal.getPixelAt (x, y), hovered.getPixelAt (x, y));
            ASSERT_EQ (normal.getPixelAt (x, y), pressed.getPixelAt (x, y));
        }
}

TEST (SettingsSwitch, ClickingTogglesAtOnceAndTellsTheOwner)
{
    SettingsSwitch toggle;
    EXPECT_TRUE (toggle.getButtonText().isEmpty());
    EXPECT_EQ (toggle.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    std::vector<bool> reported;
    toggle.onClick = [&] { reported.push_back (toggle.getToggleState()); };

    // triggerClick only posts a message, so each click is pumped through before going on. The
    // callback reads the toggle state, which must have changed by then: true first, false second.
    toggle.triggerClick();
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return reported.size() == 1; }));
    toggle.triggerClick();
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return reported.size() == 2; }));
    EXPECT_EQ (reported, (std::vector<bool> {true, false}));
}

TEST (SettingsTextField, IsASingleLineFieldWithThePlaceholderAndIndents)
{
    SettingsTextField field ("Client ID");

    EXPECT_FALSE (field.isMultiLine());
    EXPECT_EQ (field.getPasswordCharacter(), 0);
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Client ID");
    EXPECT_FLOAT_EQ (field.getFont().getHeight(), 14.0f);
    EXPECT_EQ (field.getLeftIndent(), 8);
    EXPECT_EQ (field.getTopIndent(), 0);
    EXPECT_EQ (field.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (field.findColour (juce::TextEditor::textColourId), juce::Colours::white);
    EXPECT_EQ (field.findColour (juce::CaretComponent::caretColourId), juce::Colours::white);
}

TEST (SettingsTextField, PaintsAFaintRoundedFillAndThePlaceholderOnlyWhileEmpty)
{
    TarnwickLookAndFeel lookAndFeel; // transparent editor background, as in the program
    SettingsTextField field ("Search the folder");
    field.setLookAndFeel (&lookAndFeel);
    field.setSize (240, 30);

    const auto empty = renderOnto (field, juce::Colours::black);
    const auto fill = juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha (0.07f));
    EXPECT_TRUE (colourNear (empty.getPixelAt (230, 15), fill, 1)) << empty.getPixelAt (230, 15).toDisplayString (true);
    EXPECT_EQ (empty.getPixelAt (0, 0), juce::Colours::black); // rounded corner, radius 5
    EXPECT_GT (inkPixels (empty, {8, 0, 120, 30}, fill, 20), 30);

    // The placeholder starts at the left indent, vertically centred.
    bool dimFound = false;
    for (int x = 8; x < 120 && !dimFound; ++x)
        for (int y = 8; y < 22 && !dimFound; ++y)
            dimFound = colourNear (empty.getPixelAt (x, y), Theme::textDim, 30);
    EXPECT_TRUE (dimFound);
    // The strip takes in the black rounded corners. They differ from the fill, a grey of about 18,
    // by less than the margin of 20 and so do not count as ink.
    EXPECT_EQ (inkPixels (empty, {0, 0, 8, 30}, fill, 20), 0);

    field.setText ("x");
    const auto filled = renderOnto (field, juce::Colours::black);
    // A single x starting at the indent of 8 ends before 30, so ink from there on would be a
    // leftover placeholder.
    EXPECT_LT (inkPixels (filled, {30, 0, 200, 30}, fill, 20), 1);
    field.setLookAndFeel (nullptr);
}

TEST (SettingsLink, UsesTheBrightenedAccentAndSmallLeftAlignedText)
{
    SettingsLink link ("Privacy policy", juce::URL ("https://example.org/privacy"));

    EXPECT_EQ (SettingsLink::linkColour().getARGB(), 0xFF649DF8u);
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xFF649DF8u);
    EXPECT_EQ (link.getURL().toString (true), "https://example.org/privacy");
    EXPECT_EQ (link.getButtonText(), "Privacy policy");
    EXPECT_EQ (link.getTooltip(), "https://example.org/privacy");
    EXPECT_EQ (link.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (link.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // A HyperlinkButton that resizes its font would use 0.7 of the height, 42 pixels here, and
    // break the limit of 16 below.
    link.setSize (300, 60); // the font keeps its size in a tall link
    const auto image = renderOnto (link, juce::Colours::black);
    // A blank image would leave bottom − top at −60 and pass that check, but left would stay at
    // 300 and fail its own.
    int top = 60, bottom = 0, left = 300;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x)
            if (!colourNear (image.getPixelAt (x, y), juce::Colours::black, 20))
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
                left = std::min (left, x);
            }
    EXPECT_LE (bottom - top, 16);
    EXPECT_LT (left, 6);
    EXPECT_GT (top, 15); // vertically centred
}
} // namespace
