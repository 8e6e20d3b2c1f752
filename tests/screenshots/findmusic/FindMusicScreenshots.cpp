// Writes pictures of the find-music view: the empty state of a tab, Internet Archive results with an expanded
// item and an import running, store results with previews loading and playing, BBC sounds with pads, a failed "Load
// more", nothing found, and the three catalogue panels. The view's state is set directly (no catalogue is asked). Run
// it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "online/CatalogueSearch.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/findmusic/FindMusicView.h"

#include <cstdio>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;
using online::Source;

// Fills the fields that the result rows in these pictures share; the builders below add only what
// a row needs beyond them. The length is optional because an archive item holds several tracks and
// passes {} for it.
OnlineTrack result (const juce::String& id, Source source, const juce::String& title, const juce::String& artist,
                    std::optional<double> seconds)
{
    OnlineTrack track;
    track.id = id;
    track.source = source;
    track.title = title;
    track.artist = artist;
    track.duration = seconds;
    return track;
}

/** No catalogue is asked: an import's download runs until it is stopped, so its row shows a running import. */
CatalogueServices importsRunUntilStopped()
{
    CatalogueServices services;
    // Ignores the track, the file and the limits and polls the cancel check every 5 ms. It never
    // finishes by itself, so an import started with these services has to be cancelled, and it
    // then gives an empty File.
    services.downloadTrack = [] (const OnlineTrack&, const juce::File&, const online::SizeCap&,
                                 const online::TimeLimits&, const online::CancelCheck& cancelled)
    {
        while (!cancelled())
            juce::Thread::sleep (5);
        return juce::File();
    };
    return services;
}

/** The view over the window's backdrop, 12 px in, like the library screen places its panels. */
struct Stage
{
    explicit Stage (AppState& app)
        : view (
              app, importsRunUntilStopped(), [] (const juce::String&) {},
              [] (const juce::String&) { return juce::String(); })
    {
        backdrop.setSize (1224, 784);
        backdrop.addAndMakeVisible (view);
        view.setBounds (12, 12, 1200, 760);
    }

    // Swaps the tab, the query and the results. Leaving out `expanded` empties the expansions of
    // the picture before. Marks such as playingId or busyIds are not set here, so main sets or
    // clears them after this call. The lists are taken by value, so a caller's own copy stays
    // usable.
    void show (int tab, const juce::String& text, std::vector<OnlineTrack> results,
               std::map<juce::String, std::vector<OnlineTrack>> expanded = {})
    {
        view.setSource (tab, false);
        view.query.setText (text, juce::dontSendNotification);
        view.results = std::move (results);
        view.expanded = std::move (expanded);
        view.updatePanels();
        // Called by hand because the view's bounds stay the same from picture to picture, and JUCE
        // calls resized() only when the size changes.
        view.resized();
    }

    bool write (const juce::String& name)
    {
        return writePng (backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f), name);
    }

    // Declared before the view so that it is destroyed after it: the view is its child and leaves
    // it while it still exists.
    Backdrop backdrop;
    FindMusicView view;
};

// Gives the four top-level rows and fills `expanded`, keyed by item id, with the tracks beneath
// the two items. main relies on the ids made here and on the tape loop being last.
std::vector<OnlineTrack> archiveResults (std::map<juce::String, std::vector<OnlineTrack>>& expanded)
{
    auto ep = result ("netlabel-ep-042", Source::internetArchive, "Night Transit EP", "Komorebi Sound", {});
    ep.isItem = true;
    ep.genre = "Deep house";
    ep.year = 2011;
    ep.license = "CC BY-NC-SA 3.0";
    ep.pageUrl = "https://archive.org/details/netlabel-ep-042";
    auto zip = result ("zip-only-set", Source::internetArchive, "Live at the Boathouse (ZIP)", "Various", {});
    zip.isItem = true;
    zip.license = "CC BY 4.0";
    zip.year = 2009;

    std::vector<OnlineTrack> tracks;
    const char* names[] = {"Platform Lights", "Overnight Carriage", "Terminus"};
    for (int i = 0; i < 3; ++i)
    {
        // For i = 0, 1, 2 the ids are netlabel-ep-042/01.mp3 to /03.mp3 and the lengths 300, 337
        // and 374 seconds. main marks the first two by these ids, so a change here must be made
        // there too.
        auto track = result (ep.id + "/0" + juce::String (i + 1) + ".mp3", Source::internetArchive, names[i],
                             "Komorebi Sound", 300.0 + 37.0 * i);
        track.previewUrl = "https://archive.org/p.mp3";
        track.downloadUrl = "https://archive.org/d.flac";
        track.format = i == 0 ? "flac" : "mp3";
        track.license = ep.license;
        tracks.push_back (track);
    }
    expanded[ep.id] = tracks;
    // An entry with an empty list, unlike no entry at all, stands for an item that was opened and
    // had no tracks to offer.
    expanded[zip.id] = {};

    auto single = result ("single-77.mp3", Source::internetArchive, "Public Domain Swing", "The Old 78s", 184.0);
    single.license = "Public domain";
    single.previewUrl = "https://archive.org/s.mp3";
    single.downloadUrl = "https://archive.org/s.mp3";
    auto nd = result ("nd-loop.mp3", Source::internetArchive, "Tape Loop No. 4", "Hiss Collective", 421.0);
    nd.license = "CC BY-ND 4.0";
    nd.downloadUrl = "https://archive.org/n.mp3";
    return {ep, zip, single, nd};
}

// Gives ids from deezer:100 to deezer:104, or the same numbers after apple:, and lengths from 180
// to 272 seconds. main picks its loading, imported, busy and playing rows by these ids.
std::vector<OnlineTrack> storeResults (Source source)
{
    std::vector<OnlineTrack> results;
    const char* titles[] = {"Around the Clock", "One More Hour", "Digital Sunrise", "Harder Better", "Veridis"};
    for (int i = 0; i < 5; ++i)
    {
        auto track = result ((source == Source::deezer ? "deezer:" : "apple:") + juce::String (100 + i), source,
                             titles[i], "Daft Collective", 180.0 + 23.0 * i);
        track.album = "Discovery Sessions";
        track.pageUrl = "https://example.org/track/" + juce::String (i);
        // The fourth row goes without a preview address, so one picture holds rows with and
        // without one.
        if (i != 3)
            track.previewUrl = "https://example.org/preview/" + juce::String (i) + ".m4a";
        if (source == Source::appleMusic && i % 2 == 0)
            track.price = "$1.29";
        results.push_back (track);
    }
    return results;
}

std::vector<OnlineTrack> bbcResults()
{
    std::vector<OnlineTrack> results;
    const std::pair<const char*, double> sounds[] = {{"Air horn, three short blasts", 4.0},
                                                     {"Crowd cheering at a football match", 95.0},
                                                     {"Thunder, distant rumble", 30.0},
                                                     {"Thunder, close crack", 31.0}};
    int n = 0;
    for (const auto& [title, seconds] : sounds)
    {
        auto sound = result ("bbc:" + juce::String (++n), Source::bbcSoundEffects, title, "BBC", seconds);
        sound.album = "BBC Sound Effects Library";
        sound.license = online::remArcLicense;
        sound.format = "wav";
        sound.previewUrl = "https://example.org/p.mp3";
        sound.downloadUrl = "https://example.org/d.wav";
        results.push_back (sound);
    }
    return results;
}
} // namespace

int main()
{
    ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;
    ScopedDataFolder data ("tarnwick-findmusic-shots");
    // Points downloads into the scoped data folder before AppState exists; the 1 replaces a value
    // already set in the environment.
    setenv ("TARNWICK_DOWNLOADS", data.folder.getChildFile ("Downloads").getFullPathName().toRawUTF8(), 1);

    int written = 0;
    {
        // The inner block ends the stage first and then the app, since the view was built on the
        // app, and both go before the data folder does.
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        Stage stage (app);

        stage.show (0, "", {});
        written += stage.write ("findmusic_empty_archive") ? 1 : 0;

        std::map<juce::String, std::vector<OnlineTrack>> expanded;
        auto archive = archiveResults (expanded);
        stage.show (0, "deep house netlabel", archive, expanded);
        stage.view.importedIds.insert ("netlabel-ep-042/01.mp3");
        stage.view.busyIds.insert ("netlabel-ep-042/02.mp3");
        stage.view.playingId = "single-77.mp3";
        stage.view.spinnerAngle = 1.2f;
        written += stage.write ("findmusic_archive_results") ? 1 : 0;

        const auto tapeLoop = archive.back();
        // Starts a real import through the stub services instead of marking the row by hand. The
        // stub keeps it running while the picture is taken, and the cancel after it ends the wait.
        stage.view.importTrack (tapeLoop);
        written += stage.write ("findmusic_import_running") ? 1 : 0;
        stage.view.cancelImport (tapeLoop.id);

        // No show() here: the archive rows stay, and only the message is added and laid out
        // beneath the same state.
        stage.view.message = "The catalogue returned an unexpected response (HTTP 503).";
        stage.view.resized();
        written += stage.write ("findmusic_load_more_failed") ? 1 : 0;

        stage.show (3, "daft", storeResults (Source::deezer));
        stage.view.loadingId = "deezer:101";
        stage.view.importedIds.insert ("deezer:102");
        stage.view.busyIds.insert ("deezer:104");
        stage.view.searching = true;
        stage.view.spinnerAngle = 2.0f;
        written += stage.write ("findmusic_deezer_results") ? 1 : 0;

        stage.show (2, "daft", storeResults (Source::appleMusic));
        // Undoes the marks of the Deezer picture. Imported and busy ids need no clearing, as a
        // deezer: id matches no apple: row.
        stage.view.searching = false;
        stage.view.loadingId.clear();
        stage.view.playingId = "apple:100";
        written += stage.write ("findmusic_apple_results") ? 1 : 0;

        // Set before show(), so that its updatePanels() already sees the accepted licence; further
        // down it is set back to false for the panel's picture.
        app.settings().setValue ("bbcLicenceAccepted", true);
        stage.show (4, "thunder", bbcResults());
        stage.view.playingId.clear();
        written += stage.write ("findmusic_bbc_results") ? 1 : 0;

        stage.show (3, "zzqx", {});
        // The escapes are the UTF-8 bytes of curly quotes. A hex escape runs on through every hex
        // digit after it, so it ends here only because the query starts with z; one starting with
        // a to f or a digit would need a split literal.
        stage.view.message = juce::String::fromUTF8 ("Nothing found for \xe2\x80\x9czzqx\xe2\x80\x9d.");
        stage.view.repaint();
        written += stage.write ("findmusic_nothing_found") ? 1 : 0;

        app.settings().setValue ("bbcLicenceAccepted", false);
        stage.show (4, "", {});
        written += stage.write ("findmusic_bbc_panel") ? 1 : 0;

        stage.show (1, "", {});
        written += stage.write ("findmusic_jamendo_panel") ? 1 : 0;

        stage.show (5, "", {});
        written += stage.write ("findmusic_fma_panel") ? 1 : 0;
    }
    std::printf ("%d pictures\n", written);
    // A failed picture doesn't stop the later ones but makes the exit code 1. The 11 is the number
    // of write() calls above and must change with them.
    return written == 11 ? 0 : 1;
}
