// The demonstration switches driving the view: a search, an optional expansion, a preview and an import,
// each leaving its "[find]" line.
#include "support/MessagePump.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Answers each switch from the map and gives an empty string for a name it doesn't hold, so a test
// lists just the switches it wants set. The map is taken and captured by value, because callers
// pass a temporary and the reader has to work after that call has ended.
findmusic::EnvironmentReader demoSwitches (std::map<juce::String, juce::String> variables)
{
    return [variables] (const juce::String& name)
    {
        const auto found = variables.find (name);
        return found != variables.end() ? found->second : juce::String();
    };
}

// Waits for the demonstration to begin, then for the work it leads to; false as soon as one of the
// waits fails. A step counter of 0 or more marks the start, and so does the Free Music Archive tab
// being chosen.
bool runDemo (FindMusicRig& rig)
{
    // The start is posted; then every job and answer it sets off.
    if (!pumpUntil ([&rig] { return rig.view->demoStep >= 0 || rig.view->tab == findmusic::fmaTab; }))
        return false;
    // One answer can start the next job, as a search leads to an expansion and that to a preview,
    // so settling once could end between two links of the chain. Later rounds pick up what the
    // earlier ones set off.
    for (int round = 0; round < 4; ++round)
        if (!rig.settle())
            return false;
    return true;
}
} // namespace

// Row numbers in the switches count from 1: with songs 1, 2 and 3 in the answer, preview 1 plays
// Song 1 and import 2 fetches the preview of Song 2. The spaces around "daft" in the switch must
// be gone from both the query field and the printed line.
TEST (FindMusicDemo, DeezerPreviewsRowOneAndImportsThePreviewOfRowTwo)
{
    FindMusicRig rig;
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1, 2, 3}));
    rig.serveBytes ("/previews/1.mp3", FindMusicRig::mp3Bytes());
    rig.serveBytes ("/previews/2.mp3", FindMusicRig::mp3Bytes());
    rig.makeView ({CatalogueServices::network()}, demoSwitches ({{"TARNWICK_DEMO_FIND", "deezer: daft "},
                                                                 {"TARNWICK_DEMO_FIND_PREVIEW", "1"},
                                                                 {"TARNWICK_DEMO_FIND_IMPORT", "2"}}));
    ASSERT_TRUE (runDemo (rig));

    EXPECT_EQ (rig.app().settings().getValue ("findMusicSource"), "Deezer");
    EXPECT_EQ (rig.view->query.getText(), "daft");
    ASSERT_EQ (rig.lines.size(), 3) << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (rig.lines[0], "Deezer \"daft\": 3 results");
    // Preview and import lines are looked for anywhere in the joined text, so the test doesn't
    // depend on which of the two finishes first; just the search line has a fixed place.
    EXPECT_TRUE (rig.lines.joinIntoString ("\n").contains ("preview Song 1 playing ("));
    const auto file = rig.downloads().getChildFile ("Deezer").getChildFile ("Daft - Song 2 (preview).mp3");
    EXPECT_TRUE (rig.lines.joinIntoString ("\n").contains ("imported " + file.getFullPathName() +
                                                           " licence=Deezer preview (30 seconds) source="));
    EXPECT_EQ (rig.view->demoStep, 2);

    // A later search by the user starts nothing more.
    rig.view->search (true);
    ASSERT_TRUE (rig.settle());
    // Three lines from the demonstration and one from this search make 4; a repeated preview or
    // import would add more.
    EXPECT_EQ (rig.lines.size(), 4);
}

TEST (FindMusicDemo, FmaSearchesNothingAndAnUnacceptedBbcStops)
{
    {
        // A rig for each case, so that requests and lines are counted from zero.
        FindMusicRig rig;
        rig.makeView ({CatalogueServices::network()}, demoSwitches ({{"TARNWICK_DEMO_FIND", "FMA"}}));
        ASSERT_TRUE (runDemo (rig));
        EXPECT_EQ (rig.view->tab, findmusic::fmaTab);
        EXPECT_EQ (rig.server.requestCount(), 0);
        EXPECT_TRUE (rig.lines.isEmpty());
    }
    {
        FindMusicRig rig;
        rig.makeView ({CatalogueServices::network()},
                      demoSwitches ({{"TARNWICK_DEMO_FIND", "bbc:thunder"}, {"TARNWICK_DEMO_FIND_IMPORT", "1"}}));
        ASSERT_TRUE (runDemo (rig));
        EXPECT_EQ (rig.view->tab, findmusic::bbcTab);
        // With the licence not accepted the search is never sent: the counter stays at 0, and the
        // import switch has no row to act on.
        EXPECT_EQ (rig.view->demoStep, 0);
        EXPECT_EQ (rig.server.requestCount(), 0);
        EXPECT_TRUE (rig.view->bbcPanel.isVisible());
    }
}

TEST (FindMusicDemo, AppleImportsThePreviewOfTheSecondResult)
{
    FindMusicRig rig;
    // Import 2 means the second result, which is track 6, and not an id. Its preview is the one
    // sound served, so taking the wrong row could not produce the expected file.
    rig.serveText ("/apple/search", rig.appleAnswer ({5, 6}));
    rig.serveBytes ("/previews/6.m4a", FindMusicRig::m4aBytes());
    rig.makeView ({CatalogueServices::network()},
                  demoSwitches ({{"TARNWICK_DEMO_FIND", "apple:tune"}, {"TARNWICK_DEMO_FIND_IMPORT", "2"}}));
    ASSERT_TRUE (runDemo (rig));

    ASSERT_EQ (rig.lines.size(), 2) << rig.lines.joinIntoString ("\n");
    const auto file = rig.downloads().getChildFile ("Apple Music").getChildFile ("Band - Tune 6 (preview).m4a");
    EXPECT_TRUE (rig.lines[1].startsWith ("imported " + file.getFullPathName())) << rig.lines[1];
    ASSERT_EQ (rig.app().library.tracks.size(), 1u);
    EXPECT_EQ (rig.app().library.tracks[0].title, "Tune 6 (preview)");
}

TEST (FindMusicDemo, ExpandingPreviewsTheFirstTrackOfTheFirstItemNotTheItem)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/t1.wav", FindMusicRig::wavBytes());
    auto services = CatalogueServices::network();
    const auto previewAddress = rig.server.url ("/previews/t1.wav");
    services.search = [] (online::Source, const juce::String&, int, const juce::String&, const online::CancelCheck&)
    {
        // The loose track comes first so that the first item is not the first row: the expansion
        // has to pass over it and open netlabel-ep in row 2.
        auto single = findMusicResult ("loose.mp3", online::Source::internetArchive, "Loose");
        auto item = findMusicResult ("netlabel-ep", online::Source::internetArchive, "EP");
        item.isItem = true;
        return std::vector<OnlineTrack> {single, item};
    };
    services.expandItem = [previewAddress] (const OnlineTrack& item, const online::CancelCheck&)
    {
        auto first = findMusicResult (item.id + "/01.mp3", online::Source::internetArchive, "Opening");
        first.previewUrl = previewAddress;
        return std::vector<OnlineTrack> {first};
    };
    rig.makeView (services, demoSwitches ({{"TARNWICK_DEMO_FIND", "archive:ep"},
                                           {"TARNWICK_DEMO_FIND_EXPAND", "1"},
                                           {"TARNWICK_DEMO_FIND_PREVIEW", "2"}}));
    ASSERT_TRUE (runDemo (rig));

    ASSERT_EQ (rig.lines.size(), 3) << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (rig.lines[0], "Internet Archive \"ep\": 2 results");
    EXPECT_EQ (rig.lines[1], "item netlabel-ep: 1 tracks");
    EXPECT_TRUE (rig.lines[2].startsWith ("preview Opening playing"));
    // Preview 2 names the item in row 2, yet what plays is its first track: the id is the item's
    // own followed by "/01.mp3".
    EXPECT_EQ (rig.view->playingId, "netlabel-ep/01.mp3");

    // The same switch on another tab changes nothing.
    rig.destroyView();
    // The lines belong to the rig and outlive the view, so they are emptied before the second
    // view's are counted.
    rig.lines.clear();
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1}));
    rig.makeView ({CatalogueServices::network()},
                  demoSwitches ({{"TARNWICK_DEMO_FIND", "deezer:x"}, {"TARNWICK_DEMO_FIND_EXPAND", "1"}}));
    ASSERT_TRUE (runDemo (rig));
    EXPECT_EQ (rig.lines.size(), 1);
    // The counter still reaches 2 with nothing to expand, so the switch doesn't hold the
    // demonstration up.
    EXPECT_EQ (rig.view->demoStep, 2);
}
