// Small helpers for the settings tests: painting components without a window, measuring ink and
// writing gallery pictures to the screenshot folder.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::test
{
/** The component painted at scale 1 over an opaque background colour. */
juce::Image renderOnto (juce::Component& component, juce::Colour background);

/** Whether every channel of the two colours differs by at most `tolerance`. */
bool colourNear (juce::Colour a, juce::Colour b, int tolerance = 2);

/** Pixels inside `area` that differ from `background` by more than `tolerance` in some channel. */
int inkPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 12);

/** Writes a PNG named `name` + ".png" into TARNWICK_SHOTS, else /tmp/tarnwick-shots; true on success. */
bool writeShot (const juce::Image& image, const juce::String& name);
} // namespace tarnwick::test
