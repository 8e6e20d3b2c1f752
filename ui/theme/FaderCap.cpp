/*
 * Paints the cap from back to front, shadow, body and then grip, with one outline shared by shadow
 * and body so that their edges agree.
 */
#include "ui/theme/FaderCap.h"

#include "ui/theme/Palette.h"
#include "ui/theme/Panels.h"

namespace Theme
{
void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> area, bool horizontalGrip)
{
    const auto outline = cardOutline (area, 3.0f);
    juce::DropShadow (withAlpha (juce::Colours::black, 0.6f), 4, {0, 2}).drawForPath (g, outline);

    auto gradient = juce::ColourGradient::vertical (backdropTop, area.getY(), backdropBottom, area.getBottom());
    gradient.addColour (0.5, backdrop);
    g.setGradientFill (gradient);
    g.fillPath (outline);

    const auto centre = area.getCentre();
    g.setColour (withAlpha (juce::Colours::white, 0.8f));

    // The grip is 18 by 2 pixels whatever the cap's size, so a cap needs at least 18 pixels along
    // it.
    if (horizontalGrip)
        g.fillRect (centre.x - 9.0f, centre.y - 1.0f, 18.0f, 2.0f);
    else
        g.fillRect (centre.x - 1.0f, centre.y - 9.0f, 2.0f, 18.0f);
}
} // namespace Theme
