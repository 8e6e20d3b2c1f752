// The small rounded keys of a deck panel (loop lengths, hot cues, effect switches, echo lengths, pitch
// range): lit in their colour while a query says so, optionally dimmed, and optionally with a right-click
// action of their own. Message thread only.
#pragma once

#include "ui/theme/PressButton.h"

#include <functional>
#include <optional>

class KeyButton final : public PressButton
{
public:
    KeyButton (const juce::String& text, juce::Colour colour);

    /** Whether the key shows lit now: `isLit` is set and says so. */
    bool litNow() const { return isLit && isLit(); }

    juce::String text;
    juce::Colour colour;                // the fill while lit
    std::function<bool()> isLit;        // asked at every paint; empty: never lit
    std::function<void()> onRightClick; // when set, the right button runs it instead of clicking
    float fontSize = 11.0f;
    float tracking = 0.0f; // extra letter spacing; 0 draws plain text
    bool dimmed = false;   // a dark veil over the key

    /** Repaints the key when what it shows (lit, dimmed, text) differs from what it showed when it was last
        repainted this way; true when it repainted. */
    bool repaintIfChanged();

    // A right-button press and release go to onRightClick (when set) and never press the key.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    struct Look
    {
        bool lit = false, dimmed = false;
        juce::String text;
        bool operator== (const Look&) const = default;
    };
    std::optional<Look> repaintedLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyButton)
};
