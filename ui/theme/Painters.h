// Small painters many screens share: the Camelot key badge, the status dot, the ten-segment level
// meter, the five-bar energy meter and spaced capitals for labels. They draw with the graphics
// context's state and leave the colour and font they set behind them.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace Theme
{
/** The badge colour of a Camelot key ("8A", "11b"): hue (n − 1) / 12, saturation 0.45 for the minor
    "A" keys and 0.65 otherwise, brightness 0.95; none when the key has no number from 1 to 12. */
std::optional<juce::Colour> keyBadgeColour (const juce::String& key);

/** Draws the key as an 18-pixel pill placed by the justification's horizontal flags and returns its
    width; a key without a valid number draws an em dash and returns 12. */
float drawKeyBadge (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> area,
                    juce::Justification justification);

/** A status dot of the given diameter; lit dots get a halo 6 pixels wider. */
void drawDot (juce::Graphics& g, juce::Point<float> centre, bool lit, juce::Colour colour, float diameter);

/** Ten 12 × 5 segments 7 pixels apart, the top one at area.y, centred horizontally (68 pixels tall). */
void drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float level);

/** Level-meter segment n (0 at the bottom) lights when level > n / 10. */
bool isLevelSegmentLit (int segment, float level) noexcept;

/** How many of the ten segments light at `level`: the meter looks different only when this changes. */
int litLevelSegments (float level) noexcept;

/** Green for segments 0–5, orange for 6–7, red for 8–9. */
juce::Colour levelSegmentColour (int segment) noexcept;

/** Five 7 × 10 bars 9 pixels apart from the area's left edge; bar i lights when value > i / 5. */
void drawEnergyMeter (juce::Graphics& g, double value, juce::Rectangle<float> area);

/** Energy bar i (0..4) lights when value > i / 5. */
bool isEnergyBarLit (int bar, double value) noexcept;

/** Upper-cased text in ExtraBold at the given size, tracked by 0.13 × size. */
void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, juce::Colour colour, float size);

/** Text laid out one character at a time with `tracking` extra pixels between characters, placed
    horizontally by the justification and centred vertically on the area; draws with the current
    font and colour. */
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float tracking);

/** The glyphs `drawSpacedText` draws, at their final positions. */
juce::GlyphArrangement layoutSpacedText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                         juce::Justification justification, float tracking);

/** Width of the text's shaped line in the font (the bounding box including white space). */
float textWidth (const juce::Font& font, const juce::String& text);
} // namespace Theme
