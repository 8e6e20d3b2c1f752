// Driving and inspecting the deck panel's widgets without a window: synthetic mouse events with a chosen
// button, and paints into images at a chosen scale.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::test
{
/** A mouse event on the component at `position` (pressed there, unless `downPosition` says otherwise),
    with the given button held. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier,
                          std::optional<juce::Point<float>> downPosition = std::nullopt, int clicks = 1);

/** Press and release of one button at one point. */
void clickAt (juce::Component& component, juce::Point<float> position,
              juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier);

/** The component and its children painted into an image of its size, through a context scaled by `scale`
    (the image is scale times larger). */
juce::Image paintAtScale (juce::Component& component, float scale = 1.0f);
} // namespace tarnwick::test
