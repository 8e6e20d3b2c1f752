/*
 * Draws a thin horizontal slider and turns the pointer's position into a value from 0 to 1.
 * Pressing, dragging and double-clicking all go through setFromUser, which stores the value, asks
 * for a repaint and then calls onChange, so a listener already finds the new value in place.
 */
#include "ui/decks/AmountBar.h"

#include "ui/theme/Palette.h"

namespace
{
constexpr float trackHeight = 5.0f;
constexpr float stubWidth = 5.0f; // a zero amount still shows this much fill
constexpr float thumbSize = 9.0f;
constexpr float thumbInset = 5.5f;
} // namespace

AmountBar::AmountBar (juce::Colour fillColour)
    : colour (fillColour)
{
}

double AmountBar::valueAt (float x) const noexcept
{
    // At a width of 102, x = 26 gives 25 / 100 = 0.25. The divisor's floor of 1 avoids dividing by
    // zero on a bar two pixels wide or not laid out yet.
    return juce::jlimit (0.0, 1.0, (x - 1.0) / std::max (getWidth() - 2, 1));
}

void AmountBar::setFromUser (double newValue)
{
    value = newValue;
    repaint();

    if (onChange)
        onChange (value);
}

void AmountBar::mouseDown (const juce::MouseEvent& e)
{
    held = true;
    setFromUser (valueAt (e.position.x));
}

void AmountBar::mouseDrag (const juce::MouseEvent& e)
{
    setFromUser (valueAt (e.position.x));
}

void AmountBar::mouseUp (const juce::MouseEvent&)
{
    held = false;
}

void AmountBar::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of the double-click have already gone through mouseDown, so onChange hears the
    // pointer's value before this default.
    setFromUser (defaultValue);
}

void AmountBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto y0 = h / 2.0f - trackHeight / 2.0f;
    const auto innerWidth = std::max (w - 2.0f, 0.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (1.0f, y0, innerWidth, trackHeight, trackHeight / 2.0f);

    g.setColour (colour.withAlpha (on ? 1.0f : 0.35f));
    g.fillRoundedRectangle (1.0f, y0, std::max ((float) value * innerWidth, stubWidth), trackHeight,
                            trackHeight / 2.0f);

    auto cx = (float) value * innerWidth + 1.0f;
    // The inset is the thumb's radius plus one pixel (4.5 + 1), which keeps the whole circle
    // inside the bar at both ends.
    if (cx < thumbInset)
        cx = thumbInset;
    else
        cx = std::min (cx, w - thumbInset);

    g.setColour (juce::Colours::white.withAlpha (on ? 0.95f : 0.5f));
    g.fillEllipse (juce::Rectangle<float> (thumbSize, thumbSize).withCentre ({cx, h / 2.0f}));
}
