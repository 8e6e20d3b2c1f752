/*
 * Draws a key from its public fields and the isLit query, and keeps right-button gestures from
 * PressButton while a right-click action is set. Nothing here watches those fields, so a change
 * shows only after a repaint.
 */
#include "ui/decks/KeyButton.h"

#include "ui/theme/Theme.h"

namespace
{
constexpr float cornerSize = 5.0f;
constexpr juce::uint8 veilAlpha = 0x99;
} // namespace

KeyButton::KeyButton (const juce::String& textToShow, juce::Colour litColour)
    : text (textToShow)
    , colour (litColour)
{
}

bool KeyButton::repaintIfChanged()
{
    Look look {litNow(), dimmed, text};
    // Still empty on the first call, which therefore repaints; a new colour, fontSize or tracking
    // alone doesn't count as a change.
    if (repaintedLook == look)
        return false;

    repaintedLook = std::move (look);
    repaint();
    return true;
}

void KeyButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
        return;

    PressButton::mouseDown (e);
}

void KeyButton::mouseUp (const juce::MouseEvent& e)
{
    // The same test as in mouseDown, so PressButton gets neither half of the gesture.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick();
        return;
    }

    PressButton::mouseUp (e);
}

void KeyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto face = pressInset (getLocalBounds().toFloat(), down);
    const bool lit = litNow();

    g.setColour (lit ? colour : highlighted ? Theme::brighter (Theme::surface, 0.15) : Theme::surface);
    g.fillRoundedRectangle (face, cornerSize);

    g.setColour (lit ? juce::Colours::black : Theme::textMuted);
    g.setFont (Theme::font (fontSize, 4));

    if (tracking > 0.0f)
        Theme::drawSpacedText (g, text, face, juce::Justification::centred, tracking);
    else
        g.drawText (text, face, juce::Justification::centred, true);

    // Drawn last to cover the text too: alpha 153 of 255 makes it 60% panel colour.
    if (dimmed)
    {
        g.setColour (Theme::panel.withAlpha (veilAlpha));
        g.fillRoundedRectangle (face, cornerSize);
    }
}
