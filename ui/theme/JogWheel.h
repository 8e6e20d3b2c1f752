// A deck's platter: turns with playback (the owner sets `angle`) and reports horizontal drags in
// pixels for scratching and nudging. What never turns (the rings, the platter and its centre disc) is
// kept as an image on the display's pixels; each paint adds only the turning ticks, spokes and marker.
#pragma once

#include "ui/theme/PanelBackgroundCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class JogWheel final : public juce::Component
{
public:
    JogWheel() = default;

    double angle = 0.0;                 // degrees, clockwise on screen
    juce::Colour colour;                // the deck's
    std::function<void (float)> onDrag; // horizontal distance in pixels since the last drag event

    /** The square around the platter: everything that moves when the angle changes lies inside it. */
    juce::Rectangle<int> platterBounds() const;
    /** Repaints what a new angle changes, and not the rings around the platter. */
    void repaintPlatter();

    /** How often the still parts were drawn into their image (tests count rebuilds). */
    int stillPartsRenders() const noexcept { return stillParts.renderCount(); }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    /** The platter's diameter; 0 or less when the wheel is too small to draw. */
    float platterDiameter() const;
    void drawStillParts (juce::Graphics& g) const;
    /** The ticks and spokes at angle 0 around (0, 0), made again when the platter's size changed. */
    void buildTurningShapes (float radius);

    // The first drag event after a press only records where the pointer is.
    float lastDragX = 0.0f;
    bool dragging = false;

    PanelBackgroundCache stillParts;
    juce::Colour stillPartsColour; // the ring's colour in the cached image
    juce::Path ticks, spokes;
    float shapesRadius = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JogWheel)
};
