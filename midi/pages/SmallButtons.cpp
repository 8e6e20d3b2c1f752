/*
 * Paints both buttons from their state alone: a translucent white box with centred text, and a
 * disc with a cross.
 */
#include "midi/pages/SmallButtons.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

SmallButton::SmallButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

juce::uint8 SmallButton::fillAlpha (bool highlighted, bool down) noexcept
{
    // Pressed wins over highlighted. The results are 56 (from 56.1), 41 (from 40.8) and 28 (from
    // 28.05).
    const float alpha = down ? 0.22f : (highlighted ? 0.16f : 0.11f);
    return (juce::uint8) std::lround (alpha * 255.0f);
}

void SmallButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, std::max (0.0f, (float) getWidth() - 2.0f),
                                              std::max (0.0f, (float) getHeight() - 2.0f));
    g.setColour (juce::Colours::white.withAlpha (fillAlpha (highlighted, down)));
    g.fillRoundedRectangle (area, 5.0f);

    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one.
    g.setColour (isEnabled() ? juce::Colours::white.withAlpha ((juce::uint8) 0xE6) : Theme::textDim);
    g.setFont (Theme::font (12.5f, Theme::regularWeight));
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}

void ClearButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    constexpr float diameter = 16.0f;
    const auto circle = getLocalBounds().toFloat().withSizeKeepingCentre (diameter, diameter);
    g.setColour (highlighted ? Theme::textMuted : Theme::textDim);
    g.fillEllipse (circle);

    // The cross spans 5 to 11 on both axes, centred on 8, the middle of the 16 wide disc.
    const float x = circle.getX(), y = circle.getY();
    g.setColour (Theme::panel);
    g.drawLine (x + 5.0f, y + 5.0f, x + 11.0f, y + 11.0f, 1.6f);
    g.drawLine (x + 11.0f, y + 5.0f, x + 5.0f, y + 11.0f, 1.6f);
}
