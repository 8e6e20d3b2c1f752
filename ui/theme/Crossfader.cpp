/*
 * Maps pointer positions to a value between −1 and 1 and draws the cap at the matching place.
 * Press, drag and double-click all go through setValue, which clamps, repaints and notifies.
 * Painting and valueAt share capWidth, which keeps the cap's centre under the pointer.
 */
#include "ui/theme/Crossfader.h"

#include "ui/theme/FaderCap.h"

namespace
{
constexpr float capWidth = 22.0f;
} // namespace

void Crossfader::setValue (double newValue, bool notify)
{
    newValue = juce::jlimit (-1.0, 1.0, newValue);

    if (newValue == value)
        return;

    value = newValue;
    repaint();

    if (notify && onChange)
        onChange (value);
}

double Crossfader::valueAt (float x) const noexcept
{
    const float travel = static_cast<float> (getWidth()) - capWidth;

    // A fader no wider than its cap has no travel, so the value stays and nothing is divided by
    // zero.
    if (travel <= 0.0f)
        return value;

    // At width 222 the travel is 200, so x = 61 gives 50 / 200 × 2 − 1 = −0.5.
    return juce::jlimit (-1.0, 1.0, (static_cast<double> (x) - capWidth / 2.0) / travel * 2.0 - 1.0);
}

void Crossfader::mouseDown (const juce::MouseEvent& e)
{
    setValue (valueAt (e.position.x), true);
}

void Crossfader::mouseDrag (const juce::MouseEvent& e)
{
    setValue (valueAt (e.position.x), true);
}

void Crossfader::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (0.0, true);
}

void Crossfader::paint (juce::Graphics& g)
{
    const float width = static_cast<float> (getWidth()), height = static_cast<float> (getHeight());

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, height / 2.0f - 3.0f, width, 6.0f, 3.0f);

    Theme::drawFaderCap (
        g, {(width - capWidth) * static_cast<float> (value + 1.0) / 2.0f, height / 2.0f - 15.0f, capWidth, 30.0f},
        false);
}
