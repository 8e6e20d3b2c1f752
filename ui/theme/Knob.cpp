/*
 * A dial whose `value` changes through `setValue`, on a drag or a double-click, and is drawn by
 * `paint` as a pointer turned to `pointerAngleDegrees`. A drag is measured from the value saved in
 * `mouseDown`, so `mouseDrag` replaces its previous result instead of adding to it. The range must
 * have a length above zero, or the angle has no meaning.
 */
#include "ui/theme/Knob.h"

#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

Knob::Knob (const juce::String& initialName, juce::Range<double> initialRange)
    : name (initialName)
    , range (initialRange)
{
    jassert (range.getEnd() > range.getStart());
    value = defaultValue();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

double Knob::defaultValue() const noexcept
{
    // A range of −12 to 12 gives 0 and 20 to 200 gives 20; −60 to 0 gives −60, as a maximum of 0
    // does not count.
    return range.getStart() <= 0.0 && 0.0 < range.getEnd() ? 0.0 : range.getStart();
}

void Knob::setValue (double newValue, bool notify)
{
    newValue = range.clipValue (newValue);

    // A drag past either end clamps to the same value again and stops here, without another
    // `onChange`.
    if (newValue == value)
        return;

    value = newValue;
    repaint();

    if (notify && onChange)
        onChange (value);
}

double Knob::pointerAngleDegrees() const noexcept
{
    // In a range of −12 to 12, 6 lies at 18 / 24 = 0.75: 202.5 − 135 = 67.5 degrees.
    return (value - range.getStart()) / range.getLength() * 270.0 - 135.0;
}

void Knob::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const int pixelsDown = e.getDistanceFromDragStartY();
    // Upward travel is negative and so raises the value: 75 pixels up add half the range.
    setValue (dragStartValue - range.getLength() * pixelsDown / pixelsPerRange, true);
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue(), true);
}

juce::String Knob::getTooltip()
{
    if (tooltip.isNotEmpty())
        return tooltip;

    return name + ": drag to turn, double-click to reset";
}

void Knob::paint (juce::Graphics& g)
{
    const float width = static_cast<float> (getWidth()), height = static_cast<float> (getHeight());
    const float knobHeight = name.isNotEmpty() ? std::max (height - 14.0f, 0.0f) : height;
    const float cx = width / 2.0f, cy = knobHeight / 2.0f;
    const float u = std::min ({diameter, width - 6.0f, knobHeight - 6.0f});

    if (u > 0.0f)
    {
        const float left = cx - u / 2.0f, top = cy - u / 2.0f;

        g.setColour (juce::Colours::black);
        g.fillEllipse (juce::Rectangle<float> (u + 6.0f, u + 6.0f).withCentre ({cx, cy}));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF4C4C4C), left + 0.35f * u, top + 0.3f * u,
                                                 juce::Colour (0xFF141414), left + u, top + u, true));
        g.fillEllipse (left, top, u, u);

        juce::Path pointer;
        // Built pointing up from the origin, because the rotation turns about it before the move
        // to the centre.
        pointer.addRoundedRectangle (-1.25f, -0.43f * u, 2.5f, 0.32f * u, 1.25f);
        const auto angle = static_cast<float> (juce::degreesToRadians (pointerAngleDegrees()));
        g.setColour (juce::Colours::white);
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }

    if (name.isNotEmpty())
    {
        const float captionHeight = std::min (height, 12.0f);
        Theme::drawLabel (g, name, {0.0f, height - captionHeight, width, captionHeight}, juce::Justification::centred,
                          Theme::textMuted, 9.0f);
    }
}
