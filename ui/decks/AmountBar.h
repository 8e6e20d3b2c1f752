// The thin slider under each effect key of a deck panel: set by clicking or dragging, reset to its
// default by a double-click. Setting `value` from outside calls nothing; the owner repaints. Message
// thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AmountBar final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit AmountBar (juce::Colour colour);

    /** The value for a pointer at x: 0 one pixel in from the left edge, 1 one pixel in from the right. */
    double valueAt (float x) const noexcept;

    /** True from a press on the bar until its release: the owner leaves the value alone meanwhile. */
    bool isHeld() const noexcept { return held; }

    double value = 0.5;
    double defaultValue = 0.5;
    bool on = false;                       // the controlled effect is on: full colour
    std::function<void (double)> onChange; // after each change by the user
    juce::Colour colour;

    // juce::Component
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    void setFromUser (double newValue);

    bool held = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmountBar)
};
