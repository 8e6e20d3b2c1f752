// Writes pictures of a deck panel in six states (empty; loading, with a drag over it; four stems playing
// and synced; splitting at 37 %; six stems with a status and a filled plug-in slot; the same when its new
// stems could not be read) on a real controller
// over the virtual audio device, and checks a few pixels of each. Run it under a display (xvfb-run); the
// PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/DataFolder.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "stems/StemModel.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/ScreenshotFixtures.h"
#include "tests/support/StoredLibrary.h"
#include "ui/decks/DeckPanel.h"
#include "ui/decks/LiveDecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

constexpr double sampleRate = 44100.0;
constexpr int margin = 20;

/** A data folder with "library.json", the tracks' audio and, for some, their stem files. */
class Fixture
{
public:
    Track& add (const juce::String& id, const juce::String& title, const juce::String& artist, const juce::String& key,
                std::vector<Stem> stems = {})
    {
        const auto audio = fadingClicks (120.0, 30.0, sampleRate, 200);
        const auto file = dataFolder().getChildFile ("fixtures").getChildFile (id + ".wav");
        juce::WavAudioFormat wav;
        ok = writeStereo16 (file, audio, sampleRate, wav) && ok;
        juce::FlacAudioFormat flac;
        for (const auto stem : stems)
            ok = writeStereo16 (stemFilePath (id, stem), audio, sampleRate, flac) && ok;

        Track track;
        track.id = id;
        track.title = title;
        track.artist = artist;
        track.key = key;
        track.path = file.getFullPathName();
        track.duration = 30.0;
        track.bpm = 120.0;
        track.firstBeat = 0.0;
        track.analysis = AnalysisStatus::done;
        track.stemStatus = stems.empty() ? StemStatus::notSplit : StemStatus::ready;
        track.addedAt = juce::Time::getCurrentTime();
        tracks.push_back (track);
        return tracks.back();
    }

    bool writeLibrary() const { return ok && writeStoredLibrary (dataFolder(), tracks); }

private:
    std::vector<Track> tracks;
    bool ok = true;
};

/** The controller and one panel per deck on a backdrop, on the virtual device; the controller ticks only
    when told. */
struct Stage
{
    AppState app {std::make_unique<VirtualAudioDeviceType> (2)};
    LiveDecks live {app, {}, std::make_unique<midi::NoMidiDevices>()};
    Backdrop window;
    DeckPanel panelA {live, 0}, panelB {live, 1};
    int tick = 0;

    Stage()
    {
        live.stopTimer();
        window.setSize (2 * DeckPanel::panelWidth + 3 * margin, DeckPanel::panelHeight + 2 * margin);
        panelA.setTopLeftPosition (margin, margin);
        panelB.setTopLeftPosition (DeckPanel::panelWidth + 2 * margin, margin);
        window.addAndMakeVisible (panelA);
        window.addAndMakeVisible (panelB);
    }

    VirtualAudioDevice& device()
    {
        return *dynamic_cast<VirtualAudioDevice*> (app.engine.getDeviceManager().getCurrentAudioDevice());
    }

    bool waitUntilDecoded (int deck)
    {
        auto& target = app.engine.getDeck (deck);
        for (int i = 0; i < 4000 && !(target.isLoaded() && target.loadProgress() >= 1.0f) && !target.loadFailed(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        device().renderBlock (512);
        return target.isLoaded();
    }

    /** A few controller ticks with audio between them, then a refresh of both panels. */
    void settle (int ticks = 8)
    {
        for (int i = 0; i < ticks; ++i)
        {
            device().renderBlock (512);
            live.timerCallback();
            panelA.refresh (tick);
            panelB.refresh (tick);
            ++tick;
        }
    }

    juce::Image shot (DeckPanel& panel)
    {
        return snapshotOf (window).getClippedImage (panel.getBounds().expanded (margin));
    }
};

/** Checks one pixel of a shot against a colour; says which on failure. */
bool probe (const juce::Image& image, int x, int y, juce::Colour expected, const char* what, int tolerance = 6)
{
    const auto found = image.getPixelAt (x + margin, y + margin);
    const bool near = std::abs (found.getRed() - expected.getRed()) <= tolerance &&
                      std::abs (found.getGreen() - expected.getGreen()) <= tolerance &&
                      std::abs (found.getBlue() - expected.getBlue()) <= tolerance;
    if (!near)
        std::printf ("PROBE FAILED: %s at (%d, %d): %s, expected %s\n", what, x, y,
                     found.toDisplayString (true).toRawUTF8(), expected.toDisplayString (true).toRawUTF8());
    return near;
}

bool shootAll()
{
    const ScopedDataFolder data ("tarnwick-deck-panel-shots");
    const auto models = dataFolder().getChildFile ("Models");
    if (!models.createDirectory() || !juce::File (buildpaths::stemModels)
                                          .getChildFile ("endless4.onnx")
                                          .copyFileTo (models.getChildFile ("htdemucs.onnx")))
    {
        std::printf ("COULDN'T COPY the build's stand-in stem model from %s\n", buildpaths::stemModels);
        return false;
    }
    // The endless split runs while the pictures are taken: on one thread, not on a pool as large as the machine
    // beside the other test programs.
    StemModel::setIntraOperationThreadsForTests (1);

    const std::vector<Stem> four {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
    const std::vector<Stem> six {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    Fixture fixture;
    fixture.add ("lead", "Night Drive", "Fixture Band", "8A", four);
    fixture.add ("four", "Harbour Lights (Extended Mix)", "The Click Tracks", "11B", four);
    fixture.add ("split", "Unsplit Tune", "Someone New", "3A");
    fixture.add ("six", "Six Piece", "Ensemble of Clicks", "5B", six);
    fixture.add ("held", "Still Loading", "Patient Artist", "1A");
    if (!fixture.writeLibrary())
        return false;

    Stage stage;
    auto& live = stage.live;
    bool ok = true;

    // 1. Empty deck A.
    stage.settle (1);
    auto image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-empty") && ok;
    ok = probe (image, 19, 19, Theme::coral, "deck A badge") && ok;
    ok = probe (image, 240, 140, Theme::panel, "panel fill") && ok;

    // 2. Deck B loading behind held decode threads, with a track dragged over it.
    {
        auto release = std::make_shared<juce::WaitableEvent> (true);
        stage.app.engine.decodeHold = [release] { release->wait (20000); };
        live.loadTrackNow ("held", 1, false);
        stage.app.engine.decodeHold = nullptr;
        stage.panelB.itemDragEnter (juce::DragAndDropTarget::SourceDetails (juce::var ("track:lead"), nullptr, {}));
        stage.settle (1);
        image = stage.shot (stage.panelB);
        ok = writePng (image, "deck-panel-loading") && ok;
        ok = probe (image, 240, 2, Theme::mint, "drop outline") && ok;
        ok = (stage.panelB.texts().subtitle == juce::String::fromUTF8 ("Loading\xe2\x80\xa6")) && ok;
        release->signal();
        stage.panelB.itemDragExit (juce::DragAndDropTarget::SourceDetails (juce::var ("track:lead"), nullptr, {}));
    }
    ok = stage.waitUntilDecoded (1) && ok;
    stage.app.stems.cancel (juce::StringArray ("held")); // its split asked for by the load; not needed here

    // 3. Four stems playing on deck A, synced to deck B, with a stem muted, a loop, hot cues and echo.
    live.loadTrackNow ("lead", 1, false);
    ok = stage.waitUntilDecoded (1) && ok;
    live.loadTrackNow ("four", 0, false);
    ok = stage.waitUntilDecoded (0) && ok;
    live.setPitch (1, 2.0);
    live.togglePlay (1);
    live.togglePlay (0);
    stage.settle (20);
    live.sync (0);
    live.hotCue (0, 0);
    stage.settle (30);
    live.hotCue (0, 2);
    live.toggleLoop (0, 4);
    live.toggleStem (0, 1);
    live.toggleEffect (0, 1);
    live.setEffectAmount (0, 1, 0.7);
    stage.settle (12);
    image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-four-stems-synced") && ok;
    ok = live.decks[0].synced && stage.app.engine.getDeck (0).hasStems() && ok;
    ok = probe (image, 120 + 30, 66 + 45, Theme::coral, "lit vocals pad", 40) && ok;
    ok = probe (image, 98 + 31 * 2 + 3, 384 + 11, Theme::green, "lit 4-beat loop key") && ok;
    ok = probe (image, 264 + 3, 384 + 11, Theme::orange, "lit hot cue 1") && ok;

    // 4. Deck B splitting at 37 %, with another track queued behind it on deck A's side of the service.
    live.togglePlay (0);
    live.togglePlay (1);
    live.loadTrackNow ("split", 1, false);
    ok = stage.waitUntilDecoded (1) && ok;
    for (int i = 0; i < 4000 && stage.app.stems.currentTrack() != "split"; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (auto* track = stage.app.library.findTrack ("split"))
        track->stemProgress = 0.37;
    stage.settle (1);
    image = stage.shot (stage.panelB);
    ok = writePng (image, "deck-panel-splitting") && ok;
    ok = stage.panelB.texts().stemsRow == juce::String::fromUTF8 ("Splitting into 4 stems \xc2\xb7 37%") && ok;
    const int barLeft = 16 + (448 - 160) / 2;
    ok = probe (image, barLeft + 40, 134, Theme::mint, "split bar filled") && ok;
    ok = probe (image, barLeft + 120, 134, Theme::surface, "split bar empty") && ok;
    stage.app.stems.cancel (juce::StringArray ("split"));

    // 5. Six stems on deck A with a dropped file it cannot open and a plain plug-in slot.
    live.loadTrackNow ("six", 0, false);
    ok = stage.waitUntilDecoded (0) && ok;
    struct SlotStandIn final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (Theme::surface);
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (10.0f, 2));
            g.drawText ("No plug-in", getLocalBounds(), juce::Justification::centred);
        }
    };
    auto slot = std::make_unique<SlotStandIn>();
    slot->setSize (104, 22);
    stage.panelA.setPluginSlot (std::move (slot));
    const auto notes = dataFolder().getChildFile ("set notes.txt");
    notes.replaceWithText ("not audio");
    stage.panelA.filesDropped (juce::StringArray (notes.getFullPathName()), 10, 10);
    live.decks[0].soloStem = 3;
    stage.settle (2);
    image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-six-stems-status") && ok;
    ok = stage.panelA.getShownStems().size() == 6 && ok;
    ok = probe (image, 240, 610 - 28 + 3, Theme::orange, "status pill") && ok;
    ok = probe (image, 240 + 29, 66 + 45, Theme::coral, "soloed guitar pad", 40) && ok;
    live.decks[0].soloStem = -1;

    // 6. The same deck after its new stems could not be read: it plays on what it had.
    live.setStatus (0, "Couldn't read the stems");
    stage.settle (2);
    image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-stems-unreadable") && ok;
    ok = probe (image, 240, 610 - 28 + 3, Theme::orange, "status pill") && ok;

    // 7. What the deck says of a file cut short since its analysis.
    live.setStatus (0, "This file is cut short: it ends at 0:04");
    stage.settle (2);
    image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-file-cut-short") && ok;
    ok = probe (image, 240, 610 - 28 + 3, Theme::orange, "status pill") && ok;

    // 8. A deck that caught up with a drive which stopped answering: its subtitle says what it waits for.
    live.decks[0].waiting = "Waiting for the drive: it doesn't answer";
    stage.panelA.repaint();
    image = stage.shot (stage.panelA);
    ok = writePng (image, "deck-panel-waiting-for-the-drive") && ok;
    return ok;
}
} // namespace

int main()
{
    return runScreenshots (shootAll);
}
