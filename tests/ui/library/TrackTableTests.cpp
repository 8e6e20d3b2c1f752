// The track table's remembered selection across refreshes, its "track:" drag text, and what its mouse
// clicks and keys do to the real preview player, stem service and information-sheet callback.
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "ui/library/TrackTable.h"
#include "ui/library/support/TrackTableRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Five tracks t1 … t5 titled "Alpha 1" … "Alpha 5", except t4 ("Beta 4"); a table sorted in library order. */
struct TableFixture : TrackTableRig
{
    explicit TableFixture (bool withStemModel = false, const char* modelName = "stems4.onnx")
    {
        // Only t4 lacks "Alpha" in its title, so the filter "alpha" hides exactly that row.
        for (int i = 1; i <= 5; ++i)
            rig.addTrack ("t" + juce::String (i), (i == 4 ? "Beta " : "Alpha ") + juce::String (i));
        startTable (withStemModel, modelName);
        // Set once the table has started, so nothing during start-up is counted. The callback
        // holds this fixture's address, so the fixture must not be copied or moved while the table
        // lives.
        table->onSelectionChanged = [this] { ++selectionCallbacks; };
    }

    // Making a selection may raise this too, so tests that count callbacks set it back to 0 after
    // selecting.
    int selectionCallbacks = 0;
};
} // namespace

TEST (TrackTableSelection, SurvivesAResortAtItsNewRows)
{
    TableFixture f;
    f.selectRows ({1, 3});
    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "t2,t4");

    f.selectionCallbacks = 0;
    // Reversing five rows sends row i to 4 − i: t2 goes from row 1 to 3 and t4 from 3 to 1. The
    // same two rows stay marked, but the ids now come out in the new display order.
    f.table->sortOrderChanged (TrackColumn::added, false);

    EXPECT_EQ (f.table->shownIds().joinIntoString (","), "t5,t4,t3,t2,t1");
    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "t4,t2");
    EXPECT_TRUE (f.table->list().isRowSelected (1));
    EXPECT_TRUE (f.table->list().isRowSelected (3));
    EXPECT_EQ (f.table->list().getNumSelectedRows(), 2);
    // The same tracks are still selected, so a resort is not reported as a change.
    EXPECT_EQ (f.selectionCallbacks, 0);
}

TEST (TrackTableSelection, AFilterDropsHiddenIdsWithOneCallbackAndWideningDoesNotBringThemBack)
{
    TableFixture f;
    // Rows 0 and 3 are t1, which the filter keeps, and t4, which it hides.
    f.selectRows ({0, 3});
    f.selectionCallbacks = 0;

    f.table->setFilter ("alpha");
    EXPECT_EQ (f.table->shownIds().joinIntoString (","), "t1,t2,t3,t5");
    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "t1");
    EXPECT_EQ (f.selectionCallbacks, 1);

    // t4 is shown again but was forgotten when it was hidden, so the selection stays as it is and
    // nothing is reported.
    f.table->setFilter ("");
    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "t1");
    EXPECT_EQ (f.table->list().getNumSelectedRows(), 1);
    EXPECT_EQ (f.selectionCallbacks, 1);
}

TEST (TrackTableSelection, SelectFirstTakesAtLeastOneRowAndAtMostAll)
{
    TableFixture f;
    // The count is held between 1 and the number of rows: 0 selects one row, 9 selects all five.
    f.table->selectFirst (0);
    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "t1");
    f.table->selectFirst (9);
    EXPECT_EQ (f.table->selectedIds().size(), 5);
}

TEST (TrackTableSelection, ABackgroundClickDeselectsAll)
{
    TableFixture f;
    f.selectRows ({0, 1});
    f.table->backgroundClicked (libraryMouseEvent (*f.table, {10.0f, 500.0f}));
    EXPECT_TRUE (f.table->selectedIds().isEmpty());
}

TEST (TrackTableDrag, CarriesTheSelectedIdsInDisplayOrderWhateverTheOrderOfSelection)
{
    TableFixture f;
    // Row sets are kept as sorted ranges, so 3, 1, 2 becomes rows 1 to 3 and the ids follow the
    // display.
    f.selectRows ({3, 1, 2});
    EXPECT_EQ (f.table->getDragSourceDescription (f.table->list().getSelectedRows()).toString(), "track:t2,t3,t4");

    juce::SparseSet<int> outside;
    // The range's end is exclusive, so these are rows 7 and 8, past the last row 4. A void
    // description tells JUCE not to start a drag.
    outside.addRange ({7, 9});
    EXPECT_TRUE (f.table->getDragSourceDescription (outside).isVoid());
}

TEST (TrackTableMouse, ThePlayAreaOfTheTitleTogglesThePreviewFrom6To34Pixels)
{
    TableFixture f;
    auto& preview = f.rig.app().preview;

    // 5 and 35 are the first pixels outside the play area on either side; 6 and 34, clicked below,
    // still belong to it.
    for (int x : {5, 35, 60})
    {
        clickTableCell (f.table->list(), 0, TrackColumn::title, x);
        EXPECT_TRUE (preview.currentKey().isEmpty()) << x;
    }

    clickTableCell (f.table->list(), 0, TrackColumn::title, 6);
    EXPECT_EQ (preview.currentKey(), "t1");
    // The click sets the key at once, but the file is opened later, so playing is checked only
    // after the opening has settled.
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_TRUE (preview.isPlaying());

    // Messages delivered may have sorted the rows since: the click goes to t1's.
    clickTableCell (f.table->list(), f.table->shownIds().indexOf ("t1"), TrackColumn::title, 34);
    // The second click pauses and keeps the track loaded; the key is not cleared.
    EXPECT_EQ (preview.currentKey(), "t1");
    EXPECT_FALSE (preview.isPlaying());
}

TEST (TrackTableMouse, AnOverviewClickPreviewsFromTheClampedFraction)
{
    TableFixture f;
    auto& preview = f.rig.app().preview;
    const auto width = f.table->list().getHeader().getColumnWidth (TrackColumn::overview);
    // The waveform is inset 6 px on each side, so width − 12 is the divisor below and must be
    // above zero.
    ASSERT_GT (width, 12);

    const struct
    {
        // The first fraction is built from the same whole-number quarter as its x, so rounding
        // cannot part them: at a width of 150, 138 / 4 gives 34, x is 40 and the fraction 34 /
        // 138. The last x is the waveform's final pixel, 137 / 138 at that width.
        int x;
        double fraction;
    } cases[] = {{6 + (width - 12) / 4, (double) ((width - 12) / 4) / (width - 12)},
                 {2, 0.0}, // left of the waveform: its start
                 {width - 7, (width - 13.0) / (width - 12.0)}};

    for (const auto& c : cases)
    {
        // The row is looked up each time because settling delivers messages that may resort the
        // table. From the second case on t2 is already playing, so a click here has to move the
        // position and not pause.
        clickTableCell (f.table->list(), f.table->shownIds().indexOf ("t2"), TrackColumn::overview, c.x);
        EXPECT_EQ (preview.currentKey(), "t2");
        ASSERT_TRUE (settlePreviewOpenings (preview));
        EXPECT_TRUE (preview.isPlaying());
        EXPECT_NEAR (preview.positionSeconds(), c.fraction * preview.lengthSeconds(), 0.01) << c.x;
    }
}

TEST (TrackTableMouse, ADoubleClickOnThePlayAreaTogglesTwiceAndOpensNoSheet)
{
    TableFixture f;
    juce::StringArray shown;
    f.rig.app().onShowTrackInfo = [&shown] (const juce::String& id) { shown.add (id); };

    clickTableCell (f.table->list(), 2, TrackColumn::title, 20, juce::ModifierKeys::leftButtonModifier, 2);
    EXPECT_EQ (f.rig.app().preview.currentKey(), "t3");
    EXPECT_FALSE (f.rig.app().preview.isPlaying()); // played, then paused
    EXPECT_TRUE (shown.isEmpty());

    clickTableCell (f.table->list(), 2, TrackColumn::overview, 20, juce::ModifierKeys::leftButtonModifier, 2);
    EXPECT_TRUE (shown.isEmpty());

    // x = 100 is in the title cell but right of the play area, so this opens the sheet, as does
    // the genre cell. Two ids in the list mean one opening for each double click.
    clickTableCell (f.table->list(), 2, TrackColumn::title, 100, juce::ModifierKeys::leftButtonModifier, 2);
    clickTableCell (f.table->list(), 2, TrackColumn::genre, 10, juce::ModifierKeys::leftButtonModifier, 2);
    EXPECT_EQ (shown.joinIntoString (","), "t3,t3");
}

TEST (TrackTableKeys, SpaceTogglesTheUpperSelectedRowAndOtherKeysPassThrough)
{
    TableFixture f;
    auto& preview = f.rig.app().preview;

    // False hands the key on to whoever is next to receive it.
    EXPECT_FALSE (f.table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))); // nothing selected

    // Row 3 is named first, yet Space must take t2 in row 1, the upper of the two.
    f.selectRows ({3, 1});
    EXPECT_FALSE (
        f.table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (f.table->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (preview.currentKey().isEmpty());

    EXPECT_TRUE (f.table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (preview.currentKey(), "t2");
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_TRUE (preview.isPlaying());
}

TEST (TrackTableKeys, ReturnOpensTheSheetOnlyWhenSomethingServesIt)
{
    TableFixture f;
    f.table->returnKeyPressed (1); // no callback set: nothing happens

    juce::StringArray shown;
    f.rig.app().onShowTrackInfo = [&shown] (const juce::String& id) { shown.add (id); };
    f.table->returnKeyPressed (1);
    // There is no row 42, so the call adds nothing. The row passed in decides which track opens;
    // no row is selected in this test.
    f.table->returnKeyPressed (42);
    EXPECT_EQ (shown.joinIntoString (","), "t2");
}

TEST (TrackTableMouse, TheStemsCellSplitsOnlyAnalysedTracksThatAreNotSplitOrFailed)
{
    TableFixture f (true);
    auto& stems = f.rig.app().stems;
    // The fields are changed after the table has started, so the click must go by the track's
    // current state.
    f.rig.track ("t1").analysis = AnalysisStatus::analyzing;
    f.rig.track ("t2").stemStatus = StemStatus::failed;

    clickTableCell (f.table->list(), 0, TrackColumn::stems, 20);
    EXPECT_FALSE (stems.isQueuedOrSplitting ("t1"));

    // Only the icon and text react; the empty rest of the cell does not start a split even where
    // one is allowed.
    clickTableCell (f.table->list(), 1, TrackColumn::stems, 95); // right of the text
    EXPECT_FALSE (stems.isQueuedOrSplitting ("t2"));

    clickTableCell (f.table->list(), 1, TrackColumn::stems, 20); // "Retry split"
    EXPECT_TRUE (stems.isQueuedOrSplitting ("t2"));
    EXPECT_TRUE (f.rig.stemErrors.isEmpty());

    // Waiting for either outcome lets a failed split show in the next check instead of as a
    // timeout.
    ASSERT_TRUE (pumpUntil ([&] { return f.rig.track ("t2").stemStatus != StemStatus::splitting; })); // done or failed
    EXPECT_EQ (f.rig.track ("t2").stemStatus, StemStatus::ready);
}

TEST (TrackTableTooltips, NameWhatTheCellDoesWithTheStemCountASplitWouldUse)
{
    {
        // The inner braces end this rig before the one with a model is built, so the two never
        // exist together.
        TableFixture sixStems; // the default count, with no model to say otherwise
        EXPECT_EQ (sixStems.table->getCellTooltip (0, TrackColumn::title), "Preview track (Space)");
        EXPECT_EQ (sixStems.table->getCellTooltip (0, TrackColumn::overview), "Click to preview from here");
        EXPECT_EQ (sixStems.table->getCellTooltip (0, TrackColumn::stems),
                   "Split: separate vocals, drums, bass, guitar, piano and other");
        // A column without a click action of its own has an empty tooltip.
        EXPECT_EQ (sixStems.table->getCellTooltip (0, TrackColumn::bpm), "");
    }

    TableFixture fourStems (true); // only the four-stem model is installed
    EXPECT_EQ (fourStems.table->getCellTooltip (0, TrackColumn::stems),
               "Split: separate vocals, drums, bass and other");
}

TEST (TrackTableHeader, ItsRightClickMenuOffersNothing)
{
    TableFixture f;
    for (const auto column : {TrackColumn::title, TrackColumn::overview, TrackColumn::added})
    {
        juce::PopupMenu menu;
        // JUCE's own header would offer auto-sizing and a list of columns to show or hide here.
        // With an empty menu the user cannot hide a column this way.
        f.table->list().getHeader().addMenuItems (menu, column);
        EXPECT_EQ (menu.getNumItems(), 0) << column;
    }
}
