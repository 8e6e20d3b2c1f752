/*
 * Puts a timeline view on a fixture mix and turns test gestures into mouse calls on its canvas.
 * The constructor starts the rig, installs the recording sink and has each controller change
 * refresh the view; the destructor undoes this before the members go. The gesture helpers build
 * their events in one place and call the canvas handlers directly, so a result can be checked as
 * soon as they return.
 */
#include "ui/mixeditor/support/TimelineRig.h"

namespace tarnwick::test
{
// Static because it runs in the initialiser list, where the controller reference must be bound
// before the view exists.
MixEditorController& TimelineRig::startRig (MixEditorRig& rigToStart, int extraTracks, double trackSeconds)
{
    for (int index = 0; index < 3 + extraTracks; ++index)
        rigToStart.addTrack ("t" + juce::String (index), 120.0, trackSeconds, "8A");

    rigToStart.addMix ("m1", "Mix 1", {{"e0", "t0"}, {"e1", "t1"}, {"e2", "t2"}}, 120.0);
    return rigToStart.start();
}

TimelineRig::TimelineRig (int extraTracks, double trackSeconds)
    : controller (startRig (rig, extraTracks, trackSeconds))
    , view (std::make_unique<MixTimelineView> (controller))
    , canvas (view->getCanvas())
{
    Analytics::setSink (sink);
    controller.onChange = [this] { view->refresh(); };
    view->setSize (1440, 900);
}

TimelineRig::~TimelineRig()
{
    Analytics::setSink (nullptr);
    // The callback dereferences the view, so it is removed before the view is destroyed.
    controller.onChange = nullptr;
    view.reset();
}

juce::MouseEvent TimelineRig::event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods,
                                     bool dragged, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &canvas, &canvas, now,
                             down, now, clicks, dragged);
}

void TimelineRig::press (juce::Point<float> at, juce::ModifierKeys mods)
{
    canvas.mouseDown (event (at, at, mods));
}

void TimelineRig::drag (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
{
    canvas.mouseDrag (event (at, down, mods, true));
}

void TimelineRig::release (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
{
    canvas.mouseUp (event (at, down, mods, at != down));
}

void TimelineRig::click (juce::Point<float> at, juce::ModifierKeys mods)
{
    press (at, mods);
    release (at, at, mods);
}

void TimelineRig::doubleClick (juce::Point<float> at)
{
    click (at);
    canvas.mouseDoubleClick (event (at, at, {}, false, 2));
}
} // namespace tarnwick::test
