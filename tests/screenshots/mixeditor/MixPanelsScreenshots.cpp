// Writes pictures of the mix editor's side panels on a four-track fixture mix: the transition inspector with
// custom curves, one bar long and in its empty state, the track stem inspector of an unsplit track with lowered and
// muted stems and drawn dots, the tracklist with a selection and a clashing transition, the toolbar, and the library
// browser with a search-free list, a hovered row and the key match marks. Run it under a display (xvfb-run); the PNGs
// go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/StoredLibrary.h"
#include "ui/mixeditor/MixLibraryBrowser.h"
#include "ui/mixeditor/MixToolbar.h"
#include "ui/mixeditor/TrackStemInspector.h"
#include "ui/mixeditor/Tracklist.h"
#include "ui/mixeditor/TransitionInspector.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

void writePanelsLibrary (const juce::File& folder)
{
    juce::Array<juce::var> tracks;
    Mix mix;
    mix.id = "shots";
    mix.name = "Friday warm-up";
    mix.masterBPM = 124.0;
    mix.createdAt = juce::Time (1700000000000);

    const struct
    {
        const char* title;
        const char* artist;
        double bpm;
        double seconds;
        const char* key;
        TransitionPreset preset;
        bool inMix;
    } fixtures[] {
        {"Harbour Lights", "Mara Quell", 124.0, 150.0, "8A", TransitionPreset::bassSwap, true},
        {"Copper Rain", "The Lanterns", 122.0, 140.0, "9A", TransitionPreset::blend, true},
        {"Night Ferry", "Oda Brenn", 126.0, 160.0, "8B", TransitionPreset::vocalOut, true},
        {"Glass Orchard", "Fen Harlow", 96.0, 130.0, "3A", TransitionPreset::echoOut, true},
        {"Low Tide", "Mara Quell", 121.0, 210.0, "7A", TransitionPreset::blend, false},
        {"Signal Fires", "Ketch", 128.0, 188.0, "10A", TransitionPreset::blend, false},
        {"Paper Moons", "The Lanterns", 118.0, 175.0, "4A", TransitionPreset::blend, false},
        {"Untitled sketch", "Ketch", 0.0, 95.0, "", TransitionPreset::blend, false},
    };

    int index = 0;
    for (const auto& fixture : fixtures)
    {
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = fixture.title;
        track.artist = fixture.artist;
        track.path = folder.getChildFile (track.id + ".wav").getFullPathName();
        track.duration = fixture.seconds;
        if (fixture.bpm > 0.0)
            track.bpm = fixture.bpm;
        track.key = fixture.key;
        track.analysis = AnalysisStatus::done;
        tracks.add (trackToJson (track));

        if (fixture.inMix)
        {
            MixEntry entry;
            entry.id = "entry-" + juce::String (index);
            entry.trackId = track.id;
            entry.transition = TransitionSpec (fixture.preset, std::nullopt);
            mix.entries.push_back (entry);
        }

        ++index;
    }

    // A hand-drawn transition out of the first track, and levels and dots on the second.
    auto& first = mix.entries[0].transition;
    first.outgoing[Stem::vocals] = GainCurve ({{0.0, 1.0}, {0.35, 0.8}, {0.6, 0.1}, {1.0, 0.0}});
    first.isCustom = true;
    first.tempoMode = TempoMode::instant;
    auto& second = mix.entries[1];
    second.stemGains = {{Stem::vocals, 0.4}, {Stem::drums, 0.0}};
    second.stemAutomation[Stem::vocals] = GainCurve ({{2.0, 0.5}, {6.0, 0.2}, {12.0, 1.0}});
    second.stemAutomation[Stem::bass] = GainCurve ({{4.0, 0.3}, {8.0, 1.0}});

    writeStoredLibraryObjects (folder, tracks, juce::Array<juce::var> {mixToJson (mix)});
}

/** The panel on the window's backdrop with a 20 px margin, as the screen shows it. */
bool shootPanel (juce::Component& panel, int width, int height, const juce::String& name)
{
    panel.setSize (width, height);
    return writePng (snapshotOnBackdrop (panel, 20), name);
}
} // namespace

int main()
{
    const ScreenshotSession session;

    if (!session.makeShotFolder())
        return 1;

    const ScopedDataFolder data ("tarnwick-panels-shots");
    writePanelsLibrary (data.folder);
    AppState app (std::make_unique<VirtualAudioDeviceType> (2));
    MixEditorController controller (app);
    app.currentMixId = "shots";
    bool ok = true;

    {
        TransitionInspector inspector (controller);
        inspector.setSize (340, 860);
        inspector.refresh();
        ok = shootPanel (inspector, 340, 860, "mix-transition-inspector") && ok;

        auto& firstBars = app.library.findMix ("shots")->entries[0].transition.bars;
        const auto storedBars = std::exchange (firstBars, 1); // the shortest length, said in the singular
        inspector.refresh();
        ok = shootPanel (inspector, 340, 860, "mix-transition-inspector-one-bar") && ok;
        firstBars = storedBars;
        inspector.refresh();

        controller.selectTransition ("entry-2"); // Night Ferry into Glass Orchard: out of tempo range, key clash
        inspector.refresh();
        ok = shootPanel (inspector, 340, 860, "mix-transition-inspector-clash") && ok;

        controller.selectTransition ("entry-3"); // the last entry
        inspector.refresh();
        ok = shootPanel (inspector, 340, 200, "mix-transition-inspector-empty") && ok;
    }

    {
        controller.selectEntry ("entry-1");
        TrackStemInspector inspector (controller);
        inspector.setSize (340, 760);
        inspector.refresh();
        ok = shootPanel (inspector, 340, 760, "mix-track-stem-inspector") && ok;
    }

    {
        controller.selectEntry ("entry-1");
        Tracklist tracklist (controller);
        tracklist.setSize (300, 330);
        tracklist.updateRows();
        ok = shootPanel (tracklist, 300, 330, "mix-tracklist") && ok;
    }

    {
        MixToolbar toolbar (controller);
        toolbar.setSize (1440, 58);
        toolbar.refresh();
        ok = shootPanel (toolbar, 1440, 58, "mix-toolbar") && ok;
        controller.showBrowser = false;
        toolbar.setSize (700, 58);
        toolbar.refresh();
        ok = shootPanel (toolbar, 700, 58, "mix-toolbar-narrow-browser-hidden") && ok;
    }

    {
        MixLibraryBrowser browser (controller);
        browser.setSize (1200, 330);
        browser.rows.hoveredRow = 2;
        browser.rows.mousePosition = {20.0f, 2 * 34.0f + 17.0f};
        ok = shootPanel (browser, 1200, 330, "mix-library-browser") && ok;
    }

    return ok ? 0 : 1;
}
