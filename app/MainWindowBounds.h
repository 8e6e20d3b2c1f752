// Where the main window opens: its content at the size the root asks for, shrunk to fit the display's
// work area (the screen less panels and docks) but never below the smallest size the window allows,
// centred in that area. Used by the program's entry point.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

/** The window's bounds for content of `contentSize` plus `frame` (the title bar and borders), within
    `workArea`, at least `minimumContent` plus the frame. */
inline juce::Rectangle<int> mainWindowBounds (juce::Point<int> contentSize, juce::BorderSize<int> frame,
                                              juce::Rectangle<int> workArea, juce::Point<int> minimumContent)
{
    const auto fit = [] (int wanted, int available, int minimum)
    { return std::max (std::min (wanted, available), minimum); };
    const auto width = fit (contentSize.x, workArea.getWidth() - frame.getLeftAndRight(), minimumContent.x);
    const auto height = fit (contentSize.y, workArea.getHeight() - frame.getTopAndBottom(), minimumContent.y);
    const auto outer = juce::Rectangle<int> (width + frame.getLeftAndRight(), height + frame.getTopAndBottom());
    // Centred, but a window larger than the area keeps its top left corner (and title bar) inside it.
    return outer.withPosition (std::max (workArea.getX(), workArea.getCentreX() - outer.getWidth() / 2),
                               std::max (workArea.getY(), workArea.getCentreY() - outer.getHeight() / 2));
}
