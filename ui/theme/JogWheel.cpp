#include "ui/theme/JogWheel.h"

#include "ui/theme/Palette.h"

#include <cmath>

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging && onDrag)
        onDrag (e.position.x - lastDragX);

    lastDragX = e.position.x;
    dragging = true;
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void JogWheel::paint (juce::Graphics& g)
{
    const float platter = static_cast<float> (std::min (getWidth(), getHeight())) - 26.0f;

    if (platter <= 0.0f)
        return;

    const float o = platter / 2.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;
    const auto a = static_cast<float> (juce::degreesToRadians (angle));
    const auto circle = [centre] (float d) { return juce::Rectangle<float> (d, d).withCentre (centre); };
    const auto radial = [cx, cy] (float theta, float radius)
    { return juce::Point<float> (cx + radius * std::cos (theta), cy + radius * std::sin (theta)); };

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x59)));
    g.drawEllipse (circle (platter + 24.0f), 1.0f);

    g.setColour (Theme::slate.withAlpha (static_cast<juce::uint8> (0xCC)));
    g.drawEllipse (circle (platter + 16.0f), 2.0f);

    g.setColour (juce::Colours::black);
    g.fillEllipse (circle (platter));

    g.setColour (juce::Colour (0xFF383838));

    for (int i = 0; i < 72; ++i)
    {
        const float theta = a + static_cast<float> (i) / 72.0f * juce::MathConstants<float>::twoPi;
        g.drawLine ({radial (theta, 0.86f * o), radial (theta, 0.99f * o)}, 2.5f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF333333), cx - 0.2f * o, cy - 0.3f * o,
                                             juce::Colour (0xFF0D0D0D), cx + o, cy + o, true));
    g.fillEllipse (circle (1.6f * o));

    g.setColour (juce::Colour (0xFF4C4C4C));

    for (int k = 0; k < 8; ++k)
    {
        const float theta = a + static_cast<float> (k) * juce::MathConstants<float>::pi / 4.0f;
        g.drawLine ({radial (theta, 0.55f * o), radial (theta, 0.72f * o)}, 3.0f);
    }

    const auto marker = juce::Point<float> (-0.42f * o, -0.3f * o).rotatedAboutOrigin (a) + centre;
    g.setColour (juce::Colour (0xFF292929));
    g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (marker));
}
