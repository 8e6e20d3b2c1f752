/*
 * Draws a text link: paintButton asks colourFor for the shade that fits the pointer state, then
 * writes the text in it.
 */
#include "ui/mixeditor/LinkButton.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

LinkButton::LinkButton (const juce::String& linkText, juce::Colour linkColour)
    : text (linkText)
    , colour (linkColour)
{
}

juce::Colour LinkButton::colourFor (bool highlighted, bool down) const noexcept
{
    if (down)
        return Theme::darker (colour, 0.3);

    return highlighted ? Theme::brighter (colour, 0.3) : colour;
}

void LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (colourFor (highlighted, down));
    g.setFont (Theme::font (fontSize, 4));
    // The last argument ends text too wide for the bounds in an ellipsis.
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);
}
