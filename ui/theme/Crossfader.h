// The mixer's horizontal crossfader between deck A (−1) and deck B (+1); a double-click centres it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Crossfader final : public juce::Component
{
public:
    Crossfader() = default;

    /** Clamps to −1..1; when the value changes, stores it, repaints and, with `notify`, calls `onChange`. */
    void setValue (double newValue, bool notify);

    /** The value for a pointer at x: −1 at x = 11, +1 at width − 11, clamped. */
    double valueAt (float x) const noexcept;

    double value = 0.0;
    std::function<void (double)> onChange;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Crossfader)
};
