// The library sidebar: where its rows go and what a track drag would land on, its status lines (the stem
// line read from a real split in progress), and what clicks and track drops do to the library and the
// application state.
#include "support/MessagePump.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The ids count from 1 while rows count from 0 and begin with the two fixed rows, so "m1" is row 2
// and "m3" is row 4. Only the id is filled in; the geometry tests compare nothing else of a mix.
std::vector<Mix> sidebarMixes (int count)
{
    std::vector<Mix> mixes ((size_t) count);
    for (int i = 0; i < count; ++i)
        mixes[(size_t) i].id = "m" + juce::String (i + 1);
    return mixes;
}

/** Tracks a, b and c and three empty mixes m1 … m3 ("First", "Second", "Third"); a 200 × 300 sidebar. */
struct SidebarFixture
{
    // Tracks and mixes go in before rig.start(), and the sidebar is built last, over the started
    // application. Without mixes the list holds just the two fixed rows, which moves the new-mix
    // zone up to y = 153.
    explicit SidebarFixture (bool withMixes = true)
    {
        for (const char* id : {"a", "b", "c"})
            rig.addTrack (id);
        if (withMixes)
        {
            rig.addMix ("m1", "First");
            rig.addMix ("m2", "Second");
            rig.addMix ("m3", "Third");
        }
        rig.start();
        sidebar = std::make_unique<LibrarySidebar> (rig.app());
        sidebar->setSize (200, 300);
        // Joined with "|" rather than a comma, so that a description such as "track:a,b" shows up
        // as "a|b" only if the sidebar really split it into two ids.
        sidebar->onNewMixFromTracks = [this] (const juce::StringArray& ids)
        { newMixRequests.add (ids.joinIntoString ("|")); };
        sidebar->onShowFindMusic = [this] (bool show) { findMusicRequests.push_back (show); };
    }

    // Plays the end of a drag: enter, then drop, at one position in the sidebar's own coordinates.
    // The details carry no source component, so the description alone has to say what is dragged.
    void drop (const juce::String& description, juce::Point<int> at)
    {
        const juce::DragAndDropTarget::SourceDetails details (description, nullptr, at);
        sidebar->itemDragEnter (details);
        sidebar->itemDropped (details);
    }

    // The found mix is dereferenced unchecked, so the id must be one the fixture added. A mix
    // without entries gives an empty string.
    juce::String entriesOf (const juce::String& mixId)
    {
        juce::StringArray ids;
        for (const auto& entry : rig.app().library.findMix (mixId)->entries)
            ids.add (entry.trackId);
        return ids.joinIntoString (",");
    }

    void move (juce::Point<float> at) { sidebar->mouseMove (libraryMouseEvent (*sidebar, at)); }

    // Members go in reverse order, so the sidebar is destroyed before the rig whose application it
    // was built on. Keep the rig declared first.
    LibraryRig rig;
    std::unique_ptr<LibrarySidebar> sidebar;
    juce::StringArray newMixRequests;
    std::vector<bool> findMusicRequests;
};
} // namespace

TEST (LibrarySidebarGeometry, ThreeHundredPixelsListOnlyTheMixRowsThatEndAboveTheStatusArea)
{
    // The third mix row ends at 225 + 32 = 257, above the status area that starts at 300 − 40 =
    // 260. A fourth would end at 261 + 32 = 293, so 4 or 10 mixes still give two fixed rows and
    // three mix rows.
    for (int mixCount : {3, 4, 10})
    {
        const auto rows = LibrarySidebar::rowsFor (200, 300, sidebarMixes (mixCount));
        ASSERT_EQ (rows.size(), 5u) << mixCount;
        EXPECT_EQ (rows[0].bounds, juce::Rectangle<int> (14, 36, 172, 32));
        EXPECT_EQ (rows[0].kind, LibrarySidebar::RowKind::allTracks);
        EXPECT_EQ (rows[1].bounds, juce::Rectangle<int> (14, 78, 172, 32));
        EXPECT_EQ (rows[1].kind, LibrarySidebar::RowKind::findMusic);
        // Mix rows follow each other every 36 px, 32 of height and a gap of 4: 153, 189, 225.
        EXPECT_EQ (rows[2].bounds.getY(), 153);
        EXPECT_EQ (rows[3].bounds.getY(), 189);
        EXPECT_EQ (rows[4].bounds.getY(), 225);
        EXPECT_EQ (rows[4].mixId, "m3");
    }
    // One pixel short: the rows may reach down to 332 − 40 = 292, and the fourth mix row ends at
    // 293.
    EXPECT_EQ (LibrarySidebar::rowsFor (200, 332, sidebarMixes (4)).size(), 5u);
    EXPECT_EQ (LibrarySidebar::rowsFor (200, 333, sidebarMixes (4)).size(), 6u) << "261 + 32 = 293 = 333 − 40";
}

TEST (LibrarySidebarGeometry, TheDashedZoneStartsBelowTheLastMixOrWhereTheFirstWouldBe)
{
    // The zone starts one row step below the last mix: 225 + 36 = 261 for three mixes and 153 + 36
    // = 189 for one. With no mix it takes the first row's place at 153.
    EXPECT_EQ (LibrarySidebar::newMixZoneTop (LibrarySidebar::rowsFor (200, 300, sidebarMixes (3))), 261);
    EXPECT_EQ (LibrarySidebar::newMixZoneTop (LibrarySidebar::rowsFor (200, 300, sidebarMixes (1))), 189);
    EXPECT_EQ (LibrarySidebar::newMixZoneTop (LibrarySidebar::rowsFor (200, 300, {})), 153);
}

TEST (LibrarySidebarGeometry, DropTargetsAreMixRowsGrownByTwoPixelsTheZoneOrNothing)
{
    const auto withMixes = LibrarySidebar::rowsFor (200, 300, sidebarMixes (3));
    const auto withoutMixes = LibrarySidebar::rowsFor (200, 300, {});
    // A target on a mix is the row's index in the whole list, fixed rows included, so the first
    // mix is 2 and the third is 4.
    constexpr int zone = LibrarySidebar::newMixZone, none = LibrarySidebar::noDropTarget;
    struct Case
    {
        int x, y, withMixes, withoutMixes;
    };
    // The cases sit on both sides of each edge. Rows grow upwards and downwards only: the first
    // one takes y 151 to 186, but x = 13 and x = 186 already miss it. The zone accepts drops from
    // y = 120 to 259 wherever no mix row is hit, which is more than the part below newMixZoneTop.
    const Case cases[] = {
        {100, 50, none, none},  // "All tracks"
        {100, 90, none, none},  // "Find music"
        {100, 119, none, none}, // header ends at 120
        {100, 120, zone, zone}, // "Mixes" heading
        {100, 150, zone, zone}, // 3 px above the first mix row
        {100, 151, 2, zone},    // 2 px above it
        {100, 186, 2, zone},    // 1 px below its bottom (185)
        {100, 187, 3, zone},    // 2 px above the second row (first match wins the overlap)
        {100, 258, 4, zone},    // 1 px below the third row's bottom (257)
        {100, 259, zone, zone}, //
        {100, 260, none, none}, // status area: the last 40 px
        {100, 299, none, none}, //
        {13, 160, zone, zone},  // left of the rows
        {185, 160, 2, zone},    // last column of a row
        {186, 160, zone, zone}, // right of it
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LibrarySidebar::dropTargetAt (withMixes, 300, {c.x, c.y}), c.withMixes) << c.x << "," << c.y;
        EXPECT_EQ (LibrarySidebar::dropTargetAt (withoutMixes, 300, {c.x, c.y}), c.withoutMixes) << c.x << "," << c.y;
    }
}

TEST (LibrarySidebarStatus, LinesReadAsTheUserSeesThem)
{
    // Zero and negative counts read the same, so a count that has slipped below zero never shows
    // up as a number.
    EXPECT_EQ (LibrarySidebar::analysisStatusText (0), "Idle");
    EXPECT_EQ (LibrarySidebar::analysisStatusText (-1), "Idle");
    EXPECT_EQ (LibrarySidebar::analysisStatusText (1), juce::String::fromUTF8 ("Analysing 1 track\u2026"));
    EXPECT_EQ (LibrarySidebar::analysisStatusText (3), juce::String::fromUTF8 ("Analysing 3 tracks\u2026"));
    // The arguments are the track count and the percentage. A single track leaves the count out,
    // and 0 % is still written.
    EXPECT_EQ (LibrarySidebar::stemStatusText (3, 42), juce::String::fromUTF8 ("Splitting stems (3 tracks)\u2026 42%"));
    EXPECT_EQ (LibrarySidebar::stemStatusText (1, 0), juce::String::fromUTF8 ("Splitting stems\u2026 0%"));
}

TEST (LibrarySidebarStatus, TheStemLineCountsTheRunningSplitAndTheQueueBehindIt)
{
    LibraryRig rig;
    for (const char* id : {"a", "b", "c"})
        rig.addTrack (id);
    // This model keeps a split going until it is cancelled, so "a" can't finish between the steps
    // below.
    rig.start (true, "endless4.onnx");
    LibrarySidebar sidebar (rig.app());
    EXPECT_EQ (sidebar.stemStatusLine(), "");
    EXPECT_EQ (sidebar.analysisStatusLine(), "Idle");

    rig.app().stems.splitTracks ({"a", "b", "c"});
    // The split starts while messages are pumped, not within splitTracks(). The rest of the test
    // needs "a" to be the running track, hence ASSERT.
    ASSERT_TRUE (pumpUntil ([&] { return rig.app().stems.currentTrack() == "a"; }));
    // The progress is written into the library's track by hand and read back with no message
    // pumped in between. The 3 is the running "a" plus "b" and "c" in the queue.
    rig.track ("a").stemProgress = 0.42;
    EXPECT_EQ (sidebar.stemStatusLine(), juce::String::fromUTF8 ("Splitting stems (3 tracks)\u2026 42%"));

    // A running track that has left the library counts, at 0 %.
    rig.app().stems.cancel ({"b", "c"});
    // Changing the id makes the library lookup fail while the stem service still names "a" as
    // current. The 42 % can no longer be found, and the count falls to 1, which drops the
    // brackets.
    rig.track ("a").id = "renamed";
    EXPECT_EQ (sidebar.stemStatusLine(), juce::String::fromUTF8 ("Splitting stems\u2026 0%"));
    // The id goes back before the cancel, so the split ends on a track that the library knows.
    rig.track ("renamed").id = "a";

    rig.app().stems.cancel ({"a"});
    // Cancelling a running split takes effect later, so the line can only be checked once there is
    // no current track.
    ASSERT_TRUE (pumpUntil ([&] { return rig.app().stems.currentTrack().isEmpty(); }));
    EXPECT_EQ (sidebar.stemStatusLine(), "");
}

TEST (LibrarySidebarStatus, AStatusOnlyRepaintDrawsItsAreaAsAWholePaintDoes)
{
    // At 300 px the third mix row (225 to 257) reaches into the status lines' 60 px.
    SidebarFixture f;
    // Set by hand to put a text into the status area without running an analysis; the last line of
    // the test puts it back.
    f.rig.app().library.analysesRunning = 3;
    // The hover highlight of the third row crosses the status area's top edge at y = 240, so a
    // status-only repaint that left the row out would differ from the whole one.
    f.move ({40.0f, 240.0f}); // hovered
    const juce::Rectangle<int> status (0, 240, 200, 60);
    // Paints into a fresh transparent image with the clip that a partial repaint would have, so
    // pixels the sidebar fails to draw stay transparent and show in the comparison.
    const auto paint = [&] (juce::Rectangle<int> clip)
    {
        juce::Image image (juce::Image::ARGB, 200, 300, true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        f.sidebar->paintEntireComponent (g, true);
        return image;
    };
    const auto whole = paint (f.sidebar->getLocalBounds()), statusOnly = paint (status);

    // Counted instead of expected one by one: a broken repaint gives one failure with a number,
    // not up to 200 × 60 = 12000 of them.
    int differing = 0;
    for (int y = status.getY(); y < status.getBottom(); ++y)
        for (int x = status.getX(); x < status.getRight(); ++x)
            differing += whole.getPixelAt (x, y) != statusOnly.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    f.rig.app().library.analysesRunning = 0;
}

TEST (LibrarySidebarDrops, OnAMixRowAppendTheTracksInTheirOrder)
{
    SidebarFixture f;
    // The middle of the second mix row. The ids are dragged as "b,a" to show that the drag's order
    // counts, not the library's.
    f.drop ("track:b,a", {100, 189 + 16});
    EXPECT_EQ (f.entriesOf ("m2"), "b,a");
    EXPECT_EQ (f.entriesOf ("m1"), "");
    // A drop must clear the highlight itself, as drop() sends no exit after it.
    EXPECT_EQ (f.sidebar->currentDropTarget(), LibrarySidebar::noDropTarget);

    // y = 151 is the first pixel of the first mix row's growth, so a near miss still lands in
    // "m1".
    f.drop ("track:a,,nobody", {100, 151});
    EXPECT_EQ (f.entriesOf ("m1"), "a") << "empty and unknown ids are skipped by the library";
    EXPECT_TRUE (f.newMixRequests.isEmpty());
}

TEST (LibrarySidebarDrops, OnTheZoneAskForANewMixAndElsewhereDoNothing)
{
    SidebarFixture f;
    // The first pixel below the third row's growth, just above the status area at 260.
    f.drop ("track:a,b", {100, 259});
    EXPECT_EQ (f.newMixRequests, juce::StringArray ("a|b"));

    // "All tracks", "Find music" and the status area, none of which is a drop target.
    for (const auto& place : {juce::Point<int> (100, 50), juce::Point<int> (100, 90), juce::Point<int> (100, 280)})
        f.drop ("track:a,b", place);
    // Both of these land inside the zone, so it is the description that turns them down: one names
    // no track, the other isn't a track drag.
    f.drop ("track:", {100, 140});
    f.drop ("file:/tmp/x.wav", {100, 140});
    EXPECT_EQ (f.newMixRequests.size(), 1);
    for (const char* mix : {"m1", "m2", "m3"})
        EXPECT_EQ (f.entriesOf (mix), "") << mix;
}

TEST (LibrarySidebarDrops, TheHighlightFollowsTheDragAndOnlyTrackDragsAreWelcome)
{
    SidebarFixture f (false);
    using Details = juce::DragAndDropTarget::SourceDetails;
    EXPECT_TRUE (f.sidebar->isInterestedInDragSource (Details ("track:a", nullptr, {})));
    EXPECT_FALSE (f.sidebar->isInterestedInDragSource (Details ("deck:a", nullptr, {})));

    // With mixes, y = 200 would be the second mix row; in this fixture without any it belongs to
    // the zone.
    f.sidebar->itemDragEnter (Details ("track:a", nullptr, {100, 200}));
    EXPECT_EQ (f.sidebar->currentDropTarget(), LibrarySidebar::newMixZone);
    f.sidebar->itemDragMove (Details ("track:a", nullptr, {100, 100}));
    EXPECT_EQ (f.sidebar->currentDropTarget(), LibrarySidebar::noDropTarget);
    f.sidebar->itemDragMove (Details ("track:a", nullptr, {100, 153}));
    EXPECT_EQ (f.sidebar->currentDropTarget(), LibrarySidebar::newMixZone) << "no mixes: the zone starts at 153";
    // The exit position still lies in the zone, so the highlight has to go because of the exit and
    // not because of the place.
    f.sidebar->itemDragExit (Details ("track:a", nullptr, {100, 153}));
    EXPECT_EQ (f.sidebar->currentDropTarget(), LibrarySidebar::noDropTarget);
}

TEST (LibrarySidebarMouse, OnlyFindMusicHasATooltipAndRowsAskForTheirViewOrOpenTheirMix)
{
    SidebarFixture f;
    // The tooltip depends on the hovered row, so the mouse is moved before each reading. Row 1 is
    // "Find music".
    f.move ({100.0f, 90.0f});
    EXPECT_EQ (f.sidebar->hoveredRow(), 1);
    EXPECT_EQ (f.sidebar->getTooltip(), "Search Creative Commons music on the Internet Archive and Jamendo");
    f.move ({100.0f, 50.0f});
    EXPECT_EQ (f.sidebar->getTooltip(), "");
    f.move ({100.0f, 160.0f});
    EXPECT_EQ (f.sidebar->getTooltip(), "");
    f.sidebar->mouseExit (libraryMouseEvent (*f.sidebar, {0.0f, 0.0f}));
    EXPECT_EQ (f.sidebar->hoveredRow(), -1);

    f.sidebar->mouseUp (libraryMouseEvent (*f.sidebar, {100.0f, 90.0f}));
    f.sidebar->mouseUp (libraryMouseEvent (*f.sidebar, {100.0f, 50.0f}, juce::ModifierKeys::rightButtonModifier));
    // y = 115 lies between the end of "Find music" at 110 and the first mix row at 153, so these
    // three clicks make two requests.
    f.sidebar->mouseUp (libraryMouseEvent (*f.sidebar, {100.0f, 115.0f}));
    EXPECT_EQ (f.findMusicRequests, (std::vector<bool> {true, false}));
    // The two fixed rows only ask through the callback; it takes the click on a mix row below to
    // change the screen.
    EXPECT_EQ (f.rig.app().screen, AppState::libraryScreen);

    f.sidebar->mouseUp (libraryMouseEvent (*f.sidebar, {100.0f, 189.0f + 5.0f}));
    EXPECT_EQ (f.rig.app().screen, AppState::mixEditorScreen);
    EXPECT_EQ (f.rig.app().currentMixId, "m2");
}
