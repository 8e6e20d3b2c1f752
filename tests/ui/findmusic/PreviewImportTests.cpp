// Previews and imports on the virtual device with the files served from 127.0.0.1: the preview cache, late
// preview answers, where imports land and what they store, and the imports that must fail.
#include "model/DataFolder.h"
#include "model/Library.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
OnlineTrack previewedSong (FindMusicRig& rig, const juce::String& id = "deezer:1")
{
    auto track = findMusicResult (id, online::Source::deezer, "Song");
    track.previewUrl = rig.server.url ("/previews/" + id.fromFirstOccurrenceOf (":", false, false) + ".wav");
    track.pageUrl = "https://www.deezer.com/track/1";
    return track;
}

int requestsFor (const FindMusicRig& rig, const juce::String& path)
{
    int count = 0;
    for (const auto& request : rig.server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}
} // namespace

TEST (FindMusicPreview, PressingALoadingPreviewDropsItsAnswerAndCancelsItsDownload)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/1.wav", FindMusicRig::wavBytes(), 200);
    auto& view = rig.makeView();
    const auto song = previewedSong (rig);

    view.toggleStream (song);
    EXPECT_EQ (view.loadingId, "deezer:1");
    EXPECT_TRUE (view.isTimerRunning());
    view.toggleStream (song);
    EXPECT_TRUE (view.loadingId.isEmpty());
    ASSERT_TRUE (rig.settle());

    EXPECT_TRUE (view.playingId.isEmpty());
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (rig.lines.isEmpty());
    const auto cached = rig.cacheFolder().getChildFile (findmusic::previewCacheFileName (song.previewUrl));
    EXPECT_FALSE (cached.exists());
    EXPECT_TRUE (rig.cacheFolder().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

TEST (FindMusicPreview, ACachedPreviewIsNotFetchedAgainButABrokenOneIs)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/1.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    const auto song = previewedSong (rig);
    const auto cacheName = findmusic::previewCacheFileName (song.previewUrl);

    view.toggleStream (song);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.playingId, "deezer:1");
    EXPECT_EQ (rig.app().preview.currentKey(), "online:deezer:1");
    EXPECT_TRUE (rig.app().preview.isPlaying());
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "preview Song playing (" + cacheName + ")");
    struct stat folderStatus
    {
    };
    ASSERT_EQ (::stat (rig.cacheFolder().getFullPathName().toRawUTF8(), &folderStatus), 0);
    EXPECT_EQ (folderStatus.st_mode & 0777, 0700u);

    view.toggleStream (song); // the playing preview stops
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (view.playingId.isEmpty());

    view.toggleStream (song);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.playingId, "deezer:1");
    EXPECT_EQ (requestsFor (rig, "/previews/1.wav"), 1);

    view.toggleStream (song);
    ASSERT_TRUE (rig.cacheFolder().getChildFile (cacheName).replaceWithText ("not audio"));
    view.toggleStream (song);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (requestsFor (rig, "/previews/1.wav"), 2);
    EXPECT_EQ (view.playingId, "deezer:1");
}

TEST (FindMusicPreview, AHiddenViewPlaysNoLatePreviewAndAnotherPreviewReplacesThePlayingOne)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/1.wav", FindMusicRig::wavBytes(), 150);
    rig.serveBytes ("/previews/2.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    view.setVisible (true);

    view.toggleStream (previewedSong (rig));
    view.setVisible (false);
    ASSERT_TRUE (rig.settle());
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (view.loadingId.isEmpty());
    EXPECT_TRUE (view.playingId.isEmpty());

    view.setVisible (true);
    view.toggleStream (previewedSong (rig, "deezer:2"));
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.playingId, "deezer:2");
    view.toggleStream (previewedSong (rig, "deezer:1")); // fetched again: hiding cancelled the first download
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (view.playingId.isEmpty());
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.playingId, "deezer:1");

    view.setVisible (false);
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (rig.app().preview.currentKey().isEmpty());
}

TEST (FindMusicImport, AJamendoImportLandsInItsFolderWithTagsLicenceSourceAndArtwork)
{
    FindMusicRig rig;
    rig.serveBytes ("/dl/j1.mp3", FindMusicRig::mp3Bytes());
    rig.serveBytes ("/art/j1.png", FindMusicRig::pngBytes());
    rig.serveBytes ("/art/j2.gif", {"GIF89a", 6});
    auto& view = rig.makeView();

    auto song = findMusicResult ("j1", online::Source::jamendo, "Title");
    song.album = "Album";
    song.genre = "house";
    song.year = 2020;
    song.downloadUrl = rig.server.url ("/dl/j1.mp3");
    song.artworkUrl = rig.server.url ("/art/j1.png");
    song.pageUrl = "https://www.jamendo.com/track/1";

    view.importTrack (song);
    view.importTrack (song); // a double click
    EXPECT_EQ (view.busyIds.count ("j1"), 1u);
    ASSERT_TRUE (rig.settle());

    const auto file = rig.downloads().getChildFile ("Jamendo").getChildFile ("Artist - Title.mp3");
    ASSERT_TRUE (file.existsAsFile());
    const auto* track = rig.app().library.findTrackByPath (file.getFullPathName());
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->title, "Title");
    EXPECT_EQ (track->artist, "Artist");
    EXPECT_FALSE (track->artistFromFileName) << "the catalogue named it, so the file's tags never replace it";
    EXPECT_EQ (track->album, "Album");
    EXPECT_EQ (track->genre, "house");
    EXPECT_EQ (track->year, 2020);
    EXPECT_EQ (track->license, "CC BY 4.0");
    EXPECT_EQ (track->sourceURL, "https://www.jamendo.com/track/1");
    EXPECT_TRUE (Library::artworkFile (track->id).existsAsFile());
    EXPECT_EQ (rig.lines.joinIntoString ("\n"),
               "imported " + file.getFullPathName() +
                   " licence=CC BY 4.0 source=https://www.jamendo.com/track/1 artwork=yes");
    EXPECT_EQ (view.importedIds.count ("j1"), 1u);
    EXPECT_TRUE (view.busyIds.empty());
    EXPECT_EQ (requestsFor (rig, "/dl/j1.mp3"), 1);
    ASSERT_EQ (rig.analytics->events.size(), 1u);
    EXPECT_EQ (rig.analytics->events[0].first, "find_music_import");
    EXPECT_EQ (rig.analytics->events[0].second["source"].toString(), "Jamendo");
    EXPECT_EQ ((int) rig.analytics->events[0].second["preview"], 0);

    // Imported once per view: a third press does nothing. A cover that is no JPEG or PNG is not stored, and
    // without a page address the download address becomes the source link.
    view.importTrack (song);
    EXPECT_TRUE (view.busyIds.empty());
    auto second = song;
    second.id = "j2";
    second.title = "Other";
    second.pageUrl = {};
    second.artworkUrl = rig.server.url ("/art/j2.gif");
    view.importTrack (second);
    ASSERT_TRUE (rig.settle());
    EXPECT_TRUE (rig.lines[1].endsWith ("source=" + song.downloadUrl + " artwork=no")) << rig.lines[1];
}

TEST (FindMusicImport, AnApplePreviewImportIsATrackOfItsOwn)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/7.m4a", FindMusicRig::m4aBytes());
    auto& view = rig.makeView();
    auto song = findMusicResult ("apple:7", online::Source::appleMusic, "Tune");
    song.previewUrl = rig.server.url ("/previews/7.m4a?cb=1");

    view.importPreview (song);
    EXPECT_EQ (view.busyIds.count ("apple:7"), 1u);
    ASSERT_TRUE (rig.settle());

    const auto file = rig.downloads().getChildFile ("Apple Music").getChildFile ("Artist - Tune (preview).m4a");
    ASSERT_TRUE (file.existsAsFile()) << rig.lines.joinIntoString ("\n");
    const auto* track = rig.app().library.findTrackByPath (file.getFullPathName());
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->title, "Tune (preview)");
    EXPECT_EQ (track->license, "Apple Music preview (30 seconds)");
    EXPECT_EQ (track->sourceURL, song.previewUrl);
    EXPECT_EQ ((int) rig.analytics->events.at (0).second["preview"], 1);
    EXPECT_EQ (view.importedIds.count ("apple:7"), 1u);
}

TEST (FindMusicImport, APreviewImportKeepsThePreviewsLimitHoweverLargeThePreviewIsServed)
{
    const juce::int64 twoGibibytes = (juce::int64) 2 << 30;
    const std::pair<const char*, juce::int64> rows[] = {{"without a length", -1}, {"said to be 2 GiB", twoGibibytes}};
    for (const auto& [name, announcedLength] : rows)
    {
        FindMusicRig rig;
        // Far beyond the limit, yet never the whole announced length: the test writes no gibibytes.
        rig.server.setResponse ("/previews/9.wav",
                                LocalHttpServer::endlessResponse (FindMusicRig::wavBytes(), 24 << 20, announcedLength));
        auto& view = rig.makeView();
        const juce::String title = announcedLength < 0 ? "Endless" : "Huge"; // the rows share one data folder
        auto song = findMusicResult ("deezer:9", online::Source::deezer, title);
        song.previewUrl = rig.server.url ("/previews/9.wav");

        view.importPreview (song);
        ASSERT_TRUE (rig.settle()) << name;

        const auto file = rig.downloads().getChildFile ("Deezer").getChildFile ("Artist - " + title + " (preview).wav");
        ASSERT_TRUE (file.existsAsFile()) << name << ": " << rig.lines.joinIntoString ("\n");
        EXPECT_GE (file.getSize(), findmusic::previewSizeLimitBytes) << name;
        EXPECT_LE (file.getSize(), findmusic::previewSizeLimitBytes + 65536) << name;
        EXPECT_NE (rig.app().library.findTrackByPath (file.getFullPathName()), nullptr) << name;
        EXPECT_EQ (view.importedIds.count ("deezer:9"), 1u) << name;
    }
}

TEST (FindMusicImport, AnHtmlPageServedAsMp3OrAThrowingDownloadFailsAndStaysImportable)
{
    FindMusicRig rig;
    rig.serveText ("/dl/bad.mp3", "<!doctype html><html><body>Not here</body></html>");
    auto& view = rig.makeView();
    auto song = findMusicResult ("ia/bad.mp3", online::Source::internetArchive, "Bad");
    song.downloadUrl = rig.server.url ("/dl/bad.mp3");

    view.importTrack (song);
    ASSERT_TRUE (rig.settle());
    const juce::String reason = "The downloaded file isn't audio the library can read.";
    EXPECT_EQ (view.message, "Couldn't import Bad: " + reason);
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "import FAILED Bad: " + reason);
    EXPECT_TRUE (view.importedIds.empty());
    EXPECT_TRUE (view.busyIds.empty());
    EXPECT_TRUE (rig.app().library.tracks.empty());
    EXPECT_FALSE (rig.downloads().getChildFile ("Internet Archive").getChildFile ("Artist - Bad.mp3").exists());

    // The row stays importable; a download that throws something foreign is reported by its text.
    rig.destroyView();
    auto services = CatalogueServices::network();
    services.downloadTrack = [] (const OnlineTrack&, const juce::File&, const online::SizeCap&,
                                 const online::TimeLimits&, const online::CancelCheck&) -> juce::File
    { throw std::runtime_error ("disk on fire"); };
    auto& again = rig.makeView (services);
    again.importTrack (song);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (again.message, "Couldn't import Bad: disk on fire");
    EXPECT_TRUE (again.importedIds.empty());
    EXPECT_EQ (rig.analytics->events.size(), 2u);
}

namespace
{
/** An MP3 the program has not opened before, for a library track's preview: it opens on the player's thread. */
juce::File unopenedMp3()
{
    const auto file = dataFolder().getChildFile ("library").getNonexistentChildFile ("track", ".mp3");
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (FindMusicRig::mp3Bytes().getData(), FindMusicRig::mp3Bytes().getSize()));
    return file;
}

/** Starts the result's MP3 preview so that its file is still opening on the player's thread when this returns:
    the download and its check end, then the frames the check walked are no longer the file's (as when the files
    opened since have pushed them out), and the answer plays it. */
void startPreviewStillOpening (FindMusicRig& rig, FindMusicView& view, const OnlineTrack& song)
{
    view.toggleStream (song);
    // Without delivering messages: the download's answer waits in the queue until the file is touched.
    for (int waitedMs = 0; view.jobsPending() > 0 && waitedMs < 60000; ++waitedMs)
        juce::Thread::sleep (1);
    const auto cached = rig.cacheFolder().getChildFile (findmusic::previewCacheFileName (song.previewUrl));
    ASSERT_TRUE (cached.setLastModificationTime (cached.getLastModificationTime() - juce::RelativeTime::seconds (10)));
    pumpPending();
    ASSERT_EQ (view.playingId, song.id);
    ASSERT_FALSE (rig.app().preview.hasSource()) << "the file opens on the player's thread";
}
} // namespace

// A catalogue preview whose file is still opening is the preview the view plays: its button, hiding the view or
// closing it stop it, and nothing of it sounds once the file is open.
TEST (FindMusicPreview, APreviewStillOpeningStopsWhenItsButtonIsPressedOrTheViewGoes)
{
    struct Case
    {
        const char* what;
        std::function<void (FindMusicRig&, FindMusicView&, const OnlineTrack&)> stop;
    };
    const std::vector<Case> cases {
        {"its button pressed again",
         [] (FindMusicRig&, FindMusicView& view, const OnlineTrack& song) { view.toggleStream (song); }},
        {"the view hidden", [] (FindMusicRig&, FindMusicView& view, const OnlineTrack&) { view.setVisible (false); }},
        {"the view closed", [] (FindMusicRig& rig, FindMusicView&, const OnlineTrack&) { rig.destroyView(); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FindMusicRig rig;
        rig.serveBytes ("/previews/1.mp3", FindMusicRig::mp3Bytes());
        auto& view = rig.makeView();
        HeldPreviewOpenings held (rig.app().preview);
        auto song = previewedSong (rig);
        song.previewUrl = rig.server.url ("/previews/1.mp3");

        startPreviewStillOpening (rig, view, song);
        EXPECT_EQ (rig.app().preview.currentKey(), "online:deezer:1") << "the preview asked for";
        c.stop (rig, view, song);

        ASSERT_TRUE (held.releaseAndSettle());
        EXPECT_FALSE (rig.app().preview.isPlaying()) << "sounding: " << rig.app().preview.currentKey();
        if (rig.view != nullptr)
        {
            EXPECT_TRUE (view.playingId.isEmpty());
            EXPECT_TRUE (view.loadingId.isEmpty());
        }
    }
}

// A library track's preview still opening when a catalogue preview starts is stopped as a playing one is: it never
// sounds while the catalogue preview loads, nor after that preview is stopped, and the catalogue preview plays alone.
TEST (FindMusicPreview, ALibraryPreviewStillOpeningStopsWhenACataloguePreviewStarts)
{
    for (const bool stopWhileLoading : {false, true})
    {
        SCOPED_TRACE (stopWhileLoading ? "the catalogue preview stopped while it loads" : "it plays");
        FindMusicRig rig;
        rig.serveBytes ("/previews/1.wav", FindMusicRig::wavBytes());
        auto& view = rig.makeView();
        auto& preview = rig.app().preview;
        HeldPreviewOpenings held (preview);
        const auto song = previewedSong (rig);

        preview.toggle ("library-track", unopenedMp3()); // the library row's button, just before
        rig.server.holdAnswers (true);
        view.toggleStream (song);
        if (stopWhileLoading)
            view.toggleStream (song);

        ASSERT_TRUE (held.releaseAndSettle());
        EXPECT_FALSE (preview.isPlaying()) << "sounding while the catalogue preview loads: " << preview.currentKey();

        rig.server.holdAnswers (false);
        ASSERT_TRUE (rig.settle());
        EXPECT_EQ (preview.isPlaying(), !stopWhileLoading);
        EXPECT_EQ (preview.currentKey(), stopWhileLoading ? juce::String() : juce::String ("online:deezer:1"));
        EXPECT_EQ (view.playingId, stopWhileLoading ? juce::String() : song.id);
    }
}

// Quick presses on two results while their previews download: the answers of the downloads the presses left behind
// (cancelled, so they end first) are dropped, and the preview the last press asked for plays.
TEST (FindMusicPreview, TheLastOfQuickPressesWhileDownloadsRunIsThePreviewThatPlays)
{
    juce::WaitableEvent serverAnswers (true); // outlives the view's jobs, which wait on it
    FindMusicRig rig;
    auto services = CatalogueServices::network();
    services.downloadToFile = [&serverAnswers] (const juce::String&, const juce::File& target, juce::int64,
                                                const online::CancelCheck& cancelled)
    {
        while (!serverAnswers.wait (1))
            if (cancelled())
                throw OnlineMusicError ("Cancelled");
        if (!target.replaceWithData (FindMusicRig::wavBytes().getData(), FindMusicRig::wavBytes().getSize()))
            throw OnlineMusicError ("not written");
    };
    auto& view = rig.makeView (services);
    ASSERT_TRUE (rig.cacheFolder().createDirectory()); // a cache made by earlier previews
    const auto a = previewedSong (rig, "deezer:1"), b = previewedSong (rig, "deezer:2");

    view.toggleStream (a);
    view.toggleStream (b);
    view.toggleStream (a);
    ASSERT_TRUE (pumpUntil ([&view] { return view.jobsPending() == 1; })) << "the downloads left behind end";
    pumpPending();
    serverAnswers.signal();
    ASSERT_TRUE (rig.settle());

    EXPECT_TRUE (view.message.isEmpty()) << view.message;
    EXPECT_EQ (view.playingId, a.id);
    EXPECT_EQ (rig.app().preview.currentKey(), "online:" + a.id);
    EXPECT_TRUE (rig.app().preview.isPlaying());
}
