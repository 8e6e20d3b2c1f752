// Whether a screen part would be seen: screens that follow the library skip their sorting and layout while
// hidden and catch up when shown. Used by the library table and the mix editor's library browser.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** False when the component or one of its parents was hidden, or its window is hidden. A top-level
    component that is no window counts as seen: tests lay screens out off the desktop. */
inline bool wouldBeSeen (const juce::Component& component)
{
    const auto* part = &component;
    for (; part->getParentComponent() != nullptr; part = part->getParentComponent())
        if (!part->isVisible())
            return false;

    return !part->isOnDesktop() || part->isVisible();
}
