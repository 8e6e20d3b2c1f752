// Helpers for driving and inspecting theme components without a window: synthetic mouse events,
// painting into images, pixel probes and the folder that collects gallery screenshots.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarnwick::test
{
/** A mouse event on the component at `position`, pressed at `downPosition`. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                               int numberOfClicks = 1);

/** Presses at `from`, drags through each point of `path` in turn and releases at the last one. */
void dragThrough (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> path);

/** The component painted at scale 1 into an image of its size (transparent where it paints nothing). */
juce::Image render (juce::Component& component);

/** A transparent ARGB image of the given size with `paint` drawn into it. */
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint);

/** The same image painted on an opaque background colour first. */
juce::Image paintOnto (juce::Colour background, int width, int height,
                       const std::function<void (juce::Graphics&)>& paint);

/** Whether two colours differ by at most `tolerance` in every channel (anti-aliasing and gradient
    interpolation are not bit exact). */
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

/** The smallest rectangle holding every pixel whose alpha exceeds `minimumAlpha`; empty when none. */
juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha = 8);

/** The alpha-weighted centre of the ink. */
juce::Point<float> inkCentroid (const juce::Image& image);

/** The folder screenshots are written to: TARNWICK_SHOTS when set, else /tmp/tarnwick-shots. */
juce::File screenshotFolder();

/** Writes the image as a PNG named `name` + ".png" into the screenshot folder; true on success. */
bool writeScreenshot (const juce::Image& image, const juce::String& name);
} // namespace tarnwick::test
