// Writes pictures of the whole live decks screen at 1404 × 800 in a window on the display: both decks
// playing six-stem tracks in sync with two stems muted and a status on deck B, then the same with the
// shortcut overlay shown. Run it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else
// /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/DataFolder.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "tests/support/ScreenshotFixtures.h"
#include "tests/support/StoredLibrary.h"
#include "ui/decks/LiveDecksScreen.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

// One rate serves both the generated clicks and the WAV and FLAC files written from them, so a
// file's length matches the duration stored for its track.
constexpr double shotSampleRate = 44100.0;
constexpr double shotTrackSeconds = 40.0;

/** A track whose file and six stem files are written now. */
Track sixStemTrack (const juce::String& id, const juce::String& title, const juce::String& artist, double bpm,
                    const juce::String& key, bool& ok)
{
    // The track and its six stems all get this same audio, with clicks at the track's own tempo,
    // so the stored bpm and the first beat at 0.0 hold without an analysis.
    const auto audio = fadingClicks (bpm, shotTrackSeconds, shotSampleRate, 300);
    const auto file = dataFolder().getChildFile ("fixtures").getChildFile (id + ".wav");
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // The write stands left of && so that it runs even after an earlier failure; ok can only go
    // from true to false, and the caller passes the same flag for every track.
    ok = writeStereo16 (file, audio, shotSampleRate, wav) && ok;
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other})
        ok = writeStereo16 (stemFilePath (id, stem), audio, shotSampleRate, flac) && ok;

    Track track;
    track.id = id;
    track.title = title;
    track.artist = artist;
    track.key = key;
    track.path = file.getFullPathName();
    track.duration = shotTrackSeconds;
    track.bpm = bpm;
    track.firstBeat = 0.0;
    track.energy = 0.7;
    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::ready;
    // Must match the number of stem files written in the loop above.
    track.stemCount = 6;
    track.addedAt = juce::Time::getCurrentTime();
    return track;
}

// Stores three tracks, builds the app and the screen on them, loads tracks "a" and "b", brings the
// decks into the wanted state by key presses and writes two pictures. Failures gather in ok, so
// later steps still run and the pictures are still attempted.
bool shootScreen()
{
    bool ok = true;
    std::vector<Track> tracks {sixStemTrack ("a", "Harbour Lights", "Mara Vale", 124.0, "8A", ok),
                               sixStemTrack ("b", "Paper Moons (Extended Mix)", "Ilse & Tom", 128.0, "9A", ok),
                               sixStemTrack ("c", "Undertow", "Selene", 122.0, "8B", ok)};
    // Nothing below hands the tracks to the app, only their waveforms, so the library has to be on
    // disk before AppState is built.
    ok = writeStoredLibrary (dataFolder(), tracks) && ok;

    AppState app (std::make_unique<VirtualAudioDeviceType> (2));
    for (const auto& track : tracks)
        app.library.waveforms[track.id] = syntheticDeckWaveform (shotTrackSeconds, *track.bpm, track.id.hashCode());

    LiveDecksScreen::Services services;
    services.midiDevices = std::make_unique<midi::NoMidiDevices>();
    auto screen = std::make_unique<LiveDecksScreen> (app, std::move (services));
    screen->stopTimer(); // the pictures show the state set here
    auto& live = screen->getLiveDecks();
    // With this timer and the screen's stopped, only settle() advances them, by a fixed number of
    // ticks.
    live.stopTimer();

    Backdrop window;
    window.setSize (1404, 800);
    window.addAndMakeVisible (*screen);
    screen->setBounds (window.getLocalBounds());
    window.addToDesktop (0);
    window.setVisible (true);

    auto* device = dynamic_cast<VirtualAudioDevice*> (app.engine.getDeviceManager().getCurrentAudioDevice());
    // Each tick renders audio first, then updates the controller, then the screen that draws from
    // it. For example, settle (60) renders 60 × 512 = 30720 frames. Posted messages run once,
    // after the last tick.
    const auto settle = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            device->renderBlock (512);
            live.timerCallback();
            screen->timerCallback();
        }
        runPostedMessages();
    };

    for (int deck = 0; deck < 2; ++deck)
    {
        ok = live.loadTrackNow (deck == 0 ? "a" : "b", deck, false) && ok;
        auto& target = app.engine.getDeck (deck);
        // Waits at most 4000 × 5 ms, about 20 s, and stops early when the load fails. The message
        // loop keeps running meanwhile, so work posted to this thread can finish.
        for (int i = 0; i < 4000 && !(target.isLoaded() && target.loadProgress() >= 1.0f) && !target.loadFailed(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ok = target.hasStems() && ok;
    }
    settle (2);

    live.togglePlay (0);
    live.togglePlay (1);
    settle (60);
    // The keys go straight to the screen's handler, so the window needs no keyboard focus. Both
    // decks already play by now, which gives the sync a running deck to follow.
    screen->keyPressed (juce::KeyPress ('l', {}, 'l'));                                // sync B to A
    screen->keyPressed (juce::KeyPress ('1', juce::ModifierKeys::shiftModifier, '!')); // mute A's vocals
    screen->keyPressed (juce::KeyPress ('(', {}, '('));                                // mute B's bass
    screen->keyPressed (juce::KeyPress ('7', {}, '7'));                                // B's hot cue 1
    screen->keyPressed (juce::KeyPress ('K', juce::ModifierKeys::shiftModifier, 'K')); // a status on B
    screen->keyPressed (juce::KeyPress (juce::KeyPress::rightKey, {}, 0));             // crossfader a little to B
    settle (90);

    ok = live.decks[0].playing && live.decks[1].playing && live.decks[1].synced && ok;
    // Stem indices follow the order of the files written above: 0 is vocals, 2 is bass.
    ok = live.decks[0].stemMuted[0] && live.decks[1].stemMuted[2] && live.decks[1].status.isNotEmpty() && ok;
    // Written even when the state checks above failed, so the picture shows what the screen looked
    // like.
    ok = writePng (snapshotOf (window), "decks-screen-playing") && ok;

    screen->keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?'));
    settle (2);
    ok = screen->isShowingShortcuts() && ok;
    ok = writePng (snapshotOf (window), "decks-screen-shortcuts") && ok;

    window.removeFromDesktop();
    // Destroys the screen while the app it was built on still exists. The references live and
    // settle point into it and must not be used after this.
    screen.reset();
    if (!ok)
        std::printf ("PROBE FAILED: the screen did not reach the state to show\n");
    return ok;
}
} // namespace

int main()
{
    return runScreenshots (
        []
        {
            // Has to exist before shootScreen() asks for dataFolder(), and outlives the app, which
            // is local to that call.
            const ScopedDataFolder data ("tarnwick-decks-screen-shots");
            return shootScreen();
        });
}
