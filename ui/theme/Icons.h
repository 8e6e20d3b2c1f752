// The program's pictograms, drawn from vector paths on a 24-unit grid so that they stay crisp at
// any size and take any colour. Callers name an icon only by its number.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Theme
{
/** Icon numbers. */
namespace Icon
{
enum : int
{
    plus = 0,
    trayDown = 1,
    library = 2,
    clip = 3,
    turntable = 4,
    play = 5,
    pause = 6,
    stop = 7,
    backToStart = 8,
    magnifier = 9,
    question = 10,
    globe = 11,
    notes = 12,
    wand = 13,
    stems = 14,
    speaker = 15,
    chevronsUpDown = 16,
    arrowDown = 17,
    warning = 18,
    tick = 19,
    ring = 20,
    bin = 21,
    headphones = 22,
    gear = 23,
    padlock = 24,
    dot = 25,
    link = 26,
    waveform = 27,
    arrowRight = 28,
};
} // namespace Icon

inline constexpr int iconCount = 29;

/** The icon's path in grid units (origin top-left, y downwards); empty outside 0..28. */
juce::Path iconPath (int icon);

/** Whether the icon is filled (play, pause, stop, back to start, dot); all others are stroked. */
bool isFilledIcon (int icon) noexcept;

/** Draws the icon scaled uniformly to fit the area's smaller side and centred in it. Stroked icons
    use a line of max(0.9 × scale, 1) × strokeScale pixels with round joints and caps. */
void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour, float strokeScale = 1.0f);
} // namespace Theme
