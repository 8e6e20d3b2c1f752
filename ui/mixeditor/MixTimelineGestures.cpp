// What the mouse does on the timeline: seeking from the ruler, moving a block, resizing a transition,
// selecting, opening lanes, dragging a beat grid by its downbeat flags, the block menu, tooltips, track drops
// and the gesture self-tests that the demonstration script runs.
#include "ui/mixeditor/MixTimelineView.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
// Used from both sides: a block starts to move at 4 pixels of travel, and a release more than 4
// pixels away is no longer a click.
constexpr int clickSlopPx = 4;
constexpr int gridDragDeadZonePx = 3;
// How far from the dropped flag, in seconds of the track, an onset may lie to attract it.
constexpr double onsetWindowSeconds = 0.06;

const juce::String& ctrlName()
{
    static const juce::String name ("Ctrl");
    return name;
}

juce::String wholeNumber (double value)
{
    return juce::String::formatted ("%.0f", value);
}

/** The offset the layout applied to the entry. */
std::optional<int> usedOffset (const MixTimeline& timeline, const juce::String& entryId)
{
    // Transitions carry the ids of mix entries, although the fields are called track ids. The
    // first entry has no transition leading to it, so it gets no offset.
    for (const auto& transition : timeline.transitions)
        if (juce::String (transition.toTrackId) == entryId)
            return transition.offsetBars;
    return std::nullopt;
}
} // namespace

//==============================================================================
void MixTimelineView::Canvas::updateParentPlayhead()
{
    // The playhead belongs to the view around the canvas; a canvas without such a parent skips the
    // step.
    if (auto* view = findParentComponentOfClass<MixTimelineView>())
        view->updatePlayhead();
}

void MixTimelineView::Canvas::mouseMove (const juce::MouseEvent& e)
{
    // Remembered for getTooltip, which is called without a position.
    lastMouse = e.position;

    switch (itemAt (e.position).kind)
    {
        case Item::Kind::transitionHandle:
        case Item::Kind::downbeat:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            break;
        case Item::Kind::ruler:
        case Item::Kind::transition:
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            break;
        case Item::Kind::lane:
            setMouseCursor (juce::MouseCursor::CrosshairCursor);
            break;
        case Item::Kind::none:
        case Item::Kind::block:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }
}

void MixTimelineView::Canvas::keepWhatTheLayoutUses (MixEditorController::DragPreview& preview, std::optional<int> used,
                                                     int wanted)
{
    // The layout limits a length to what fits and an offset to where the track can enter. The preview (and the
    // stored value when the drag ends) is what the layout used; the rest of the mouse's way is slack, so that
    // the first step back moves the item again.
    if (!used.has_value() || *used == wanted)
        return;
    // Example: the stored offset is 8 and the mouse is 4 bars to the right, so 12 is wanted but
    // the layout uses 10, and the slack becomes 2. One bar back the wanted value is 8 + 3 - 2 = 9,
    // and the block moves at once.
    dragSlackBars += wanted - *used;
    preview.value = *used;
    rebuild();
}

// Decides from the item under the pointer what the whole gesture will be; mouseDrag and mouseUp go
// by the stored item and do not look again. Seeking, menus and the first lane point happen here,
// while transitions and blocks wait for movement or release.
void MixTimelineView::Canvas::mouseDown (const juce::MouseEvent& e)
{
    pressed = itemAt (e.position);
    moved = false;
    dragSlackBars = 0;
    const auto rightButton = e.mods.isRightButtonDown();

    switch (pressed.kind)
    {
        case Item::Kind::block:
        case Item::Kind::downbeat:
            if (rightButton)
            {
                if (trackForBlock (pressed.block) != nullptr)
                    blockMenu (pressed.block);

                // Forgets the block, so that the drag and release following the menu neither move
                // nor select it.
                pressed = {};
            }
            else if (pressed.kind == Item::Kind::downbeat)
            {
                // The first beat is copied at the press, so that each later shift is measured from
                // where the grid stood then. A track without a tempo has no bar length to measure
                // with and starts no grid drag.
                if (const auto* track = trackForBlock (pressed.block); track != nullptr && track->bpm.has_value())
                    gridDrag = {pressed.block, pressed.bar, track->firstBeat, 0.0, true};
            }
            break;

        case Item::Kind::ruler:
            // Turns pixels into bars and adds the bar at the left edge: x 400 at 40 pixels per bar
            // is bar 10, and with a start bar of 2 the position sought is that of bar 12.
            controller.seek (timeline.barsToSeconds (e.position.x / controller.pixelsPerBar + timeline.startBar));
            updateParentPlayhead();
            break;

        case Item::Kind::lane:
            if (rightButton)
            {
                clearDotsMenu (pressed.index, pressed.lane);
                pressed = {};
            }
            else
            {
                // Drops what an earlier gesture left before the first point is drawn. The press
                // itself already draws, so a click without movement is a gesture too; the false
                // says that more may follow, and mouseUp passes true.
                liveCurve.reset();
                gestureDone = false;
                drawOnLane (e, false);
            }
            break;

        case Item::Kind::transition:
        case Item::Kind::transitionHandle:
        case Item::Kind::none:
            break;
    }
}

// Shows the gesture through the controller's previews and leaves the mix entries as they are until
// mouseUp. Each step can therefore be worked out afresh from the stored value and the whole
// distance since the press.
void MixTimelineView::Canvas::mouseDrag (const juce::MouseEvent& e)
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    if (pressed.kind == Item::Kind::lane)
    {
        drawOnLane (e, false);
        return;
    }

    if (gridDrag.active)
    {
        dragDownbeat (e, false);
        return;
    }

    // Transitions and blocks move in whole bars: at 40 pixels per bar, 90 pixels round to 2 bars
    // and 110 to 3.
    const auto bars = (int) std::lround (e.getDistanceFromDragStartX() / controller.pixelsPerBar);

    if (pressed.kind == Item::Kind::transitionHandle)
    {
        if (pressed.index < 0 || (size_t) pressed.index >= timeline.transitions.size())
            return;

        // A transition's length is stored in the entry it leaves, not in the one it leads to.
        const juce::String entryId (timeline.transitions[(size_t) pressed.index].fromTrackId);
        const auto index = controller.indexOfEntry (entryId);

        if (index < 0)
            return;

        const auto wanted = std::clamp (mix->entries[(size_t) index].transition.bars + bars - dragSlackBars,
                                        TransitionSpec::shortestBars, TransitionSpec::longestBars);
        // Asks what fits before the preview is set, so no layout is needed to find the limit,
        // unlike for an offset below.
        const auto fitting = controller.fittingTransitionBars (entryId, wanted);
        dragSlackBars += wanted - fitting; // so that the first step back shortens it again
        controller.barsPreview = MixEditorController::DragPreview {entryId, fitting};
    }
    else
    {
        const auto block = pressed.block;

        // The first block never moves: its start is where the mix starts.
        if (block <= 0 || (size_t) block >= timeline.placements.size())
            return;

        // The threshold applies only until the block has moved once. After that, small distances
        // count as well, so it can be dragged back to where it started.
        if (!moved && e.getDistanceFromDragStart() < clickSlopPx)
            return;

        const juce::String entryId (timeline.placements[(size_t) block].trackId);
        const auto index = controller.indexOfEntry (entryId);

        if (index < 0)
            return;

        const auto wanted = mix->entries[(size_t) index].offsetBars + bars - dragSlackBars;
        controller.offsetPreview = MixEditorController::DragPreview {entryId, wanted};
        // The layout has to run with the wanted offset first, because usedOffset reads the result
        // from the timeline it builds.
        rebuild();
        keepWhatTheLayoutUses (*controller.offsetPreview, usedOffset (timeline, entryId), wanted);
    }

    moved = true;
    // For a transition this is the first layout with the new length; for a block it follows the
    // ones already made above.
    rebuild();
    repaint();
    updateParentPlayhead();
}

void MixTimelineView::Canvas::mouseUp (const juce::MouseEvent& e)
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    if (pressed.kind == Item::Kind::lane)
    {
        drawOnLane (e, true);
        return;
    }

    if (gridDrag.active)
    {
        dragDownbeat (e, true);
        return;
    }

    // Copies the previewed values into their entries. Only what the layout could use was kept in
    // the preview, so that is what gets stored.
    if (moved)
    {
        for (auto& entry : mix->entries)
        {
            if (controller.barsPreview.has_value() && entry.id == controller.barsPreview->entryId)
                entry.transition.bars = controller.barsPreview->value;

            if (controller.offsetPreview.has_value() && entry.id == controller.offsetPreview->entryId)
                entry.offsetBars = controller.offsetPreview->value;
        }

        // The previews go before the rebuild, so that the timeline is laid out from the stored
        // values again.
        controller.barsPreview.reset();
        controller.offsetPreview.reset();
        moved = false;
        controller.commit(); // saved even when the drag came back to where it began
        rebuild();
        repaint();
        updateParentPlayhead();
        return;
    }

    // A drag that moved nothing, such as one on the first block, must not end as a selection.
    if (e.mouseWasDraggedSinceMouseDown() && e.getDistanceFromDragStart() > clickSlopPx)
        return;

    // A click. The button is not checked, so a right-click on a transition also selects it.
    if ((pressed.kind == Item::Kind::transition || pressed.kind == Item::Kind::transitionHandle) &&
        pressed.index >= 0 && (size_t) pressed.index < timeline.transitions.size())
        controller.selectTransition (juce::String (timeline.transitions[(size_t) pressed.index].fromTrackId));
    else if (pressed.kind == Item::Kind::block && pressed.block >= 0 &&
             (size_t) pressed.block < timeline.placements.size())
        controller.selectEntry (juce::String (timeline.placements[(size_t) pressed.block].trackId));
    else
        return;

    repaint();
}

// Opens or closes the lanes of the block under the pointer, except on lanes and transition
// handles, and resets the grid on a downbeat flag.
void MixTimelineView::Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto item = itemAt (e.position);

    if (item.kind == Item::Kind::lane || item.kind == Item::Kind::transitionHandle)
        return;

    if (item.kind == Item::Kind::downbeat)
    {
        resetBeatGrid (item.index);
        return;
    }

    // Goes from the last block to the first, so the later one wins where two overlap. It tests the
    // block rectangles and not the item's kind, so a double-click on a transition lying over a
    // block works as well.
    for (auto b = (int) timeline.placements.size() - 1; b >= 0; --b)
        if (blockRect (b).contains (e.position))
        {
            controller.toggleExpanded (juce::String (timeline.placements[(size_t) b].trackId));
            return;
        }
}

juce::String MixTimelineView::Canvas::getTooltip()
{
    const auto item = itemAt (lastMouse);

    switch (item.kind)
    {
        case Item::Kind::ruler:
            return "Click to play from here";
        case Item::Kind::transitionHandle:
            return "Drag to change the transition length";
        case Item::Kind::block:
            // The first block cannot be dragged, so its tooltip offers only the lanes.
            return juce::String::fromUTF8 (item.index > 0 ? "Drag to move where this track comes in \xc2\xb7 "
                                                            "double-click for stem lanes"
                                                          : "Double-click to show stem lanes");
        case Item::Kind::transition:
            return "Click to edit this transition";
        case Item::Kind::lane:
            return "Click or drag to draw " + laneLabel (item.index, item.lane).toLowerCase() +
                   (automationLaneAt (item.index, item.lane).has_value() ? " automation" : " levels") +
                   juce::String::fromUTF8 (" \xc2\xb7 drag a dot to move it \xc2\xb7 ") + "Alt+" +
                   juce::String::fromUTF8 ("click a dot to delete it \xc2\xb7 right-click to clear \xc2\xb7 hold ") +
                   ctrlName() + " to place between beats";
        case Item::Kind::downbeat:
        {
            // Bars count from 0 in the code and from 1 in the text: bar 4 reads "Bar 5."
            juce::String text = item.bar == 0 ? juce::String ("The track's first downbeat. ")
                                              : "Bar " + juce::String (item.bar + 1) + ". ";
            text << "Drag to move the beat grid (snaps to the nearest beat in the audio; hold " << ctrlName()
                 << " to place it freely)";

            // The hint appears only when there is a detected beat to go back to, which is also the
            // condition in resetBeatGrid.
            if (const auto* track = trackForBlock (item.index);
                track != nullptr && track->detectedFirstBeat.has_value())
                text << juce::String::fromUTF8 (" \xc2\xb7 double-click to reset it");

            return text;
        }
        case Item::Kind::none:
            break;
    }

    return {};
}

//==============================================================================
juce::PopupMenu MixTimelineView::Canvas::buildBlockMenu (int block)
{
    // Stays empty when the block has no track; blockMenu takes that as a sign to show nothing.
    juce::PopupMenu menu;
    const auto* track = trackForBlock (block);

    if (track == nullptr)
        return menu;

    const auto& placement = timeline.placements[(size_t) block];
    const juce::String entryId (placement.trackId);
    const auto trackId = track->id;
    // The menu's actions run after this method has returned, when the canvas may be gone. They
    // hold this pointer, which turns null then, and a track id in place of a pointer into the
    // library.
    juce::Component::SafePointer<Canvas> canvas (this);

    menu.addItem (juce::String::fromUTF8 ("Edit beat grid\xe2\x80\xa6"),
                  [canvas, trackId]
                  {
                      if (canvas == nullptr)
                          return;

                      canvas->controller.app.setScreen (0);
                      // The library screen opens the sheet once it is showing.
                      juce::MessageManager::callAsync (
                          [canvas, trackId]
                          {
                              // Tested again because this runs in a later message, by which time
                              // the canvas may be gone or the callback empty.
                              if (canvas != nullptr && canvas->controller.app.onShowTrackInfo)
                                  canvas->controller.app.onShowTrackInfo (trackId);
                          });
                  });

    // Uses the same tolerance of a millionth of a second as resetBeatGrid, so the item is enabled
    // only when choosing it changes something.
    const auto canReset =
        track->detectedFirstBeat.has_value() && std::abs (*track->detectedFirstBeat - track->firstBeat) > 1e-6;
    menu.addItem ("Reset beat grid to the detected beat", canReset, false,
                  [canvas, block]
                  {
                      if (canvas != nullptr)
                          canvas->resetBeatGrid (block);
                  });

    juce::PopupMenu lanes;
    const auto shown = controller.lanesFor (entryId);

    for (const auto lane : {AutomationLane::volume, AutomationLane::pan, AutomationLane::filter, AutomationLane::echo,
                            AutomationLane::reverb, AutomationLane::crush})
    {
        // A curve without points does not count as having dots, so its lane can still be switched
        // off.
        const auto curve = placement.automation.find (lane);
        const auto hasDots = curve != placement.automation.end() && !curve->second.points.empty();
        // A lane with dots always shows, so it cannot be switched off here.
        lanes.addItem (automationLaneLabel (lane) + (hasDots ? " (has dots)" : ""), !hasDots,
                       hasDots || shown.contains (lane),
                       [canvas, block, lane]
                       {
                           if (canvas != nullptr)
                               canvas->toggleLane (block, lane);
                       });
    }

    menu.addSubMenu ("Automation lanes", lanes);
    return menu;
}

void MixTimelineView::Canvas::blockMenu (int block)
{
    auto menu = buildBlockMenu (block);

    // Shows nothing while no presenter is installed; otherwise the presenter takes over the menu.
    if (menu.getNumItems() > 0 && menuPresenter)
        menuPresenter (std::move (menu));
}

void MixTimelineView::Canvas::resetBeatGrid (int block)
{
    const auto* found = trackForBlock (block);

    if (found == nullptr || !found->detectedFirstBeat.has_value())
        return;

    // The block gives a read-only track, so the one to change is fetched from the library by its
    // id.
    auto* track = controller.library.findTrack (found->id);

    if (std::abs (track->firstBeat - *track->detectedFirstBeat) < 1e-6)
        return;

    // The first beat is kept in the library's track and not in the mix entry, so this changes the
    // track itself.
    track->firstBeat = *track->detectedFirstBeat;
    controller.commit();
}

// Turns the mouse's way into a shift of the beat grid in seconds. While the button is down only
// the shift is kept and the canvas repainted; the release writes the new first beat to the
// library's track.
void MixTimelineView::Canvas::dragDownbeat (const juce::MouseEvent& e, bool finishing)
{
    if (!gridDrag.active)
        return;

    const auto* found = trackForBlock (gridDrag.block);

    // Written as a negated comparison so that a missing tempo, zero, a negative number and a value
    // that is not a number all end the drag before the division below.
    if (found == nullptr || !(found->bpm.value_or (0.0) > 0.0))
    {
        gridDrag.active = false;
        return;
    }

    // Four beats of 60 / bpm seconds make a bar: 2 seconds at 120. At 40 pixels per bar, a drag of
    // 10 pixels is then a shift of half a second.
    const auto secondsPerBar = 240.0 / *found->bpm;
    auto shift = e.getDistanceFromDragStartX() / controller.pixelsPerBar * secondsPerBar;

    if (!e.mods.isCtrlDown())
    {
        // Where the taken flag stood in the track: it lands on the strongest onset near where it is dropped.
        const auto base = gridDrag.barIndex * secondsPerBar + gridDrag.startFirstBeat;

        // Example at 120 bpm with a first beat of 0.3: the flag of bar 4 stands at 8.3 seconds. A
        // shift of 0.47 puts it at 8.77, and an onset found at 8.80 makes the shift 0.5. Without a
        // waveform or a near onset the shift stays as the mouse gave it.
        if (const auto* waveform = controller.library.waveform (found->id))
            if (const auto onset = nearestOnset (*waveform, shift + base, onsetWindowSeconds))
                shift = *onset - base;
    }

    if (!finishing && e.getDistanceFromDragStart() < gridDragDeadZonePx)
        shift = 0.0;

    gridDrag.shift = shift;

    if (!finishing)
    {
        repaint();
        return;
    }

    gridDrag.active = false;

    // A shift below a tenth of a millisecond saves nothing and selects nothing.
    if (std::abs (shift) >= 1e-4)
    {
        // The grid repeats with every bar, so the first beat is brought back into the track's
        // first bar. At 120 bpm, 0.3 shifted by -0.5 is -0.2, which becomes 1.8.
        auto firstBeat = std::fmod (shift + gridDrag.startFirstBeat, secondsPerBar);

        // The remainder keeps the sign of its first argument, so a shift to the left can leave it
        // negative.
        if (firstBeat < 0.0)
            firstBeat += secondsPerBar;

        // Adding a bar to a tiny negative remainder can round to a full bar, which is the same
        // grid as one starting at 0.
        if (firstBeat > secondsPerBar - 1e-9)
            firstBeat = 0.0;

        controller.library.findTrack (found->id)->firstBeat = firstBeat;
        controller.selectEntry (juce::String (timeline.placements[(size_t) gridDrag.block].trackId));
        controller.commit();
    }

    repaint();
}

//==============================================================================
juce::MouseEvent MixTimelineView::Canvas::syntheticEvent (juce::Point<float> position, juce::Point<float> downPosition,
                                                          juce::ModifierKeys modifiers, bool dragged) const
{
    const auto now = juce::Time::getCurrentTime();
    // The event wants a component it could change, while this method is const; the cast only
    // bridges that.
    auto* self = const_cast<Canvas*> (this);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, self, self, now,
                             downPosition, now, 1, dragged);
}

// Calls the mouse handlers directly, in the order a real gesture would. Equal points make a click:
// no drag event is sent, and the release says the mouse was not dragged.
void MixTimelineView::Canvas::simulateDrag (juce::Point<float> from, juce::Point<float> to)
{
    const auto dragged = from != to;
    mouseDown (syntheticEvent (from, from, {}, false));

    if (dragged)
        mouseDrag (syntheticEvent (to, from, {}, true));

    mouseUp (syntheticEvent (to, from, {}, dragged));
}

// Drags a downbeat flag by a time in seconds and reports the first beat before and after. The bar
// index counts from the bar where the track enters, and free holds Ctrl, which turns off snapping
// to onsets.
juce::String MixTimelineView::Canvas::testGridDrag (int block, int barIndex, double seconds, bool free)
{
    if (block < 0 || (size_t) block >= timeline.placements.size())
        return "no item " + juce::String (block);

    const auto* track = trackForBlock (block);

    if (track == nullptr || !(track->bpm.value_or (0.0) > 0.0))
        return "no beat grid";

    // Id, first beat and tempo are copied because the gesture changes the track and commits;
    // afterwards the track is looked up again by its id.
    const auto trackId = track->id;
    const auto before = track->firstBeat;
    const auto bpm = *track->bpm;
    const auto& placement = timeline.placements[(size_t) block];
    const auto from = downbeatRect (block, placement.entryBar + barIndex).getCentre();

    // Another item may cover the flag, or it may not be shown; the press would then start a
    // different gesture.
    if (itemAt (from).kind != Item::Kind::downbeat)
        return "no flag under the mouse";

    const auto mods = free ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
    // The reverse of the conversion in dragDownbeat: half a second at 120 bpm is a quarter of a
    // bar, or 10 pixels at 40 pixels per bar.
    const auto distance = (float) (seconds * bpm / 240.0 * controller.pixelsPerBar);
    mouseDown (syntheticEvent (from, from, mods, false));
    auto at = from;

    for (int step = 1; step <= 6; ++step)
    {
        at = from.translated (distance * (float) step / 6.0f, 0.0f);
        mouseDrag (syntheticEvent (at, from, mods, true));
    }

    mouseUp (syntheticEvent (at, from, mods, at != from));
    const auto* after = controller.library.findTrack (trackId);
    return "first beat " + juce::String (before, 3) + " -> " +
           juce::String (after != nullptr ? after->firstBeat : -1.0, 3) + " s";
}

// Draws on a lane from one point to another, in eight steps when they differ. Bars count from the
// start of the block, and a lane without a rectangle is left alone.
void MixTimelineView::Canvas::testLaneDrag (int block, int lane, double fromBar, double fromValue, double toBar,
                                            double toValue, juce::ModifierKeys modifiers)
{
    const auto area = laneRect (block, lane);

    if (area.isEmpty())
        return;

    const auto startBar = timeline.placements[(size_t) block].startBar;
    // Value 1 lies 3 pixels below the lane's top and value 0 lies 28 pixels further down, so 0.5
    // is at 17.
    const auto pointAt = [&] (double bar, double value)
    { return juce::Point<float> (xOfBar (startBar + bar), area.getY() + 3.0f + (float) (1.0 - value) * 28.0f); };
    const auto from = pointAt (fromBar, fromValue);
    const auto to = pointAt (toBar, toValue);
    mouseDown (syntheticEvent (from, from, modifiers, false));

    if (to != from)
        for (int step = 1; step <= 8; ++step)
            mouseDrag (syntheticEvent (from + (to - from) * ((float) step / 8.0f), from, modifiers, true));

    mouseUp (syntheticEvent (to, from, modifiers, to != from));
}

//==============================================================================
juce::String MixTimelineView::testGestures()
{
    const auto* mix = controller.currentMix();

    if (mix == nullptr || mix->entries.size() < 3 || canvas.getTimeline().placements.size() < 3)
        return "need 3 tracks";

    const auto p = (float) controller.pixelsPerBar;
    // Fetches the mix anew at each reading, since a gesture has committed in between, and gives 0
    // when the mix or the entry is gone.
    const auto entryValue = [this] (int index, auto field)
    {
        const auto* current = controller.currentMix();
        return current != nullptr && (size_t) index < current->entries.size() ? field (current->entries[(size_t) index])
                                                                              : 0;
    };
    const auto offsetOf = [] (const MixEntry& entry) { return entry.offsetBars; };
    const auto barsOf = [] (const MixEntry& entry) { return entry.transition.bars; };
    juce::String report;

    const auto block = canvas.blockRect (1);
    const juce::Point<float> dragFrom (block.getRight() - 30.0f, block.getY() + 40.0f);
    const auto offsetBefore = entryValue (1, offsetOf);
    // Asks for 4 bars to the right; the report shows the offset that was stored, which the layout
    // may have limited.
    canvas.simulateDrag (dragFrom, dragFrom.translated (4.0f * p, 0.0f));
    report << "drag item 1: offsetBars " << offsetBefore << " -> " << entryValue (1, offsetOf) << "; ";
    // Brings the view up to date before the next rectangle is read, because the drag has moved the
    // items.
    refresh();

    const auto handle = canvas.handleRect (0);
    const juce::Point<float> handleFrom (handle.getCentreX(), rulerHeight + canvas.regionHeight() / 2.0f);
    const auto barsBefore = entryValue (0, barsOf);
    canvas.simulateDrag (handleFrom, handleFrom.translated (-4.0f * p, 0.0f));
    report << "resize transition 0: " << barsBefore << " -> " << entryValue (0, barsOf) << " bars; ";
    refresh();

    const juce::Point<float> regionPoint (canvas.transitionRect (1).getCentreX(),
                                          canvas.regionHeight() + rulerHeight - 4.0f);
    // The same point twice makes a click, which selects the transition by the entry it leaves.
    canvas.simulateDrag (regionPoint, regionPoint);
    report << "click transition 1: selected entry " << controller.indexOfEntry (controller.selectedTransition) << "; ";

    const auto& timeline = canvas.getTimeline();
    // The click lands 33 bars right of the left edge, so the start bar is added to get the bar
    // that the ruler handler will seek.
    const auto bar = timeline.startBar + 33.0;
    canvas.simulateDrag ({33.0f * p, 10.0f}, {33.0f * p, 10.0f});
    // Position and expectation should agree, as mouseDown seeks with the same conversion from bars
    // to seconds. Without a play position the report prints 0.00.
    report << "ruler click at bar " << wholeNumber (bar) << ": position "
           << juce::String (controller.playPosition().value_or (0.0), 2) << " s (expected "
           << juce::String (timeline.barsToSeconds (bar), 2) << ")";
    return report;
}
