/*
 * Gives buttons a shared pressed look and an edge-faded glow. Drawing laid out from the result of
 * pressInset shrinks as a whole while the button is down, and drawGlowInside clips a drop shadow
 * with the mask that edgeFadeMask builds. The helpers are static and keep no state, so the mask is
 * built anew for each glow drawn.
 */
#include "ui/theme/PressButton.h"

#include <algorithm>
#include <cmath>

PressButton::PressButton()
    : juce::Button ({})
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<float> PressButton::pressInset (juce::Rectangle<float> area, bool down) noexcept
{
    if (!down)
        return area;

    return area.reduced (area.getWidth() * pressInsetFraction, area.getHeight() * pressInsetFraction);
}

juce::Image PressButton::edgeFadeMask (int width, int height, float fadeWidth)
{
    // The image is at least 1 by 1 and starts cleared; a zero size skips the loops and leaves it
    // transparent.
    juce::Image mask (juce::Image::SingleChannel, std::max (width, 1), std::max (height, 1), true);

    // Distance in whole pixels from the nearest edge, so the outermost pixels are 0 exactly; smoothstep keeps
    // the start of the fade from showing as a line.
    const auto fade = [fadeWidth] (int distance)
    {
        // With a fade of 10, distance 5 gives t = 0.5 and a share of 0.5.
        const auto t = juce::jlimit (0.0f, 1.0f, (float) distance / std::max (fadeWidth, 1.0f));
        return t * t * (3.0f - 2.0f * t);
    };

    const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto alongY = fade (std::min (y, height - 1 - y));

        for (int x = 0; x < width; ++x)
            *pixels.getPixelPointer (x, y) =
                (juce::uint8) std::lround (255.0f * alongY * fade (std::min (x, width - 1 - x)));
    }

    return mask;
}

void PressButton::drawGlowInside (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius,
                                  juce::Rectangle<int> bounds, float fadeWidth)
{
    if (bounds.isEmpty() || colour.getAlpha() == 0)
        return;

    // Restores the clip on return, so the mask does not affect what the caller draws next.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (edgeFadeMask (bounds.getWidth(), bounds.getHeight(), fadeWidth),
                        juce::AffineTransform::translation ((float) bounds.getX(), (float) bounds.getY()));
    juce::DropShadow (colour, radius, {}).drawForPath (g, shape);
}
