// A deck's vertical channel fader: a black slot with a red cap that jumps to the pointer on a click.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class ChannelFader final : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChannelFader();

    /** Clamps to 0..1; when the value changes, stores it, repaints and, with `notify`, calls `onChange`. */
    void setValue (double newValue, bool notify);

    /** The value for a pointer at y: 1 at y = 11, 0 at height − 11, clamped. */
    double valueAt (float y) const noexcept;

    double value = 0.85;
    std::optional<double> resetValue; // set by a double-click when present
    std::function<void (double)> onChange;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelFader)
};
