// The static drawing of a component (a panel's card, captions and lines, a jog wheel's platter) kept as one
// image on the display's own pixel grid, so that a repaint only copies its pixels: no resampling even when the
// component sits under a fractional scale or at a fractional position. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PanelBackgroundCache final
{
public:
    /** Draws the cached drawing of `owner` over its local bounds. Renders it into a fresh image first when there
        is none, when the owner's size differs from the one it was made for, when the context's pixel scale moved
        by more than 0.01, or when the owner moved against the display's pixel grid by more than 0.01 pixel.
        `render` draws in the owner's units. Nothing is drawn while the clip is empty. */
    void draw (juce::Graphics& g, const juce::Component& owner, const std::function<void (juce::Graphics&)>& render);

    /** Drops the image, so that the next draw renders it again. */
    void clear() noexcept;

    bool hasImage() const noexcept { return image.isValid(); }
    float scale() const noexcept { return cachedScale; }
    /** How many times the image was rendered (tests count rebuilds). */
    int renderCount() const noexcept { return renders; }

    /** Where the owner's top-left corner falls between display pixels: the fractional part of its position on
        its window in physical pixels, each in 0..1; (0, 0) for a component that is not on the desktop. */
    static juce::Point<float> pixelPhaseOf (const juce::Component& owner);

private:
    juce::Image image;
    int cachedWidth = 0, cachedHeight = 0;
    float cachedScale = 0.0f;
    juce::Point<float> cachedOffset; // where the owner's origin lies in the image, in image pixels
    int renders = 0;
};
