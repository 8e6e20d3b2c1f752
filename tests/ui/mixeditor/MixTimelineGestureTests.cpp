// The timeline's mouse gestures on a three-track mix: the self-test, block moves and clicks, handle
// resizing with its bounds and saving, downbeat drags with and without snapping, the block menu as data,
// track drops and the tooltips.
#include "ui/mixeditor/support/TimelineRig.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
using Kind = MixTimelineView::Canvas::Item::Kind;

const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// Plain copies of the fields the tests compare. A sub-menu is recorded as a flag, so a test that
// wants its contents has to go back to the menu item itself.
struct MenuEntry
{
    juce::String text;
    bool enabled = false, ticked = false, hasSubMenu = false;
};

// Lists the top level in menu order, because the iterator does not enter sub-menus unless told to.
// The entries are copies, so they stay valid after a temporary menu has gone; a sub-menu is listed
// by a second call on it.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({item.text, item.isEnabled, item.isTicked, item.subMenu != nullptr});
    }

    return entries;
}

// Searches sub-menus too, so "Crush" is found below "Automation lanes". The result points into the
// menu's own items and lasts as long as that menu does. It is null when no text matches, and
// callers run its action straight away, so they pass texts they have checked beforehand.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}
} // namespace

TEST (MixTimelineGestures, SelfTestMovesABlockResizesATransitionSelectsOneAndSeeksFromTheRuler)
{
    TimelineRig t;
    const auto report = t.view->testGestures();
    // Worked out after the run: the block move and the resize change the layout, and the ruler
    // click comes last. The bar counts from the timeline's start, not from a track.
    const auto bar = t.canvas.getTimeline().startBar + 33.0;
    const auto expected = t.canvas.getTimeline().barsToSeconds (bar);

    // Four bars later is one more than the 16-bar first track allows (it enters at bar 15 at the latest).
    EXPECT_EQ (report, "drag item 1: offsetBars 0 -> 3; resize transition 0: 4 -> 1 bars; click transition 1: selected "
                       "entry 1; ruler click at bar 33: position " +
                           juce::String (expected, 2) + " s (expected " + juce::String (expected, 2) + ")");
    EXPECT_EQ (t.entry (1).offsetBars, 3);
    EXPECT_EQ (t.entry (0).transition.bars, 1);
    // A transition is stored in, and selected by, the entry it leaves: transition 1 joins entries
    // 1 and 2 and so answers to "e1".
    EXPECT_EQ (t.controller.selectedTransition, "e1");
    // The report compares the position at two decimals; this holds it to 1e-9. A missing position
    // becomes -1 and fails the check instead of being dereferenced.
    EXPECT_NEAR (t.controller.playPosition().value_or (-1.0), expected, 1e-9);
}

TEST (MixTimelineGestures, SelfTestNeedsThreeTracks)
{
    TimelineRig t;
    // The rig has already built its view, so dropping the third entry needs a refresh before the
    // self-test counts the tracks.
    t.rig.mix ("m1").entries.pop_back();
    t.view->refresh();
    EXPECT_EQ (t.view->testGestures(), "need 3 tracks");
}

TEST (MixTimelineGestures, TheFirstBlockNeverMovesAndAShortDragIsAClickThatSelects)
{
    TimelineRig t;
    const auto first = t.canvas.blockRect (0).getCentre();
    // 100 px is about seven bars at 14 px per bar, far beyond the click distance, so what keeps
    // the offset at 0 is that this is the first block. No preview exists afterwards either.
    t.canvas.simulateDrag (first, first.translated (100.0f, 0.0f));
    EXPECT_EQ (t.entry (0).offsetBars, 0);
    EXPECT_FALSE (t.canvas.moved);
    EXPECT_FALSE (t.controller.offsetPreview.has_value());

    // Header of block 1 (right of the transition), moved 3 px: a click.
    const auto block = t.canvas.blockRect (1);
    // The point also lies inside the transition to block 2, which covers the last 4 bars (56 px)
    // of block 1. Ten pixels down is still the header, which wins over the transition, so the
    // click selects the entry.
    const juce::Point<float> header (block.getRight() - 40.0f, block.getY() + 10.0f);
    t.canvas.simulateDrag (header, header.translated (3.0f, 0.0f));
    EXPECT_EQ (t.entry (1).offsetBars, 0);
    EXPECT_EQ (t.controller.selectedEntry, "e1");

    // 5 px from the press is no click and, at less than half a bar, moves nothing either.
    t.controller.selectEntry ({});
    // 5 px at 14 px per bar is 0.36 bar, which rounds to no bars.
    t.canvas.simulateDrag (header, header.translated (5.0f, 0.0f));
    EXPECT_EQ (t.entry (1).offsetBars, 0);
}

TEST (MixTimelineGestures, HandleDragSetsWholeBarsWithinOneAndSixtyFour)
{
    struct Case
    {
        float pixels;
        int bars;
    };

    // At 14 px per bar, -200 px is -14.3 bars and 16 - 14.3 rounds to 2; +20 px is +1.4 bars and
    // gives 17; +6 px is +0.4 bar and leaves 16, although it is far enough to count as a drag. The
    // two 2000 px cases run into the bounds of 1 and 64.
    for (const auto& c : {Case {-200.0f, 2}, Case {-2000.0f, 1}, Case {2000.0f, 64}, Case {20.0f, 17}, Case {6.0f, 16}})
    {
        SCOPED_TRACE (c.pixels);
        // A fresh rig for each case, so that no case starts from the length the previous one
        // stored.
        TimelineRig t (0, 400.0); // 200-bar tracks: room for 64 bars, and the handles stay apart
        t.entry (0).transition.bars = 16;
        t.view->refresh();
        const auto handle = t.canvas.handleRect (0).getCentre();
        t.canvas.simulateDrag (handle, handle.translated (c.pixels, 0.0f));
        EXPECT_EQ (t.entry (0).transition.bars, c.bars);
    }
}

// The rig's tracks are 16 bars and joined by 4-bar blends: track 1 enters at bar 12 by default, at bar 15 at the
// latest (offset +3) and at bar 1 at the earliest (offset −11).
TEST (MixTimelineGestures, ABlockDraggedPastItsLimitStoresWhatTheLayoutUsesAndComesBackAtOnce)
{
    TimelineRig t;
    const auto p = (float) t.controller.pixelsPerBar;
    const auto block = t.canvas.blockRect (1);
    // Below the header this point hits the transition to block 2, yet the drag moves block 1: a
    // transition item also names the block under the mouse. Pressing 30 px in from the right edge
    // also keeps clear of the resize handle there.
    const juce::Point<float> from (block.getRight() - 30.0f, block.getY() + 40.0f);

    t.press (from);
    t.drag (from.translated (10.0f * p, 0.0f), from);
    ASSERT_TRUE (t.controller.offsetPreview.has_value());
    // Ten bars were asked for and the preview holds 3, the limit itself and not the distance the
    // mouse went.
    EXPECT_EQ (t.controller.offsetPreview->value, 3);
    EXPECT_EQ (t.canvas.getTimeline().placements[1].entryBar, 15.0);

    // One bar back from the farthest point: the block moves at once.
    t.drag (from.translated (9.0f * p, 0.0f), from);
    // The overshoot is forgotten: the block stood at 3 when the mouse turned back, so one bar back
    // gives 2. Counted from the press, nine bars would still be cut to 3 and the block would seem
    // stuck until the mouse had come back seven bars.
    EXPECT_EQ (t.controller.offsetPreview->value, 2);
    EXPECT_EQ (t.canvas.getTimeline().placements[1].entryBar, 14.0);
    // Three bars further right from here asks for 5 and is cut to 3 again, which is what the
    // release stores.
    t.drag (from.translated (12.0f * p, 0.0f), from);
    t.release (from.translated (12.0f * p, 0.0f), from);
    EXPECT_EQ (t.entry (1).offsetBars, 3);

    // A new drag one bar to the left moves it too.
    const auto moved = t.canvas.blockRect (1);
    // The block now lies three bars further right, so the press point is taken from its new
    // rectangle.
    const juce::Point<float> again (moved.getRight() - 30.0f, moved.getY() + 40.0f);
    t.canvas.simulateDrag (again, again.translated (-1.0f * p, 0.0f));
    EXPECT_EQ (t.entry (1).offsetBars, 2);
    EXPECT_EQ (t.canvas.getTimeline().placements[1].entryBar, 14.0);

    // The same press point still hits the block: it moved one bar (14 px) left, which leaves the
    // point 16 px inside its right edge. From offset 2 the 40 bars ask for -38 and stop at -11,
    // where the track enters at bar 1.
    t.canvas.simulateDrag (again, again.translated (-40.0f * p, 0.0f));
    EXPECT_EQ (t.entry (1).offsetBars, -11);
}

TEST (MixTimelineGestures, ATransitionDraggedLongerThanItsTracksStopsInsideBothAndStoresThatLength)
{
    TimelineRig t;
    const auto p = (float) t.controller.pixelsPerBar;
    const auto handle = t.canvas.handleRect (0).getCentre();
    // Forty bars is far more than the 16-bar tracks can hold, so here the tracks end the drag and
    // not the general bound of 64.
    t.canvas.simulateDrag (handle, handle.translated (40.0f * p, 0.0f));

    const auto& timeline = t.canvas.getTimeline();
    const auto& transition = timeline.transitions[0];
    // The stored length has to equal the one laid out. If the stored number were larger,
    // shortening it by a bar would change nothing on screen.
    EXPECT_EQ (t.entry (0).transition.bars, transition.bars);
    EXPECT_LT (transition.bars, 16);
    const auto endBar = transition.startBar + transition.bars;
    // The blend has to end inside the outgoing block as well as the incoming one.
    for (int block : {0, 1})
        EXPECT_LE (endBar,
                   timeline.placements[(size_t) block].startBar + timeline.placements[(size_t) block].lengthBars);
    // Track 1 must be fully in before it starts to blend out, so the two transitions may touch but
    // not overlap.
    EXPECT_LE (endBar, timeline.transitions[1].startBar);

    // And one bar back shortens it at once.
    const auto stored = t.entry (0).transition.bars;
    // The handle sits on the transition's right edge and has moved with the new length, so it is
    // looked up again.
    const auto moved = t.canvas.handleRect (0).getCentre();
    t.canvas.simulateDrag (moved, moved.translated (-1.0f * p, 0.0f));
    EXPECT_EQ (t.entry (0).transition.bars, stored - 1);
}

TEST (MixTimelineGestures, ADragChangesOnlyThePreviewUntilReleaseWhichSavesEvenWhenUnchanged)
{
    TimelineRig t;
    t.controller.commit(); // the library's own form of the fixture file
    const auto savedBefore = t.libraryText();
    ASSERT_TRUE (savedBefore.isNotEmpty());
    const auto handle = t.canvas.handleRect (0).getCentre();

    t.press (handle);
    // 28 px is two bars at 14 px per bar, so the preview goes from 4 to 6.
    t.drag (handle.translated (28.0f, 0.0f), handle);
    ASSERT_TRUE (t.controller.barsPreview.has_value());
    EXPECT_EQ (t.controller.barsPreview->value, 6);
    EXPECT_EQ (t.canvas.getTimeline().transitions[0].bars, 6); // the canvas follows the drag
    EXPECT_EQ (t.entry (0).transition.bars, 4);                // the stored mix does not
    EXPECT_EQ (t.libraryText(), savedBefore);

    // Back on the press point the preview is worth 4 again, so the release has nothing new to
    // store.
    t.drag (handle, handle);
    // With the file gone, equal text afterwards proves that the release wrote it. Otherwise the
    // old file, left untouched, would pass the check too.
    ASSERT_TRUE (t.rig.libraryFile().deleteFile());
    t.release (handle, handle);
    EXPECT_FALSE (t.controller.barsPreview.has_value());
    EXPECT_EQ (t.entry (0).transition.bars, 4);
    EXPECT_EQ (t.libraryText(), savedBefore); // written again on release, with the same content
}

TEST (MixTimelineGestures, CtrlFlagDragMovesTheFirstBeatByTheMouseFoldedIntoOneBar)
{
    TimelineRig t;
    t.controller.pixelsPerBar = 40.0; // 1.2 bars is 48 whole pixels
    t.rig.track ("t1").firstBeat = 0.3;
    t.view->refresh();

    // The arguments are the block, the flag counted from the first downbeat, the distance in
    // seconds and whether Ctrl is held. A bar lasts 2 s here, so 0.3 + 2.4 = 2.7 s folds back to
    // 0.7 s.
    EXPECT_EQ (t.canvas.testGridDrag (1, 0, 2.4, true), "first beat 0.300 -> 0.700 s");
    EXPECT_NEAR (t.rig.track ("t1").firstBeat, std::fmod (0.3 + 2.4, 2.0), 1e-9);
    EXPECT_EQ (t.controller.selectedEntry, "e1");
    // A finished drag leaves no active grid drag behind, and its press has selected the entry.
    EXPECT_FALSE (t.canvas.gridDrag.active);

    EXPECT_EQ (t.canvas.testGridDrag (7, 0, 1.0, true), "no item 7");
    // A track without a tempo has no bars to place, so the drag is refused before it looks for a
    // flag.
    t.rig.track ("t2").bpm.reset();
    EXPECT_EQ (t.canvas.testGridDrag (2, 0, 1.0, true), "no beat grid");
    // At 40 px per bar every bar has a flag; at 14 only the first downbeat does.
    t.controller.pixelsPerBar = 14.0;
    t.view->refresh();
    EXPECT_EQ (t.canvas.testGridDrag (0, 2, 1.0, true), "no flag under the mouse");
}

TEST (MixTimelineGestures, AClickOnAFlagSnapsTheGridToARiseInTheAudioUnlessCtrlIsHeld)
{
    TimelineRig t;
    auto& track = t.rig.track ("t0");
    track.firstBeat = 0.5;
    Waveform waveform;
    // 1600 columns for a 32 s track make 50 per second, so column 26 lies at 0.52 s. Just the low
    // band carries the step; the other two stay at zero.
    waveform.low.assign (1600, 0.125f);
    waveform.mid.assign (1600, 0.0f);
    waveform.high.assign (1600, 0.0f);
    for (size_t i = 26; i < waveform.low.size(); ++i) // a rise at 0.52 s, 20 ms after the grid's first beat
        waveform.low[i] = 0.875f;
    t.rig.library().waveforms["t0"] = waveform;
    t.view->refresh();

    const auto flag = t.canvas.downbeatRect (0, t.canvas.getTimeline().placements[0].entryBar).getCentre();
    // Makes sure that the presses below land on the flag. On the block behind it they would leave
    // the grid alone and the Ctrl check would pass for the wrong reason.
    ASSERT_EQ (t.canvas.itemAt (flag).kind, Kind::downbeat);

    // With Ctrl the same click leaves the beat at 0.5 s, although the rise is just 20 ms away.
    t.click (flag, ctrl);
    EXPECT_DOUBLE_EQ (track.firstBeat, 0.5);

    // While the press stays within 3 px the grid is shown unmoved; the release snaps it.
    t.press (flag);
    t.drag (flag.translated (2.0f, 0.0f), flag);
    EXPECT_TRUE (t.canvas.gridDrag.active);
    EXPECT_DOUBLE_EQ (t.canvas.gridDrag.shift, 0.0);
    t.release (flag, flag);
    EXPECT_NEAR (track.firstBeat, 0.52, 1e-9);
}

TEST (MixTimelineGestures, DoubleClicksOpenBlocksButNotOnHandlesAndResetTheGridOnFlags)
{
    TimelineRig t;
    const auto region = t.canvas.transitionRect (0);
    const auto block1 = t.canvas.blockRect (1);
    // The centre of transition 0 lies over blocks 0 and 1, and the height of the point decides
    // that block 1 is the one opened.
    t.doubleClick ({region.getCentreX(), block1.getY() + 40.0f}); // a transition below block 1's header
    EXPECT_TRUE (t.controller.expanded.contains ("e1"));

    // On a handle the double-click must not pass through to the block: had it toggled that block,
    // "e1" would no longer be expanded.
    t.doubleClick (t.canvas.handleRect (0).getCentre());
    EXPECT_TRUE (t.controller.expanded.contains ("e1"));

    auto& track = t.rig.track ("t0");
    track.detectedFirstBeat = 0.25;
    track.firstBeat = 0.75;
    // Calling the handler directly sends the double-click alone, so the return to 0.25 cannot come
    // from the snap of a preceding click.
    t.canvas.mouseDoubleClick (
        t.event (t.canvas.downbeatRect (0, t.canvas.getTimeline().placements[0].entryBar).getCentre(), {}));
    EXPECT_DOUBLE_EQ (track.firstBeat, 0.25);
}

TEST (MixTimelineGestures, BlockMenuOffersGridEditsAndAutomationLanesAndItsActionsNeedTheCanvas)
{
    TimelineRig t;
    auto& track = t.rig.track ("t0");
    track.detectedFirstBeat = 0.25;
    track.firstBeat = 0.75;
    // Echo gets a dot without being chosen and filter is chosen without a dot, so the sub-menu
    // below shows both reasons for a tick.
    t.entry (0).automation[AutomationLane::echo] = GainCurve ({{1.0, 0.5}});
    t.controller.shownLanes["e0"] = {AutomationLane::filter};
    t.view->refresh();

    std::optional<juce::PopupMenu> shown;
    // The presenter receives the menu in place of a popup on screen, so the test can read its
    // items and run their actions itself.
    t.canvas.menuPresenter = [&shown] (juce::PopupMenu menu) { shown = std::move (menu); };
    t.press (t.canvas.blockRect (0).getCentre(), rightButton);
    ASSERT_TRUE (shown.has_value());
    // A right press opens the menu and must not start a gesture; otherwise the next mouse movement
    // would drag the block.
    EXPECT_EQ (t.canvas.pressed.kind, Kind::none);

    const auto entries = entriesOf (*shown);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].text, juce::String::fromUTF8 ("Edit beat grid\xe2\x80\xa6"));
    EXPECT_EQ (entries[1].text, "Reset beat grid to the detected beat");
    // Enabled because the grid (0.75 s) differs from the detected beat (0.25 s).
    EXPECT_TRUE (entries[1].enabled);
    EXPECT_EQ (entries[2].text, "Automation lanes");
    ASSERT_TRUE (entries[2].hasSubMenu);

    // Three steps reach the third item, "Automation lanes". The iterator stands before the first
    // item until next() is called, and the sub-menu belongs to the menu held in shown.
    juce::PopupMenu::MenuItemIterator top (*shown);
    top.next();
    top.next();
    top.next();
    const auto lanes = entriesOf (*top.getItem().subMenu);
    ASSERT_EQ (lanes.size(), 6u);
    const juce::StringArray texts {"Volume", "Pan", "Filter", "Echo (has dots)", "Reverb", "Crush"};

    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (texts[i]);
        EXPECT_EQ (lanes[(size_t) i].text, texts[i]);
        // Echo (3) is ticked but disabled: a lane with dots stays on screen, so there is no choice
        // to offer. Filter (2) is ticked because it was chosen.
        EXPECT_EQ (lanes[(size_t) i].enabled, i != 3);
        EXPECT_EQ (lanes[(size_t) i].ticked, i == 2 || i == 3);
    }

    // Choosing "Crush" shows it, opening the block; resetting the grid goes back to the detected beat.
    findItem (*shown, "Crush")->action();
    EXPECT_TRUE (t.controller.lanesFor ("e0").contains (AutomationLane::crush));
    EXPECT_TRUE (t.controller.expanded.contains ("e0"));
    findItem (*shown, "Reset beat grid to the detected beat")->action();
    EXPECT_DOUBLE_EQ (track.firstBeat, 0.25);
    // The menu is built anew, because an existing one keeps the state it was made with. The grid
    // now equals the detected beat, so there is nothing left to reset.
    EXPECT_FALSE (entriesOf (t.canvas.buildBlockMenu (0))[1].enabled);

    // "Edit beat grid…" goes to the library screen and asks it, a message later, for the track's sheet.
    juce::String shownTrack;
    t.rig.app().onShowTrackInfo = [&shownTrack] (const juce::String& id) { shownTrack = id; };
    // Starts from another screen, so that the change to screen 0 can be seen.
    t.rig.app().setScreen (1);
    findItem (*shown, juce::String::fromUTF8 ("Edit beat grid\xe2\x80\xa6"))->action();
    EXPECT_EQ (t.rig.app().screen, 0);
    // Still empty straight after the action, as the request is posted. Running the message loop
    // for a moment delivers it.
    EXPECT_TRUE (shownTrack.isEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shownTrack, "t0");

    // Once the canvas is gone the actions do nothing.
    auto lingering = *shown;
    // The controller outlives the view, so its change callback is cleared first. The canvas goes
    // with the view, and t.canvas must not be used from here on.
    t.controller.onChange = nullptr;
    t.view.reset();
    track.firstBeat = 0.75;
    findItem (lingering, "Reset beat grid to the detected beat")->action();
    // The track itself still exists and its grid differs from the detected beat, so the value
    // stays at 0.75 because the action noticed that the canvas was gone.
    EXPECT_DOUBLE_EQ (track.firstBeat, 0.75);
}

TEST (MixTimelineGestures, DropsOfTrackDescriptionsAppendTheirTracksInOrder)
{
    TimelineRig t (3);
    using Details = juce::DragAndDropTarget::SourceDetails;
    // The description has to begin with exactly "track:"; the plural and a nested prefix are both
    // refused.
    EXPECT_FALSE (t.view->isInterestedInDragSource (Details ("tracks:t3", nullptr, {})));
    EXPECT_FALSE (t.view->isInterestedInDragSource (Details ("playlist:track:t3", nullptr, {})));

    // The ids are out of order and one is unknown: the drop keeps the order given and skips the
    // unknown id, so three entries follow the existing three.
    const Details drop ("track:t5,t3,unknown,t4", nullptr, {});
    ASSERT_TRUE (t.view->isInterestedInDragSource (drop));
    t.view->itemDragEnter (drop);
    EXPECT_TRUE (t.view->dragHover);
    t.view->itemDropped (drop);
    EXPECT_FALSE (t.view->dragHover);

    const auto& entries = t.rig.mix ("m1").entries;
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[3].trackId, "t5");
    EXPECT_EQ (entries[4].trackId, "t3");
    EXPECT_EQ (entries[5].trackId, "t4");
}

TEST (MixTimelineGestures, TooltipsNameWhatEachPartDoes)
{
    TimelineRig t;
    t.controller.toggleExpanded ("e1");
    // The grid can be reset when a detected beat is known. Track 1 has one and its flag mentions
    // the double-click; track 0 has none and its flag does not.
    t.rig.track ("t1").detectedFirstBeat = 0.0;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto block0 = t.canvas.blockRect (0);
    const auto block1 = t.canvas.blockRect (1);
    const auto region = t.canvas.transitionRect (0);
    // Lanes count from the top of the open block: four stems, then volume and pan. So lane 1 is
    // drums and lane 5 is pan.
    const auto lane = [&] (int index) { return t.canvas.laneRect (1, index).getCentre(); };
    const auto flag1 = t.canvas.downbeatRect (1, t.canvas.getTimeline().placements[1].entryBar).getCentre();
    const auto flag0 = t.canvas.downbeatRect (0, t.canvas.getTimeline().placements[0].entryBar).getCentre();

    struct Case
    {
        juce::Point<float> at;
        juce::String text;
    };

    // The first block's header offers the stem lanes but no move, as that block stays where it is.
    // The last point lies on empty canvas, where the tooltip has to become empty again after the
    // flags.
    const std::vector<Case> cases {
        {{10.0f, 10.0f}, "Click to play from here"},
        {t.canvas.handleRect (0).getCentre(), "Drag to change the transition length"},
        {{block1.getRight() - 30.0f, block1.getY() + 10.0f},
         "Drag to move where this track comes in" + dot + "double-click for stem lanes"},
        {{block0.getX() + 60.0f, block0.getY() + 10.0f}, "Double-click to show stem lanes"},
        {{region.getCentreX(), block0.getY() + 40.0f}, "Click to edit this transition"},
        {lane (1), "Click or drag to draw drums levels" + dot + "drag a dot to move it" + dot +
                       "Alt+click a dot to delete it" + dot + "right-click to clear" + dot +
                       "hold Ctrl to place between beats"},
        {lane (5), "Click or drag to draw pan automation" + dot + "drag a dot to move it" + dot +
                       "Alt+click a dot to delete it" + dot + "right-click to clear" + dot +
                       "hold Ctrl to place between beats"},
        {flag1, "The track's first downbeat. Drag to move the beat grid (snaps to the nearest beat in the audio; hold "
                "Ctrl to place it freely)" +
                    dot + "double-click to reset it"},
        {flag0, "The track's first downbeat. Drag to move the beat grid (snaps to the nearest beat in the audio; hold "
                "Ctrl to place it freely)"},
        {{block0.getX() + 5.0f, t.canvas.getHeight() - 5.0f}, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        t.canvas.mouseMove (t.event (c.at, c.at));
        EXPECT_EQ (t.canvas.getTooltip(), c.text);
    }

    t.controller.pixelsPerBar = 20.0;
    t.view->refresh();
    // Bars are counted from 1, so two bars after the entry is "Bar 3". The zoom is raised first,
    // because at 14 px per bar that flag does not exist.
    const auto bar3 = t.canvas.downbeatRect (0, t.canvas.getTimeline().placements[0].entryBar + 2.0).getCentre();
    t.canvas.mouseMove (t.event (bar3, bar3));
    EXPECT_TRUE (t.canvas.getTooltip().startsWith ("Bar 3. Drag to move the beat grid"));
}
} // namespace tarnwick::test
