// A small editor of one transition gain curve: x 0..1 across the transition, gain 0..1. The transition
// inspector shows two per stem row (outgoing and incoming). It edits its own copy and reports the whole
// curve once per finished gesture; it never writes the model. Message thread only.
#pragma once

#include "model/GainCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class CurveEditor final : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Pick radii in curve units (x and gain count alike). */
    static constexpr double doubleClickRadius = 0.12;
    static constexpr double deleteRadius = 0.15;
    static constexpr double dragRadius = 0.18;

    /** The gestures in a few words, for a hint beside the editors; the editor's tooltip says them in full. */
    static juce::String gestureHint();

    explicit CurveEditor (juce::Colour colour);
    ~CurveEditor() override;

    /** Replaces the shown curve, except while a drag is in progress; never reports. */
    void setCurve (const tarnwick::GainCurve& newCurve);

    /** A pixel position in curve space (not clipped to 0..1). */
    juce::Point<double> curvePointAt (juce::Point<float> pixel) const;
    /** A curve point in pixels. */
    juce::Point<float> pixelOf (double x, double gain) const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (const tarnwick::GainCurve&)> onChange; // after each finished gesture
    tarnwick::GainCurve curve;                                 // shown while no drag runs
    std::optional<tarnwick::GainCurve> dragCurve;              // the working copy of a running drag
    std::optional<int> dragIndex;
    juce::Colour colour;
    bool hovered = false;

private:
    void report();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
