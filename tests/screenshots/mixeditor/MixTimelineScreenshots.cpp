// Writes pictures of the mix editor's timeline on a four-track mix with synthetic waveforms: one block
// open with stem and automation lanes carrying dots, a stem-mixed block, a selected transition and the
// playhead, at 4, 14 and 40 pixels per bar; and of the curve editor idle, hovered and mid-drag. Run it under
// a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/StoredLibrary.h"
#include "ui/mixeditor/CurveEditor.h"
#include "ui/mixeditor/MixTimelineView.h"

#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

/** Kick-like low peaks on every beat, a mid band that swells per bar and a thin high band. */
Waveform syntheticWaveform (double seconds, double bpm, double firstBeat, int seed)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    const auto beat = 60.0 / bpm;

    for (size_t i = 0; i < points; ++i)
    {
        const auto t = (double) i / waveform.pointsPerSecond;
        const auto sinceBeat = std::fmod (std::max (0.0, t - firstBeat), beat);
        const auto fade = std::min (1.0, t / 8.0) * std::min (1.0, (seconds - t) / 8.0);
        const auto swell = 0.5 + 0.5 * std::sin (t * 0.7 + seed);
        waveform.low.push_back ((float) (fade * (0.35 + 0.6 * std::exp (-sinceBeat * 14.0))));
        waveform.mid.push_back ((float) (fade * (0.25 + 0.45 * swell * std::abs (std::sin (t * 9.0 + seed)))));
        waveform.high.push_back ((float) (fade * (0.15 + 0.3 * std::abs (std::sin (t * 23.0 + 2 * seed)))));
    }

    return waveform;
}

void writeLibrary (const juce::File& folder)
{
    juce::Array<juce::var> tracks;
    Mix mix;
    mix.id = "shots";
    mix.name = "Mix 1";
    mix.masterBPM = 124.0;
    mix.createdAt = juce::Time (1700000000000);

    const struct
    {
        const char* title;
        double bpm;
        double seconds;
        const char* key;
        TransitionPreset preset;
        int bars;
    } fixtures[] {
        {"Harbour Lights", 124.0, 150.0, "8A", TransitionPreset::bassSwap, 16},
        {"Copper Rain", 122.0, 140.0, "9A", TransitionPreset::blend, 8},
        {"Night Ferry", 126.0, 160.0, "8B", TransitionPreset::vocalOut, 16},
        {"Glass Orchard", 96.0, 130.0, "3A", TransitionPreset::echoOut, 4},
    };

    int index = 0;
    for (const auto& fixture : fixtures)
    {
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = fixture.title;
        track.artist = "Fixture";
        track.path = folder.getChildFile (track.id + ".wav").getFullPathName();
        track.duration = fixture.seconds;
        track.bpm = fixture.bpm;
        track.firstBeat = 0.2;
        track.detectedFirstBeat = 0.2;
        track.key = fixture.key;
        track.analysis = AnalysisStatus::done;
        tracks.add (trackToJson (track));

        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = track.id;
        entry.transition = TransitionSpec (fixture.preset, fixture.bars);
        mix.entries.push_back (entry);
        ++index;
    }

    // Entry 0 carries drawn dots: a drums ride-in, a volume dip and a filter sweep; entry 2 has its vocals low.
    auto& first = mix.entries[0];
    first.stemAutomation[Stem::drums] = GainCurve ({{2.5, 0.2}, {10.0, 0.9}, {20.0, 1.0}});
    first.automation[AutomationLane::volume] = GainCurve ({{5.0, 1.0}, {12.5, 0.55}, {20.0, 1.0}});
    first.automation[AutomationLane::filter] = GainCurve ({{15.0, 0.5}, {25.0, 0.85}, {30.0, 0.5}});
    mix.entries[2].stemGains[Stem::vocals] = 0.4;

    writeStoredLibraryObjects (folder, tracks, juce::Array<juce::var> {mixToJson (mix)});
}

bool shootTimelines()
{
    const ScopedDataFolder data ("tarnwick-timeline-shots");
    writeLibrary (data.folder);
    AppState app (std::make_unique<VirtualAudioDeviceType> (2));
    MixEditorController controller (app);
    app.currentMixId = "shots";

    for (int index = 0; index < 4; ++index)
    {
        const auto* track = app.library.findTrack ("track-" + juce::String (index));
        app.library.waveforms[track->id] = syntheticWaveform (track->duration, *track->bpm, track->firstBeat, index);
    }

    app.library.findTrack ("track-2")->stemCount = 6;
    controller.expanded.insert ("entry-0");
    controller.shownLanes["entry-0"] = {AutomationLane::volume, AutomationLane::pan};
    controller.selectTransition ("entry-1");

    MixTimelineView view (controller);
    bool ok = true;

    for (const double pixelsPerBar : {4.0, 14.0, 40.0})
    {
        controller.pixelsPerBar = pixelsPerBar;
        view.setSize (1440, 620);
        view.refresh();
        controller.seek (view.getCanvas().getTimeline().barsToSeconds (22.0));
        view.updatePlayhead();

        if (pixelsPerBar == 40.0)
        {
            // Scrolled to the second block, opened too, with the first selected.
            controller.expanded.insert ("entry-1");
            controller.selectEntry ("entry-0");
            view.refresh();
            view.getViewport().setViewPosition ((int) view.getCanvas().blockRect (1).getX() - 200, 0);
        }

        ok = writePng (snapshotOnBackdrop (view, 20),
                       "mix-timeline-" + juce::String ((int) pixelsPerBar) + "-px-per-bar") &&
             ok;
    }

    // An empty mix shows the hint in the middle of the panel, and a track drag over it the mint outline.
    app.library.mixes.front().entries.clear();
    controller.seek (0.0);
    controller.pixelsPerBar = 14.0;
    view.setSize (900, 360);
    view.refresh();
    view.dragHover = true;
    ok = writePng (snapshotOnBackdrop (view, 20), "mix-timeline-empty-drop") && ok;
    return ok;
}

bool shootCurveEditors()
{
    juce::Component strip;
    strip.setSize (3 * 220 + 20, 96);
    CurveEditor idle (Theme::coral), hovered (Theme::mint), dragging (Theme::sky);
    const GainCurve swap ({{0.0, 1.0}, {0.45, 1.0}, {0.5, 0.0}, {1.0, 0.0}});
    int x = 10;

    for (auto* editor : {&idle, &hovered, &dragging})
    {
        editor->setBounds (x, 20, 200, 56);
        editor->setCurve (swap);
        strip.addAndMakeVisible (editor);
        x += 220;
    }

    hovered.hovered = true;
    dragging.curve = GainCurve ({{0.0, 0.0}, {0.3, 0.6}, {1.0, 1.0}});
    dragging.dragCurve = GainCurve ({{0.0, 0.0}, {0.55, 0.25}, {1.0, 1.0}});
    dragging.dragIndex = 1;

    return writePng (snapshotOnBackdrop (strip, 0), "curve-editor-idle-hovered-dragging");
}
} // namespace

int main()
{
    return runScreenshots (
        []
        {
            const bool timelines = shootTimelines();
            return shootCurveEditors() && timelines;
        });
}
