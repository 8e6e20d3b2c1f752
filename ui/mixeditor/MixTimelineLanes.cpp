// The stem and automation lanes of opened timeline blocks: which curve a lane shows, drawing, moving and
// deleting dots on the snapping grid, storing a finished gesture, the lane menu and the lane painters.
#include "model/Analytics.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/mixeditor/MixTimelineView.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
// Grab distance in pixels around a dot. drawOnLane divides it by pixels per bar for the x
// tolerance and by laneHeight for the value tolerance, so at 14 px per bar a dot is caught within
// 0.5 bar. Dots are painted with a radius of 3.5 or 5 px, smaller than this target.
constexpr double dotRadiusPx = 7.0;

/** y of a lane value: the top and bottom 3 px are the ends of the scale. */
float yOfValue (juce::Rectangle<float> lane, double value)
{
    // A value of 1.0 lands 3 px below the top and 0.0 lands 3 px above the bottom; in a lane 34 px
    // high, 0.5 gives 3 + 28 × 0.5 = 17 px. Nothing is clamped here, so a value above 1.0 comes
    // out higher than the scale. drawOnLane turns y back into a value and has to match this
    // formula.
    return lane.getY() + 3.0f + (lane.getHeight() - 6.0f) * (float) (1.0 - value);
}
} // namespace

//==============================================================================
std::optional<AutomationLane> MixTimelineView::Canvas::automationLaneAt (int block, int lane) const
{
    // The open check comes first because block is used as an index right below.
    if (!isOpen (block) || lane < 0)
        return std::nullopt;

    // Lane numbers count the block's stems first and its automation lanes after them. With 4 stems
    // and 2 automation lanes, lane 5 returns lanes[1], while lane 3 (a stem) and lane 6 (past the
    // end) return nullopt.
    const auto stems = (int) blockStems[(size_t) block].size();
    const auto& lanes = blockLanes[(size_t) block];

    if (lane < stems || lane - stems >= (int) lanes.size())
        return std::nullopt;

    return lanes[(size_t) (lane - stems)];
}

// Returns a copy the caller may edit freely, and an empty curve where nothing is stored, so
// callers need no null check. Painting goes through shownLaneCurve instead, which makes no copy.
GainCurve MixTimelineView::Canvas::laneCurve (int block, int lane) const
{
    const auto* stored = storedLaneCurve (block, lane);
    return stored != nullptr ? *stored : GainCurve (std::vector<GainCurve::Point> {});
}

// Returns a pointer into the placement's own maps, or null for a closed block, a lane out of range
// or a lane with no stored curve. The pointer is good only while that placement and its map entry
// exist, so don't keep it across a change of the timeline.
const GainCurve* MixTimelineView::Canvas::storedLaneCurve (int block, int lane) const
{
    if (!isOpen (block) || lane < 0 || lane >= laneCount (block))
        return nullptr;

    const auto& placement = timeline.placements[(size_t) block];
    const auto& stems = blockStems[(size_t) block];

    if (lane < (int) stems.size())
    {
        const auto found = placement.stemAutomation.find (stems[(size_t) lane]);
        return found != placement.stemAutomation.end() ? &found->second : nullptr;
    }

    // The optional is dereferenced without a check. That relies on the tests above: the lane lies
    // past the stems and below laneCount, so laneCount must never exceed stems plus automation
    // lanes.
    const auto found = placement.automation.find (*automationLaneAt (block, lane));
    return found != placement.automation.end() ? &found->second : nullptr;
}

juce::String MixTimelineView::Canvas::laneLabel (int block, int lane) const
{
    if (!isOpen (block) || lane < 0 || lane >= laneCount (block))
        return {};

    const auto& stems = blockStems[(size_t) block];

    if (lane < (int) stems.size())
        return stemLabel (stems[(size_t) lane]);

    return automationLaneLabel (*automationLaneAt (block, lane));
}

juce::Colour MixTimelineView::Canvas::laneColour (AutomationLane lane)
{
    // There is no default case, so a compiler that checks enum switches can point out a lane added
    // later without a colour. The return after the switch covers values outside the listed ones.
    switch (lane)
    {
        case AutomationLane::volume:
            return juce::Colours::white;
        case AutomationLane::pan:
            return Theme::sky;
        case AutomationLane::filter:
            return Theme::mint;
        case AutomationLane::echo:
            return Theme::orange;
        case AutomationLane::reverb:
            return juce::Colour (0xFFB48CFF);
        case AutomationLane::crush:
            return Theme::red;
    }

    return juce::Colours::white;
}

// While a gesture runs, its lane shows the unsaved liveCurve and the other lanes show what is
// stored. That is how a drag becomes visible before the mix is touched. The result may point into
// liveCurve, so it must not be used after liveCurve is reset.
const GainCurve* MixTimelineView::Canvas::shownLaneCurve (int block, int lane) const
{
    if (liveCurve.has_value() && gestureBlock == block && gestureLane == lane)
        return &*liveCurve;

    return storedLaneCurve (block, lane);
}

//==============================================================================
void MixTimelineView::Canvas::setLaneCurve (int block, int lane, const GainCurve& curve)
{
    // The curve is written to the mix entry, whereas the reading methods above look at
    // timeline.placements. An empty curve is valid input and is how the menu clears a lane.
    auto* entry = entryForBlock (block);

    if (entry == nullptr || lane < 0 || lane >= laneCount (block))
        return;

    const auto& stems = blockStems[(size_t) block];

    if (lane < (int) stems.size())
    {
        // The edit is made on a copy of the map, which is then handed over together with the
        // entry's own map as the target.
        auto curves = entry->stemAutomation;
        curves[stems[(size_t) lane]] = curve;
        assignNonEmptyCurves (entry->stemAutomation, curves);
    }
    else
    {
        const auto automationLane = *automationLaneAt (block, lane);

        // Only automation lanes report a drawing, and only if dots remain. Clearing a lane sends
        // nothing, but deleting one dot out of several does.
        if (!curve.points.empty() && Analytics::isActive())
        {
            juce::NamedValueSet parameters;
            parameters.set ("lane", automationLaneKey (automationLane));
            Analytics::send ("automation_draw", parameters);
        }

        entry->automation[automationLane] = curve;
        // A lane without dots is kept as a missing map entry, not as an empty curve, so an empty
        // curve just assigned above is removed again here.
        std::erase_if (entry->automation, [] (const auto& lanes) { return lanes.second.points.empty(); });
    }

    // The entry is looked up again: selecting notifies listeners, which may rebuild anything but the mix.
    const auto entryId = entry->id;
    // entryId is a copy, so nothing reads through the entry pointer once listeners have run.
    controller.selectEntry (entryId);
    controller.commit();
}

// Shows or hides one automation lane. Only view state in the controller changes: the curve stays
// in the mix, nothing is committed, and a hidden lane keeps its dots.
void MixTimelineView::Canvas::toggleLane (int block, AutomationLane lane)
{
    if (block < 0 || (size_t) block >= timeline.placements.size())
        return;

    const juce::String entryId (timeline.placements[(size_t) block].trackId);
    auto lanes = controller.lanesFor (entryId);
    // erase returns how many elements it removed, so 0 means the lane was not shown and has to be
    // added; with 1 it has just been hidden.
    const auto added = lanes.erase (lane) == 0;

    if (added)
    {
        lanes.insert (lane);
        controller.expanded.insert (entryId); // showing a lane opens the block
    }

    // lanes is a local copy, so the whole set must be written back for the change to count.
    controller.shownLanes[entryId] = lanes;

    if (controller.onChange)
        controller.onChange();
}

// Handles one mouse gesture over several calls. The first call picks up or adds a dot and creates
// liveCurve, later calls edit that curve, and the call with finishing set stores it through
// setLaneCurve. Block and lane come from pressed, not from the current mouse position, so a drag
// that leaves the lane keeps editing it.
void MixTimelineView::Canvas::drawOnLane (const juce::MouseEvent& e, bool finishing)
{
    const auto block = pressed.index;
    const auto lane = pressed.lane;

    if (gestureDone || block < 0 || (size_t) block >= timeline.placements.size() || laneRect (block, lane).isEmpty())
        return;

    // Without a live curve there is nothing to store, and going on would let the release itself
    // start a new gesture.
    if (finishing && !liveCurve.has_value())
        return;

    const auto& placement = timeline.placements[(size_t) block];
    const auto p = controller.pixelsPerBar;
    const auto blockArea = blockRect (block);
    const auto laneArea = laneRect (block, lane);
    // Bars are counted from the block's left edge: 50 px into the block at 20 px per bar is 2.5.
    // The inner max keeps the upper limit from going below 0, since std::clamp needs ordered
    // limits.
    const auto bar = std::clamp ((e.position.x - blockArea.getX()) / p, 0.0, std::max (0.0, placement.lengthBars));
    // The reverse of yOfValue for a 28 px scale: 3 px below the lane's top gives 1.0, 17 px gives
    // 0.5 and 31 px gives 0.0. Beyond that the value stays at the end of the scale, so dragging
    // out of the lane pins it.
    const auto value = std::clamp (1.0 - (e.position.y - laneArea.getY() - 3.0) / 28.0, 0.0, 1.0);
    // The grid is worked out anew on each call, so pressing or releasing Ctrl in the middle of a
    // drag takes effect at once.
    const auto grid = laneGrid (p, e.mods.isCtrlDown());
    const auto snapped = snapToLaneGrid (bar, grid, placement.entryBar - placement.startBar, placement.lengthBars);

    if (!liveCurve.has_value())
    {
        // The gesture works on a copy, which leaves the mix unchanged until the gesture is
        // finished.
        auto curve = laneCurve (block, lane);
        // The hit test takes the unsnapped bar, so a dot lying off the current grid can still be
        // grabbed.
        const auto hit = curve.hitTest (bar, value, dotRadiusPx / p, dotRadiusPx / laneHeight);

        if (e.mods.isAltDown())
        {
            if (hit.has_value())
            {
                curve.removePoint (*hit);
                setLaneCurve (block, lane, curve);
            }

            // Set even if no dot was hit. Otherwise the next call of the same gesture, perhaps
            // with Alt released, would find no live curve and start drawing.
            gestureDone = true;
            return;
        }

        gestureBlock = block;
        gestureLane = lane;

        if (hit.has_value())
        {
            // Grabbing a dot does not move it yet; the next call puts it at the snapped position.
            activePoint = *hit;
            painting = false;
        }
        else
        {
            // The new dot's index and bar are remembered, because the next call either moves this
            // dot or paints onward from lastPaintBar.
            activePoint = curve.addAutomationPoint (snapped, value, grid.gapBars);
            lastPaintBar = snapped;
            painting = true;
        }

        hasActivePoint = true;
        liveCurve = std::move (curve);
        repaint (blockArea.getSmallestIntegerContainer());
        return;
    }

    // A live curve belongs to the lane it was started on and must not be edited with another
    // lane's coordinates.
    if (gestureBlock != block || gestureLane != lane)
        return;

    auto& curve = *liveCurve;

    if (!painting && hasActivePoint)
    {
        curve.moveAutomationPoint (activePoint, snapped, value, grid.gapBars);
    }
    else if (painting && snapped == lastPaintBar)
    {
        // The pointer is still on the same grid position, so only the height of the last painted
        // dot changes. The exact comparison of doubles works because both values come out of the
        // same snapping.
        curve.moveAutomationPoint (activePoint, snapped, value, grid.gapBars);
    }
    else if (painting)
    {
        // The pointer has reached another grid position, so the stretch since the last call is
        // replaced. Going from bar 2 to bar 4 passes 2 and 4; painting leftwards passes the larger
        // bar first. The returned index becomes the active dot, since the edit can renumber the
        // points.
        activePoint = curve.replaceRange (lastPaintBar, snapped, value, grid.gapBars);
        hasActivePoint = true;
        lastPaintBar = snapped;
    }

    if (!finishing)
    {
        repaint (blockArea.getSmallestIntegerContainer());
        return;
    }

    // curve refers to the contents of liveCurve, so it is moved out before the reset and not used
    // afterwards. The gesture state is cleared before setLaneCurve because that call notifies
    // listeners, and a repaint from there should no longer find a live curve.
    auto finished = std::move (curve);
    liveCurve.reset();
    hasActivePoint = false;
    activePoint = -1;
    painting = false;
    setLaneCurve (block, lane, finished);
}

//==============================================================================
juce::PopupMenu MixTimelineView::Canvas::buildLaneMenu (int block, int lane)
{
    juce::PopupMenu menu;

    if (lane < 0 || lane >= laneCount (block))
        return menu;

    const auto hasDots = !laneCurve (block, lane).points.empty();
    const auto automationLane = automationLaneAt (block, lane);

    // A stem lane without dots gets an empty menu, as it has nothing to clear and cannot be
    // hidden. An automation lane always gets its hide item, with the clear item greyed out if
    // there are no dots.
    if (!hasDots && !automationLane.has_value())
        return menu;

    const auto label = laneLabel (block, lane);
    // The actions run later, when the canvas may already be gone; the SafePointer then reads as
    // null. Block and lane are captured as plain indices, and the methods called check them again.
    juce::Component::SafePointer<Canvas> canvas (this);

    juce::PopupMenu::Item clear ("Clear " + label + " dots");
    clear.setEnabled (hasDots);
    clear.setAction (
        [canvas, block, lane]
        {
            if (canvas != nullptr)
                canvas->setLaneCurve (block, lane, GainCurve (std::vector<GainCurve::Point> {}));
        });
    menu.addItem (std::move (clear));

    if (automationLane.has_value())
        menu.addItem ("Hide the " + label + " lane",
                      [canvas, block, which = *automationLane]
                      {
                          if (canvas != nullptr)
                              canvas->toggleLane (block, which);
                      });

    return menu;
}

void MixTimelineView::Canvas::clearDotsMenu (int block, int lane)
{
    auto menu = buildLaneMenu (block, lane);

    // An empty menu is not presented, and menuPresenter may be unset.
    if (menu.getNumItems() > 0 && menuPresenter)
        menuPresenter (std::move (menu));
}

//==============================================================================
std::pair<int, int> MixTimelineView::Canvas::visibleSteps (const MixTimeline::Placement& placement, int steps,
                                                           float left, float right) const
{
    // Step j of `steps` across the block lies at x0 + j · dx; only those between left and right are drawn.
    const auto x0 = (double) xOfBar (placement.startBar);
    // Pixels per step: 8 bars at 20 px per bar in 80 steps gives 2. The caller must pass at least
    // 1 step.
    const auto dx = placement.lengthBars * controller.pixelsPerBar / steps;
    // The negated comparison also catches NaN, which a plain dx <= 0.0 would let through. Without
    // a usable step width the full range is returned.
    if (!(dx > 0.0) || !std::isfinite (dx))
        return {0, steps};
    // One extra step on either side keeps the line from ending short of the edge. With x0 = 100,
    // dx = 2, left = 300 and right = 500 the range is 99 to 201. Clamping happens while the
    // numbers are still doubles, because converting one too large for int is undefined.
    const auto first = std::clamp (std::floor (((double) left - x0) / dx) - 1.0, 0.0, (double) steps);
    const auto last = std::clamp (std::ceil (((double) right - x0) / dx) + 1.0, 0.0, (double) steps);
    return {(int) first, (int) last};
}

void MixTimelineView::Canvas::paintStemLane (juce::Graphics& g, int block, int lane, juce::Rectangle<float> laneArea,
                                             juce::Rectangle<int> clip, juce::Colour blockFill)
{
    // lane must be a stem lane of an open block; neither index is checked here.
    const auto stem = blockStems[(size_t) block][(size_t) lane];
    const auto colour = stemColour ((int) stem);
    const auto& placement = timeline.placements[(size_t) block];
    // Static, so that curve can refer to it when nothing is stored, and the stored curve need not
    // be copied at each paint.
    static const GainCurve noCurve {std::vector<GainCurve::Point> {}};
    const auto* shown = shownLaneCurve (block, lane);
    const auto& curve = shown != nullptr ? *shown : noCurve;
    const auto hasDots = !curve.points.empty();
    const auto height = laneArea.getHeight();

    const auto laneFill = colour.withAlpha ((juce::uint8) 0x1A);
    g.setColour (laneFill);
    fillLaneRim (g, laneArea);
    fillOnBackdrop (g, block, laneInside (laneArea), blockFill.overlaidWith (laneFill));

    {
        const juce::Graphics::ScopedSaveState state (g);
        // The clip leaves 1 px of room above and below the lane. It ends with this scope, so the
        // name drawn at the bottom is not cut by it.
        g.reduceClipRegion (
            juce::Rectangle<float> (laneArea.getX(), laneArea.getY() - 1.0f, laneArea.getWidth(), height + 2.0f)
                .getSmallestIntegerContainer());

        // The level the stem plays at: transition curves × static gain × automation.
        const auto* incoming = block > 0 && (size_t) block - 1 < timeline.transitions.size()
                                   ? &timeline.transitions[(size_t) block - 1]
                                   : nullptr;
        // Transition i joins blocks i and i + 1. Block 2 therefore comes in through transitions[1]
        // and goes out through transitions[2]; the first block has no incoming one and the last
        // may have no outgoing one.
        const auto* outgoing =
            (size_t) block < timeline.transitions.size() ? &timeline.transitions[(size_t) block] : nullptr;
        const auto gain = placement.stemGains.contains (stem) ? placement.stemGains.at (stem) : 1.0;
        // About one sample per 2 px: a block 412 px wide gets 200 steps. The minimum of 1 protects
        // the division by steps in very narrow blocks.
        const auto steps = std::max (1, (int) std::trunc ((blockRect (block).getWidth() - 12.0f) / 2.0f));
        const auto left = (float) clip.getX() - 4.0f, right = (float) clip.getRight() + 4.0f;
        juce::Path level;
        bool started = false;
        const auto [firstStep, lastStep] = visibleSteps (placement, steps, left, right);

        for (int j = firstStep; j <= lastStep; ++j)
        {
            const auto offset = (double) j / steps * placement.lengthBars;
            const auto bar = placement.startBar + offset;
            const auto x = xOfBar (bar);

            if (x < left || x > right)
                continue;

            double factor = 1.0;

            if (incoming != nullptr && bar < incoming->startBar + incoming->bars)
                if (const auto* c = curveForStem (incoming->spec.incoming, stem))
                    factor = c->valueAt ((bar - incoming->startBar) / incoming->bars);

            // Where both transitions cover the same bar, the lower curve wins instead of the two
            // being multiplied: 0.8 incoming and 0.3 outgoing give 0.3.
            if (outgoing != nullptr && bar >= outgoing->startBar)
                if (const auto* c = curveForStem (outgoing->spec.outgoing, stem))
                    factor = std::min (factor, c->valueAt ((bar - outgoing->startBar) / outgoing->bars));

            // Without a sample the automation counts as 1.0 and leaves the level alone. Automation
            // 0.5, gain 0.8 and factor 1.0 draw at 0.4.
            const auto automation = curve.sample (offset).value_or (1.0);
            const auto y = yOfValue (laneArea, automation * gain * factor);

            if (!started)
                level.startNewSubPath (x, y);
            else
                level.lineTo (x, y);

            started = true;
        }

        // Once there are dots, the level steps back to about 45 % opacity so that the automation
        // line stands out.
        g.setColour (hasDots ? colour.withAlpha ((juce::uint8) 0x73) : colour);
        g.strokePath (level, juce::PathStrokeType (1.5f));

        if (hasDots)
        {
            juce::Path line;
            // The first dot's value is held back to the lane's left edge and the last dot's value
            // on to the right edge. front and back need at least one point, which hasDots ensures.
            line.startNewSubPath (laneArea.getX(), yOfValue (laneArea, curve.points.front().gain));

            for (const auto& point : curve.points)
                line.lineTo (xOfBar (placement.startBar + point.x), yOfValue (laneArea, point.gain));

            line.lineTo (laneArea.getRight(), yOfValue (laneArea, curve.points.back().gain));
            g.setColour (colour);
            g.strokePath (line, juce::PathStrokeType (2.0f));

            const auto live = liveCurve.has_value() && gestureBlock == block && gestureLane == lane;

            for (int i = 0; i < (int) curve.points.size(); ++i)
            {
                const auto& point = curve.points[(size_t) i];
                // The dot being dragged is drawn larger. activePoint is an index into liveCurve,
                // so it means something only on the lane of the running gesture.
                const auto radius = live && hasActivePoint && i == activePoint ? 5.0f : 3.5f;
                const auto dot =
                    juce::Rectangle<float> (2.0f * radius, 2.0f * radius)
                        .withCentre ({xOfBar (placement.startBar + point.x), yOfValue (laneArea, point.gain)});
                g.setColour (colour);
                g.fillEllipse (dot);
                g.setColour (juce::Colours::white);
                g.drawEllipse (dot, 1.2f);
            }
        }
    }

    g.setColour (colour);
    g.setFont (Theme::font (8.0f, 4));
    g.drawText (stemLabel (stem).toUpperCase(), laneArea.withTrimmedLeft (4.0f), juce::Justification::centredLeft,
                false);
}

void MixTimelineView::Canvas::paintAutomationLane (juce::Graphics& g, int block, int lane,
                                                   juce::Rectangle<float> laneArea, juce::Rectangle<int> clip,
                                                   juce::Colour blockFill)
{
    const auto which = automationLaneAt (block, lane);

    // Stem lanes and lanes out of range end here, before anything is painted.
    if (!which.has_value())
        return;

    const auto colour = laneColour (*which);
    const auto& placement = timeline.placements[(size_t) block];
    static const GainCurve noCurve {std::vector<GainCurve::Point> {}};
    const auto* shown = shownLaneCurve (block, lane);
    const auto& curve = shown != nullptr ? *shown : noCurve;
    const auto height = laneArea.getHeight();
    // The lane's neutral value sets the dashed line and also the edge the coloured area is filled
    // towards, so the area shows how far the curve departs from it.
    const auto baseline = yOfValue (laneArea, defaultLaneValue (*which));

    const auto laneFill = colour.withAlpha ((juce::uint8) 0x14);
    g.setColour (laneFill);
    fillLaneRim (g, laneArea);
    fillOnBackdrop (g, block, laneInside (laneArea), blockFill.overlaidWith (laneFill));

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (
            juce::Rectangle<float> (laneArea.getX(), laneArea.getY() - 1.0f, laneArea.getWidth(), height + 2.0f)
                .getSmallestIntegerContainer());

        // The dashed base line only where it shows, cut a whole dash period outside the clip so that the dashes
        // keep their places: dashing a lane many screens wide is most of a paint's cost.
        juce::Path dashedBase;
        const float dashes[] {3.0f, 4.0f};
        const auto dashPeriod = dashes[0] + dashes[1];
        const auto shownFrom = std::max (laneArea.getX(), (float) clip.getX() - dashPeriod);
        // The start is rounded down to a whole number of 7 px periods from the lane's left edge.
        // With the lane at 100 and the clip at 160, shownFrom is 153 and baseFrom is 100 + 7 × 7 =
        // 149, so the dashes don't shift as the clip changes.
        const auto baseFrom = laneArea.getX() + std::floor ((shownFrom - laneArea.getX()) / dashPeriod) * dashPeriod;
        const auto baseTo = std::min (laneArea.getRight(), (float) clip.getRight() + dashPeriod);
        juce::Path base;
        base.startNewSubPath (baseFrom, baseline);
        // If the clip ends left of the lane, baseTo is smaller than baseFrom; the max then gives a
        // line of zero length instead of one running backwards.
        base.lineTo (std::max (baseFrom, baseTo), baseline);
        juce::PathStrokeType (1.0f).createDashedStroke (dashedBase, base, dashes, 2);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4C));
        g.fillPath (dashedBase);

        if (!curve.points.empty())
        {
            const auto steps = std::max (1, (int) std::trunc (laneArea.getWidth() / 2.0f));
            const auto left = (float) clip.getX() - 4.0f, right = (float) clip.getRight() + 4.0f;
            juce::Path line;
            float lastX = 0.0f;
            bool started = false;
            const auto [firstStep, lastStep] = visibleSteps (placement, steps, left, right);

            for (int j = firstStep; j <= lastStep; ++j)
            {
                const auto offset = (double) j / steps * placement.lengthBars;
                const auto x = xOfBar (placement.startBar + offset);

                if (x < left || x > right)
                    continue;

                // The curve is sampled through automationValueAt for the lane's kind, unlike the
                // stem lane, which joins its dots with straight lines.
                const auto y = yOfValue (laneArea, automationValueAt (*which, curve, offset));

                if (!started)
                    line.startNewSubPath (x, y);
                else
                    line.lineTo (x, y);

                lastX = x;
                started = true;
            }

            // If no step fell inside the clip, line is empty and lastX was never set, so there is
            // nothing to close or fill.
            if (started)
            {
                auto area = line;
                area.lineTo (lastX, baseline);
                // The area runs along the curve, down to the base line at the last drawn x and
                // back along it. The left corner is held at the lane's edge when the clip starts
                // further left.
                area.lineTo (std::max (left, laneArea.getX()), baseline);
                area.closeSubPath();
                g.setColour (colour.withAlpha (*which == AutomationLane::volume ? 0.12f : 0.2f));
                g.fillPath (area);
                g.setColour (colour);
                g.strokePath (line, juce::PathStrokeType (2.0f));
            }

            const auto live = liveCurve.has_value() && gestureBlock == block && gestureLane == lane;

            for (int i = 0; i < (int) curve.points.size(); ++i)
            {
                const auto& point = curve.points[(size_t) i];
                const auto radius = live && hasActivePoint && i == activePoint ? 5.0f : 3.5f;
                const auto dot =
                    juce::Rectangle<float> (2.0f * radius, 2.0f * radius)
                        .withCentre ({xOfBar (placement.startBar + point.x), yOfValue (laneArea, point.gain)});
                g.setColour (colour);
                g.fillEllipse (dot);
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
                g.drawEllipse (dot, 1.2f);
            }
        }
    }

    const auto label = automationLaneLabel (*which).toUpperCase();
    const auto labelFont = Theme::font (8.0f, 4);
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (label,
                juce::Rectangle<float> (laneArea.getX() + 4.0f, laneArea.getY() + 1.0f,
                                        std::max (0.0f, laneArea.getWidth() - 4.0f), 11.0f),
                juce::Justification::centredLeft, false);

    if (*which == AutomationLane::pan || *which == AutomationLane::filter)
    {
        // The upper mark follows the lane's name, so its x depends on the name's width in the font
        // it was drawn with.
        const auto x = laneArea.getX() + 4.0f + textWidth (labelFont, label) + 8.0f;
        const auto pan = *which == AutomationLane::pan;
        g.setColour (colour.withAlpha ((juce::uint8) 0xB2));
        g.setFont (Theme::font (7.0f, 4));
        // yOfValue puts 1.0 at the top, so R and HP mark the 1.0 end of the scale, and L and LP
        // below mark the 0.0 end.
        g.drawText (pan ? "R" : "HP", juce::Rectangle<float> (x, laneArea.getY() + 1.0f, 20.0f, 11.0f),
                    juce::Justification::centredLeft, false);
        g.drawText (pan ? "L" : "LP", juce::Rectangle<float> (x, laneArea.getY() + height - 11.0f, 20.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}
