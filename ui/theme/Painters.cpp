/*
 * Turns keys, levels and strings into small shapes and placed glyphs. The lighting rules are
 * separate functions that the meter painters call for each segment or bar, so other code can ask
 * the same question without drawing. Label text passes from drawLabel through drawSpacedText to
 * layoutSpacedText, which measures and positions it. The font must be set on the context before
 * drawSpacedText, because the layout uses the current one.
 */
#include "ui/theme/Painters.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

namespace Theme
{
namespace
{
// Drops the last character and reads the rest as a number: "11b" gives 11. Keys too short or
// without leading digits give 0, which keyBadgeColour rejects.
int camelotNumber (const juce::String& key)
{
    return key.length() < 2 ? 0 : key.dropLastCharacters (1).getIntValue();
}
} // namespace

std::optional<juce::Colour> keyBadgeColour (const juce::String& key)
{
    const int number = camelotNumber (key);

    if (key.isEmpty() || number < 1 || number > 12)
        return std::nullopt;

    const bool minor = key.endsWithIgnoreCase ("A");
    // Dividing by 12 spreads the numbers round the hue circle without 12 landing on 1: "8A" gets
    // hue 7/12, "12B" gets 11/12.
    return juce::Colour::fromHSV (static_cast<float> (number - 1) / 12.0f, minor ? 0.45f : 0.65f, 0.95f, 1.0f);
}

float drawKeyBadge (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> area,
                    juce::Justification justification)
{
    const auto colour = keyBadgeColour (key);

    if (!colour.has_value())
    {
        g.setColour (textDim);
        g.setFont (font (13.0f, 0));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), area, justification, true);
        // A fixed width, not the measured width of the dash.
        return 12.0f;
    }

    const auto badgeFont = font (11.5f, 4);
    // Adds 7 pixels of padding on either side. The width is not limited to the area, so a long key
    // can reach past it.
    const float width = textWidth (badgeFont, key) + 14.0f;
    float x = area.getCentreX() - width / 2.0f;

    if (justification.testFlags (juce::Justification::left))
        x = area.getX();
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - width;

    const juce::Rectangle<float> badge (x, area.getCentreY() - 9.0f, width, 18.0f);
    g.setColour (*colour);
    g.fillRoundedRectangle (badge, 9.0f);

    // The cast picks the byte overload of withAlpha; a plain int would be ambiguous between byte
    // and float.
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xCC)));
    g.setFont (badgeFont);
    g.drawText (key, badge, juce::Justification::centred, true);
    return width;
}

void drawDot (juce::Graphics& g, juce::Point<float> centre, bool lit, juce::Colour colour, float diameter)
{
    const auto circle = [centre] (float d) { return juce::Rectangle<float> (d, d).withCentre (centre); };

    if (lit)
    {
        // The halo goes down first so that the solid dot covers its middle; a diameter of 8 leaves
        // a 3-pixel ring.
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x59)));
        g.fillEllipse (circle (std::max (diameter + 6.0f, 0.0f)));
        g.setColour (colour);
    }
    else
    {
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x33)));
    }

    g.fillEllipse (circle (diameter));
}

bool isLevelSegmentLit (int segment, float level) noexcept
{
    // Single precision on purpose: a level of exactly 0.6f must not light segment 6.
    return level > static_cast<float> (segment) / 10.0f;
}

int litLevelSegments (float level) noexcept
{
    // A level of 0.65 passes the thresholds 0 to 0.6 and gives 7; anything above 0.9 gives 10, and
    // 0 gives none.
    int lit = 0;
    for (int segment = 0; segment < 10; ++segment)
        lit += isLevelSegmentLit (segment, level) ? 1 : 0;
    return lit;
}

juce::Colour levelSegmentColour (int segment) noexcept
{
    return segment >= 8 ? red : segment >= 6 ? orange : green;
}

void drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    const float x = area.getCentreX() - 6.0f;

    for (int n = 9; n >= 0; --n)
    {
        // Segment 9 sits at the top and segment 0 lies 63 pixels lower. The area's height is not
        // used.
        const float y = area.getY() + 7.0f * static_cast<float> (9 - n);
        const auto colour = levelSegmentColour (n);

        if (isLevelSegmentLit (n, level))
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x59)));
            // The halo reaches 2 pixels out, exactly the gap between segments, so it touches its
            // neighbours without covering them.
            g.fillRoundedRectangle (x - 2.0f, y - 2.0f, 16.0f, 9.0f, 2.0f);
            g.setColour (colour);
        }
        else
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x21)));
        }

        g.fillRoundedRectangle (x, y, 12.0f, 5.0f, 1.5f);
    }
}

bool isEnergyBarLit (int bar, double value) noexcept
{
    // The comparison is strict: 0.6 lights bars 0 to 2 but not bar 3.
    return value > static_cast<double> (bar) / 5.0;
}

void drawEnergyMeter (juce::Graphics& g, double value, juce::Rectangle<float> area)
{
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (isEnergyBarLit (i, value) ? green : green.withAlpha (static_cast<juce::uint8> (0x26)));
        g.fillRoundedRectangle (area.getX() + 9.0f * static_cast<float> (i), area.getCentreY() - 5.0f, 7.0f, 10.0f,
                                1.0f);
    }
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}

// Lays the characters out from x = 0 on a baseline of 0, then shifts them all at once, since the
// total width is known only at the end.
juce::GlyphArrangement layoutSpacedText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                         juce::Justification justification, float tracking)
{
    juce::GlyphArrangement glyphs;
    float x = 0.0f;

    for (auto character = text.getCharPointer(); !character.isEmpty(); ++character)
    {
        const int first = glyphs.getNumGlyphs();
        glyphs.addLineOfText (font, juce::String::charToString (*character), x, 0.0f);
        const int added = glyphs.getNumGlyphs() - first;
        // White space counts in the box, so a space still advances; a character that adds no glyph
        // advances by the tracking alone.
        const float advance = added > 0 ? glyphs.getBoundingBox (first, added, true).getWidth() : 0.0f;
        x += advance + tracking;
    }

    // Takes off the tracking added after the last character, so centred and right-aligned text is
    // not pushed left. Advances of 6, 5 and 7 with tracking 1 make x 21 and the total 20. Empty
    // text is held at 0.
    const float total = std::max (x - tracking, 0.0f);
    float left = area.getX();

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        left = area.getCentreX() - total / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        left = area.getRight() - total;

    // Centres the span from ascent to descent: with ascent 8, descent 2 and a centre at 20, the
    // baseline is 23 and the text spans 15 to 25.
    const float baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
    glyphs.moveRangeOfGlyphs (0, -1, left, baseline);
    return glyphs;
}

void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float tracking)
{
    layoutSpacedText (g.getCurrentFont(), text, area, justification, tracking).draw (g);
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, juce::Colour colour, float size)
{
    g.setColour (colour);
    g.setFont (font (size, 4));
    // Tracking grows with the font size to keep the spacing in proportion: 1.3 pixels at size 10.
    drawSpacedText (g, text.toUpperCase(), area, justification, 0.13f * size);
}
} // namespace Theme
