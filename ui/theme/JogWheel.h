// A deck's platter: turns with playback (the owner sets `angle`) and reports horizontal drags in
// pixels for scratching and nudging.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class JogWheel final : public juce::Component
{
public:
    JogWheel() = default;

    double angle = 0.0;                 // degrees, clockwise on screen
    juce::Colour colour;                // the deck's
    std::function<void (float)> onDrag; // horizontal distance in pixels since the last drag event

    // juce::Component
    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    // The first drag event after a press only records where the pointer is.
    float lastDragX = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JogWheel)
};
