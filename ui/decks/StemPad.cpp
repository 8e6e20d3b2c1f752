/*
 * Runs the base pad's mouse handling first, then the owner's press or release callback if set.
 */
#include "ui/decks/StemPad.h"

StemPad::StemPad (const juce::String& label, juce::Colour padColour)
    : PadButton (label, padColour)
{
}

void StemPad::mouseDown (const juce::MouseEvent& e)
{
    PadButton::mouseDown (e);

    if (onPress)
        onPress();
}

void StemPad::mouseUp (const juce::MouseEvent& e)
{
    PadButton::mouseUp (e);

    if (onRelease)
        onRelease();
}
