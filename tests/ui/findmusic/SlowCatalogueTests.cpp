// The find-music view against catalogues that trickle or never answer, served from a second local server: work
// whose answer is no longer wanted is cancelled, imports never keep a search waiting, a search fails with the
// connection message once its limit passes, and a view on a screen that was hidden plays no late preview.
// Every test waits for the event it expects; none measures time.
#include "model/ArtworkCache.h"
#include "model/FileNaming.h"
#include "online/CatalogueDownload.h"
#include "online/CatalogueHosts.h"
#include "online/CatalogueSearch.h"
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Every slow answer in these tests uses this interval. It is short against the limits set below
// (300, 600 and 1500), so data is still arriving when a limit or a cancel ends the transfer.
constexpr int trickleIntervalMs = 20;
const juce::String couldNotConnect = "Couldn't connect to 127.0.0.1. Check your internet connection.";

/** A second server for the slow catalogue: the rig's own stays free for the healthy ones. */
struct SlowServer
{
    // Has to be built after the rig: the rig's constructor points every catalogue at its own
    // server, and this one then moves Deezer alone. Built the other way round, the rig would take
    // Deezer back and nothing would trickle. The other catalogues stay on rig.server.
    explicit SlowServer (FindMusicRig& rig)
    {
        // An EXPECT, since a gtest ASSERT returns from the function and can't be used in a
        // constructor. A server that failed to start is therefore reported, and the test runs on.
        EXPECT_TRUE (server.isListening());
        rig.environment.set (online::endpointVariable (online::Endpoint::deezer).toStdString(), server.url ("/deezer"));
        server.setResponse ("/deezer/search", LocalHttpServer::trickleResponse (trickleIntervalMs, false));
        for (int id = 1; id <= 3; ++id)
            server.setResponse ("/slow/" + juce::String (id) + ".wav",
                                LocalHttpServer::trickleResponse (trickleIntervalMs, false));
    }

    juce::String url (const juce::String& path) const { return server.url (path); }

    // Declared after the rig in each test, this server is destroyed before it, while the rig may
    // still hold a view. Tests that end with imports under way therefore call rig.destroyView()
    // first.
    LocalHttpServer server;
};

// The text is set without notifying listeners, so a search starts only where the test calls
// view.search() itself. Callers can change tab and text first and count on exactly the searches
// they ask for.
void showTab (FindMusicView& view, int tab, const juce::String& text)
{
    view.setSource (tab, true);
    view.query.setText (text, juce::dontSendNotification);
}

// Matches the whole line, case included. The tests wait with hasLineStarting, which an error line
// satisfies too, and then check with this, so a wrong answer fails at once and is printed instead
// of running into the timeout.
bool hasLine (const FindMusicRig& rig, const juce::String& line)
{
    return rig.lines.contains (line);
}

/** Whether a line starting so has come, whatever follows: a search's answer or its error, an import's failure. */
bool hasLineStarting (const FindMusicRig& rig, const juce::String& start)
{
    return std::any_of (rig.lines.begin(), rig.lines.end(),
                        [&start] (const auto& line) { return line.startsWith (start); });
}
} // namespace

TEST (FindMusicSlowCatalogues, SearchesOnATricklingCatalogueAreCancelledAndAnotherCatalogueAnswersAtOnce)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    // Served by the rig's own server, which the trickling searches never occupy. One id gives one
    // track, hence the "1 results" expected below.
    rig.serveText ("/apple/search", rig.appleAnswer ({1}));
    auto& view = rig.makeView();

    showTab (view, findmusic::deezerTab, "first");
    // The message loop isn't pumped between the presses, so no answer can be delivered in between:
    // "second" replaces "first" and "third" replaces "second" while the earlier one is still
    // unanswered.
    for (const auto* text : {"first", "second", "third"})
    {
        view.query.setText (text, juce::dontSendNotification);
        view.search (true);
    }
    // Makes sure that a trickling request really is open before the tab changes; otherwise the
    // test could pass without a transfer to cancel.
    ASSERT_TRUE (slow.server.waitForArrivals (1));

    showTab (view, findmusic::appleTab, "tune");
    view.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return hasLineStarting (rig, "Apple Music \"tune\": "); }, 15000))
        << rig.lines.joinIntoString ("\n");
    ASSERT_TRUE (hasLine (rig, "Apple Music \"tune\": 1 results")) << rig.lines.joinIntoString ("\n");
    // settle() waits until the view has no pending jobs, so a replaced search that went on reading
    // its trickle would hold it up.
    ASSERT_TRUE (rig.settle()) << "the trickling searches were let go";
    // The single line is Apple's: none of the three replaced Deezer searches may report a result
    // or an error.
    EXPECT_EQ (rig.lines.size(), 1) << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (view.results.size(), 1u);
}

TEST (FindMusicSlowCatalogues, ASearchOnATricklingOrSilentCatalogueFailsWithTheConnectionMessage)
{
    // The two passes fail in different ways: in the first the body arrives bit by bit without
    // completing, in the second the request is accepted and nothing comes back. Both have to end
    // in the same message.
    for (const bool silent : {false, true})
    {
        FindMusicRig rig;
        SlowServer slow (rig);
        if (silent)
        {
            // The held answer is a valid, empty result list. Were it to get through, the line
            // would read 0 results without an error, so the check on the full line tells a timeout
            // from an empty catalogue.
            slow.server.setResponse ("/deezer/search", LocalHttpServer::textResponse (200, "{\"data\":[]}"));
            slow.server.holdAnswers (true);
        }
        auto services = CatalogueServices::network();
        // Only the search is replaced, and it still calls the real online::search, passing the
        // cancel check on; just the time limits differ. They are far below the 15000 ms wait, so
        // the search's own limit fires first.
        services.search = [] (online::Source source, const juce::String& query, int page, const juce::String& clientId,
                              const online::CancelCheck& cancelled) {
            return online::search (source, query, page, clientId, cancelled, online::TimeLimits {300, 600});
        };
        auto& view = rig.makeView (services);
        showTab (view, findmusic::deezerTab, "slow");

        view.search (true);
        ASSERT_TRUE (pumpUntil ([&] { return !view.searching; }, 15000)) << silent;
        EXPECT_EQ (view.message, couldNotConnect) << silent;
        // Joining the lines checks their number as well as their text: a second report of the same
        // failure would break the equality.
        EXPECT_EQ (rig.lines.joinIntoString ("\n"), "Deezer \"slow\": 0 results (error: " + couldNotConnect + ")");
        // Lifts the hold while the slow server and the rig still exist; both are destroyed at the
        // end of each pass.
        slow.server.holdAnswers (false);
    }
}

TEST (FindMusicSlowCatalogues, PressingALoadingPreviewAgainOrAnotherOneCancelsItsDownload)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    // The second preview comes from the rig's server because one server answers one connection at
    // a time: on the slow one it could be stuck behind the trickle.
    rig.serveBytes ("/previews/2.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    auto song = findMusicResult ("deezer:1", online::Source::deezer, "Song");
    song.previewUrl = slow.url ("/slow/1.wav");
    auto other = findMusicResult ("deezer:2", online::Source::deezer, "Other");
    other.previewUrl = rig.server.url ("/previews/2.wav");

    view.toggleStream (song);
    ASSERT_TRUE (slow.server.waitForArrivals (1));
    view.toggleStream (song);
    // Checked before anything is pumped: the press itself has to clear loadingId, without waiting
    // for the download job to notice that it was cancelled.
    EXPECT_TRUE (view.loadingId.isEmpty());
    ASSERT_TRUE (rig.settle()) << "the second press cancelled the download";
    EXPECT_TRUE (rig.lines.isEmpty());
    EXPECT_TRUE (rig.cacheFolder().findChildFiles (juce::File::findFiles, false).isEmpty()) << "nothing half-written";

    view.toggleStream (song);
    // The count runs on from the first press, whose request was arrival 1, so 2 means that this
    // new download has reached the server.
    ASSERT_TRUE (slow.server.waitForArrivals (2));
    view.toggleStream (other);
    ASSERT_TRUE (rig.settle()) << "a preview of another result cancelled the first";
    EXPECT_EQ (view.playingId, "deezer:2");
    // The player's key is the result's id behind "online:", so "deezer:2" becomes
    // "online:deezer:2". Checking both shows that view and player agree on what is playing.
    EXPECT_EQ (rig.app().preview.currentKey(), "online:deezer:2");
}

TEST (FindMusicSlowCatalogues, ImportsThatTrickleNeverKeepASearchWaiting)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    // Takes Deezer back from the slow server, so it has to follow SlowServer's constructor and
    // come before the search. Only the /slow/ files are still fetched from there.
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
    // One arrival is all that can be counted on: the slow server is busy with its first
    // connection, and the other two imports may not get through to it.
    ASSERT_TRUE (slow.server.waitForArrivals (1));

    showTab (view, findmusic::deezerTab, "daft");
    view.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return hasLineStarting (rig, "Deezer \"daft\": "); }, 15000))
        << rig.lines.joinIntoString ("\n");
    ASSERT_TRUE (hasLine (rig, "Deezer \"daft\": 1 results")) << rig.lines.joinIntoString ("\n");
    // busyIds holds an import from the press until it ends, so all three count here, including
    // those that have not reached the server.
    EXPECT_EQ (view.busyIds.size(), 3u) << "the imports are still under way";

    rig.destroyView(); // cancels the imports
    // Searches subfolders too, since imports are filed under a folder for their source, such as
    // Jamendo. Each leftover becomes a failure of its own that names the file.
    for (const auto& file : rig.downloads().findChildFiles (juce::File::findFiles, true))
        ADD_FAILURE() << "left behind: " << file.getFullPathName();
}

TEST (FindMusicSlowCatalogues, ImportsThatOutlastTheirBoundFailWithAMessageAndFreeTheirThreads)
{
    FindMusicRig rig;
    // A server of its own for each trickling import: one server answers one connection at a time.
    LocalHttpServer slowServers[FindMusicView::importThreads];
    for (auto& server : slowServers)
        server.setResponse ("/slow.wav", LocalHttpServer::trickleResponse (trickleIntervalMs, false));
    rig.serveBytes ("/dl/fast.wav", FindMusicRig::wavBytes());
    auto services = CatalogueServices::network();
    // Only the trickling downloads get the small bound; the one that waits for a thread keeps the usual ones.
    services.downloadTrack = [] (const OnlineTrack& track, const juce::File& folder, const online::SizeCap& cap,
                                 const online::TimeLimits& limits, const online::CancelCheck& cancelled) {
        return online::downloadTrack (track, folder, cancelled, cap,
                                      track.id == "fast" ? online::downloadLimits : limits);
    };
    auto& view = rig.makeView (services);
    // The trickle keeps within the progress rule; only the bound on the whole import ends it.
    view.setImportTimeLimits ({0, 1500});

    // Starts exactly as many slow imports as there are import threads, so the fast one has to
    // queue. Ids start at 1 and the servers at 0: jam1 uses slowServers[0].
    for (int id = 1; id <= FindMusicView::importThreads; ++id)
    {
        auto track = findMusicResult ("jam" + juce::String (id), online::Source::jamendo, "Slow " + juce::String (id));
        track.downloadUrl = slowServers[id - 1].url ("/slow.wav");
        track.format = "wav";
        view.importTrack (track);
    }
    auto fast = findMusicResult ("fast", online::Source::jamendo, "Fast");
    fast.downloadUrl = rig.server.url ("/dl/fast.wav");
    fast.format = "wav";
    view.importTrack (fast); // waits for a thread that a trickling import holds

    // Waits for success or failure of the fast import, so a failure shows up at once through the
    // next assertion. Success needs only one slow import to have given up its thread.
    ASSERT_TRUE (
        pumpUntil ([&] { return view.importedIds.count ("fast") > 0 || hasLineStarting (rig, "import FAILED Fast"); }))
        << rig.lines.joinIntoString ("\n");
    ASSERT_EQ (view.importedIds.count ("fast"), 1u) << rig.lines.joinIntoString ("\n");
    // The fast import can finish while other slow ones are still running towards their bound;
    // their messages and clean-up are only complete once no job is pending.
    ASSERT_TRUE (rig.settle());
    for (int id = 1; id <= FindMusicView::importThreads; ++id)
        EXPECT_TRUE (hasLine (rig, "import FAILED Slow " + juce::String (id) + ": " + online::downloadTooSlowText))
            << rig.lines.joinIntoString ("\n");
    // Only the start is compared, because which slow import fails last, and so leaves its message
    // standing, depends on thread timing.
    EXPECT_TRUE (view.message.startsWith ("Couldn't import Slow ")) << view.message;
    EXPECT_TRUE (view.busyIds.empty());
    EXPECT_EQ (view.importedIds.size(), 1u);
    // The one file is the fast import's. Anything more would be a partial download that was not
    // removed.
    EXPECT_EQ (rig.downloads().getChildFile ("Jamendo").findChildFiles (juce::File::findFiles, false).size(), 1)
        << "no partial file of the slow ones is left";
}

TEST (FindMusicSlowCatalogues, TheDjCancelsAnImportFromItsRowAndItLeavesNothing)
{
    FindMusicRig rig;
    SlowServer slow (rig);
    auto& view = rig.makeView();
    auto track = findMusicResult ("jam1", online::Source::jamendo, "Slow");
    track.downloadUrl = slow.url ("/slow/1.wav");
    track.format = "wav";
    view.results = {track};
    // The result is put in directly, not through a search, so the list is rebuilt by hand before
    // its first row is asked for.
    view.resultsList.rebuild (900);
    auto& list = view.resultsList;
    const auto action = list.rowLayout (list.getRows().at (0)).action.getCentre();

    // Pressed and released at the same point, which makes it a click and not a drag. The row's
    // action area is used for both import and stop, so the next click goes to the same place.
    list.mouseUp (findMusicMouseEvent (list, action, action)); // Import
    ASSERT_EQ (view.busyIds.count ("jam1"), 1u);
    // The download is open before it is stopped, so the second click cancels a running transfer
    // and not just a queued job.
    ASSERT_TRUE (slow.server.waitForArrivals (1));
    EXPECT_EQ (list.tooltipAt (action), "Stop this import");

    list.mouseUp (findMusicMouseEvent (list, action, action)); // the spinner in its place stops it
    ASSERT_TRUE (rig.settle()) << "the cancelled download let its thread go";
    EXPECT_TRUE (view.busyIds.empty());
    EXPECT_TRUE (view.importedIds.empty());
    EXPECT_TRUE (view.message.isEmpty()) << "the DJ asked for it: no error";
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "import cancelled Slow");
    EXPECT_TRUE (rig.downloads().findChildFiles (juce::File::findFiles, true).isEmpty());
    EXPECT_TRUE (rig.app().library.tracks.empty());

    // Another press imports it again (the answer laid the list out anew); a press on a row that imports nothing
    // cancels nothing.
    const auto actionNow = list.rowLayout (list.getRows().at (0)).action.getCentre();
    list.mouseUp (findMusicMouseEvent (list, actionNow, actionNow));
    EXPECT_EQ (view.busyIds.count ("jam1"), 1u);
    view.cancelImport ("no-such-id");
    EXPECT_EQ (view.busyIds.count ("jam1"), 1u);
    // The second import is still trickling; the view is destroyed while the slow server is alive,
    // which ends it in an orderly way.
    rig.destroyView();
}

TEST (FindMusicSlowCatalogues, ANewSearchDropsTheCoversOfTheResultsItReplaces)
{
    FindMusicRig rig;
    // The cache is a singleton that outlives the rig, so the fetch function set below would stay
    // in force for later tests if the end of this one did not reset it.
    auto* covers = ArtworkCache::getInstance();
    ASSERT_NE (covers, nullptr);
    // Shared with the fetches, which may outlive the test by a moment.
    const auto slowStarted = std::make_shared<std::atomic<int>> (0);
    const auto testOver = std::make_shared<std::atomic<bool>> (false);
    const auto picture = FindMusicRig::pngBytes();
    covers->setFetchFunction (
        [slowStarted, testOver, picture] (const juce::String& url, int)
        {
            // Any other address gets its picture straight away. The new result's cover can then be
            // late for one reason only: no thread is free to fetch it.
            if (!url.contains ("/slow-cover/"))
                return picture;
            ++*slowStarted;
            // A cover server that never answers: only its job being stopped (or the test ending) ends the wait.
            for (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                 job != nullptr && !job->shouldExit() && !testOver->load();)
                juce::Thread::sleep (2);
            return juce::MemoryBlock();
        });

    auto& view = rig.makeView();
    showTab (view, findmusic::deezerTab, "daft");
    for (int id = 1; id <= 6; ++id)
    {
        auto result = findMusicResult ("deezer:" + juce::String (id), online::Source::deezer);
        // The random number makes each address new. A singleton cache might otherwise already know
        // the cover, and no fetch would start.
        result.artworkUrl = "https://covers.example/slow-cover/" + juce::String (id) + "-" +
                            juce::String (juce::Random::getSystemRandom().nextInt64()) + ".jpg";
        view.results.push_back (result);
    }
    view.updatePanels();
    // Covers are requested when the rows are painted, so painting into an off-screen image starts
    // the fetches without a window.
    const auto paintList = [&view]
    {
        juce::Image image (juce::Image::ARGB, view.resultsList.getWidth(), view.resultsList.getHeight(), true);
        juce::Graphics g (image);
        view.resultsList.paintEntireComponent (g, false);
    };
    paintList();
    // Of the six covers, four fetches must be running and up to two may still be queued. The new
    // search has to get rid of both kinds before its own cover can load.
    ASSERT_TRUE (pumpUntil ([&] { return slowStarted->load() >= 4; })) << "every cover thread is held";

    const auto nextCover =
        "https://covers.example/next-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".png";
    // Adds a cover to the album by replacing text, so the search string has to match what
    // deezerAnswer writes to the letter. If it did not, replace() would change nothing and the
    // artworkUrl check below would fail.
    rig.serveText ("/deezer/search", rig.deezerAnswer ({7}).replace (
                                         "\"album\":{\"title\":\"Album\"}",
                                         "\"album\":{\"title\":\"Album\",\"cover_medium\":\"" + nextCover + "\"}"));
    view.search (true);
    ASSERT_TRUE (rig.settle());
    ASSERT_EQ (view.results.size(), 1u);
    ASSERT_EQ (view.results[0].artworkUrl, nextCover);
    // The new row has to be painted as well, or its cover might never be requested.
    paintList();
    EXPECT_TRUE (pumpUntil ([&] { return covers->remote (nextCover).isValid(); }))
        << "the covers of the old results no longer hold the pool";

    // The flag goes up before the function is reset, so a fetch that is still waiting leaves its
    // loop.
    testOver->store (true);
    covers->setFetchFunction ({});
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
    // The request is in and its answer held back, so the screen is hidden exactly between the
    // press and the arrival of the preview.
    ASSERT_TRUE (rig.server.waitForArrivals (1));
    screen.setVisible (false); // another screen is chosen: the view's own flag stays set
    // In JUCE, isVisible() reports a component's own flag, not its parent's. The view therefore
    // can't tell from it that the screen is hidden, and this line confirms that the test covers
    // that case.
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
    // The view belongs to the rig and outlives this local parent, so it is taken out before the
    // parent is destroyed.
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

TEST (FindMusicCatalogueText, AMebibyteTitleOrErrorMessageIsCutToWhatTheViewShowsAndCleaned)
{
    // 1048576 / 6 is 174762 in whole numbers, and that many six-letter pieces make 1048572
    // characters, four short of a mebibyte.
    const auto mebibyte = juce::String::repeatedString ("lorem ", (1 << 20) / 6);
    FindMusicRig rig;
    rig.serveText ("/deezer/search", R"({"data":[{"type":"track","id":5,"title":")" + mebibyte +
                                         R"(","artist":{"name":"A"},"album":{"title":"B"}}]})");
    auto& view = rig.makeView();
    showTab (view, findmusic::deezerTab, "long");
    view.search (true);
    ASSERT_TRUE (rig.settle());

    ASSERT_EQ (view.results.size(), 1u);
    EXPECT_LE (view.results[0].title.length(), largestShownTextCharacters);
    EXPECT_TRUE (view.results[0].title.startsWith ("lorem lorem"));
    // Nothing is asserted about the picture; the painting just has to get through with the
    // shortened title in the list. The image is used again for the error messages below.
    juce::Image shown (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (shown);
        view.paintEntireComponent (g, false);
    }

    // The catalogue's own error text: cleaned of what would reverse or ring it, and cut.
    for (const auto& [errorText, expectedStart] :
         {std::pair<juce::String, juce::String> {R"(\u202EReversed\u0007 bell (and \u2066isolate\u2069))",
                                                 "Reversed bell (and isolate)"},
          {mebibyte, "lorem lorem"}})
    {
        // Emptied on each pass, so the size check below counts this search's line alone.
        rig.lines.clear();
        rig.serveText ("/deezer/search", R"({"error":{"type":"Exception","message":")" + errorText + "\"}}");
        view.search (true);
        ASSERT_TRUE (rig.settle());
        EXPECT_TRUE (view.message.startsWith ("The catalogue returned an unexpected response (" + expectedStart))
            << view.message.substring (0, 100);
        // The allowance is for the fixed words around the cut text: "The catalogue returned an
        // unexpected response (" has 47 characters, which leaves 13 for the end.
        EXPECT_LE (view.message.length(), largestShownTextCharacters + 60);
        ASSERT_EQ (rig.lines.size(), 1);
        // The log line wraps that message again: 'Deezer "long": 0 results (error: ' adds 33
        // characters to the 47, which stays within 120.
        EXPECT_LE (rig.lines[0].length(), largestShownTextCharacters + 120);
        juce::Graphics g (shown);
        view.paintEntireComponent (g, false);
    }
}
