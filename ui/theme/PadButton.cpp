/*
 * Paints a pad from back to front: glow, tinted body, sheen, rim, text, then a film over the body
 * when disabled. lightStrength() folds lit and level into one number that drives the glow, the
 * body's opacity and, through textColour(), the colour of a label without a hint. The public
 * fields are plain data read at paint time, so changing one does not itself repaint the pad.
 */
#include "ui/theme/PadButton.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Panels.h"

namespace
{
constexpr float padCornerSize = 9.0f;
constexpr float smallestFontSize = 6.0f;
constexpr float bodyInset = 6.0f; // the margin the glow has around the body
constexpr int padGlowRadius = 18;
} // namespace

PadButton::PadButton (const juce::String& initialText, juce::Colour initialColour)
    : text (initialText)
    , colour (initialColour)
{
}

float PadButton::fittingFontSize (const juce::String& upperText, float startSize, float availableWidth)
{
    float size = startSize;

    // The clamp to 6 ends the loop even when the text is still too wide. A start size of 6 or less
    // comes back unchanged.
    while (size > smallestFontSize && Theme::textWidth (Theme::font (size, 4), upperText) > availableWidth)
        size = std::max (size - 0.5f, smallestFontSize);

    return size;
}

double PadButton::lightStrength() const noexcept
{
    // A level is ignored while unlit, and is not clamped here.
    return lit ? level.value_or (1.0) : 0.0;
}

juce::Colour PadButton::textColour() const noexcept
{
    return lightStrength() > 0.5 ? Theme::withAlpha (juce::Colours::black, 0.7f) : Theme::withAlpha (colour, 0.9f);
}

void PadButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto area =
        pressInset (juce::Rectangle<float> (bodyInset, bodyInset,
                                            std::max (static_cast<float> (getWidth()) - 2.0f * bodyInset, 0.0f),
                                            std::max (static_cast<float> (getHeight()) - 2.0f * bodyInset, 0.0f)),
                    down);
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float light = static_cast<float> (lightStrength());

    if (light > 0.0f)
    {
        // withAlpha replaces the alpha, so the colour's own alpha is multiplied in by hand.
        const auto glow = Theme::withAlpha (colour, colour.getFloatAlpha() * 0.85f * light);
        drawGlowInside (g, Theme::cardOutline (area, padCornerSize), glow, padGlowRadius, getLocalBounds(), bodyInset);
    }

    // Opacity runs from 0.18 unlit through 0.59 at half light to 1; the clamp covers levels
    // outside 0..1.
    g.setColour (Theme::withAlpha (colour, juce::jlimit (0.0f, 1.0f, 0.18f + 0.82f * light)));
    g.fillRoundedRectangle (area, padCornerSize);

    const juce::Rectangle<float> sheen (x + 3.0f, y + 3.0f, std::max (w - 6.0f, 0.0f), std::max (h - 6.0f, 0.0f));
    // Follows lit, not the light, so a lit pad at level 0 keeps the strong sheen.
    g.setGradientFill (juce::ColourGradient::vertical (Theme::withAlpha (juce::Colours::white, lit ? 0.5f : 0.12f),
                                                       y + 3.0f, juce::Colours::transparentWhite, y + h / 2.0f));
    g.fillRoundedRectangle (sheen, 7.0f);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), padCornerSize,
                            2.0f);

    if (hint.isNotEmpty())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (8.0f, 4));
        // The hint sits at the bottom of the upper half and the text hangs from 0.45 h, so the two
        // lines meet near the middle.
        g.drawText (hint, juce::Rectangle<float> (x, y, w, h - h / 2.0f), juce::Justification::centredBottom, true);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (fontSize, 4));
        g.drawText (text, juce::Rectangle<float> (x, y + 0.45f * h, w, 0.55f * h), juce::Justification::centredTop,
                    true);
    }
    else
    {
        const auto label = text.toUpperCase();
        g.setColour (textColour());
        // Leaves 4 pixels free on either side.
        g.setFont (Theme::font (fittingFontSize (label, fontSize, w - 8.0f), 4));
        g.drawText (label, area, juce::Justification::centred, true);
    }

    if (!isEnabled())
    {
        // Comes last so that it dims the text too; the glow outside the body is untouched.
        g.setColour (Theme::withAlpha (Theme::panel, 0.55f));
        g.fillRoundedRectangle (area, padCornerSize);
    }
}
