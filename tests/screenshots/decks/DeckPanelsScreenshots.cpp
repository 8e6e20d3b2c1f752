// Writes pictures of the live decks' mixer panel, deck waveforms and side panel (its mix tab with a stored
// and with a running mix, and its library tab) on a fixture library with synthetic waveforms, and checks a
// few pixels of each. The running mix is shown through a stand-in for the automatic mix's progress. Run it
// under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/ScreenshotFixtures.h"
#include "ui/decks/DeckSidePanel.h"
#include "ui/decks/DeckWaveforms.h"
#include "ui/decks/LiveDecks.h"
#include "ui/decks/MixerPanel.h"
#include "ui/library/drawing/TrackDrawing.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

Track fixtureTrack (const juce::String& id, const juce::String& title, const juce::String& artist, double bpm,
                    const juce::String& key, double seconds)
{
    Track track;
    track.id = id;
    track.title = title;
    track.artist = artist;
    track.bpm = bpm;
    track.firstBeat = 0.4;
    track.key = key;
    track.duration = seconds;
    track.path = "/nonexistent/" + id + ".wav";
    return track;
}

/** Writes the component on the backdrop with a 16 px margin; the component's own part of the picture. */
juce::Image shoot (juce::Component& component, const juce::String& name)
{
    const auto image = snapshotOnBackdrop (component, 16);
    writePng (image, name);
    return image.getClippedImage (component.getLocalBounds().withPosition (16, 16));
}
} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    const ScopedDataFolder data ("tarnwick-deck-panel-shots");
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (4));
        app.settings().setValue ("decks.cueChannel", 2);
        LiveDecks live (app, {}, std::make_unique<midi::NoMidiDevices>());
        live.stopTimer(); // the pictures show the values set here, not the idle engine's

        auto& library = app.library;
        library.tracks = {fixtureTrack ("a", "Harbour Lights", "Mara Vale", 124.0, "8A", 312.0),
                          fixtureTrack ("b", "Cold Open", "The Long Rooms", 170.0, "9A", 245.0),
                          fixtureTrack ("c", "Paper Moons (Extended Mix)", "Ilse & Tom", 122.0, "8B", 401.0),
                          fixtureTrack ("d", "Track 2", "", 126.0, "3B", 199.0),
                          fixtureTrack ("e", "Track 10", "Various", 128.0, "7A", 220.0),
                          fixtureTrack ("f", "Undertow", "Selene", 118.0, "", 280.0)};
        library.tracks[5].bpm.reset();
        for (const auto& track : library.tracks)
            library.waveforms[track.id] =
                syntheticDeckWaveform (track.duration, track.bpm.value_or (120.0), track.id.hashCode());

        Mix mix;
        mix.id = "m1";
        mix.name = "Friday warm-up";
        mix.masterBPM = 124.0;
        const std::array<TransitionPreset, 3> presets {TransitionPreset::blend, TransitionPreset::echoOut,
                                                       TransitionPreset::bassSwap};
        for (const auto* id : {"a", "c", "e", "b"})
        {
            MixEntry entry;
            entry.id = juce::String ("e-") + id;
            entry.trackId = id;
            entry.transition = TransitionSpec (presets[mix.entries.size() % presets.size()]);
            mix.entries.push_back (entry);
        }
        library.mixes = {mix};
        app.currentMixId = "m1";

        // Deck A plays "Harbour Lights" 40 s in; deck B holds "Cold Open" at its cue.
        live.decks[0].trackId = "a";
        live.decks[0].position = 40.0;
        live.decks[0].level = 0.72f;
        live.decks[0].eqLow = -0.6;
        live.decks[0].filter = 0.3;
        live.decks[1].trackId = "b";
        live.decks[1].position = 3.0;
        live.decks[1].level = 0.35f;
        live.decks[1].volume = 0.6;
        live.decks[1].keyLock = false;
        library.tracks[1].cuePoint = 1.5;
        live.cueOn[0] = true;
        live.cueMix = 0.5;
        live.crossfader = -0.3;
        live.browseSelection = "c";

        // Mixer.
        {
            MixerPanel mixer (live);
            mixer.setSize (260, 610);
            mixer.refresh (0);
            const auto image = shoot (mixer, "decks-mixer");
            const auto layout = MixerPanel::layoutFor (260);
            // Deck A's meter lights its bottom segment green; the cue key of deck A glows orange.
            check (near (image.getPixelAt (layout.meters[0].getCentreX(), 42 + 63 + 2), Theme::green),
                   "deck A meter's lowest segment is lit green");
            check (near (image.getPixelAt (layout.cueKeys[0].getX() + 6, layout.cueKeys[0].getY() + 6), Theme::orange),
                   "deck A's cue key is lit");
            check (
                near (image.getPixelAt (layout.cueKeys[1].getX() + 6, layout.cueKeys[1].getY() + 6), Theme::surface, 6),
                "deck B's cue key is dark");
        }

        // Waveforms.
        {
            DeckWaveforms waveforms (live);
            waveforms.setSize (1240, 180);
            const auto image = shoot (waveforms, "decks-waveforms");
            const auto laneA = waveforms.laneBounds (0), laneB = waveforms.laneBounds (1);
            const int centre = (int) (laneA.getX() + laneA.getWidth() / 2);
            check (near (image.getPixelAt (centre, (int) laneA.getY() + 3), Theme::red, 4), "deck A's playhead");
            check (near (image.getPixelAt (centre - 1, (int) laneB.getBottom() - 3), Theme::red, 4),
                   "deck B's playhead");
            // Deck B's cue at 1.5 s, 1.5 s before its position: 1.5 / 10 of the lane left of centre.
            const int cueX = (int) std::lround (laneB.getX() + (1.5 - (3.0 - 5.0)) / 10.0 * laneB.getWidth());
            check (near (image.getPixelAt (cueX, (int) laneB.getCentreY()), Theme::orange, 4), "deck B's cue line");
        }

        // Side panel: mix tab (stored, then running), library tab.
        std::optional<DeckSidePanel::AutoMixProgress> running;
        DeckSidePanel::AutoMixControl control {[&running] { return running; }, [] (const juce::String&, int) {}, [] {}};
        {
            DeckSidePanel panel (live, control);
            panel.setSize (300, 610);
            panel.setTab ("mix");
            panel.refresh (0);
            auto image = shoot (panel, "decks-side-panel-mix");
            const auto buttonProbe = panel.autoMixButton().getBounds().getCentre().translated (-10, 0);
            const auto stopped = image.getPixelAt (buttonProbe.x, buttonProbe.y);
            check (stopped.getBlue() > stopped.getRed(), "the auto-mix button is bluish while stopped");

            running = DeckSidePanel::AutoMixProgress {"m1", {"a", "c", "e", "b"}, {}, 1};
            for (size_t i = 0; i + 1 < mix.entries.size(); ++i)
                running->transitions.push_back (mix.entries[i].transition);
            live.decks[1].trackId = "c"; // the current entry plays on deck B
            panel.refresh (10);
            image = shoot (panel, "decks-side-panel-mix-live");
            const auto listTop = panel.mixView().getBounds().getY();
            check (near (image.getPixelAt (panel.mixView().getX() + 10, listTop + 58 + 14), Theme::mint, 6),
                   "the current row shows deck B's square");
            const auto playing = image.getPixelAt (buttonProbe.x, buttonProbe.y);
            check (playing.getRed() > playing.getBlue(), "the auto-mix button turns orange while the mix runs");
            running.reset();
            live.decks[1].trackId = "b";

            panel.setTab ("library");
            panel.refresh (20);
            image = shoot (panel, "decks-side-panel-library");
            const auto listArea = panel.libraryView().getBounds();
            const int rowOfC = panel.library().rowIds().indexOf ("c");
            check (rowOfC >= 0, "the selected track is listed");
            check (
                near (image.getPixelAt (listArea.getX() + 150, listArea.getY() + rowOfC * 44 + 3), Theme::surface, 6),
                "the browse selection is highlighted");
            check (near (image.getPixelAt (listArea.getX() + panel.library().getWidth() - 50, listArea.getY() + 15),
                         Theme::coral, 10),
                   "the first row's deck A button is coral");
        }

        writePng (makeTrackDragImage (library.tracks[2], 2.0f).getImage(), "decks-drag-card");
        app.library.tracks.clear(); // nothing of this fixture is saved
    }

    if (failedProbes > 0)
        std::printf ("%d probe(s) failed\n", failedProbes);
    return failedProbes == 0 ? 0 : 1;
}
