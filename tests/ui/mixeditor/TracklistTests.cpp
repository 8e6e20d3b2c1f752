// The tracklist on a fixture mix: clicks select entries and transitions, drags reorder, the menu removes by id,
// and the transition marks judge key and tempo.
#include "ui/mixeditor/Tracklist.h"
#include "ui/mixeditor/support/PanelRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Four tracks in mix "m" as entries k0 … k3; the tracklist 300 × 600, so the rows are 276 wide. */
struct TracklistRig
{
    // Fixtures go in before start(), which writes them to the library file and builds the state.
    // app() and controller() dereference what start() creates, so they can be used only after it.
    TracklistRig()
    {
        for (const char* id : {"u0", "u1", "u2", "u3"})
            rig.addTrack (id, 120.0, 4.0, "8A");

        rig.addMix ("m", "Mix 1", {{"k0", "u0"}, {"k1", "u1"}, {"k2", "u2"}, {"k3", "u3"}});
        rig.start();
        rig.app().currentMixId = "m";
        tracklist = std::make_unique<Tracklist> (rig.controller());
        tracklist->setSize (300, 600);
    }

    // Reads the entries from the library on each call, so the ids show the order stored right now,
    // whatever the rows last displayed.
    juce::StringArray order()
    {
        juce::StringArray ids;

        for (const auto& entry : rig.mix ("m").entries)
            ids.add (entry.id);

        return ids;
    }

    // Press and release share one point, so pressDragRelease sends no mouseDrag. The y values
    // count from the top of the rows component, not of the viewport.
    void click (float y, juce::ModifierKeys mods = {}) { pressDragRelease (rows(), {100.0f, y}, {100.0f, y}, mods); }
    void dragRow (float fromY, float toY) { pressDragRelease (rows(), {100.0f, fromY}, {100.0f, toY}); }
    Tracklist::Rows& rows() { return tracklist->rows; }

    // Declared before the tracklist so that it is destroyed after it: the tracklist was built on
    // this rig's controller.
    MixEditorRig rig;
    std::unique_ptr<Tracklist> tracklist;
};
} // namespace

// The width is 300 less 12 on either side, and the viewport ends at 34 + 554 = 588, again 12 short
// of the edge. Four rows at a pitch of 66 px, with 12 px taken off once, give 252.
TEST (Tracklist, RowsTakeTheViewportWidthAndSixtySixPixelsPerEntryLessTwelve)
{
    TracklistRig r;
    EXPECT_EQ (r.tracklist->viewport.getBounds(), juce::Rectangle<int> (12, 34, 276, 554));
    EXPECT_EQ (r.rows().getHeight(), 4 * 66 - 12);
    EXPECT_EQ (r.rows().getWidth(), 276);

    // The entries are emptied directly in the library, hence the explicit updateRows(). The plain
    // formula would give -12 for no rows; the height must be 0.
    r.rig.mix ("m").entries.clear();
    r.tracklist->updateRows();
    EXPECT_EQ (r.rows().getHeight(), 0);
}

TEST (Tracklist, ClicksSelectTheEntryThenItsTransitionAndTheLowerPartSelectsTheTransition)
{
    TracklistRig r;
    auto& controller = r.rig.controller();

    r.click (10.0f); // upper part of row 0
    EXPECT_EQ (controller.selectedEntry, "k0");
    r.click (10.0f); // a second click
    EXPECT_EQ (controller.selectedTransition, "k0");
    EXPECT_TRUE (controller.selectedEntry.isEmpty());

    // 116 px is 50 px into row 1, which starts at 66. One click is enough here, without selecting
    // the entry first.
    r.click (66.0f + 50.0f); // lower part of row 1
    EXPECT_EQ (controller.selectedTransition, "k1");

    // The last row has no transition: its lower part is a track click, and a second click clears both.
    r.click (3 * 66.0f + 44.0f);
    EXPECT_EQ (controller.selectedEntry, "k3");
    r.click (3 * 66.0f + 44.0f);
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
    EXPECT_TRUE (controller.selectedTransition.isEmpty());

    // 269 px lies past the rows' height of 252, so no row is hit and nothing gets selected.
    r.click (4 * 66.0f + 5.0f); // below the last row
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
}

TEST (Tracklist, DragsReorderFromFivePixelsAndDropsOnTheirOwnBoundariesSaveNothing)
{
    TracklistRig r;

    {
        LibrarySaveWatch watch (r.rig);
        r.dragRow (20.0f, 24.0f); // 4 px: a click
        EXPECT_EQ (r.order(), juce::StringArray ({"k0", "k1", "k2", "k3"}));
        EXPECT_EQ (r.rig.controller().selectedEntry, "k0");
        EXPECT_FALSE (r.rows().dragging);

        // Gap n lies above row n, so gaps 1 and 2 are the two edges of row 1. Ending at y = 71 or
        // y = 152 picks those gaps and leaves the entry where it is.
        r.dragRow (66.0f + 20.0f, 66.0f + 5.0f);   // row 1 onto its upper boundary (gap 1)
        r.dragRow (66.0f + 20.0f, 132.0f + 20.0f); // row 1 onto its lower boundary (gap 2)
        EXPECT_EQ (r.order(), juce::StringArray ({"k0", "k1", "k2", "k3"}));
        EXPECT_FALSE (watch.savedSince());
    }

    LibrarySaveWatch watch (r.rig);
    // The target gap counts the rows as they stand before the move, so the end of four entries is
    // gap 4, not 3.
    r.dragRow (10.0f, 4 * 66.0f + 100.0f); // row 0 far below the last row: to the end
    EXPECT_EQ (r.order(), juce::StringArray ({"k1", "k2", "k3", "k0"}));
    EXPECT_TRUE (watch.savedSince());

    r.dragRow (3 * 66.0f + 10.0f, -40.0f); // the last row above the first
    EXPECT_EQ (r.order(), juce::StringArray ({"k0", "k1", "k2", "k3"}));
    EXPECT_EQ (r.rows().pressedRow, -1);
    EXPECT_EQ (r.rows().dropIndex, -1);
}

TEST (Tracklist, TheDropIndexFollowsTheNearestBoundary)
{
    TracklistRig r;
    auto& rows = r.rows();
    const juce::Point<float> down {100.0f, 10.0f};
    rows.mouseDown (panelMouseEvent (rows, down, down));

    // The expected index is y / 66 rounded to the nearest whole number and held within 0 to 4: 32
    // gives 0.48 and stays 0, 33 gives 0.5 and becomes 1, 99 gives 1.5 and becomes 2.
    for (const auto& [y, expected] : std::vector<std::pair<float, int>> {
             {-50.0f, 0}, {32.0f, 0}, {33.0f, 1}, {98.0f, 1}, {99.0f, 2}, {250.0f, 4}, {900.0f, 4}})
    {
        rows.mouseDrag (panelMouseEvent (rows, {100.0f, y}, down));
        EXPECT_EQ (rows.dropIndex, expected) << y;
        EXPECT_TRUE (rows.dragging);
    }
}

TEST (Tracklist, RemoveFromMixRemovesTheEntryTheMenuWasOpenedForEvenAfterAReorder)
{
    TracklistRig r;
    auto menu = r.rows().removeMenuFor (1); // k1

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Remove from mix");
    // The action is copied out before next() moves the iterator past the item.
    const auto remove = items.getItem().action;
    EXPECT_FALSE (items.next());

    // After this move k2 stands at index 1, so an action that had kept the row number would remove
    // k2 instead of k1.
    r.rig.controller().moveEntry (1, 4); // k1 now last
    remove();
    EXPECT_EQ (r.order(), juce::StringArray ({"k0", "k2", "k3"}));
}

TEST (Tracklist, AMenuActionOfATracklistThatIsGoneDoesNothing)
{
    TracklistRig r;
    auto menu = r.rows().removeMenuFor (0);
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    const auto remove = items.getItem().action;
    // The copied action outlives the component it was made by; it has to notice that and leave all
    // four entries alone.
    r.tracklist.reset();
    remove();
    EXPECT_EQ (r.order().size(), 4);
}

TEST (Tracklist, TransitionMarksJudgeKeyAndTempoAndForgiveWhatIsMissing)
{
    const auto track = [] (std::optional<double> bpm, const char* key)
    {
        Track t;
        t.bpm = bpm;
        t.key = key;
        return t;
    };

    // Half and double time count as a tempo match: 86 doubled is 172, close to 170. A key or tempo
    // that is missing or cannot be parsed is not held against the pair.
    const struct
    {
        const char* name;
        Track outgoing, incoming;
        bool ok;
    } cases[] {
        {"compatible", track (120.0, "8A"), track (126.0, "9A"), true},
        {"relative key", track (120.0, "8A"), track (120.0, "8B"), true},
        {"key clash", track (120.0, "8A"), track (120.0, "3B"), false},
        {"tempo gap", track (120.0, "8A"), track (150.0, "8A"), false},
        {"double time allowed", track (86.0, "8A"), track (170.0, "8A"), true},
        {"half time allowed", track (170.0, "8A"), track (86.0, "8A"), true},
        {"missing key", track (120.0, ""), track (122.0, "3B"), true},
        {"unparsable key and missing tempo", track (std::nullopt, "x"), track (150.0, "3B"), true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Tracklist::transitionIsCompatible (&c.outgoing, &c.incoming), c.ok) << c.name;

    const auto anything = track (120.0, "8A");
    EXPECT_TRUE (Tracklist::transitionIsCompatible (nullptr, &anything)) << "a missing track";
}
