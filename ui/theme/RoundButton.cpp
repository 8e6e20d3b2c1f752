/*
 * Paints the button in layers from back to front: glow when active, black ring, coloured disc,
 * sheen, icon. Later layers cover earlier ones, so their order matters. The layout follows the
 * disc's diameter, which comes from the pressed area, so a press shrinks the button. The icon,
 * colour and active fields can be set directly; repaintIfChanged then turns a difference into a
 * repaint.
 */
#include "ui/theme/RoundButton.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

RoundButton::RoundButton (int initialIcon, juce::Colour initialColour)
    : icon (initialIcon)
    , colour (initialColour)
{
}

bool RoundButton::repaintIfChanged()
{
    const Look look {icon, colour, active};
    // The stored look is empty until the first call, which therefore repaints.
    if (repaintedLook == look)
        return false;

    repaintedLook = look;
    repaint();
    return true;
}

namespace
{
constexpr int roundGlowRadius = 20;
constexpr float glowFadeWidth = 10.0f;
} // namespace

void RoundButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto area = pressInset (getLocalBounds().toFloat(), down);
    // The 6 pixels leave a 3-pixel black ring around the disc: a 46 by 46 area gives a disc of 40.
    const float d = std::min (area.getWidth(), area.getHeight()) - 6.0f;

    if (d <= 0.0f)
        return;

    const bool enabled = isEnabled();

    // The layer fades the finished button as one, so overlapping parts do not show through each
    // other. The early return comes before it, which keeps begin and end paired.
    if (!enabled)
        g.beginTransparencyLayer (Theme::disabledOpacity);

    const auto c = area.getCentre();
    const auto disc = juce::Rectangle<float> (d, d).withCentre (c);
    const float l = disc.getX(), t = disc.getY();

    if (active)
    {
        juce::Path discPath;
        discPath.addEllipse (disc);
        // Takes the component's full bounds, not the pressed area, because the glow has to fade
        // out before the component's own edges.
        drawGlowInside (g, discPath, colour.withAlpha (static_cast<juce::uint8> (0xE6)), roundGlowRadius,
                        getLocalBounds(), glowFadeWidth);
    }

    g.setColour (juce::Colours::black);
    g.fillEllipse (juce::Rectangle<float> (d + 6.0f, d + 6.0f).withCentre (c));

    g.setGradientFill (juce::ColourGradient (colour.withAlpha (static_cast<juce::uint8> (active ? 0xFF : 0xD9)),
                                             l + 0.4f * d, t + 0.3f * d,
                                             Theme::withAlpha (colour, active ? 0.8f : 0.45f), l + d, t + d, true));
    g.fillEllipse (disc);

    const float sheenSize = std::max (d - 8.0f, 0.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x8C)), c.x,
                                             t + 4.0f, juce::Colours::transparentWhite, c.x, c.y, false));
    g.fillEllipse (l + 4.0f, t + 4.0f, sheenSize, sheenSize);

    Theme::drawIcon (g, icon, juce::Rectangle<float> (0.36f * d, 0.36f * d).withCentre (c),
                     juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xA6)), 2.2f);

    if (!enabled)
        g.endTransparencyLayer();
}
