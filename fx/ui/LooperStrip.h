// The looper's control on the mixer panel: four bar-count buttons (1, 2, 4, 8), a round main button that
// records, cancels, stops or plays, a small clear button, a progress bar, the caption and the loop level knob.
// It reads the looper and the hub's bar count and acts on them. Message thread only.
#pragma once

#include "ui/theme/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TarnwickPro;

namespace ProUI
{
class LooperStrip final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr std::array<int, 4> barCounts {1, 2, 4, 8};

    /** Where everything sits in a strip `width` pixels wide. */
    struct Layout
    {
        std::array<juce::Rectangle<float>, 4> barButtons;
        juce::Rectangle<float> mainButton, clearButton, progressBar, captionRow;
        juce::Rectangle<int> knob;
    };
    static Layout layoutFor (int width);

    explicit LooperStrip (TarnwickPro& hub);
    ~LooperStrip() override;

    /** Repaints when the state or the bar count changed, or the progress moved by more than 0.002. */
    void refresh();
    /** The main button's tooltip for a looper state and bar count. */
    static juce::String mainTooltip (int state, int bars, bool gettingReady = false);
    /** The tooltip at a point of the strip. */
    juce::String tooltipAt (juce::Point<float> point) const;

    Knob& getKnob() noexcept { return knob; }
    int repaintCount() const noexcept { return repaints; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    bool inClearButton (juce::Point<float> point) const;

    TarnwickPro& hub;
    Knob knob {{}, {0.0, 1.0}};
    bool pressed = false;
    Layout layout;
    int lastState = 0;
    double lastProgress = -1.0;
    int lastBars = 0;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperStrip)
};
} // namespace ProUI
