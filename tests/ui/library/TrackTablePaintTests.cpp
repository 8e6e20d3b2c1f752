// What the track table paints: the seven states of the Stems cell, the selected row, the Year and Added
// cells, and the faint bands of every other row, which go on below the last row and follow scrolling.
#include "ui/library/TrackTable.h"
#include "ui/library/TrackTableCells.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Pixel positions in the stems test are worked out from this size: the middle line is y = 46 / 2 =
// 23, and the cell's content starts at x = 8.
constexpr int stemsCellWidth = 140;
constexpr int stemsCellHeight = 46;

// Paints the cell alone, with no table or row behind it, so the tests can read alpha 0 as "nothing
// drawn here".
juce::Image paintStemsCell (const Track& track, const TrackCellContext& context, bool selected = false)
{
    return paintInto (
        stemsCellWidth, stemsCellHeight,
        [&] (juce::Graphics& g)
        { paintTrackCell (g, track, TrackColumn::stems, stemsCellWidth, stemsCellHeight, selected, context); });
}

/** Whether some pixel of the region is close to the colour (ignoring alpha below 0x80). */
bool regionHolds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 40)
{
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            // getPixelAt gives a transparent colour outside the image, so a region that overhangs
            // the edge adds no matches there. Opacity is levelled before comparing, so a
            // half-covered glyph edge still counts by its colour.
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() >= 0x80 && coloursNear (pixel.withAlpha ((juce::uint8) 0xFF), colour, tolerance))
                return true;
        }
    return false;
}

// Walks a's size only, so both images must be equally large; the ones compared here both come from
// paintStemsCell.
bool imagesDiffer (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

/** The alpha of the pixel where only the table's background shows. */
int bandAlpha (const juce::Image& image, int x, int y)
{
    // The point must lie in a cell without text, or the text's own alpha would be read as a band.
    return image.getPixelAt (x, y).getAlpha();
}
} // namespace

// One track and one context are changed step by step, so the order matters: each stage inherits
// what the last one set, and the image of the unreadable state is kept to compare with the failed
// split. The flag passed to stemsCellState has to agree with context.isCurrentSplit, which the
// painter reads instead.
TEST (TrackTablePaint, TheStemsCellShowsEachOfItsSevenStates)
{
    Track track;
    track.analysis = AnalysisStatus::done;
    TrackCellContext context;
    const auto iconAndText = juce::Rectangle<int> (8, 0, 132, 46);

    track.analysis = AnalysisStatus::analyzing;
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::analysing);
    const auto analysing = paintStemsCell (track, context);
    // The arc's box spans y 17 to 29, centred on 23, and ends at x = 20. The text is looked for
    // from x = 26, so neither check can pass on the other's pixels.
    EXPECT_TRUE (regionHolds (analysing, {8, 17, 12, 12}, Theme::orange)) << "the turning arc";
    EXPECT_TRUE (regionHolds (analysing, {26, 0, 60, 46}, Theme::orange)) << "\"Analysing\"";

    track.analysis = AnalysisStatus::failed;
    const auto unreadable = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::unreadable);
    EXPECT_TRUE (regionHolds (unreadable, {8, 16, 14, 14}, Theme::red)) << "the warning icon";
    EXPECT_TRUE (regionHolds (unreadable, {28, 0, 60, 46}, Theme::red));

    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::ready;
    track.stemCount = 6;
    const auto ready = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::ready);
    const auto sixStems = stemsForCount (6);
    // Dot centres are 10 px apart from x = 11: the first at 11, the sixth at 61. A seventh would
    // be at 71, which must be clear.
    for (int dot = 0; dot < 6; ++dot)
        EXPECT_TRUE (coloursNear (ready.getPixelAt (11 + 10 * dot, 23), stemColour ((int) sixStems[(size_t) dot]), 8))
            << "dot " << dot;
    EXPECT_EQ (ready.getPixelAt (11 + 10 * 6, 23).getAlpha(), 0) << "six dots, no seventh";
    track.stemCount = 0; // a ready track that lost count shows the four basic stems
    // x = 51 is where a fifth dot would be.
    EXPECT_EQ (paintStemsCell (track, context).getPixelAt (11 + 10 * 4, 23).getAlpha(), 0);

    track.stemStatus = StemStatus::splitting;
    track.stemProgress = 0.5;
    // The status alone does not tell a running split from a waiting one; this flag does.
    context.isCurrentSplit = true;
    context.splitStemCount = 4;
    const auto splitting = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, true), StemsCellState::splitting);
    // The region stops at y = 26, above the bar at y = 31, so the bar's orange cannot stand in for
    // the text.
    EXPECT_TRUE (regionHolds (splitting, {8, 0, 132, 26}, Theme::orange)) << "the percentage text";
    // The bar is min (W − 8, 110) = 110 wide at y = 31: half of it filled, the rest a faint track.
    EXPECT_TRUE (coloursNear (splitting.getPixelAt (30, 32), Theme::orange, 8));
    // The bar runs from x = 8 to 118 and at 0.5 is filled up to 63, so x = 30 is in the fill, 100
    // in the faint rest and 125 past the end.
    EXPECT_LT (splitting.getPixelAt (100, 32).getAlpha(), 0x40);
    EXPECT_GT (splitting.getPixelAt (100, 32).getAlpha(), 0);
    EXPECT_EQ (splitting.getPixelAt (125, 32).getAlpha(), 0);

    // Status and progress stay as they were, so the flag alone turns the cell to queued and takes
    // the bar away.
    context.isCurrentSplit = false;
    const auto queued = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::queued);
    EXPECT_TRUE (regionHolds (queued, iconAndText, Theme::orange));
    EXPECT_EQ (bandAlpha (queued, 30, 32), 0) << "no progress bar while queued";

    track.stemStatus = StemStatus::failed;
    const auto retry = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::splitFailed);
    EXPECT_TRUE (regionHolds (retry, {8, 16, 14, 14}, Theme::red));
    // Both states have red in the same icon box, so only a comparison of the whole images tells
    // them apart.
    EXPECT_TRUE (imagesDiffer (retry, unreadable)) << "\"Retry split\", not \"Can't read\"";

    track.stemStatus = StemStatus::notSplit;
    const auto notSplit = paintStemsCell (track, context);
    EXPECT_EQ (stemsCellState (track, false), StemsCellState::notSplit);
    EXPECT_TRUE (regionHolds (notSplit, iconAndText, Theme::textMuted, 12));
    EXPECT_FALSE (regionHolds (notSplit, iconAndText, Theme::orange, 30));
    EXPECT_TRUE (regionHolds (paintStemsCell (track, context, true), iconAndText, juce::Colours::white, 4))
        << "white on a selected row";
}

TEST (TrackTablePaint, YearAndAddedCellsWriteWhatIsKnown)
{
    Track track;
    track.addedAt = juce::Time (2024, 2, 5, 12, 0); // 5 March 2024, months counted from 0
    EXPECT_EQ (addedText (track), "05 Mar 2024");

    // Holds the track by reference, so each call paints the year the track has at that moment.
    const auto paintYear = [&track]
    {
        return paintInto (
            60, 46, [&track] (juce::Graphics& g) { paintTrackCell (g, track, TrackColumn::year, 60, 46, false, {}); });
    };
    EXPECT_TRUE (inkBounds (paintYear()).isEmpty()) << "no year, no text";
    track.year = 1998;
    EXPECT_FALSE (inkBounds (paintYear()).isEmpty());
}

TEST (TrackTablePaint, RowBandsContinueBelowTheLastRowAndFollowTheScroll)
{
    LibraryRig rig;
    // Thirty rows are 1380 px high, far more than the eight in view, so there is room to scroll.
    // Their labels are emptied to leave the label column showing background only.
    for (int i = 0; i < 30; ++i)
        rig.addTrack ("b" + juce::String (i), {}, false).label = "";
    rig.start();
    TrackTable table (rig.app());
    table.setSize (1000, 34 + 46 * 8);
    // getColumnPosition takes an index from 0 while column ids start at 1, hence the − 1. It holds
    // as long as the columns stand in id order with none hidden.
    const auto labelX = table.list().getHeader().getColumnPosition (TrackColumn::label - 1).getX() + 40;

    // Row i's band is odd rows only: rows 1, 3 … at 34 + 46 i.
    auto image = render (table);
    // The three heights are the middles of rows 0, 1 and 2: y = 57, 103 and 149.
    EXPECT_EQ (bandAlpha (image, labelX, 34 + 23), 0);
    EXPECT_GT (bandAlpha (image, labelX, 34 + 46 + 23), 0);
    EXPECT_EQ (bandAlpha (image, labelX, 34 + 92 + 23), 0);

    table.list().getViewport()->setViewPosition (0, 46);
    // Called by hand here; the half-row scroll below does without it, and the bands must still
    // follow.
    table.listWasScrolled();
    image = render (table);
    EXPECT_GT (bandAlpha (image, labelX, 34 + 23), 0) << "row 1 is now on top";
    EXPECT_EQ (bandAlpha (image, labelX, 34 + 46 + 23), 0);

    // Half a row scrolled: row 1's band starts half a row below the header.
    table.list().getViewport()->setViewPosition (0, 23);
    image = render (table);
    EXPECT_EQ (bandAlpha (image, labelX, 34 + 10), 0);
    EXPECT_GT (bandAlpha (image, labelX, 34 + 30), 0);

    // A short library: the bands go on below its last row to the bottom of the table.
    table.setFilter ("Track b7");
    // "Track b17" and "Track b27" do not contain the filter text, so a single row is left.
    ASSERT_EQ (table.shownIds().size(), 1);
    image = render (table);
    EXPECT_GT (bandAlpha (image, labelX, 34 + 46 + 23), 0);
    EXPECT_EQ (bandAlpha (image, labelX, 34 + 92 + 23), 0);
    // Row 7 is the last that fits the table's height; it is odd, so it has a band though no track
    // is there.
    EXPECT_GT (bandAlpha (image, labelX, 34 + 46 * 7 + 23), 0);
}

TEST (TrackTablePaint, ASelectedRowGetsTheAccentBackground)
{
    LibraryRig rig;
    rig.addTrack ("s1", {}, false);
    rig.start();
    TrackTable table (rig.app());
    table.setSize (1000, 200);
    table.list().selectRow (0);

    const auto image = render (table);
    const auto labelX = table.list().getHeader().getColumnPosition (TrackColumn::label - 1).getX() + 60;
    // Opacity is levelled first, so this checks the hue of the row and not how strongly it is laid
    // on.
    EXPECT_TRUE (coloursNear (image.getPixelAt (labelX, 34 + 23).withAlpha ((juce::uint8) 0xFF), Theme::accent, 6));
    // The library has one track, so this point is in the empty row 1: it keeps the plain band and
    // takes nothing from the selection above.
    EXPECT_EQ (image.getPixelAt (labelX, 34 + 46 + 23).getAlpha(), 0x07) << "the band below, over nothing";
}
