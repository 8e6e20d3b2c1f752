// Which tracks the track table shows and in what order, on a library read from a "library.json" the test
// writes: the search filter, every sortable column in both directions, and ties in library order.
#include "ui/library/TrackTable.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Five tracks whose fields differ per column, with ties and empty values where the rules need them. */
void addSortingFixture (LibraryRig& rig)
{
    auto& a = rig.addTrack ("a", "Track 10", false);
    a.key = "12B", a.bpm = 128.0, a.duration = 300.0, a.energy = 0.9, a.label = "Zeta", a.genre = "techno",
    a.year = 2001;
    auto& b = rig.addTrack ("b", "Track 2", false);
    b.key = "1B", b.bpm = std::nullopt, b.duration = 200.0, b.energy = 0.1, b.label = "", b.genre = "House", b.year = 0;
    auto& c = rig.addTrack ("c", "", false);
    c.key = "", c.bpm = 90.0, c.duration = 200.0, c.energy = 0.5, c.label = "alpha", c.genre = "", c.year = 1999;
    auto& d = rig.addTrack ("d", "track 2", false);
    d.key = "1A", d.bpm = 128.0, d.duration = 100.0, d.energy = 0.5, d.label = "Alpha", d.genre = "house",
    d.year = 2001;
    auto& e = rig.addTrack ("e", "Intro", false);
    e.key = "8A", e.bpm = 100.0, e.duration = 400.0, e.energy = 0.7, e.label = "mid", e.genre = "Ambient",
    e.year = 2010;
}
} // namespace

TEST (TrackTableRows, EachSortableColumnOrdersBothWaysWithTiesInLibraryOrder)
{
    LibraryRig rig;
    addSortingFixture (rig);
    auto& state = rig.start();
    TrackTable table (state);

    const struct
    {
        int column;
        const char* ascending;
        const char* descending;
    } cases[] = {
        // Untitled last ascending and first descending; "Track 2" before "Track 10"; equal titles in library order.
        {TrackColumn::title, "e,b,d,a,c", "c,a,b,d,e"},
        // No tempo counts as 0.
        {TrackColumn::bpm, "b,c,e,a,d", "a,d,e,c,b"},
        // 1A, 1B … 12B, then keyless.
        {TrackColumn::key, "d,b,e,a,c", "c,a,e,b,d"},
        {TrackColumn::time, "d,b,c,a,e", "e,a,b,c,d"},
        {TrackColumn::energy, "b,c,d,e,a", "a,e,c,d,b"},
        {TrackColumn::label, "c,d,e,a,b", "b,a,e,c,d"},
        {TrackColumn::genre, "e,b,d,a,c", "c,a,b,d,e"},
        {TrackColumn::year, "b,c,a,d,e", "e,a,d,c,b"},
        {TrackColumn::added, "a,b,c,d,e", "e,d,c,b,a"},
    };

    for (const auto& c : cases)
    {
        table.sortOrderChanged (c.column, true);
        EXPECT_EQ (table.shownIds().joinIntoString (","), c.ascending) << "column " << c.column;
        table.sortOrderChanged (c.column, false);
        EXPECT_EQ (table.shownIds().joinIntoString (","), c.descending) << "column " << c.column;
    }
}

TEST (TrackTableRows, ANewTableShowsTheNewestTracksFirst)
{
    LibraryRig rig;
    addSortingFixture (rig);
    TrackTable table (rig.start());

    EXPECT_EQ (table.sortColumnId(), TrackColumn::added);
    EXPECT_FALSE (table.isSortedForwards());
    EXPECT_EQ (table.shownIds().joinIntoString (","), "e,d,c,b,a");
}

TEST (TrackTableRows, KeySortTextPadsTheNumberAndEmptiesWhatIsNoKey)
{
    const struct
    {
        const char* key;
        const char* text;
    } cases[] = {{"8A", "08A"}, {"12B", "12B"}, {"1a", "01a"}, {"", ""}, {"A", ""}, {"XA", ""}, {"0A", ""}};

    for (const auto& c : cases)
        EXPECT_EQ (keySortText (c.key), c.text) << c.key;
}

TEST (TrackTableRows, TheFilterMatchesFieldsInAnyCaseAndKeysAndIsrcsOnlyWhole)
{
    LibraryRig rig;
    rig.addTrack ("key", "Plain", false).key = "8A";
    rig.addTrack ("title", "Room 8a Dub", false).key = "3B";
    rig.addTrack ("artist", "Other", false).artist = "DJ 8A";
    rig.addTrack ("album", "Other", false).album = "The 8a sessions";
    rig.addTrack ("label", "Other", false).label = "Label8A";
    rig.addTrack ("genre", "Other", false).genre = "8a-house";
    auto& isrc = rig.addTrack ("isrc", "Coded", false);
    isrc.isrc = "GBAYE0012345";
    rig.addTrack ("none", "Nothing", false).key = "18A";
    TrackTable table (rig.start());
    table.sortOrderChanged (TrackColumn::added, true);

    const struct
    {
        const char* filter;
        const char* shown;
    } cases[] = {
        {"8a", "key,title,artist,album,label,genre"},
        {"  8a  ", "key,title,artist,album,label,genre"},
        {"gbaye0012345", "isrc"},
        {"GBAYE0012345", "isrc"},
        {"GBAYE00", ""},
        {"nothing", "none"},
        {"zzz", ""},
        {"", "key,title,artist,album,label,genre,isrc,none"},
        {"   ", "key,title,artist,album,label,genre,isrc,none"},
    };

    for (const auto& c : cases)
    {
        table.setFilter (c.filter);
        EXPECT_EQ (table.shownIds().joinIntoString (","), c.shown) << "filter '" << c.filter << "'";
    }
}

TEST (TrackTableRows, ASelectionFollowsItsTracksWhenARowMoves)
{
    const auto set = [] (std::initializer_list<juce::Range<int>> ranges)
    {
        juce::SparseSet<int> rows;
        for (const auto& range : ranges)
            rows.addRange (range);
        return rows;
    };
    const auto text = [] (const juce::SparseSet<int>& rows)
    {
        juce::StringArray ranges;
        for (int i = 0; i < rows.getNumRanges(); ++i)
            ranges.add (juce::String (rows.getRange (i).getStart()) + "-" + juce::String (rows.getRange (i).getEnd()));
        return ranges.joinIntoString (" ");
    };

    const struct
    {
        juce::SparseSet<int> rows;
        int from, to;
        const char* after;
    } cases[] = {
        {set ({{0, 10}}), 2, 8, "0-10"},             // everything selected stays so
        {set ({{2, 3}}), 2, 8, "8-9"},               // the moved row alone
        {set ({{5, 6}}), 2, 8, "4-5"},               // a row it passed over, down
        {set ({{5, 6}}), 8, 2, "6-7"},               // and up
        {set ({{1, 2}, {9, 10}}), 2, 8, "1-2 9-10"}, // rows outside its way stay
        {set ({{2, 3}, {3, 6}}), 2, 8, "2-5 8-9"},   // a run it was part of
        {set ({{8, 9}}), 2, 8, "7-8"},               // the row at its new place moves aside
        {set ({{2, 3}}), 8, 2, "3-4"},               // and the other way
        {set ({{2, 3}, {4, 5}}), 4, 4, "2-3 4-5"},   // no move
        {set ({{0, 3}, {6, 9}}), 7, 1, "0-4 7-9"},   // up across a gap, the moved row selected
    };

    for (const auto& c : cases)
        EXPECT_EQ (text (rowsAfterMove (c.rows, c.from, c.to)), c.after)
            << text (c.rows) << ", " << c.from << " to " << c.to;
}
