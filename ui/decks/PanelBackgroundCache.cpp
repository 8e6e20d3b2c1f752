/*
 * Replays a stored picture of a panel's background and calls the render callback only when that
 * picture no longer fits.
 */
#include "ui/decks/PanelBackgroundCache.h"

namespace
{
constexpr float scaleTolerance = 0.01f;
}

void PanelBackgroundCache::draw (juce::Graphics& g, juce::Rectangle<int> size,
                                 const std::function<void (juce::Graphics&)>& render)
{
    const float s = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int width = size.getWidth(), height = size.getHeight();

    if (!image.isValid() || width != cachedWidth || height != cachedHeight ||
        std::abs (s - cachedScale) > scaleTolerance)
    {
        // At scale 1.5 a 200 by 600 panel gets a 300 by 900 image. The minimum of 1 keeps the
        // image valid for an empty panel.
        image = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) width * s)),
                             std::max (1, juce::roundToInt ((float) height * s)), true);
        {
            // The inner scope ends this context before the image is drawn.
            juce::Graphics imageGraphics (image);
            imageGraphics.addTransform (juce::AffineTransform::scale (s));
            render (imageGraphics);
        }
        cachedWidth = width;
        cachedHeight = height;
        cachedScale = s;
        ++renders;
    }

    if (!g.getClipBounds().isEmpty())
        g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                     juce::RectanglePlacement::stretchToFit);
}

void PanelBackgroundCache::clear() noexcept
{
    // The cached size stays; the invalid image alone forces the next render.
    image = {};
}
