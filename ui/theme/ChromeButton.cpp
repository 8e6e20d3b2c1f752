/*
 * Draws a push button with an upper-case label and an optional icon, and works out the width such
 * a button needs. Measuring and painting share labelWidth, the same font weight and the
 * upper-cased text, so a change to one has to be made in the other or labels stop fitting. The
 * fields are read afresh on each paint, and only setText asks for a repaint itself.
 */
#include "ui/theme/ChromeButton.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace
{
constexpr float chromeCornerSize = 7.0f;
constexpr float iconGap = 6.0f;
constexpr float extraPerCharacter = 0.6f;

// Spacing is counted once per character, the last included: ten characters add 6 pixels.
float labelWidth (const juce::Font& font, const juce::String& label)
{
    return Theme::textWidth (font, label) + extraPerCharacter * static_cast<float> (label.length());
}
} // namespace

ChromeButton::ChromeButton (const juce::String& initialText, std::optional<int> initialIcon, juce::Colour initialColour)
    : text (initialText)
    , icon (initialIcon)
    , colour (initialColour)
{
}

void ChromeButton::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

int ChromeButton::idealWidth() const
{
    // Equals the icon box plus gap used in painting: at font size 11, 13 + 6 = 19 pixels.
    const float iconAllowance = icon.has_value() ? fontSize + 8.0f : 0.0f;
    return static_cast<int> (
        std::ceil (iconAllowance + labelWidth (Theme::font (fontSize, 4), text.toUpperCase()) + 26.0f));
}

void ChromeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The one-pixel margin leaves room for the outline, half of whose 1.5 pixels falls outside the
    // shape. The lower limit of 0 keeps tiny buttons from getting a negative size.
    const auto area =
        pressInset (juce::Rectangle<float> (1.0f, 1.0f, std::max (static_cast<float> (getWidth()) - 2.0f, 0.0f),
                                            std::max (static_cast<float> (getHeight()) - 2.0f, 0.0f)),
                    down);
    const bool enabled = isEnabled();

    // The layer stays open until the matching call at the end, so no early return may be added in
    // between.
    if (!enabled)
        g.beginTransparencyLayer (Theme::disabledOpacity);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white, area.getY(), colour, area.getBottom()));
    g.fillRoundedRectangle (area, chromeCornerSize);

    if (highlighted && enabled)
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x26)));
        g.fillRoundedRectangle (area, chromeCornerSize);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (area, chromeCornerSize, 1.5f);

    const auto content = Theme::withAlpha (juce::Colours::black, enabled ? 0.75f : 0.35f);
    const auto font = Theme::font (fontSize, 4);
    const auto label = text.toUpperCase();
    const float width = labelWidth (font, label);
    float labelLeft = area.getCentreX() - width / 2.0f;

    if (icon.has_value())
    {
        const float iconSize = fontSize + 2.0f;
        // Icon, gap and label are centred as one group: with a 40-pixel label and font size 11,
        // the group is 59 wide and starts 29.5 left of the centre.
        const float left = area.getCentreX() - (iconSize + iconGap + width) / 2.0f;
        Theme::drawIcon (g, *icon, {left, area.getCentreY() - iconSize / 2.0f, iconSize, iconSize}, content, 2.0f);
        labelLeft = left + iconSize + iconGap;
    }

    g.setColour (content);
    g.setFont (font);
    Theme::drawSpacedText (g, label, {labelLeft, area.getY(), width + 4.0f, area.getHeight()},
                           juce::Justification::centredLeft, extraPerCharacter);

    if (!enabled)
        g.endTransparencyLayer();
}
