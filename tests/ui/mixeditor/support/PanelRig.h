// Pieces the tests of the mix editor's side panels share: synthetic mouse events with modifiers, a gesture
// helper, and a watch on the library file that tells whether anything was saved since it was armed.
#pragma once

#include "ui/mixeditor/support/MixEditorRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::test
{
/** A mouse event on `component` at `at`, pressed at `down`. */
inline juce::MouseEvent panelMouseEvent (juce::Component& component, juce::Point<float> at, juce::Point<float> down,
                                         juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, down, now, clicks, at != down);
}

/** Press at `from`, one drag step to `to` when it differs, release at `to`. */
inline void pressDragRelease (juce::Component& component, juce::Point<float> from, juce::Point<float> to,
                              juce::ModifierKeys mods = {})
{
    component.mouseDown (panelMouseEvent (component, from, from, mods));

    if (to != from)
        component.mouseDrag (panelMouseEvent (component, to, from, mods));

    component.mouseUp (panelMouseEvent (component, to, from, mods));
}

/** Deletes "library.json" once every save so far is on disk; `savedSince` then says whether a save came after. */
class LibrarySaveWatch final
{
public:
    explicit LibrarySaveWatch (MixEditorRig& rigToWatch)
        : rig (rigToWatch)
    {
        rig.libraryFile().deleteFile();
    }

    bool savedSince() { return rig.libraryFile().existsAsFile(); }

private:
    MixEditorRig& rig;
};
} // namespace tarnwick::test
