// A stand-in for a window's repaints in the screen benchmarks: set on the component that plays the window, it
// keeps the areas its children asked to have repainted, which the benchmark then paints as the window would.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::bench
{
struct RepaintCollector final : juce::CachedComponentImage
{
    explicit RepaintCollector (juce::Rectangle<int> windowArea)
        : window (windowArea)
    {
    }

    juce::Rectangle<int> window;
    juce::RectangleList<int> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas = juce::RectangleList<int> (window);
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    /** Paints the areas asked for so far of `component`, which covers the window, into `image`, and forgets
        them. Returns the pixels of their bounds. */
    long paintAsked (juce::Component& component, juce::Image& image)
    {
        if (areas.isEmpty())
            return 0;
        const auto bounds = areas.getBounds();
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        component.paintEntireComponent (g, true);
        areas.clear();
        return (long) bounds.getWidth() * bounds.getHeight();
    }
};
} // namespace tarnwick::bench
