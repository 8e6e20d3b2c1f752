// Drawing on the lanes of an open block: dots on the snapping grid, moving and deleting them, strokes that
// replace the dots they cross, neighbours that keep a gap, the lane menu, the "automation_draw" statistics
// event, and the stem-mix marker that follows the stem lanes.
#include "ui/mixeditor/support/TimelineRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);
// Lane numbers from the top of block 0 as LaneRig opens it: vocals, drums, bass, other, volume,
// pan, filter. Hiding a lane moves the ones below it up by one.
constexpr int volumeLane = 4, filterLane = 6, drumsLane = 1;

/** The rig with block 0 open on its four stems, volume, pan and filter. */
struct LaneRig
{
    // Showing the filter lane opens the block as well. The checks guard the lane numbers above:
    // were the order to change, the tests would otherwise draw on the wrong lane.
    LaneRig()
    {
        t.canvas.toggleLane (0, AutomationLane::filter);
        EXPECT_EQ (t.canvas.laneCount (0), 7);
        EXPECT_EQ (t.canvas.laneLabel (0, filterLane), "Filter");
    }

    std::vector<GainCurve::Point> filterDots() { return curveOf (AutomationLane::filter).points; }

    // Reads the stored mix and not the curve being drawn, so during a gesture it still gives the
    // old dots. A lane without an entry comes back as a curve without points.
    GainCurve curveOf (AutomationLane lane)
    {
        const auto& automation = t.entry (0).automation;
        const auto found = automation.find (lane);
        return found != automation.end() ? found->second : GainCurve (std::vector<GainCurve::Point> {});
    }

    // Puts the dots straight into the mix, past the mouse handling, so no statistics event is
    // sent. The refresh lets the canvas see them before a gesture looks for a dot to grab.
    void storeFilterDots (std::vector<GainCurve::Point> dots)
    {
        t.entry (0).automation[AutomationLane::filter] = GainCurve (std::move (dots));
        t.view->refresh();
    }

    /** The canvas point of (bar from the track start, value) on a lane of block 0. */
    juce::Point<float> at (int lane, double bar, double value)
    {
        const auto area = t.canvas.laneRect (0, lane);
        // A lane is 34 px high and keeps 3 px free at the top and bottom, which leaves 28 px for
        // the values: 1 lies 3 px below the top, 0.5 at 17 px and 0 at 31 px.
        return {t.canvas.xOfBar (t.canvas.getTimeline().placements[0].startBar + bar),
                area.getY() + 3.0f + (float) (1.0 - value) * 28.0f};
    }

    TimelineRig t;
};

// The count covers the events since the rig was made, not since the last check. Each event must
// carry the lane and nothing else.
bool sentFilterEvents (const RecordingSink& sink, size_t count)
{
    if (sink.events.size() != count)
        return false;

    for (const auto& event : sink.events)
        if (event.name != "automation_draw" || event.parameters.size() != 1 || event.parameters["lane"] != "filter")
            return false;

    return true;
}
} // namespace

TEST (MixTimelineLanes, AClickOnAnEmptyLaneStoresOneDotOnTheGridAndSendsTheLane)
{
    LaneRig r;
    // Equal start and end make the gesture a click. 3.1 / 1.25 = 2.48 rounds to 2 steps, so the
    // dot lands at bar 2.5, while the value is not snapped.
    r.t.canvas.testLaneDrag (0, filterLane, 3.1, 0.8, 3.1, 0.8, {});

    const auto dots = r.filterDots();
    ASSERT_EQ (dots.size(), 1u);
    EXPECT_NEAR (dots[0].x, 2.5, 1e-9); // 1.25-bar grid at 14 px per bar
    // The value travels through a pixel position held as a float, hence the wider tolerance.
    EXPECT_NEAR (dots[0].gain, 0.8, 1e-5);
    EXPECT_TRUE (sentFilterEvents (*r.t.sink, 1));
    EXPECT_EQ (r.t.controller.selectedEntry, "e0");
    EXPECT_FALSE (r.t.canvas.liveCurve.has_value());

    // With statistics off the dot is stored all the same, and nothing is sent.
    r.t.sink->active = false;
    // 8.0 / 1.25 = 6.4 rounds to 6 steps, or bar 7.5. That is clear of the first dot, so a second
    // one is added.
    r.t.canvas.testLaneDrag (0, filterLane, 8.0, 0.2, 8.0, 0.2, {});
    EXPECT_EQ (r.filterDots().size(), 2u);
    EXPECT_EQ (r.t.sink->events.size(), 1u);
}

TEST (MixTimelineLanes, AClickOnADotPutsItOnTheGridAndSendsAgain)
{
    LaneRig r;
    r.storeFilterDots ({{2.6, 0.4}});
    // The press grabs the dot at 2.6 instead of adding one beside it, and the release moves it to
    // the nearest grid line at 2.5. A click counts as an edit even without movement, so the event
    // goes out.
    r.t.canvas.testLaneDrag (0, filterLane, 2.6, 0.4, 2.6, 0.4, {});

    const auto dots = r.filterDots();
    ASSERT_EQ (dots.size(), 1u);
    EXPECT_NEAR (dots[0].x, 2.5, 1e-9);
    EXPECT_NEAR (dots[0].gain, 0.4, 1e-5);
    EXPECT_TRUE (sentFilterEvents (*r.t.sink, 1));
}

TEST (MixTimelineLanes, CtrlPlacesDotsOnTheFinerGridFromTheFirstDownbeat)
{
    LaneRig r;
    r.t.rig.track ("t0").firstBeat = 0.5; // a quarter bar into the file
    r.t.view->refresh();
    // The grid starts at the first downbeat and not at the track's start: 0.5 s of a 2 s bar puts
    // its origin at bar 0.25.
    const auto offset =
        r.t.canvas.getTimeline().placements[0].entryBar - r.t.canvas.getTimeline().placements[0].startBar;
    ASSERT_NEAR (offset, 0.25, 1e-9);

    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    r.t.canvas.testLaneDrag (0, filterLane, 3.0, 0.5, 3.0, 0.5, ctrl);
    // The step is 1.15625 bars. (3.0 - 0.25) / 1.15625 = 2.38 rounds to 2 steps, so the dot
    // belongs at 0.25 + 2.3125 = 2.5625.
    const auto grid = 74.0 / 64.0;
    ASSERT_EQ (r.filterDots().size(), 1u);
    EXPECT_NEAR (r.filterDots()[0].x, offset + grid * std::round ((3.0 - offset) / grid), 1e-9);
}

TEST (MixTimelineLanes, AltClickRemovesTheDotUnderItAtOnceAndChangesNothingBesideIt)
{
    LaneRig r;
    r.storeFilterDots ({{2.5, 0.5}, {5.0, 0.5}});
    const auto before = r.t.libraryText();

    // There is no dot near bar 8, so the click must neither add one nor send an event nor alter
    // the saved library.
    r.t.canvas.testLaneDrag (0, filterLane, 8.0, 0.5, 8.0, 0.5, alt);
    EXPECT_EQ (r.filterDots().size(), 2u);
    EXPECT_TRUE (r.t.sink->events.empty());
    EXPECT_EQ (r.t.libraryText(), before);

    // The press removes and stores; the drag and release of the same gesture are ignored.
    r.t.press (r.at (filterLane, 2.5, 0.5), alt);
    EXPECT_EQ (r.filterDots().size(), 1u);
    EXPECT_TRUE (sentFilterEvents (*r.t.sink, 1));
    // Were the gesture still live after the removal, this movement would draw a dot near bar 9.
    r.t.drag (r.at (filterLane, 9.0, 0.9), r.at (filterLane, 2.5, 0.5), alt);
    r.t.release (r.at (filterLane, 9.0, 0.9), r.at (filterLane, 2.5, 0.5), alt);
    ASSERT_EQ (r.filterDots().size(), 1u);
    EXPECT_NEAR (r.filterDots()[0].x, 5.0, 1e-9);

    // Removing the last dot clears the lane, which sends nothing.
    r.t.canvas.testLaneDrag (0, filterLane, 5.0, 0.5, 5.0, 0.5, alt);
    EXPECT_TRUE (r.filterDots().empty());
    // An emptied lane leaves the map altogether instead of staying as a curve without points. The
    // event count of 1 below comes from the earlier removal.
    EXPECT_FALSE (r.t.entry (0).automation.contains (AutomationLane::filter));
    EXPECT_EQ (r.t.sink->events.size(), 1u);
}

TEST (MixTimelineLanes, AFastStrokeReplacesTheDotsItPassesWithOneDot)
{
    LaneRig r;
    r.storeFilterDots ({{2.5, 0.5}, {3.75, 0.5}, {5.0, 0.5}});
    const auto from = r.at (filterLane, 1.25, 0.9);
    const auto to = r.at (filterLane, 6.25, 0.3);
    r.t.press (from);
    EXPECT_TRUE (r.t.canvas.painting);
    // A single mouse event jumps across all three dots, as a quick hand does. The stroke has to
    // clear the whole stretch between two events and not just the spot under the mouse.
    r.t.drag (to, from);
    ASSERT_TRUE (r.t.canvas.liveCurve.has_value());
    EXPECT_EQ (r.filterDots().size(), 3u); // nothing stored before the release
    r.t.release (to, from);

    const auto dots = r.filterDots();
    // The dot of the press at 1.25 and the one at the mouse at 6.25 remain. Both lie on the
    // 1.25-bar grid, so snapping does not move them.
    ASSERT_EQ (dots.size(), 2u);
    EXPECT_NEAR (dots[0].x, 1.25, 1e-9);
    EXPECT_NEAR (dots[0].gain, 0.9, 1e-5);
    EXPECT_NEAR (dots[1].x, 6.25, 1e-9);
    EXPECT_NEAR (dots[1].gain, 0.3, 1e-5);
    EXPECT_TRUE (sentFilterEvents (*r.t.sink, 1));
}

TEST (MixTimelineLanes, ADraggedDotStopsAGapFromItsNeighbours)
{
    LaneRig r;
    r.storeFilterDots ({{2.5, 0.5}, {5.0, 0.5}, {10.0, 0.5}});
    // The mouse goes past the neighbour at 2.5, but the dot stops 1.25 * 0.999 = 1.24875 bars
    // after it, at 3.74875. Dots do not change places, so it is still dots[1]. The value follows
    // the mouse to 1.0.
    r.t.canvas.testLaneDrag (0, filterLane, 5.0, 0.5, 0.5, 1.0, {});
    auto dots = r.filterDots();
    ASSERT_EQ (dots.size(), 3u);
    EXPECT_NEAR (dots[1].x, 2.5 + 1.25 * 0.999, 1e-9);
    EXPECT_NEAR (dots[1].gain, 1.0, 1e-9);

    // Starts where the dot now lies. On the other side it stops the same gap before 10.0, at
    // 8.75125.
    r.t.canvas.testLaneDrag (0, filterLane, dots[1].x, 1.0, 15.0, 0.0, {});
    dots = r.filterDots();
    EXPECT_NEAR (dots[1].x, 10.0 - 1.25 * 0.999, 1e-9);
    EXPECT_NEAR (dots[1].gain, 0.0, 1e-9);
}

TEST (MixTimelineLanes, StemLanesStoreStemCurvesWithoutStatisticsAndShowTheStemMixMarker)
{
    LaneRig r;
    const auto block = r.t.canvas.blockRect (0);
    const juce::Point<int> marker ((int) block.getRight() - 19 + 2, (int) block.getY() + 10);
    // Paints afresh at each call, so the marker can be compared before the curve exists, with it
    // and after it is cleared.
    const auto paint = [&r]
    {
        return paintOnto (juce::Colours::black, r.t.canvas.getWidth(), r.t.canvas.getHeight(),
                          [&] (juce::Graphics& g) { r.t.canvas.paint (g); });
    };
    EXPECT_FALSE (coloursNear (paint().getPixelAt (marker.x, marker.y), Theme::orange, 40));

    // 4.0 / 1.25 = 3.2 rounds to 3 steps, or bar 3.75. Stem curves are kept in a map of their own,
    // apart from the automation lanes.
    r.t.canvas.testLaneDrag (0, drumsLane, 4.0, 0.25, 4.0, 0.25, {});
    const auto& stems = r.t.entry (0).stemAutomation;
    ASSERT_EQ (stems.size(), 1u);
    ASSERT_TRUE (stems.contains (Stem::drums));
    EXPECT_NEAR (stems.at (Stem::drums).points[0].x, 3.75, 1e-9);
    EXPECT_TRUE (r.t.sink->events.empty());
    EXPECT_TRUE (coloursNear (paint().getPixelAt (marker.x, marker.y), Theme::orange, 40));

    // The lane menu clears it: the stem's curve leaves the entry and nothing is sent.
    std::optional<juce::PopupMenu> shown;
    r.t.canvas.menuPresenter = [&shown] (juce::PopupMenu menu) { shown = std::move (menu); };
    // Bar 6 is away from the dot: a right-click on a free part of the lane is enough, and it
    // starts no stroke.
    r.t.press (r.at (drumsLane, 6.0, 0.5), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (shown.has_value());
    EXPECT_EQ (r.t.canvas.pressed.kind, MixTimelineView::Canvas::Item::Kind::none);
    juce::PopupMenu::MenuItemIterator it (*shown);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Clear Drums dots");
    EXPECT_TRUE (it.getItem().isEnabled);
    EXPECT_FALSE (it.next()); // stem lanes cannot be hidden
    // The first iterator has run to the end, so a new one fetches the single item again.
    juce::PopupMenu::MenuItemIterator first (*shown);
    first.next();
    first.getItem().action();
    EXPECT_TRUE (r.t.entry (0).stemAutomation.empty());
    EXPECT_TRUE (r.t.sink->events.empty());
    EXPECT_FALSE (coloursNear (paint().getPixelAt (marker.x, marker.y), Theme::orange, 40));

    // A stem lane without dots has no menu.
    EXPECT_EQ (r.t.canvas.buildLaneMenu (0, drumsLane).getNumItems(), 0);
}

TEST (MixTimelineLanes, AutomationLaneMenuClearsDotsOrHidesTheLane)
{
    LaneRig r;
    // Kept in a variable because the iterator and the items it hands out refer to this menu.
    auto menu = r.t.canvas.buildLaneMenu (0, volumeLane);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Clear Volume dots");
    // The volume lane has no dots to clear, so the item is shown but disabled.
    EXPECT_FALSE (it.getItem().isEnabled);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Hide the Volume lane");
    it.getItem().action();
    EXPECT_FALSE (r.t.controller.lanesFor ("e0").contains (AutomationLane::volume));
    EXPECT_EQ (r.t.canvas.blockLanes[0], (std::vector<AutomationLane> {AutomationLane::pan, AutomationLane::filter}));

    // Hiding a lane with dots keeps it on screen: lanes with dots always show.
    r.storeFilterDots ({{2.5, 0.5}});
    // With volume hidden the lanes below it moved up: four stems, pan at 4, filter at 5.
    const auto filterNow = 5;
    ASSERT_EQ (r.t.canvas.laneLabel (0, filterNow), "Filter");
    auto filterMenu = r.t.canvas.buildLaneMenu (0, filterNow);
    juce::PopupMenu::MenuItemIterator hide (filterMenu);
    hide.next();
    EXPECT_TRUE (hide.getItem().isEnabled);
    hide.next();
    hide.getItem().action();
    // The choice itself is dropped although the lane stays, so the dots alone keep it on screen
    // now.
    EXPECT_FALSE (r.t.controller.lanesFor ("e0").contains (AutomationLane::filter));
    EXPECT_EQ (r.t.canvas.laneLabel (0, filterNow), "Filter");
}

TEST (MixTimelineLanes, AGestureOnALaneThatVanishedStoresNothing)
{
    LaneRig r;
    const auto from = r.at (filterLane, 3.0, 0.5);
    r.t.press (from);
    ASSERT_TRUE (r.t.canvas.liveCurve.has_value());
    // Toggling closes the open block and takes its lanes away while the stroke is still live. The
    // release must notice that its lane is gone and drop the stroke, dots and event alike.
    r.t.controller.toggleExpanded ("e0"); // the block closes under the mouse
    r.t.release (from, from);
    EXPECT_TRUE (r.filterDots().empty());
    EXPECT_TRUE (r.t.sink->events.empty());
}
} // namespace tarnwick::test
