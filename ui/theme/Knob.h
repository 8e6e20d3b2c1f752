// A rotary control for EQ, filter and effect amounts: dragged up and down to turn, double-clicked to
// return to its default, with an optional caption underneath.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Knob final : public juce::Component, public juce::TooltipClient
{
public:
    Knob (const juce::String& name, juce::Range<double> range);

    /** Clamps to the range; when the value changes, stores it, repaints and, with `notify`, calls
        `onChange` with it. */
    void setValue (double newValue, bool notify);

    /** 0 when the range spans zero (minimum ≤ 0 < maximum), else the minimum. */
    double defaultValue() const noexcept;

    /** The pointer's angle in degrees, clockwise from straight up: −135 at the minimum, +135 at the maximum. */
    double pointerAngleDegrees() const noexcept;

    /** Dragging this many pixels sweeps the whole range. */
    static constexpr double pixelsPerRange = 150.0;

    juce::String name; // caption; may be empty
    float diameter = 34.0f;
    juce::Range<double> range; // maximum > minimum
    double value = 0.0;
    std::function<void (double)> onChange;
    juce::String tooltip; // replaces the name-based tooltip when not empty

    // juce::Component and juce::TooltipClient
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

private:
    double dragStartValue = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
