/*
 * Paints a platter in two layers and reports horizontal drags. The still layer comes from a cached
 * image that is dropped on a resize or a colour change; the turning shapes are kept as paths at
 * angle 0 and rotated on each paint. The owner changes the angle and then calls repaintPlatter,
 * since dragging only reports movement and does not turn the wheel.
 */
#include "ui/theme/JogWheel.h"

#include "ui/theme/Palette.h"

#include <cmath>

namespace
{
constexpr int tickCount = 72;
constexpr int spokeCount = 8;
constexpr float ringsMargin = 26.0f; // the two rings around the platter take this much of the smaller side

juce::Point<float> radial (float theta, float radius)
{
    return {radius * std::cos (theta), radius * std::sin (theta)};
}
} // namespace

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    // Moving from x = 100 to 104 reports 4, and moving back reports −4.
    if (dragging && onDrag)
        onDrag (e.position.x - lastDragX);

    lastDragX = e.position.x;
    dragging = true;
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    // Without this reset the next drag would begin with a jump from the old pointer position.
    dragging = false;
}

float JogWheel::platterDiameter() const
{
    // A 126-pixel wheel has a 100-pixel platter, and its outer ring of 124 plus the line width
    // still fits.
    return static_cast<float> (std::min (getWidth(), getHeight())) - ringsMargin;
}

juce::Rectangle<int> JogWheel::platterBounds() const
{
    const float platter = platterDiameter();
    if (platter <= 0.0f)
        return {};

    // One pixel more for the anti-aliased edge of what turns.
    return juce::Rectangle<float> (platter, platter)
        .withCentre (getLocalBounds().toFloat().getCentre())
        .getSmallestIntegerContainer()
        .expanded (1);
}

void JogWheel::repaintPlatter()
{
    repaint (platterBounds());
}

void JogWheel::resized()
{
    // Only the image is dropped here; the tick and spoke paths notice a new radius themselves.
    stillParts.clear();
}

void JogWheel::buildTurningShapes (float radius)
{
    // The radius starts at −1 and paint passes only positive ones, so the first paint builds the
    // paths.
    if (radius == shapesRadius)
        return;

    shapesRadius = radius;
    ticks.clear();
    spokes.clear();

    for (int i = 0; i < tickCount; ++i)
    {
        // 72 ticks stand 5° apart. Like the spokes, they end inside the radius, so repainting the
        // platter's square covers them.
        const float theta = static_cast<float> (i) / static_cast<float> (tickCount) * juce::MathConstants<float>::twoPi;
        ticks.addLineSegment ({radial (theta, 0.86f * radius), radial (theta, 0.99f * radius)}, 2.5f);
    }

    for (int k = 0; k < spokeCount; ++k)
    {
        const float theta =
            static_cast<float> (k) * juce::MathConstants<float>::twoPi / static_cast<float> (spokeCount);
        spokes.addLineSegment ({radial (theta, 0.55f * radius), radial (theta, 0.72f * radius)}, 3.0f);
    }
}

void JogWheel::drawStillParts (juce::Graphics& g) const
{
    const float platter = platterDiameter();
    const float o = platter / 2.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto circle = [centre] (float d) { return juce::Rectangle<float> (d, d).withCentre (centre); };

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x59)));
    g.drawEllipse (circle (platter + 24.0f), 1.0f);

    g.setColour (Theme::slate.withAlpha (static_cast<juce::uint8> (0xCC)));
    g.drawEllipse (circle (platter + 16.0f), 2.0f);

    g.setColour (juce::Colours::black);
    g.fillEllipse (circle (platter));

    // The centre disc stays still while the platter turns; the ticks around it never reach it, so it may be
    // drawn before them.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF333333), centre.x - 0.2f * o, centre.y - 0.3f * o,
                                             juce::Colour (0xFF0D0D0D), centre.x + o, centre.y + o, true));
    // The disc's radius is 0.8 of the platter's, short of the ticks, which begin at 0.86.
    g.fillEllipse (circle (1.6f * o));
}

void JogWheel::paint (juce::Graphics& g)
{
    const float platter = platterDiameter();

    if (platter <= 0.0f)
        return;

    // The colour is a plain field that can change unannounced, so each paint compares it with the
    // one in the image.
    if (colour != stillPartsColour)
    {
        stillParts.clear();
        stillPartsColour = colour;
    }
    // The drawing is reused between paints, so drawStillParts must not depend on the angle.
    stillParts.draw (g, *this, [this] (juce::Graphics& imageGraphics) { drawStillParts (imageGraphics); });

    const float o = platter / 2.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto a = static_cast<float> (juce::degreesToRadians (angle));
    // The shapes lie around (0, 0), so they must be rotated before being moved; the other order
    // would swing them around the component's corner.
    const auto turned = juce::AffineTransform::rotation (a).translated (centre);
    buildTurningShapes (o);

    g.setColour (juce::Colour (0xFF383838));
    g.fillPath (ticks, turned);

    g.setColour (juce::Colour (0xFF4C4C4C));
    g.fillPath (spokes, turned);

    // Only the marker's centre is rotated, because a circle looks the same at any angle.
    const auto marker = juce::Point<float> (-0.42f * o, -0.3f * o).rotatedAboutOrigin (a) + centre;
    g.setColour (juce::Colour (0xFF292929));
    g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (marker));
}
