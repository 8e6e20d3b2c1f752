/*
 * Turns the pointer's height into a value from 0 to 1 and draws the cap at the matching place. The
 * mouse handlers all go through setValue, which ignores an unchanged value, so dragging beyond an
 * end does not repeat onChange.
 */
#include "ui/theme/ChannelFader.h"

#include "ui/theme/FaderCap.h"

namespace
{
constexpr float capHeight = 22.0f;
} // namespace

ChannelFader::ChannelFader()
{
    setTooltip ("Drag to adjust");
}

void ChannelFader::setValue (double newValue, bool notify)
{
    newValue = juce::jlimit (0.0, 1.0, newValue);

    if (newValue == value)
        return;

    value = newValue;
    repaint();

    if (notify && onChange)
        onChange (value);
}

double ChannelFader::valueAt (float y) const noexcept
{
    const float travel = static_cast<float> (getHeight()) - capHeight;

    // Too short for the cap to move: keeping the value avoids a division by zero.
    if (travel <= 0.0f)
        return value;

    // At height 222 the travel is 200, so y = 61 gives 1 - 50 / 200 = 0.75.
    return juce::jlimit (0.0, 1.0, 1.0 - (static_cast<double> (y) - capHeight / 2.0) / travel);
}

void ChannelFader::mouseDown (const juce::MouseEvent& e)
{
    setValue (valueAt (e.position.y), true);
}

void ChannelFader::mouseDrag (const juce::MouseEvent& e)
{
    setValue (valueAt (e.position.y), true);
}

void ChannelFader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (resetValue.has_value())
        setValue (*resetValue, true);
}

void ChannelFader::paint (juce::Graphics& g)
{
    const float width = static_cast<float> (getWidth()), height = static_cast<float> (getHeight());

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (width / 2.0f - 3.0f, 0.0f, 6.0f, height, 3.0f);

    Theme::drawFaderCap (
        g, {width / 2.0f - 15.0f, static_cast<float> (1.0 - value) * (height - capHeight), 30.0f, capHeight}, true);
}
