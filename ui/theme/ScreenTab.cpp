/*
 * Paints a tab from its public fields and measures the width it needs. paintButton places the dot,
 * icon and name at fixed distances from the area's left edge, and idealWidth adds up the same
 * layout, so the font, upper case, tracking and offsets must change in both together.
 */
#include "ui/theme/ScreenTab.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

namespace
{
constexpr float textSize = 11.0f;
constexpr float tracking = 1.0f;
} // namespace

ScreenTab::ScreenTab (const juce::String& initialText, int initialIcon, juce::Colour initialColour)
    : text (initialText)
    , icon (initialIcon)
    , colour (initialColour)
{
}

int ScreenTab::idealWidth() const
{
    const auto label = text.toUpperCase();
    // The 62 is 1 pixel for the outline's inset, 48 before the name, 12 after it and 1 spare: a
    // spaced name of 80 gives a width of 142, and paintButton leaves it 141 - 24 - 36 = 81.
    return static_cast<int> (Theme::textWidth (Theme::font (textSize, 4), label) +
                             tracking * static_cast<float> (label.length()) + 62.0f);
}

void ScreenTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The half-pixel inset puts the 1-pixel outline on whole pixels while the tab is not pressed.
    const auto area = pressInset ({0.5f, 0.5f, std::max (static_cast<float> (getWidth()) - 1.0f, 0.0f),
                                   std::max (static_cast<float> (getHeight()) - 1.0f, 0.0f)},
                                  down);
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight(), cy = area.getCentreY();

    if (selected || highlighted)
    {
        g.setColour (selected ? Theme::surface : juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x0A)));
        g.fillRoundedRectangle (area, 8.0f);
    }

    g.setColour (Theme::hairline);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    Theme::drawDot (g, {x + 15.5f, cy}, selected, colour, 7.0f);

    const auto content = selected ? juce::Colours::white : Theme::textMuted;
    Theme::drawIcon (g, icon, {x + 25.0f, cy - 8.0f, 16.0f, 16.0f}, content, 1.5f);

    g.setColour (content);
    g.setFont (Theme::font (textSize, 4));
    Theme::drawSpacedText (g, text.toUpperCase(),
                           {x + 48.0f, y, std::max (std::max (w - 24.0f, 0.0f) - 36.0f, 0.0f), h},
                           juce::Justification::centredLeft, tracking);
}
