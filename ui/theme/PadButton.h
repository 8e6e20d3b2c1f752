// A square performance pad (hot cues, loops, sound pads): a tinted body with a sheen, a black rim and
// a glow in its colour while lit. Other widgets derive from it to add their own behaviour.
#pragma once

#include "ui/theme/PressButton.h"

#include <optional>

class PadButton : public PressButton
{
public:
    PadButton (const juce::String& text, juce::Colour colour);

    /** The font size that fits the upper-cased text into the width: from `startSize` down in steps of
        0.5 while wider than `availableWidth`, never below 6. */
    static float fittingFontSize (const juce::String& upperText, float startSize, float availableWidth);

    /** The strength of the light: 0 when not lit, else `level` or 1 when no level is set. */
    double lightStrength() const noexcept;

    /** Black at 0.7 over a strongly lit pad (light above 0.5), else the pad colour at 0.9. */
    juce::Colour textColour() const noexcept;

    juce::String text;
    juce::String hint; // empty: no second label
    juce::Colour colour;
    bool lit = false;
    std::optional<double> level; // strength of the light while lit; empty means full
    float fontSize = 10.0f;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadButton)
};
