// The small text link of the mix editor's inspectors ("Reset", "Reset all to 100%", "Clear all dots"): bare
// ExtraBold text in one colour that brightens under the pointer and darkens while pressed.
#pragma once

#include "ui/theme/PressButton.h"

class LinkButton final : public PressButton
{
public:
    LinkButton (const juce::String& text, juce::Colour colour);

    /** The colour drawn: darkened by 0.3 while down, else brightened by 0.3 under the pointer. */
    juce::Colour colourFor (bool highlighted, bool down) const noexcept;

    juce::String text;
    juce::Colour colour;
    float fontSize = 11.0f;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkButton)
};
