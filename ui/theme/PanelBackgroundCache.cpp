#include "ui/theme/PanelBackgroundCache.h"

#include <cmath>

namespace
{
constexpr float scaleTolerance = 0.01f;
constexpr float phaseTolerance = 0.01f;
// The image is drawn this far right of and below its place, never just left of it, where rounding errors
// could put it: the software renderer copies an image whose translation is less than 1/8 pixel above a whole
// pixel, rounding the fraction away, and resamples it otherwise.
constexpr float gridBias = 1.0f / 256.0f;

float positiveFraction (float value)
{
    return value - std::floor (value);
}
} // namespace

juce::Point<float> PanelBackgroundCache::pixelPhaseOf (const juce::Component& owner)
{
    auto* peer = owner.getPeer();
    if (peer == nullptr)
        return {};

    const auto onWindow = peer->getComponent().getLocalPoint (&owner, juce::Point<float>());
    const auto physical = onWindow * (float) peer->getPlatformScaleFactor();
    return {positiveFraction (physical.x), positiveFraction (physical.y)};
}

void PanelBackgroundCache::draw (juce::Graphics& g, const juce::Component& owner,
                                 const std::function<void (juce::Graphics&)>& render)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = owner.getWidth(), height = owner.getHeight();

    if (!(s > 0.0f) || width <= 0 || height <= 0)
        return;

    // The owner's origin goes this far into the image, so that the image's pixels coincide with the display's.
    const auto phase = pixelPhaseOf (owner);
    const auto offset = phase;

    if (!image.isValid() || width != cachedWidth || height != cachedHeight ||
        std::abs (s - cachedScale) > scaleTolerance || std::abs (offset.x - cachedOffset.x) > phaseTolerance ||
        std::abs (offset.y - cachedOffset.y) > phaseTolerance)
    {
        image = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) width * s + offset.x),
                             (int) std::ceil ((float) height * s + offset.y), true);
        {
            juce::Graphics imageGraphics (image);
            imageGraphics.addTransform (juce::AffineTransform::scale (s).translated (offset));
            render (imageGraphics);
        }
        cachedWidth = width;
        cachedHeight = height;
        cachedScale = s;
        cachedOffset = offset;
        ++renders;
    }

    if (!g.getClipBounds().isEmpty())
        g.drawImageTransformed (image, juce::AffineTransform::translation (-cachedOffset).scaled (1.0f / cachedScale));
}

void PanelBackgroundCache::clear() noexcept
{
    image = {};
}
