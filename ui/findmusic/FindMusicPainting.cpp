/*
 * Lays out wrapped text and strokes the busy arc. Measuring and drawing a paragraph go through the
 * same layout function, so a height reserved with paragraphHeight matches what drawParagraph
 * paints at the same text, font and width.
 */
#include "ui/findmusic/FindMusicPainting.h"

namespace
{
juce::TextLayout paragraphLayout (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                  juce::Justification justification, float width)
{
    juce::AttributedString attributed;
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, font, colour);
    juce::TextLayout layout;
    // A panel not yet sized can ask for a negative width, hence the minimum of 1. The huge height
    // keeps long text from being cut.
    layout.createLayout (attributed, std::max (width, 1.0f), 100000.0f);
    return layout;
}
} // namespace

void drawSpinner (juce::Graphics& g, juce::Rectangle<float> box, float angle, juce::Colour colour)
{
    juce::Path arc;
    const auto centre = box.getCentre();
    // The 1 px inset holds the half stroke of 0.9 px. Rising values of `angle` turn the arc and
    // its gap.
    arc.addCentredArc (centre.x, centre.y, box.getWidth() / 2.0f - 1.0f, box.getHeight() / 2.0f - 1.0f, angle, 0.0f,
                       4.4f, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

float drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Justification justification, float x, float y, float width)
{
    const auto layout = paragraphLayout (text, font, colour, justification, width);
    const auto height = layout.getHeight();
    layout.draw (g, {x, y, width, height + 2.0f});
    return height;
}

float paragraphHeight (const juce::String& text, const juce::Font& font, float width)
{
    // Colour and justification don't affect the height, so any will do.
    return paragraphLayout (text, font, juce::Colours::white, juce::Justification::topLeft, width).getHeight();
}
