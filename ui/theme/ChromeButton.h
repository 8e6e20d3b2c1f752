// A bright labelled button: a white-to-colour gradient with a black outline and an ExtraBold
// upper-case label, optionally led by an icon. Used for the prominent actions of the screens.
#pragma once

#include "ui/theme/PressButton.h"

#include <optional>

class ChromeButton final : public PressButton
{
public:
    ChromeButton (const juce::String& text, std::optional<int> icon, juce::Colour colour);

    /** Replaces the text and repaints. */
    void setText (const juce::String& newText);

    /** The width in pixels that fits the label (and the icon when one is set). */
    int idealWidth() const;

    juce::String text;
    std::optional<int> icon;
    juce::Colour colour;
    float fontSize = 11.0f;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromeButton)
};
