// The find-music view against catalogues that trickle or never answer, served from a second local server: work
// whose answer is no longer wanted is cancelled, imports never keep a search waiting, a search fails with the
// connection message once its limit passes, and a view on a screen that was hidden plays no late preview.
// Every test waits for the event it expects; none measures time.
#include "online/CatalogueHosts.h"
#include "online/CatalogueSearch.h"
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr int trickleIntervalMs = 20;
const juce::String couldNotConnect = "Couldn't connect to 127.0.0.1. Check your internet connection.";

/** A second server for the slow catalogue: the rig's own stays free for the healthy ones. */
struct SlowServer
{
    explicit SlowServer (FindMusicRig& rig)
    {
        EXPECT_TRUE (server.isListening());
        rig.environment.set (online::endpointVariable (online::Endpoint::deezer).toStdString(), server.url ("/deezer"));
        server.setResponse ("/deezer/search", LocalHttpServer::trickleResponse (trickleIntervalMs, false));
        for (int id = 1; id <= 3; ++id)
            server.setResponse ("/slow/" + juce::String (id) + ".wav",
                                LocalHttpServer::trickleResponse (trickleIntervalMs, false));
    }

    juce::String url (const juce::String& path) const { return server.url (path); }

    LocalHttpServer server;
};

void showTab (FindMusicView& view, int tab, const juce::String& text)
{
    view.setSource (tab, true);
    view.query.setText (text, juce::dontSendNotification);
}

bool hasLine (const FindMusicRig& rig, const juce::String& line)
{
    return rig.lines.contains (line);
}
} // namespace

TEST (FindMusicSlowCatalogues, SearchesOnATricklingCatalogueAreCancelledAndAnotherCatalogueAnswersAtOnce)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    rig.serveText ("/apple/search", rig.appleAnswer ({1}));
    auto& view = rig.makeView();

    showTab (view, findmusic::deezerTab, "first");
    for (const auto* text : {"first", "second", "third"})
    {
        view.query.setText (text, juce::dontSendNotification);
        view.search (true);
    }
    ASSERT_TRUE (slow.server.waitForArrivals (1));

    showTab (view, findmusic::appleTab, "tune");
    view.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return hasLine (rig, "Apple Music \"tune\": 1 results"); }, 15000))
        << rig.lines.joinIntoString ("\n");
    ASSERT_TRUE (rig.settle()) << "the trickling searches were let go";
    EXPECT_EQ (rig.lines.size(), 1) << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (view.results.size(), 1u);
}

TEST (FindMusicSlowCatalogues, ASearchOnATricklingOrSilentCatalogueFailsWithTheConnectionMessage)
{
    for (const bool silent : {false, true})
    {
        FindMusicRig rig;
        SlowServer slow (rig);
        if (silent)
        {
            slow.server.setResponse ("/deezer/search", LocalHttpServer::textResponse (200, "{\"data\":[]}"));
            slow.server.holdAnswers (true);
        }
        auto services = CatalogueServices::network();
        services.search = [] (online::Source source, const juce::String& query, int page, const juce::String& clientId,
                              const online::CancelCheck& cancelled) {
            return online::search (source, query, page, clientId, cancelled, online::TimeLimits {300, 600});
        };
        auto& view = rig.makeView (services);
        showTab (view, findmusic::deezerTab, "slow");

        view.search (true);
        ASSERT_TRUE (pumpUntil ([&] { return !view.searching; }, 15000)) << silent;
        EXPECT_EQ (view.message, couldNotConnect) << silent;
        EXPECT_EQ (rig.lines.joinIntoString ("\n"), "Deezer \"slow\": 0 results (error: " + couldNotConnect + ")");
        slow.server.holdAnswers (false);
    }
}

TEST (FindMusicSlowCatalogues, PressingALoadingPreviewAgainOrAnotherOneCancelsItsDownload)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    rig.serveBytes ("/previews/2.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    auto song = findMusicResult ("deezer:1", online::Source::deezer, "Song");
    song.previewUrl = slow.url ("/slow/1.wav");
    auto other = findMusicResult ("deezer:2", online::Source::deezer, "Other");
    other.previewUrl = rig.server.url ("/previews/2.wav");

    view.toggleStream (song);
    ASSERT_TRUE (slow.server.waitForArrivals (1));
    view.toggleStream (song);
    EXPECT_TRUE (view.loadingId.isEmpty());
    ASSERT_TRUE (rig.settle()) << "the second press cancelled the download";
    EXPECT_TRUE (rig.lines.isEmpty());
    EXPECT_TRUE (rig.cacheFolder().findChildFiles (juce::File::findFiles, false).isEmpty()) << "nothing half-written";

    view.toggleStream (song);
    ASSERT_TRUE (slow.server.waitForArrivals (2));
    view.toggleStream (other);
    ASSERT_TRUE (rig.settle()) << "a preview of another result cancelled the first";
    EXPECT_EQ (view.playingId, "deezer:2");
    EXPECT_EQ (rig.app().preview.currentKey(), "online:deezer:2");
}

TEST (FindMusicSlowCatalogues, ImportsThatTrickleNeverKeepASearchWaiting)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    rig.environment.set (online::endpointVariable (online::Endpoint::deezer).toStdString(), rig.server.url ("/deezer"));
    rig.serveText ("/deezer/search", rig.deezerAnswer ({7}));
    auto& view = rig.makeView();

    for (int id = 1; id <= 3; ++id)
    {
        auto track = findMusicResult ("jam" + juce::String (id), online::Source::jamendo, "Slow " + juce::String (id));
        track.downloadUrl = slow.url ("/slow/" + juce::String (id) + ".wav");
        track.format = "wav";
        view.importTrack (track);
    }
    ASSERT_TRUE (slow.server.waitForArrivals (1));

    showTab (view, findmusic::deezerTab, "daft");
    view.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return hasLine (rig, "Deezer \"daft\": 1 results"); }, 15000))
        << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (view.busyIds.size(), 3u) << "the imports are still under way";

    rig.destroyView(); // cancels the imports
    for (const auto& file : rig.downloads().findChildFiles (juce::File::findFiles, true))
        ADD_FAILURE() << "left behind: " << file.getFullPathName();
}

TEST (FindMusicSlowCatalogues, AViewOnAHiddenScreenDropsItsLatePreview)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/1.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    juce::Component screen;
    screen.setSize (1000, 700);
    screen.addAndMakeVisible (view);
    screen.setVisible (true);
    auto song = findMusicResult ("deezer:1", online::Source::deezer, "Song");
    song.previewUrl = rig.server.url ("/previews/1.wav");

    rig.server.holdAnswers (true);
    view.toggleStream (song);
    ASSERT_TRUE (rig.server.waitForArrivals (1));
    screen.setVisible (false); // another screen is chosen: the view's own flag stays set
    EXPECT_TRUE (view.isVisible());
    rig.server.holdAnswers (false);
    ASSERT_TRUE (rig.settle());

    EXPECT_TRUE (view.loadingId.isEmpty());
    EXPECT_TRUE (view.playingId.isEmpty());
    EXPECT_FALSE (rig.app().preview.isPlaying());
    EXPECT_TRUE (rig.app().preview.currentKey().isEmpty());
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "preview deezer:1 dropped: not shown");

    // Shown again, the same preview plays.
    screen.setVisible (true);
    view.toggleStream (song);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.playingId, "deezer:1");
    screen.removeChildComponent (&view);
}

TEST (FindMusicCatalogueText, ResultsShowNoControlOrDirectionCharacters)
{
    FindMusicRig rig;
    rig.serveText ("/deezer/search",
                   R"({"data":[{"type":"track","id":5,"title":"\u202Egnos\u0007","artist":{"name":"..\u2066x\u2069"},)"
                   R"("album":{"title":"Al\u200Fbum\n"}}]})");
    auto& view = rig.makeView();
    showTab (view, findmusic::deezerTab, "hostile");
    view.search (true);
    ASSERT_TRUE (rig.settle());

    ASSERT_EQ (view.results.size(), 1u);
    EXPECT_EQ (view.results[0].title, "gnos");
    EXPECT_EQ (view.results[0].artist, "..x");
    EXPECT_EQ (view.results[0].album, "Album");
}
