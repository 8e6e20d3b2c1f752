// Records the areas repainted inside a component instead of passing them to a window, for tests of what a change
// redraws.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::test
{
/** Set on a component (which owns it), records the areas repainted inside it and its children. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    bool everything = false;

    void clear()
    {
        areas.clear();
        everything = false;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};
} // namespace tarnwick::test
