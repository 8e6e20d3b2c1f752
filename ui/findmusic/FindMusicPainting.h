// Painting helpers the find-music view shares with its result list and its catalogue panels: the busy arc and
// word-wrapped paragraphs. Message thread (they paint).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An arc of 4.4 radians centred in the box, radii half the box less 1, rotated by `angle`, 1.8 px wide. */
void drawSpinner (juce::Graphics& g, juce::Rectangle<float> box, float angle, juce::Colour colour);

/** Lays the text out wrapped to `width` and draws it at (x, y); returns the laid-out height. */
float drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Justification justification, float x, float y, float width);

/** The height drawParagraph would take, without drawing. */
float paragraphHeight (const juce::String& text, const juce::Font& font, float width);
