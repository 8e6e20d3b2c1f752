/*
 * Draws a toggle button as a pill with a round knob, from the toggle and enabled state the
 * framework holds. The two static functions turn that state into colour and alpha without needing
 * a component.
 */
#include "app/settings/SettingsSwitch.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pillWidth = 38.0f;
constexpr float pillHeight = 22.0f;
constexpr float knobDiameter = 18.0f;
} // namespace

SettingsSwitch::SettingsSwitch()
    : juce::ToggleButton (juce::String())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Colour SettingsSwitch::pillColour (bool on, bool enabled) noexcept
{
    const auto colour = on ? Theme::accent : juce::Colour (0x26FFFFFF);

    if (enabled)
        return colour;

    // Scales the alpha the colour already has: the off colour's 0x26 is 38, and 38 × 0.45 = 17.1
    // gives 17.
    const auto alpha = std::min (255L, std::lround (colour.getAlpha() * 0.45));
    return colour.withAlpha ((juce::uint8) alpha);
}

juce::uint8 SettingsSwitch::knobAlpha (bool enabled) noexcept
{
    return enabled ? 255 : 153;
}

void SettingsSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const bool on = getToggleState();
    const bool enabled = isEnabled(); // false when any parent is disabled
    const float pillX = (float) (getWidth() - pillWidth) / 2.0f;
    const float pillY = (float) (getHeight() - pillHeight) / 2.0f;

    g.setColour (pillColour (on, enabled));
    g.fillRoundedRectangle ({pillX, pillY, pillWidth, pillHeight}, 11.0f);

    g.setColour (juce::Colours::white.withAlpha (knobAlpha (enabled)));
    // The knob keeps a 2 px gap at either end: off it starts at 2, on it spans 18 to 36 of the
    // pill's 38.
    g.fillEllipse (pillX + (on ? 18.0f : 2.0f), pillY + 2.0f, knobDiameter, knobDiameter);
}
