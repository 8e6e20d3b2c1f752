// The timeline's layout on constructed mixes: block, lane, transition, handle and flag rectangles, the row
// heights of open blocks, the canvas size, the hit test's precedence, the playhead, and pixel probes of what
// the canvas paints.
#include "ui/mixeditor/support/TimelineRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
using Kind = MixTimelineView::Canvas::Item::Kind;

// Paints the canvas itself, without its child components, at full size. Pixel positions in the
// image are therefore canvas coordinates, and rectangles from the layout can be probed directly.
juce::Image paintCanvas (MixTimelineView::Canvas& canvas)
{
    return paintOnto (juce::Colours::black, canvas.getWidth(), canvas.getHeight(),
                      [&] (juce::Graphics& g) { canvas.paint (g); });
}
} // namespace

TEST (MixTimelineLayout, BlocksAlternateRowsAndTransitionsSpanBothRows)
{
    TimelineRig t;
    const auto& timeline = t.canvas.getTimeline();
    ASSERT_EQ (timeline.placements.size(), 3u);
    ASSERT_EQ (timeline.transitions.size(), 2u);
    // Written out instead of read from the controller, so a change of the default zoom shows up
    // here.
    const auto p = 14.0f;

    for (int b = 0; b < 3; ++b)
    {
        SCOPED_TRACE (b);
        const auto& placement = timeline.placements[(size_t) b];
        const auto block = t.canvas.blockRect (b);
        EXPECT_FLOAT_EQ (block.getX(), (float) (placement.startBar - timeline.startBar) * p);
        // Even blocks lie in the upper row at y = 27, odd ones in the lower row at 24 + 74 + 6 =
        // 104.
        EXPECT_FLOAT_EQ (block.getY(), b % 2 == 0 ? 27.0f : 24.0f + 74.0f + 6.0f);
        EXPECT_FLOAT_EQ (block.getWidth(), 16.0f * p);
        EXPECT_FLOAT_EQ (block.getHeight(), 72.0f);
        // A closed block has no lanes, and asking for one gives an empty rectangle.
        EXPECT_TRUE (t.canvas.laneRect (b, 0).isEmpty());
    }

    const auto region = t.canvas.transitionRect (0);
    EXPECT_FLOAT_EQ (region.getX(), (float) (timeline.transitions[0].startBar - timeline.startBar) * p);
    EXPECT_FLOAT_EQ (region.getY(), 24.0f);
    EXPECT_FLOAT_EQ (region.getWidth(), 4.0f * p);
    // The region covers both closed rows and the gap between them: 74 + 74 + 6 = 154 px.
    EXPECT_FLOAT_EQ (region.getHeight(), 74.0f + 74.0f + 6.0f);

    const auto handle = t.canvas.handleRect (0);
    // The handle is centred on the region's right edge and halfway down it, with its middle at y =
    // 24 + 77 = 101.
    EXPECT_EQ (handle, juce::Rectangle<float> (region.getRight() - 2.5f, 24.0f + 154.0f / 2.0f - 18.0f, 5.0f, 36.0f));

    const auto flag = t.canvas.downbeatRect (1, timeline.placements[1].entryBar);
    // The flag is centred on the bar and begins 26 px below the block's top, clear of the 22 px
    // header.
    EXPECT_EQ (flag, juce::Rectangle<float> (t.canvas.xOfBar (timeline.placements[1].entryBar) - 5.0f,
                                             t.canvas.blockRect (1).getY() + 26.0f, 10.0f, 9.0f));
}

TEST (MixTimelineLayout, OneOpenFourStemBlockWithDefaultLanesMakesItsRow308High)
{
    TimelineRig t;
    // Toggling lays the canvas out again by itself, so no refresh is needed before the checks.
    t.controller.toggleExpanded ("e0");

    EXPECT_EQ (t.canvas.blockStems[0], (std::vector<Stem> {Stem::vocals, Stem::drums, Stem::bass, Stem::other}));
    EXPECT_EQ (t.canvas.blockLanes[0], (std::vector<AutomationLane> {AutomationLane::volume, AutomationLane::pan}));
    EXPECT_EQ (t.canvas.laneCount (0), 6);
    // A closed row of 74 px, six lanes at 38 px each (228) and 6 px more make 308.
    EXPECT_FLOAT_EQ (t.canvas.rowHeights[0], 308.0f);
    EXPECT_FLOAT_EQ (t.canvas.rowHeights[1], 74.0f);
    EXPECT_FLOAT_EQ (t.canvas.blockRect (0).getHeight(), 72.0f + 6.0f * 38.0f);
    // The lower row is pushed down by the open one, to y = 338. Block 2 shares the upper row with
    // block 0 and keeps its top at 27.
    EXPECT_FLOAT_EQ (t.canvas.blockRect (1).getY(), 24.0f + 308.0f + 6.0f);
    EXPECT_FLOAT_EQ (t.canvas.blockRect (2).getY(), 27.0f);
    EXPECT_FLOAT_EQ (t.canvas.transitionRect (1).getHeight(), 308.0f + 74.0f + 6.0f);

    const auto block = t.canvas.blockRect (0);

    // Lanes are 34 px high at a spacing of 38, so 4 px stay free between them. The last ends 294
    // px below the block's top, inside its 300 px.
    for (int lane = 0; lane < 6; ++lane)
        EXPECT_EQ (t.canvas.laneRect (0, lane),
                   juce::Rectangle<float> (block.getX() + 6.0f, block.getY() + 70.0f + 38.0f * (float) lane,
                                           block.getWidth() - 12.0f, 34.0f));

    // Numbers past the last lane or below zero give an empty rectangle and do not read out of
    // range.
    EXPECT_TRUE (t.canvas.laneRect (0, 6).isEmpty());
    EXPECT_TRUE (t.canvas.laneRect (0, -1).isEmpty());

    // The canvas holds both rows with a margin, and at least the viewport's visible area.
    EXPECT_EQ (t.canvas.getHeight(),
               std::max (t.view->getViewport().getMaximumVisibleHeight(), (int) (308 + 24 + 74 + 12)));
}

TEST (MixTimelineLayout, LanesWithDotsShowEvenWhenNotChosenAndSixStemTracksShowSixStemLanes)
{
    TimelineRig t;
    t.rig.track ("t1").stemCount = 6;
    t.entry (1).automation[AutomationLane::crush] = GainCurve ({{2.0, 0.5}});
    // This choice replaces the default volume and pan lanes. Crush is not chosen and shows because
    // of its dot. The entry is prepared before the block opens, as opening it triggers the layout.
    t.controller.shownLanes["e1"] = {AutomationLane::filter};
    t.controller.toggleExpanded ("e1");

    EXPECT_EQ (t.canvas.blockStems[1], stemsForCount (6));
    EXPECT_EQ (t.canvas.blockLanes[1], (std::vector<AutomationLane> {AutomationLane::filter, AutomationLane::crush}));
    // Six stems and two automation lanes make eight: 74 + 304 + 6 = 384 px.
    EXPECT_FLOAT_EQ (t.canvas.rowHeights[1], 74.0f + 38.0f * 8.0f + 6.0f);
    EXPECT_FLOAT_EQ (t.canvas.rowHeights[0], 74.0f);
}

TEST (MixTimelineLayout, AShortTrackStillGetsAFortyPixelBlock)
{
    TimelineRig t (1);
    t.rig.track ("t3").duration = 1.0; // half a bar: 7 px at 14 px per bar
    t.controller.addTracks ({"t3"});
    t.view->refresh();
    ASSERT_EQ (t.canvas.getTimeline().placements.size(), 4u);
    EXPECT_FLOAT_EQ (t.canvas.blockRect (3).getWidth(), 40.0f);
}

TEST (MixTimelineLayout, AnEmptyMixFillsTheViewportAndTheCanvasGrowsWithTheMix)
{
    TimelineRig t;
    const auto& viewport = t.view->getViewport();
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (12, 12, 1440 - 24, 900 - 38));
    // Three 16-bar tracks overlapping by 4 bars end at bar 40; eight bars of room follow.
    EXPECT_EQ (t.canvas.getWidth(), std::max (viewport.getMaximumVisibleWidth(), (int) std::ceil ((40 + 8) * 14.0)));

    t.controller.pixelsPerBar = 40.0;
    t.view->refresh();
    EXPECT_EQ (t.canvas.getWidth(), (48 * 40));

    t.rig.mix ("m1").entries.clear();
    t.view->refresh();
    // With no entries the canvas fits the viewport exactly and leaves nothing to scroll.
    EXPECT_EQ (t.canvas.getWidth(), viewport.getMaximumVisibleWidth());
    EXPECT_EQ (t.canvas.getHeight(), viewport.getMaximumVisibleHeight());
}

TEST (MixTimelineLayout, HitTestPrefersRulerHandlesFlagsLanesThenHeaderOverTransition)
{
    TimelineRig t;
    // Block 1 has to be open, or there would be no lanes for the handle and the transition to
    // compete with.
    t.controller.toggleExpanded ("e1");
    auto& canvas = t.canvas;
    const auto handle = canvas.handleRect (0);
    const auto block1 = canvas.blockRect (1);
    const auto region = canvas.transitionRect (0);
    const auto entryX = canvas.xOfBar (canvas.getTimeline().placements[1].entryBar);
    const auto middleX = region.getCentreX();

    struct Case
    {
        const char* name;
        juce::Point<float> at;
        Kind kind;
        // The index is a transition's number for transitions and handles and a block's number for
        // blocks, flags and lanes. The block is also set for a flag, and for a transition with a
        // block under it; a lane leaves it at -1. Unused numbers are -1, except the bar, which
        // stays 0.
        int index, block, lane, bar;
    };

    // The points sit just inside or outside a boundary. The handle answers up to 4 px beside and 2
    // px above itself, so 3.9 and 1.9 hit it while 4.5 misses. The point at 70 + 36 px falls into
    // the gap between lanes 0 and 1. The flag also answers 2 px outside its rectangle, and the
    // header ends between 22 and 22.5 px.
    const std::vector<Case> cases {
        {"ruler", {middleX, 23.9f}, Kind::ruler, -1, -1, -1, 0},
        {"handle widened by 4 px right",
         {handle.getRight() + 3.9f, handle.getCentreY()},
         Kind::transitionHandle,
         0,
         -1,
         -1,
         0},
        {"beyond the widened handle, between two lanes",
         {handle.getRight() + 4.5f, block1.getY() + 70.0f + 36.0f},
         Kind::block,
         1,
         1,
         -1,
         0},
        {"handle widened by 2 px above",
         {handle.getCentreX(), handle.getY() - 1.9f},
         Kind::transitionHandle,
         0,
         -1,
         -1,
         0},
        {"first downbeat flag", {entryX + 7.0f, block1.getY() + 24.0f}, Kind::downbeat, 1, 1, -1, 0},
        {"block header inside a transition", {middleX, block1.getY() + 22.0f}, Kind::block, 1, 1, -1, 0},
        {"below the header the transition wins", {middleX, block1.getY() + 22.5f}, Kind::transition, 0, 1, -1, 0},
        {"lane inside a transition", {middleX, block1.getY() + 70.0f + 38.0f + 10.0f}, Kind::lane, 1, -1, 1, 0},
        {"block outside any transition", {block1.getCentreX(), block1.getY() + 50.0f}, Kind::block, 1, 1, -1, 0},
        {"empty row below",
         {canvas.blockRect (0).getX() + 5.0f, block1.getBottom() + 20.0f},
         Kind::none,
         -1,
         -1,
         -1,
         0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto item = canvas.itemAt (c.at);
        EXPECT_EQ (item.kind, c.kind);
        EXPECT_EQ (item.index, c.index);
        EXPECT_EQ (item.block, c.block);
        EXPECT_EQ (item.lane, c.lane);
        EXPECT_EQ (item.bar, c.bar);
    }
}

TEST (MixTimelineLayout, OnlyTheHighestBlockUnderThePointOffersItsFlags)
{
    TimelineRig t;
    t.controller.pixelsPerBar = 20.0; // flags on every bar
    // Entry 2 moved back 20 bars lies over entry 0 on the same row.
    t.entry (2).offsetBars = -20;
    t.view->refresh();
    const auto& timeline = t.canvas.getTimeline();
    const auto block0 = t.canvas.blockRect (0);
    const auto block2 = t.canvas.blockRect (2);
    ASSERT_EQ (block0.getY(), block2.getY());
    ASSERT_TRUE (block0.intersects (block2));

    // A bar of block 0 inside block 2 that is not a bar of block 2: no flag answers there.
    const auto offset = std::fmod (timeline.placements[2].entryBar - timeline.placements[0].entryBar, 1.0);
    ASSERT_TRUE (offset == 0.0) << "both grids fall on whole bars here";
    // One bar after block 2 starts, so the point is inside both blocks and on a downbeat of each.
    const auto barOfBoth = std::ceil (timeline.placements[2].startBar) + 1.0;
    // 30 px down is within the flag, which covers 26 to 35 px below the block's top.
    const juce::Point<float> onFlag (t.canvas.xOfBar (barOfBoth), block2.getY() + 30.0f);
    const auto item = t.canvas.itemAt (onFlag);
    EXPECT_EQ (item.kind, Kind::downbeat);
    // The later entry is the upper one, so its flag answers where both blocks have one.
    EXPECT_EQ (item.index, 2);
}

TEST (MixTimelinePainting, BlockFillSelectedOutlineAndStemMixMarker)
{
    TimelineRig t;
    const auto block = t.canvas.blockRect (0);
    // Bottom margin of the first block, left of the first transition: only the block's fill lies there, over the
    // panel's colour the canvas fills itself with.
    const auto probe = juce::Point<int> ((int) block.getX() + 30, (int) block.getBottom() - 3);
    // One pixel inside the left edge, where the outline of a selected block is drawn.
    const auto edge = juce::Point<int> ((int) block.getX() + 1, (int) block.getCentreY());
    const auto marker = juce::Point<int> ((int) block.getRight() - 19 + 2, (int) block.getY() + 5 + 5);

    auto image = paintCanvas (t.canvas);
    EXPECT_TRUE (coloursNear (image.getPixelAt (probe.x, probe.y),
                              Theme::panel.overlaidWith (Theme::coral.withAlpha (0.16f)), 3));
    // The same margin of the second block, in the middle of the first transition: the region shows under it.
    const auto region = t.canvas.transitionRect (0);
    // Checks the painting order too: the region's tint goes onto the panel first and the block's
    // colour over it. The other order would mix to a different colour.
    const auto underRegion = juce::Point<int> ((int) region.getCentreX(), (int) t.canvas.blockRect (1).getBottom() - 3);
    EXPECT_TRUE (coloursNear (
        image.getPixelAt (underRegion.x, underRegion.y),
        Theme::panel.overlaidWith (Theme::withAlpha (Theme::sky, 0.08f)).overlaidWith (Theme::mint.withAlpha (0.16f)),
        3));
    EXPECT_FALSE (coloursNear (image.getPixelAt (edge.x, edge.y), juce::Colours::white, 40));
    EXPECT_FALSE (coloursNear (image.getPixelAt (marker.x, marker.y), Theme::orange, 40));

    t.controller.selectEntry ("e0");
    // Written straight into the mix, so the refresh has to pass it on before the canvas is painted
    // again.
    t.entry (0).stemAutomation[Stem::drums] = GainCurve ({{4.0, 0.25}});
    t.view->refresh();
    image = paintCanvas (t.canvas);
    EXPECT_TRUE (coloursNear (image.getPixelAt (edge.x, edge.y), juce::Colours::white, 6));
    EXPECT_TRUE (coloursNear (image.getPixelAt (marker.x, marker.y), Theme::orange, 40));
}

TEST (MixTimelinePainting, AnEmptyMixShowsTheAddHintNoMixOnlyTheBottomHintAndADragTheMintOutline)
{
    TimelineRig t;
    // Paints just the layer above the child components, onto black at the view's full size, so the
    // hints and the outline can be probed without the canvas behind them.
    const auto paintOver = [&t]
    { return paintOnto (juce::Colours::black, 1440, 900, [&] (juce::Graphics& g) { t.view->paintOverChildren (g); }); };
    // The middle of the plus sign: a 34 px icon centred across the view, which comes to (720,
    // 434).
    const juce::Point<int> plusCentre ((1440 - 34) / 2 + 17, (900 - 70) / 2 + 2 + 17);
    const juce::Point<int> leftEdge (2, 450);

    EXPECT_FALSE (coloursNear (paintOver().getPixelAt (plusCentre.x, plusCentre.y), Theme::mint, 60));

    // No refresh follows: the overlay looks at the mix when it paints.
    t.rig.mix ("m1").entries.clear();
    auto image = paintOver();
    EXPECT_TRUE (coloursNear (image.getPixelAt (plusCentre.x, plusCentre.y), Theme::mint, 60));
    EXPECT_FALSE (coloursNear (image.getPixelAt (leftEdge.x, leftEdge.y), Theme::mint, 60));

    // Set by hand to probe the outline alone; a real drag sets it on entering the view.
    t.view->dragHover = true;
    EXPECT_TRUE (coloursNear (paintOver().getPixelAt (leftEdge.x, leftEdge.y), Theme::mint, 60));

    // Without a mix there is nothing to add tracks to, so the plus goes away although there are no
    // entries either.
    t.rig.library().mixes.clear();
    t.view->dragHover = false;
    image = paintOver();
    EXPECT_FALSE (coloursNear (image.getPixelAt (plusCentre.x, plusCentre.y), Theme::mint, 60));
    bool hintInk = false; // the bottom hint, right-aligned above the panel's bottom edge
    // Looks for any bright pixel in the strip, because where the letters leave ink depends on the
    // font.
    for (int x = 700; x < 1422 && !hintInk; ++x)
        for (int y = 872; y < 886 && !hintInk; ++y)
            hintInk = image.getPixelAt (x, y).getBrightness() > 0.2f;
    EXPECT_TRUE (hintInk);
}

TEST (MixTimelinePainting, PlayheadIsDimAtZeroWhileStoppedAndBrightPastZero)
{
    TimelineRig t;
    auto& playhead = t.view->getPlayhead();
    EXPECT_TRUE (playhead.dimmed);
    // The component starts 4 px left of the position it marks, so the line itself is at x = 4
    // within it.
    EXPECT_EQ (playhead.getBounds(), juce::Rectangle<int> (-4, 0, 10, t.canvas.getHeight()));

    auto image = render (playhead);
    // In the dim state the line is translucent (alpha 0x59 of 0xff) and the pixels beside it are
    // empty.
    EXPECT_EQ (image.getPixelAt (2, 10).getAlpha(), 0);
    EXPECT_NEAR (image.getPixelAt (4, 10).getAlpha(), 0x59, 2);

    // Bar 10 at 14 px per bar is x = 140, which puts the component's left edge at 136.
    t.controller.seek (t.canvas.getTimeline().barsToSeconds (10.0));
    t.view->updatePlayhead();
    EXPECT_FALSE (playhead.dimmed);
    EXPECT_EQ (t.view->lastPlayheadX, 140);
    EXPECT_EQ (playhead.getX(), 136);

    image = render (playhead);
    // Past zero the line is solid red, and the pixel two to its left now has the alpha that the
    // line had while dimmed.
    EXPECT_NEAR (image.getPixelAt (2, 10).getAlpha(), 0x59, 2);
    EXPECT_TRUE (coloursNear (image.getPixelAt (4, 10), Theme::red, 2));
}
} // namespace tarnwick::test
