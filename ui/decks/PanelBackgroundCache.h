// The static drawing of a decks-screen panel (its card, captions and lines) kept as one image at the
// display's pixel scale, so that the 16 ms repaints only copy it. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

class PanelBackgroundCache final
{
public:
    /** Renders the background into a fresh image when there is none, when `size` differs from the one it was
        made for, or when the context's pixel scale (at least 1) moved by more than 0.01; then, unless the
        clip is empty, draws the image stretched over (0, 0, size). `render` draws in component units. */
    void draw (juce::Graphics& g, juce::Rectangle<int> size, const std::function<void (juce::Graphics&)>& render);

    /** Drops the image, so that the next draw renders it again. */
    void clear() noexcept;

    bool hasImage() const noexcept { return image.isValid(); }
    float scale() const noexcept { return cachedScale; }
    /** How many times the image was rendered (tests count rebuilds). */
    int renderCount() const noexcept { return renders; }

private:
    juce::Image image;
    int cachedWidth = 0, cachedHeight = 0;
    float cachedScale = 0.0f;
    int renders = 0;
};
