/*
 * Draws one icon in the largest centred square that fits the button, either bare or on a filled
 * disc. Hovering changes only a colour, and a disabled button is faded as a whole.
 */
#include "ui/theme/IconButton.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

IconButton::IconButton (int initialIcon, juce::Colour initialColour)
    : icon (initialIcon)
    , colour (initialColour)
{
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = pressInset (getLocalBounds().toFloat(), down);
    const float side = std::min (area.getWidth(), area.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (area.getCentre());
    const bool enabled = isEnabled();
    // Both branches below read this flag, so a disabled button does not light up under the
    // pointer.
    highlighted = highlighted && enabled;

    if (!enabled)
        g.beginTransparencyLayer (Theme::disabledOpacity);

    if (solid)
    {
        const float discSize = std::max (side - 2.0f, 0.0f);
        // With a side of 32 the disc is 30 wide, and 9 pixels off each edge leave a 12-pixel icon
        // box.
        const juce::Rectangle<float> disc (square.getX() + 1.0f, square.getY() + 1.0f, discSize, discSize);
        g.setColour (highlighted ? Theme::brighter (colour, 0.2) : colour);
        g.fillEllipse (disc);

        // The play triangle's weight sits left of its box; one pixel right makes it look centred.
        auto iconBox = disc.reduced (0.3f * discSize);

        if (icon == Theme::Icon::play)
            iconBox = iconBox.translated (1.0f, 0.0f);

        Theme::drawIcon (g, icon, iconBox, Theme::panel, 1.6f);
    }
    else
    {
        // A margin of 15% on each edge leaves the bare icon 70% of the side.
        Theme::drawIcon (g, icon, square.reduced (0.15f * side), highlighted ? Theme::brighter (colour, 0.3) : colour,
                         1.6f);
    }

    if (!enabled)
        g.endTransparencyLayer();
}
