// The mix editor's timeline on a fixture library: three 32 s tracks (by default) at 120 BPM (16 bars each, first beat
// at 0) in mix "m1" at 120 BPM as entries e0, e1, e2 joined by 4-bar blends, the view at 1440 × 900 refreshed on every
// controller change as the screen does, synthetic mouse events, and a sink that records statistics.
#pragma once

#include "model/Analytics.h"
#include "ui/mixeditor/MixTimelineView.h"
#include "ui/mixeditor/support/MixEditorRig.h"

#include <memory>
#include <vector>

namespace tarnwick::test
{
/** Records every statistics event; active unless told otherwise. */
class RecordingSink final : public Analytics::Sink
{
public:
    struct Event
    {
        juce::String name;
        juce::NamedValueSet parameters;
    };

    bool isActive() override { return active; }
    void send (const juce::String& name, const juce::NamedValueSet& parameters) override
    {
        events.push_back ({name, parameters});
    }

    bool active = true;
    std::vector<Event> events;
};

class TimelineRig final
{
public:
    /** `extraTracks` more 120 BPM tracks ("t3"…) join the library but not the mix; every track lasts
        `trackSeconds` (2 s a bar). */
    explicit TimelineRig (int extraTracks = 0, double trackSeconds = 32.0);
    ~TimelineRig();

    MixEditorRig rig;
    MixEditorController& controller;
    std::unique_ptr<MixTimelineView> view;
    MixTimelineView::Canvas& canvas;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

    MixEntry& entry (int index) { return rig.mix ("m1").entries[(size_t) index]; }
    /** The file's text once every save so far is on disk; empty when there is no file. */
    juce::String libraryText() { return rig.libraryFile().loadFileAsString(); }

    // --- Synthetic mouse events on the canvas -------------------------------------------------------
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                            bool dragged = false, int clicks = 1);
    void press (juce::Point<float> at, juce::ModifierKeys mods = {});
    void drag (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {});
    void release (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {});
    void click (juce::Point<float> at, juce::ModifierKeys mods = {});
    void doubleClick (juce::Point<float> at);

private:
    static MixEditorController& startRig (MixEditorRig& rig, int extraTracks, double trackSeconds);
};
} // namespace tarnwick::test
