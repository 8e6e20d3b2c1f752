// The find-music view against catalogues served from 127.0.0.1 with delayed answers: late answers dropped,
// pages merged, messages, the stored tab, the panels that stand in for the list, and a prompt shutdown.
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Drives the view through its own methods and reads its fields afterwards. A search, preview,
// import or expansion starts a job whose answer arrives later, so the tests call settle() before
// they check results. What they do between the call and settle() is often the point: changing the
// tab, searching again or destroying the view. Answers come from the local server or from
// functions put into CatalogueServices, and printed lines collect in rig.lines.
FindMusicView& deezerView (FindMusicRig& rig, const juce::String& text)
{
    auto& view = rig.makeView();
    view.setSource (findmusic::deezerTab, true);
    view.query.setText (text, juce::dontSendNotification);
    return view;
}
} // namespace

TEST (FindMusicViewSearch, ATabChangeMidSearchDropsTheAnswerWithoutALine)
{
    FindMusicRig rig;
    // The 300 ms delay keeps the answer outstanding while the tab changes below.
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1, 2}), 300);
    auto& view = deezerView (rig, "daft");

    view.search (true);
    EXPECT_TRUE (view.searching);
    view.setSource (findmusic::appleTab, true);
    // The change of tab ends the search at once, before settle() lets the late answer arrive.
    EXPECT_FALSE (view.searching);
    ASSERT_TRUE (rig.settle());

    EXPECT_TRUE (view.results.empty());
    EXPECT_TRUE (view.message.isEmpty());
    EXPECT_TRUE (rig.lines.isEmpty()) << rig.lines.joinIntoString ("\n");
    // The cancel can come before the request is sent, so both 0 and 1 are right.
    EXPECT_LE (rig.server.requestCount(), 1) << "the search was cancelled, answered or not";
}

TEST (FindMusicViewSearch, OfTwoQuickSearchesOnlyTheSecondIsMerged)
{
    FindMusicRig rig;
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1, 2}), 200);
    auto& view = deezerView (rig, "first");
    view.search (true);
    view.query.setText ("second", juce::dontSendNotification);
    view.search (true);
    ASSERT_TRUE (rig.settle());

    // Both searches would get the same two tracks, so the results can't show which answer was
    // merged. The single line naming "second" does.
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "Deezer \"second\": 2 results");
    ASSERT_EQ (view.results.size(), 2u);
    EXPECT_EQ (view.results[0].id, "deezer:1");
    EXPECT_FALSE (view.searching);
    EXPECT_TRUE (view.viewport.isVisible());
}

TEST (FindMusicViewSearch, LoadMoreTwiceMergesBothPagesWithoutDuplicates)
{
    // Pages answered by a stand-in catalogue, so that each page has ids of its own and one overlap.
    std::map<int, std::vector<int>> pages {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}}};
    // Declared before the rig, so it is destroyed after the view, whose jobs wait on it.
    juce::WaitableEvent release;
    auto services = CatalogueServices::network();
    services.search = [&pages, &release] (online::Source, const juce::String&, int page, const juce::String&,
                                          const online::CancelCheck&)
    {
        // Page 1 answers at once. Later pages are held so that both calls below are made before
        // either page is merged. The wait gives up after 5 seconds, so a test that stops early
        // doesn't hang.
        if (page > 1)
            release.wait (5000);
        std::vector<OnlineTrack> found;
        for (int id : pages[page])
            found.push_back (findMusicResult ("deezer:" + juce::String (id), online::Source::deezer));
        return found;
    };
    FindMusicRig rig;
    auto& view = rig.makeView (services);
    view.setSource (findmusic::deezerTab, false);
    view.query.setText ("loop", juce::dontSendNotification);
    view.search (true);
    ASSERT_TRUE (rig.settle());

    view.search (false);
    view.search (false);
    // The page number advances when the search is called, not when its answer arrives: it has gone
    // from 1 to 3 while both pages are still held.
    EXPECT_EQ (view.page, 3);
    release.signal();
    ASSERT_TRUE (rig.settle());

    juce::StringArray ids;
    for (const auto& result : view.results)
        ids.add (result.id);
    // The pages bring 1,2 then 2,3 then 3,4. The second 2 and the second 3 are dropped, and the
    // first of each keeps its place.
    EXPECT_EQ (ids.joinIntoString (","), "deezer:1,deezer:2,deezer:3,deezer:4");
    EXPECT_TRUE (view.message.isEmpty());

    // Against the server, a page that repeats known ids adds nothing and is no "nothing found".
    rig.destroyView();
    rig.serveText ("/deezer/search", rig.deezerAnswer ({5, 6}));
    // A new reference is needed, because the old one refers to the view just destroyed.
    auto& served = deezerView (rig, "loop");
    served.search (true);
    ASSERT_TRUE (rig.settle());
    served.search (false);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (served.results.size(), 2u);
    EXPECT_TRUE (served.message.isEmpty());
    // The offset follows the page number and not the number of results held: page 2 starts at 50
    // although page 1 brought only two tracks.
    EXPECT_TRUE (rig.server.requests().back().query.contains ("index=50"));
}

TEST (FindMusicViewSearch, NothingFoundAndAFailedLoadMoreShowTheirMessages)
{
    FindMusicRig rig;
    rig.serveText ("/deezer/search", "{\"data\":[]}");
    auto& view = deezerView (rig, "zzqx");
    view.search (true);
    ASSERT_TRUE (rig.settle());
    // The curly quotes are written as UTF-8 bytes. A hex escape runs on through hex digits, so it
    // ends correctly before the z; a query starting with a to f would need the literal split
    // there.
    EXPECT_EQ (view.message, juce::String::fromUTF8 ("Nothing found for \xe2\x80\x9czzqx\xe2\x80\x9d."));
    EXPECT_FALSE (view.viewport.isVisible());

    rig.serveText ("/deezer/search", rig.deezerAnswer ({1}));
    view.search (true);
    ASSERT_TRUE (rig.settle());
    const auto fullHeight = view.viewport.getHeight();
    EXPECT_EQ (fullHeight, 700 - 53 - 12);

    // The status is 500, so this page fails. The result found before must stay listed, and the
    // list shrinks from 635 to 609 to make room for the message.
    rig.serveText ("/deezer/search", "<html>oops</html>", 0, 500);
    view.search (false);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.results.size(), 1u);
    EXPECT_TRUE (view.message.isNotEmpty());
    EXPECT_EQ (view.viewport.getHeight(), fullHeight - 26); // the red status line takes its place
    // This is the third line, after those of the two earlier searches. Its 0 counts what the
    // failed page brought, not the one result still shown.
    EXPECT_TRUE (rig.lines[2].startsWith ("Deezer \"zzqx\": 0 results (error: ")) << rig.lines[2];
}

TEST (FindMusicViewSearch, AJobThrowingAForeignExceptionReportsAnUnexpectedError)
{
    auto services = CatalogueServices::network();
    // An int is no std::exception and has no text to show, so a fixed message has to stand in. The
    // runtime_error below is reported by its own text.
    services.search = [] (online::Source, const juce::String&, int, const juce::String&,
                          const online::CancelCheck&) -> std::vector<OnlineTrack> { throw 42; };
    services.expandItem = [] (const OnlineTrack&, const online::CancelCheck&) -> std::vector<OnlineTrack>
    { throw std::runtime_error ("metadata gone"); };
    FindMusicRig rig;
    auto& view = rig.makeView (services);
    view.query.setText ("x", juce::dontSendNotification);
    view.search (true);
    ASSERT_TRUE (rig.settle());
    EXPECT_EQ (view.message, "Unexpected error");
    EXPECT_EQ (rig.lines.joinIntoString ("\n"), "Internet Archive \"x\": 0 results (error: Unexpected error)");

    auto item = findMusicResult ("item1", online::Source::internetArchive);
    item.isItem = true;
    view.expand (item);
    // Set as soon as expand() is called and cleared when the job ends, even by failure. Otherwise
    // the row would stay marked as expanding.
    EXPECT_EQ (view.expandingId, "item1");
    ASSERT_TRUE (rig.settle());
    EXPECT_TRUE (view.expandingId.isEmpty());
    EXPECT_EQ (view.message, "metadata gone");
    EXPECT_EQ (view.expanded.count ("item1"), 0u);
}

TEST (FindMusicViewTabs, TheStoredCatalogueChoosesTheTabAndIsNotRewrittenAtStart)
{
    const std::map<juce::String, int> stored {
        {"BBC Sound Effects", 4}, {"Free Music Archive", 5}, {"Deezer", 3}, {"Jamendo", 1}, {"Spotify", 0}};
    for (const auto& [value, tab] : stored)
    {
        FindMusicRig rig;
        // Stored before the view is made, because the view picks its tab from this value as it
        // starts.
        rig.app().settings().setValue ("findMusicSource", value);
        auto& view = rig.makeView();
        EXPECT_EQ (view.tab, tab) << value;
        EXPECT_EQ (view.tabs.selected, tab);
        // An unknown name such as "Spotify" shows tab 0 but stays in the settings as it was. Only
        // choosing a tab, as below, writes a new name.
        EXPECT_EQ (rig.app().settings().getValue ("findMusicSource"), value);
        EXPECT_EQ (view.searchButton.text, tab == 5 ? "Open FMA" : "Search");
    }

    FindMusicRig rig;
    auto& view = rig.makeView();
    view.tabs.onChange (4);
    EXPECT_EQ (rig.app().settings().getValue ("findMusicSource"), "BBC Sound Effects");
}

TEST (FindMusicViewPanels, TheBbcAndJamendoPanelsStandInUntilAcceptedAndThenSearch)
{
    FindMusicRig rig;
    rig.serveText ("/bbc-api/api/sfx/search", "{\"results\":[]}");
    auto& view = rig.makeView();
    view.setSource (findmusic::bbcTab, true);
    EXPECT_TRUE (view.bbcPanel.isVisible());
    EXPECT_FALSE (view.viewport.isVisible());
    view.query.setText ("thunder", juce::dontSendNotification);
    // While the panel stands the search doesn't start, but the typed text stays. Agreeing then
    // starts the search for it without a second press.
    view.search (true);
    EXPECT_FALSE (view.searching);

    view.bbcPanel.agreeButton.onClick();
    EXPECT_TRUE (rig.app().settings().getBoolValue ("bbcLicenceAccepted", false));
    EXPECT_FALSE (view.bbcPanel.isVisible());
    EXPECT_TRUE (view.searching);
    ASSERT_TRUE (rig.settle());
    // A single request shows that the search tried before agreeing sent nothing.
    ASSERT_EQ (rig.server.requestCount(), 1);
    EXPECT_EQ (rig.server.requests()[0].path, "/bbc-api/api/sfx/search");

    view.setSource (findmusic::jamendoTab, true);
    EXPECT_TRUE (view.jamendoPanel.isVisible());
    view.jamendoPanel.field.setText ("  key  ", juce::dontSendNotification);
    view.jamendoPanel.field.onReturnKey();
    EXPECT_FALSE (view.jamendoPanel.isVisible());

    view.setSource (findmusic::fmaTab, true);
    EXPECT_TRUE (view.fmaPanel.isVisible());
    juce::Array<juce::URL> opened;
    // The list is declared before the opener that fills it by reference, so it outlives the
    // opener.
    ScopedWebPageOpener opener ([&opened] (const juce::URL& url) { opened.add (url); });
    view.query.setText ("ambient", juce::dontSendNotification);
    view.submit();
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].toString (true).contains ("ambient"));
    // Submitting on this tab opens a web page with the query and asks no catalogue, so the count
    // is unchanged.
    EXPECT_EQ (rig.server.requestCount(), 1);
}

// Measures the drain against the wall clock: runs alone, in the normal build only.
TEST (FindMusicViewLifetimePaced, DestroyingTheViewWithThreeBlockedJobsReturnsWithinTheDrain)
{
    FindMusicRig rig;
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1}));
    auto& view = deezerView (rig, "slow");
    view.search (true);
    ASSERT_TRUE (rig.settle());

    // Held only after the first search has settled, since the preview and import below need a
    // result to work on.
    rig.server.holdAnswers (true);
    view.search (false);
    view.toggleStream (view.results[0]);
    view.importPreview (view.results[0]);
    ASSERT_TRUE (rig.server.waitForArrivals (1));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The server still holds its answers here and is released only after the clock is read, so a
    // quick return can't be due to the jobs being answered.
    rig.destroyView();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    rig.server.holdAnswers (false);
    EXPECT_LT (elapsedMs, 3000.0);
    pumpFor (20); // answers posted by the cancelled jobs find the view gone
}
