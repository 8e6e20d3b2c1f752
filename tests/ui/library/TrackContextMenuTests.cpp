// The track table's context menu, read as data for the selections that change it, and its actions run
// against a real library, preview player and stem service (with the small stand-in model).
#include "platform/RevealFile.h"
#include "support/MessagePump.h"
#include "ui/library/TrackTable.h"
#include "ui/library/support/TrackTableRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** The menu as one line: items joined by "|", a separator as "---", a disabled item in brackets, a
    sub-menu's items in braces after its text. */
juce::String describeMenu (const TrackMenu& menu)
{
    juce::StringArray parts;
    for (const auto& item : menu)
    {
        // The kind is tested before the enabled flag, so brackets appear only on plain items; a
        // disabled sub-menu would read like an enabled one. Sub-menus recurse and keep their own
        // separators inside the braces.
        if (item.kind == TrackMenuItem::Kind::separator)
            parts.add ("---");
        else if (item.kind == TrackMenuItem::Kind::subMenu)
            parts.add (item.text + "{" + describeMenu (item.subItems) + "}");
        else
            parts.add (item.enabled ? item.text : "[" + item.text + "]");
    }
    return parts.joinIntoString ("|");
}

// Searches depth first and returns the first match, so a text that occurs twice finds the upper
// item. The pointer leads into the given menu: keep that menu in a variable if the result is used
// after the statement.
const TrackMenuItem* findMenuItem (const TrackMenu& menu, const juce::String& text)
{
    for (const auto& item : menu)
    {
        if (item.text == text)
            return &item;
        if (const auto* inner = findMenuItem (item.subItems, text))
            return inner;
    }
    return nullptr;
}

// Runs the action whether or not the item is enabled, so check the state with describeMenu(). A
// failed ASSERT leaves only this helper, and the calling test carries on.
void pickMenuItem (const TrackMenu& menu, const juce::String& text)
{
    const auto* item = findMenuItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->action) << text;
    item->action();
}

/** The stem part of a menu: the items between the third and the fourth separator. */
juce::String stemItems (const TrackMenu& menu)
{
    juce::StringArray parts;
    // Only the top level is walked, so the separator inside "Add to mix" isn't counted.
    int separators = 0;
    for (const auto& item : menu)
    {
        if (item.kind == TrackMenuItem::Kind::separator)
            ++separators;
        else if (separators == 3 && item.text != "Re-analyse" && item.text != "Show in file manager")
            parts.add (item.enabled ? item.text : "[" + item.text + "]");
    }
    return parts.joinIntoString ("|");
}

// The UTF-8 bytes of "…", passed through fromUTF8 because a juce::String made from a plain char
// pointer expects ASCII.
const juce::String menuEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

/** Tracks m1 … m5 in a table sorted in library order; the menus it shows are kept instead of opened. */
struct MenuFixture : TrackTableRig
{
    explicit MenuFixture (bool withMixes = false, bool withStemModel = false, const char* model = "stems4.onnx")
    {
        // Tracks and mixes are added before startTable(), and presentMenu is set after it, once
        // there is a table to set it on.
        for (int i = 1; i <= 5; ++i)
            rig.addTrack ("m" + juce::String (i));
        if (withMixes)
        {
            rig.addMix ("mixA", "Friday");
            rig.addMix ("mixB", "Sunday");
        }
        startTable (withStemModel, model);
        table->presentMenu = [this] (const TrackMenu& menu) { shown.push_back (menu); };
    }

    // Copies, one for each menu presented, so their items can be picked long after the click.
    std::vector<TrackMenu> shown;
};
} // namespace

TEST (TrackContextMenu, ARightClickOnAnUnselectedRowSelectsItAloneAndBuildsASingleTrackMenu)
{
    MenuFixture f;
    f.selectRows ({0, 1, 2});

    // Row 4 is "m5", outside the selection of rows 0 to 2, so the click replaces that selection
    // before the menu is built.
    clickTableCell (f.table->list(), 4, TrackColumn::genre, 10, juce::ModifierKeys::rightButtonModifier);

    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "m5");
    ASSERT_EQ (f.shown.size(), 1u);
    // The deck items are disabled here, and enabled in the next test, which sets onLoadToDeck.
    // With no mixes, the sub-menu holds "New mix…" alone, with no separator.
    EXPECT_EQ (describeMenu (f.shown[0]),
               "Preview|Get info" + menuEllipsis + "|---|[Load to deck A]|[Load to deck B]|---|Add to mix{New mix" +
                   menuEllipsis +
                   "}|New mix from selection|---|Split stems|Re-analyse|Show in file manager|---|Remove from library");
}

TEST (TrackContextMenu, ARightClickOnASelectedRowKeepsTheSelectionAndActsOnTheUpperRow)
{
    MenuFixture f;
    juce::StringArray loads, infos;
    // Set before the click, because the menu is built then and the deck items' state is fixed with
    // it.
    f.rig.app().onLoadToDeck = [&loads] (const juce::String& id, int deck)
    { loads.add (id + "@" + juce::String (deck)); };
    f.rig.app().onShowTrackInfo = [&infos] (const juce::String& id) { infos.add (id); };
    juce::Array<juce::File> revealed;
    // Takes the reveal requests for the length of the test and notes the files in a list.
    platform::ScopedFileRevealer revealer ([&revealed] (const juce::File& file) { revealed.add (file); });
    f.selectRows ({1, 2, 3});

    // The click is on "m4", the lowest of the three selected rows. The single-track actions below
    // must still go to "m2", the uppermost, which tells the two apart.
    clickTableCell (f.table->list(), 3, TrackColumn::label, 10, juce::ModifierKeys::rightButtonModifier);

    EXPECT_EQ (f.table->selectedIds().joinIntoString (","), "m2,m3,m4");
    ASSERT_EQ (f.shown.size(), 1u);
    const auto& menu = f.shown[0];
    // The items that act on the whole selection carry its count; those that act on one track, such
    // as "Preview", read as they do for a single row.
    EXPECT_EQ (describeMenu (menu),
               "Preview|Get info" + menuEllipsis + "|---|Load to deck A|Load to deck B|---|Add to mix{New mix" +
                   menuEllipsis +
                   "}|New mix from 3 tracks|---|Split stems for 3 tracks|Re-analyse|Show in file manager|---|"
                   "Remove 3 tracks from library");

    pickMenuItem (menu, "Get info" + menuEllipsis);
    pickMenuItem (menu, "Load to deck A");
    pickMenuItem (menu, "Load to deck B");
    pickMenuItem (menu, "Show in file manager");
    pickMenuItem (menu, "Preview");
    EXPECT_EQ (infos.joinIntoString (","), "m2");
    // Deck A is passed as 0 and deck B as 1.
    EXPECT_EQ (loads.joinIntoString (","), "m2@0,m2@1");
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0].getFullPathName(), f.rig.track ("m2").path);
    EXPECT_EQ (f.rig.app().preview.currentKey(), "m2");

    // The menu of a playing preview offers to pause it.
    EXPECT_EQ (describeMenu (f.table->buildMenu ({"m2"})).upToFirstOccurrenceOf ("|", false, false), "Pause preview");
}

TEST (TrackContextMenu, TheStemItemsFollowTheSelectedTracksStates)
{
    MenuFixture f (false, true, "endless4.onnx");
    auto& stems = f.rig.app().stems;
    // Writes the outcome of a split straight into the track, so menus for finished stems can be
    // read without running one.
    auto setReady = [&f] (const char* id, int count)
    {
        f.rig.track (id).stemStatus = StemStatus::ready;
        f.rig.track (id).stemCount = count;
    };
    setReady ("m1", 4);
    setReady ("m2", 4);
    setReady ("m3", 6);

    // Each finished track can be split again with the other count: 6 for "m1", which has 4, and 4
    // for "m3", which has 6. That is one track per item, so no count is added, and "Split stems"
    // is disabled as neither track still needs a first split.
    EXPECT_EQ (stemItems (f.table->buildMenu ({"m1", "m3"})),
               "[Split stems]|Split again with 6 stems|Split again with 4 stems");
    EXPECT_EQ (stemItems (f.table->buildMenu ({"m1", "m2"})), "[Split stems]|Split again with 6 stems (2 tracks)");
    EXPECT_EQ (stemItems (f.table->buildMenu ({"m4", "m5"})), "Split stems for 2 tracks");

    // m4 runs on the endless model until it is stopped and m5 waits behind it.
    pickMenuItem (f.table->buildMenu ({"m4", "m5"}), "Split stems for 2 tracks");
    ASSERT_TRUE (stems.isQueuedOrSplitting ("m4"));
    ASSERT_TRUE (stems.isQueuedOrSplitting ("m5"));
    // Gives the next menu one track that can be split beside one that is busy.
    f.rig.track ("m2").stemStatus = StemStatus::notSplit;

    // Splitting wins over stopping as soon as one selected track is neither split nor busy, and
    // only "m2" is counted, so the text has no number. "Stop splitting" takes a selection made up
    // of busy tracks.
    EXPECT_EQ (stemItems (f.table->buildMenu ({"m2", "m4"})), "Split stems");
    EXPECT_EQ (stemItems (f.table->buildMenu ({"m5"})), "Stop splitting");
    const auto busyMenu = f.table->buildMenu ({"m4", "m5"});
    EXPECT_EQ (stemItems (busyMenu), "Stop splitting 2 tracks");

    pickMenuItem (busyMenu, "Stop splitting 2 tracks");
    // The waiting track leaves the queue at once, while the running one needs messages pumped
    // until the model has stopped.
    EXPECT_FALSE (stems.isQueuedOrSplitting ("m5"));
    EXPECT_TRUE (pumpUntil ([&] { return !stems.isQueuedOrSplitting ("m4"); }));
}

TEST (TrackContextMenu, SplitAgainForcesTheOtherStemCount)
{
    MenuFixture f (false, true);
    // The six stems are only claimed, but the split that follows really runs, on the fixture's
    // default model.
    f.rig.track ("m1").stemStatus = StemStatus::ready;
    f.rig.track ("m1").stemCount = 6;

    pickMenuItem (f.table->buildMenu ({"m1"}), "Split again with 4 stems");
    EXPECT_TRUE (f.rig.app().stems.isQueuedOrSplitting ("m1"));
    // While the track is queued or splitting, the service reports the count asked for, not the 6
    // it is said to have.
    EXPECT_EQ (f.rig.app().stems.stemCountFor ("m1"), 4);
    ASSERT_TRUE (pumpUntil ([&] { return f.rig.track ("m1").stemStatus != StemStatus::splitting; })); // done or failed
    EXPECT_EQ (f.rig.track ("m1").stemStatus, StemStatus::ready);
    // The status was "ready" before the split too, so it is the change from 6 to 4 that proves new
    // stems were made.
    EXPECT_EQ (f.rig.track ("m1").stemCount, 4);
}

TEST (TrackContextMenu, AddToMixListsTheMixesThenNewMix)
{
    {
        MenuFixture noMixes;
        const auto menu = noMixes.table->buildMenu ({"m1"});
        const auto* sub = findMenuItem (menu, "Add to mix");
        ASSERT_NE (sub, nullptr);
        EXPECT_EQ (describeMenu (sub->subItems), "New mix" + menuEllipsis);
    }

    MenuFixture f (true);
    juce::StringArray newMixes;
    f.table->onNewMix = [&newMixes] (const juce::StringArray& ids) { newMixes.add (ids.joinIntoString (",")); };
    const auto menu = f.table->buildMenu ({"m2", "m4"});
    // The separator appears only when there are mixes to set apart from "New mix…".
    EXPECT_EQ (describeMenu (findMenuItem (menu, "Add to mix")->subItems), "Friday|Sunday|---|New mix" + menuEllipsis);

    // The helper finds the mix by its name inside the sub-menu. Both tracks are appended in the
    // order in which the menu was given them.
    pickMenuItem (menu, "Sunday");
    const auto* sunday = f.rig.app().library.findMix ("mixB");
    ASSERT_NE (sunday, nullptr);
    ASSERT_EQ (sunday->entries.size(), 2u);
    EXPECT_EQ (sunday->entries[0].trackId, "m2");
    EXPECT_EQ (sunday->entries[1].trackId, "m4");
    EXPECT_EQ (f.rig.app().library.findMix ("mixA")->entries.size(), 0u);

    // The sub-menu's item and the top-level one end in the same callback with the same ids. In the
    // joined result ";" parts the two requests and "," the ids within one.
    pickMenuItem (menu, "New mix" + menuEllipsis);
    pickMenuItem (menu, "New mix from 2 tracks");
    EXPECT_EQ (newMixes.joinIntoString (";"), "m2,m4;m2,m4");
}

TEST (TrackContextMenu, RemovingThePreviewedTrackStopsThePreviewFirst)
{
    MenuFixture f;
    auto& app = f.rig.app();
    // The key is set straight away, without waiting for the file to open, so the removal may
    // follow at once.
    f.table->togglePreview ("m3");
    ASSERT_EQ (app.preview.currentKey(), "m3");

    bool trackStillThereWhenStopped = false;
    // Overwritten on every change, so it ends up true only if the last change came while the
    // library still had the track. Removing first and stopping afterwards would leave it false.
    app.preview.onChange = [&] { trackStillThereWhenStopped = app.library.findTrack ("m3") != nullptr; };

    pickMenuItem (f.table->buildMenu ({"m3", "m4"}), "Remove 2 tracks from library");

    EXPECT_TRUE (trackStillThereWhenStopped);
    EXPECT_TRUE (app.preview.currentKey().isEmpty());
    EXPECT_EQ (app.library.findTrack ("m3"), nullptr);
    EXPECT_EQ (app.library.findTrack ("m4"), nullptr);
    EXPECT_EQ (app.library.tracks.size(), 3u);
    // Cleared because the callback writes to a local that is destroyed before the fixture and its
    // preview.
    app.preview.onChange = nullptr;
}

TEST (TrackContextMenu, ReanalyseMarksEachSelectedTrackAndSkipsOnesThatAreGone)
{
    MenuFixture f;
    // Built while "m2" still exists, so its action holds an id that the library no longer knows
    // when it is picked.
    const auto menu = f.table->buildMenu ({"m1", "m2"});
    f.rig.app().library.removeTracks ({"m2"});

    pickMenuItem (menu, "Re-analyse");
    // Compared with "done" only, as the track may be waiting or already under analysis by now.
    EXPECT_NE (f.rig.track ("m1").analysis, AnalysisStatus::done);
    EXPECT_EQ (f.rig.app().library.tracks.size(), 4u);
    // Lets the started analysis finish, so that none is still running when the fixture is torn
    // down.
    EXPECT_TRUE (pumpUntil ([&] { return f.rig.app().library.analysesRunning == 0; }));
}

TEST (TrackContextMenu, AnItemPickedAfterTheTableIsGoneDoesNothing)
{
    MenuFixture f;
    juce::Array<juce::File> revealed;
    platform::ScopedFileRevealer revealer ([&revealed] (const juce::File& file) { revealed.add (file); });
    const auto menu = f.table->buildMenu ({"m1"});
    // The menu is the test's own copy and outlives the table, as an open menu may. Its actions
    // have to notice that the table is gone before they use it.
    f.table.reset();

    pickMenuItem (menu, "Remove from library");
    pickMenuItem (menu, "Show in file manager");
    pickMenuItem (menu, "Preview");
    // The library and the preview are still there and could have been acted on, so unchanged state
    // means that the actions themselves held back.
    EXPECT_NE (f.rig.app().library.findTrack ("m1"), nullptr);
    EXPECT_TRUE (revealed.isEmpty());
    EXPECT_TRUE (f.rig.app().preview.currentKey().isEmpty());
}
