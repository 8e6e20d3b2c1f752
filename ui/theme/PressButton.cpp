#include "ui/theme/PressButton.h"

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
