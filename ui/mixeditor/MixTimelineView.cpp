/*
 * Paints and hit-tests a two-row mix timeline of track blocks, stem and automation lanes,
 * transitions, a beat grid and a playhead. The canvas works from a copy of the controller's
 * timeline taken in rebuild(), and the geometry methods turn block, lane and transition indexes
 * into rectangles that painting and itemAt() both use. So refresh() has to run after the mix, the
 * zoom or the open blocks change, because it rebuilds the copy, resizes the canvas and then places
 * the playhead. Where the colours under a block are known, painting mixes them in advance and
 * writes the result directly, which works only while the paint order and backdropUnder() agree.
 */
#include "ui/mixeditor/MixTimelineView.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float panelCorner = 22.0f;
constexpr float blockCorner = 9.0f;
constexpr float blockInset = 6.0f;
constexpr float headerHeight = 16.0f;
constexpr float waveformHeight = 40.0f;
constexpr float regionCorner = 8.0f;
// Stroke width of a transition's dashed outline. backdropUnder() also uses it to tell how many
// edge columns the outline touches, so both follow from this value.
constexpr float regionOutline = 1.5f;

const juce::String emptyMixHint = "Add tracks from the browser below, or drag them here";
// The escape \xc2\xb7 is a middle dot in UTF-8, and JUCE needs fromUTF8 to read bytes above ASCII
// correctly.
const juce::String bottomHint = juce::String::fromUTF8 (
    "Space plays \xc2\xb7 click a track for its stem levels \xc2\xb7 double-click it, then draw on a stem lane "
    "\xc2\xb7 click a transition to edit curves \xc2\xb7 drag to move or resize");

juce::String presetName (TransitionPreset preset)
{
    switch (preset)
    {
        case TransitionPreset::blend:
            return "Blend";
        case TransitionPreset::bassSwap:
            return "Bass swap";
        case TransitionPreset::vocalOut:
            return "Vocal out";
        case TransitionPreset::drumSwap:
            return "Drum swap";
        case TransitionPreset::echoOut:
            return "Echo out";
        case TransitionPreset::cut:
            return "Cut";
    }

    // Reached only by a value outside the cases above, so the label still has some text.
    return "Bass swap";
}

// JUCE counts an empty rectangle as intersecting nothing, so the empty result the geometry methods
// give for a bad index is skipped as well.
bool intersectsClip (juce::Rectangle<float> area, juce::Rectangle<int> clip)
{
    return area.intersects (clip.toFloat());
}
} // namespace

//==============================================================================
void drawBlockWaveform (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, juce::Colour colour,
                        float clipLeft, float clipRight)
{
    // The shortest of the three bands sets the count, so one index is valid in each of them even
    // when their lengths differ.
    const auto count = (int) std::min ({waveform.low.size(), waveform.mid.size(), waveform.high.size()});

    if (count == 0 || area.getWidth() < 1.0f)
        return;

    const auto half = area.getHeight() / 2.0f;
    const auto centre = area.getY() + half;
    const auto lowColour = colour.withAlpha ((juce::uint8) 0xE6);
    const auto midColour = juce::Colours::white.withAlpha ((juce::uint8) 0x8C);
    const auto highColour = Theme::sky.withAlpha ((juce::uint8) 0xCC);
    // Columns are whole pixels. Rounding the start up leaves out a column that begins left of the
    // area or of the clip.
    const auto first = (int) std::ceil (std::max (clipLeft, area.getX()));
    const auto end = std::min (clipRight, area.getRight());

    // Builds a bar mirrored about the centre line. With an area 40 high, half is 20, so a value of
    // 0.5 at scale 0.95 reaches 9.5 up and 9.5 down, 19 in all.
    const auto bar = [&] (float value, float scale)
    {
        const auto extent = value * half * scale;
        return juce::Rectangle<float> (0.0f, centre - extent, 1.0f, 2.0f * extent);
    };

    for (int column = first; (float) column < end; ++column)
    {
        // The sample follows from the column's place in the whole area and not in the clip, so a
        // partial repaint picks the same samples. With the area at 100, 200 wide and 400 samples,
        // column 150 reads sample 50 / 200 * 400 = 100. When samples outnumber columns, those
        // between are skipped and not averaged.
        const auto k = (int) std::trunc (((float) column - area.getX()) / area.getWidth() * (float) count);

        if (k < 0 || k >= count)
            continue;

        const auto x = (float) column;
        // The bands are laid over each other from the largest scale to the smallest, so for
        // similar values the low band still shows above and below the mid and high ones.
        g.setColour (lowColour);
        g.fillRect (bar (waveform.low[(size_t) k], 0.95f).withX (x));
        g.setColour (midColour);
        g.fillRect (bar (waveform.mid[(size_t) k], 0.7f).withX (x));
        g.setColour (highColour);
        g.fillRect (bar (waveform.high[(size_t) k], 0.45f).withX (x));
    }
}

namespace
{
/** The whole-pixel edges inside a rounded rectangle's corners. */
struct RoundedEdges
{
    // Limits the corner to half the shorter side, then rounds the inner edges towards the middle.
    // An area from x 10.3 to 110.3 with corner 9 has its arcs end at 19.3 and 101.3, so innerLeft
    // is 20 and innerRight 101.
    explicit RoundedEdges (juce::Rectangle<float> area, float wantedCorner)
        : corner (std::min ({wantedCorner, area.getWidth() / 2.0f, area.getHeight() / 2.0f}))
        , left (area.getX())
        , top (area.getY())
        , right (area.getRight())
        , bottom (area.getBottom())
        , innerLeft (std::ceil (left + corner))
        , innerTop (std::ceil (top + corner))
        , innerRight (std::floor (right - corner))
        , innerBottom (std::floor (bottom - corner))
    {
    }

    /** False when the corners leave no whole pixel between them; then the framework's fill is used. */
    bool splits() const noexcept { return corner > 0.0f && innerLeft < innerRight && innerTop < innerBottom; }

    /** The four corners up to the inner edges, shaped as Path::addRoundedRectangle shapes them, in one fill. */
    void fillCorners (juce::Graphics& g) const
    {
        constexpr float k = 0.45f;
        // The arcs end at fractional positions while the inner edges are whole pixels, so each
        // corner shape also takes in the narrow strip between them. With left 10.3 and corner 9
        // the arc ends at 19.3 and the line runs on to 20.
        const auto c = corner;
        juce::Path corners;
        corners.startNewSubPath (innerLeft, innerTop);
        corners.lineTo (left, innerTop);
        corners.lineTo (left, top + c);
        corners.cubicTo (left, top + c * k, left + c * k, top, left + c, top);
        corners.lineTo (innerLeft, top);
        corners.closeSubPath();
        corners.startNewSubPath (innerRight, innerTop);
        corners.lineTo (innerRight, top);
        corners.lineTo (right - c, top);
        corners.cubicTo (right - c * k, top, right, top + c * k, right, top + c);
        corners.lineTo (right, innerTop);
        corners.closeSubPath();
        corners.startNewSubPath (innerRight, innerBottom);
        corners.lineTo (right, innerBottom);
        corners.lineTo (right, bottom - c);
        corners.cubicTo (right, bottom - c * k, right - c * k, bottom, right - c, bottom);
        corners.lineTo (innerRight, bottom);
        corners.closeSubPath();
        corners.startNewSubPath (innerLeft, innerBottom);
        corners.lineTo (innerLeft, bottom);
        corners.lineTo (left + c, bottom);
        corners.cubicTo (left + c * k, bottom, left, bottom - c * k, left, bottom - c);
        corners.lineTo (left, innerBottom);
        corners.closeSubPath();
        g.fillPath (corners);
    }

    /** The sides between the corners. */
    void fillSides (juce::Graphics& g) const
    {
        // The outer edges may be fractional and get soft pixels, while the edges towards the
        // middle are whole and meet the centre fill without a seam.
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, innerTop, innerLeft, innerBottom));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (innerRight, innerTop, right, innerBottom));
    }

    // Members are initialised in this order, whatever the constructor's list says. The corner and
    // the outer edges must stay ahead of the inner ones, which are computed from them.
    float corner, left, top, right, bottom, innerLeft, innerTop, innerRight, innerBottom;
};
} // namespace

// Fills a rounded rectangle in pieces that meet on whole pixels: a full-height middle, two sides
// and four corners. The pieces do not overlap, so a translucent colour is laid down once
// everywhere.
void fillRoundedArea (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    const RoundedEdges edges (area, corner);

    if (!edges.splits())
    {
        g.fillRoundedRectangle (area, edges.corner);
        return;
    }

    using Area = juce::Rectangle<float>;
    g.fillRect (Area::leftTopRightBottom (edges.innerLeft, edges.top, edges.innerRight, edges.bottom));
    edges.fillSides (g);
    edges.fillCorners (g);
}

// Gives the whole pixels between the left and right corners that the area covers fully from top to
// bottom. An area at (10.3, 5.5), 100 by 60 with corner 9, gives x 20 to 101 and y 6 to 65. The
// result is empty when the corners leave no room, and callers have to handle that.
juce::Rectangle<int> roundedInside (juce::Rectangle<float> area, float corner)
{
    const RoundedEdges edges (area, corner);

    if (!edges.splits())
        return {};

    return juce::Rectangle<int>::leftTopRightBottom ((int) edges.innerLeft, (int) std::ceil (edges.top),
                                                     (int) edges.innerRight, (int) std::floor (edges.bottom));
}

// fillLaneRim() and paintBlock() both take the lane's inside from here, so the part left out of
// one fill matches the part left out of the other.
juce::Rectangle<int> laneInside (juce::Rectangle<float> lane)
{
    return roundedInside (lane, laneCorner);
}

// Draws the lane without the pixels of laneInside(), in the colour already set on g. The inside
// has to be filled separately.
void fillLaneRim (juce::Graphics& g, juce::Rectangle<float> lane)
{
    const RoundedEdges edges (lane, laneCorner);
    const auto inside = laneInside (lane);

    // With no inside to leave out, the whole lane is drawn here, using the corner already limited
    // to the lane's size.
    if (inside.isEmpty())
    {
        g.fillRoundedRectangle (lane, edges.corner);
        return;
    }

    // Between the corners: the part rows above and below the inside.
    using Area = juce::Rectangle<float>;
    // For a lane whose top is at 10.4 the inside starts at row 11, so this strip is 0.6 high and
    // gives that row its soft edge. If the edge is already whole, the strip has no height.
    g.fillRect (Area::leftTopRightBottom (edges.innerLeft, edges.top, edges.innerRight, (float) inside.getY()));
    g.fillRect (Area::leftTopRightBottom (edges.innerLeft, (float) inside.getBottom(), edges.innerRight, edges.bottom));
    edges.fillSides (g);
    edges.fillCorners (g);
}

//==============================================================================
MixTimelineView::Canvas::Canvas (MixEditorController& controllerToUse)
    : controller (controllerToUse)
{
    // Fills itself with the panel's colour, so that the view does not fill its panel behind it.
    setOpaque (true);
    // Kept in a function object so that another way of showing menus can be put in its place. This
    // one returns at once, before anything is chosen.
    menuPresenter = [] (juce::PopupMenu menu) { menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition()); };
}

MixTimelineView::Canvas::~Canvas() = default;

// Copies the controller's current timeline and works out which lanes each block shows and how tall
// the two rows are. The three block vectors run parallel to timeline.placements, so one index
// serves them all and they have to be resized together.
void MixTimelineView::Canvas::rebuild()
{
    timeline = controller.currentTimeline();
    const auto count = timeline.placements.size();
    blockStems.assign (count, {});
    blockLanes.assign (count, {});
    blockOpen.assign (count, 0);

    // Fixes the order of the automation lanes from top to bottom, whatever order they were
    // switched on in.
    constexpr AutomationLane allLanes[] {AutomationLane::volume, AutomationLane::pan,    AutomationLane::filter,
                                         AutomationLane::echo,   AutomationLane::reverb, AutomationLane::crush};

    for (size_t i = 0; i < count; ++i)
    {
        const auto& placement = timeline.placements[i];
        const juce::String entryId (placement.trackId);
        // Filled for closed blocks too, but laneCount() reports no lanes until a block is open.
        blockStems[i] = controller.stemOrder (entryId);

        if (!controller.expanded.contains (entryId))
            continue;

        blockOpen[i] = 1;
        const auto shown = controller.lanesFor (entryId);

        for (const auto lane : allLanes)
        {
            const auto curve = placement.automation.find (lane);
            // A lane that holds points is listed even when it was not asked for, so its curve
            // stays in view while the block is open.
            const auto hasDots = curve != placement.automation.end() && !curve->second.points.empty();

            if (shown.contains (lane) || hasDots)
                blockLanes[i].push_back (lane);
        }
    }

    // Needs the lane lists above to be complete. Each row is as tall as its open block with the
    // most lanes: with blocks of 4 and 6 lanes open in one row, it gains 6 * laneSpacing + 6. A
    // row with nothing open keeps the closed height.
    for (int row = 0; row < 2; ++row)
    {
        int most = 0;

        for (size_t i = 0; i < count; ++i)
            if (blockOpen[i] && timeline.placements[i].lane % 2 == row)
                most = std::max (most, laneCount ((int) i));

        rowHeights[row] = closedRowHeight + (most >= 1 ? laneSpacing * (float) most + 6.0f : 0.0f);
    }
}

float MixTimelineView::Canvas::textWidth (const juce::Font& font, const juce::String& text) const
{
    // The line break keeps the font's description and the text apart in the key, so the same title
    // in two fonts gets two entries.
    const auto key = font.toString() + "\n" + text;

    if (const auto found = textWidths.find (key); found != textWidths.end())
        return found->second;

    // Emptying the whole cache bounds it at 513 entries without tracking their age. Texts still in
    // use are simply measured again.
    if (textWidths.size() > 512) // titles of tracks long gone
        textWidths.clear();

    return textWidths[key] = Theme::textWidth (font, text);
}

// Checks the range first, so -1 or an index past the end of the current copy counts as closed.
bool MixTimelineView::Canvas::isOpen (int block) const
{
    return block >= 0 && (size_t) block < blockOpen.size() && blockOpen[(size_t) block] != 0;
}

// Lane numbers run through the stems first and the automation lanes after them. With 4 stems, lane
// 5 is the second automation lane.
int MixTimelineView::Canvas::laneCount (int block) const
{
    if (!isOpen (block))
        return 0;

    return (int) (blockStems[(size_t) block].size() + blockLanes[(size_t) block].size());
}

// The canvas begins at timeline.startBar, not at bar 0. With startBar -4 and 20 pixels per bar,
// bar 2 lies at (2 + 4) * 20 = 120. The sum stays in double until the end, to keep precision far
// along a zoomed timeline.
float MixTimelineView::Canvas::xOfBar (double bar) const noexcept
{
    return (float) ((bar - timeline.startBar) * controller.pixelsPerBar);
}

//==============================================================================
juce::Rectangle<float> MixTimelineView::Canvas::blockRect (int block) const
{
    if (block < 0 || (size_t) block >= timeline.placements.size())
        return {};

    const auto& placement = timeline.placements[(size_t) block];
    const auto p = controller.pixelsPerBar;
    // The upper row starts 3 pixels below the ruler. The lower row moves down with the height of
    // the upper one, so rowHeights must be up to date.
    const auto y = rulerHeight + (placement.lane % 2 == 0 ? 3.0f : rowHeights[0] + 6.0f);
    // A very short block is widened so that it can still be seen and clicked. Its right edge may
    // then lie past its real end, so do not work out the end bar from this rectangle.
    const auto width = std::max (minimumBlockWidth, (float) (p * placement.lengthBars));
    const auto height = closedBlockHeight + (isOpen (block) ? laneSpacing * (float) laneCount (block) : 0.0f);
    return {xOfBar (placement.startBar), y, width, height};
}

// Gives the lane rectangles that itemAt() tests. paintBlock() finds its lanes by cutting strips
// off the block instead, so a change to the spacing has to be made in both places or clicks will
// miss the drawn lanes.
juce::Rectangle<float> MixTimelineView::Canvas::laneRect (int block, int lane) const
{
    if (lane < 0 || lane >= laneCount (block))
        return {};

    const auto area = blockRect (block);
    return {area.getX() + blockInset, area.getY() + firstLaneOffset + laneSpacing * (float) lane,
            std::max (0.0f, area.getWidth() - 2.0f * blockInset), laneHeight};
}

juce::Rectangle<float> MixTimelineView::Canvas::transitionRect (int transition) const
{
    if (transition < 0 || (size_t) transition >= timeline.transitions.size())
        return {};

    const auto& t = timeline.transitions[(size_t) transition];
    // Covers the full region height below the ruler, across both rows, because the two tracks of a
    // transition can lie in different ones.
    return {xOfBar (t.startBar), rulerHeight, (float) (controller.pixelsPerBar * t.bars), regionHeight()};
}

juce::Rectangle<float> MixTimelineView::Canvas::handleRect (int transition) const
{
    if (transition < 0 || (size_t) transition >= timeline.transitions.size())
        return {};

    const auto& t = timeline.transitions[(size_t) transition];
    // The handle is 5 wide and 36 high and sits centred on the end of the transition, hence the
    // offsets of 2.5 and 18.
    const auto right = xOfBar (t.startBar) + (float) (controller.pixelsPerBar * t.bars);
    return {right - 2.5f, rulerHeight + regionHeight() / 2.0f - 18.0f, 5.0f, 36.0f};
}

// The 10 by 9 box around the flag that paintBeatGrid() draws, with the same offset of 26 from the
// block's top.
juce::Rectangle<float> MixTimelineView::Canvas::downbeatRect (int block, double bar) const
{
    return {xOfBar (bar) - 5.0f, blockRect (block).getY() + 26.0f, 10.0f, 9.0f};
}

// Where the first downbeat is shown, including a grid drag that is still under way. The block
// index is not checked here, so callers must pass a valid one.
double MixTimelineView::Canvas::shownFirstDownbeatBar (int block) const
{
    const auto& placement = timeline.placements[(size_t) block];

    if (gridDrag.active && gridDrag.block == block)
        return placement.entryBar + placement.layoutBpm * gridDrag.shift / 240.0;

    return placement.entryBar;
}

// Picks the bar lines that carry a flag. Below 20 pixels per bar only the first downbeat keeps
// one, as flags 10 pixels wide would crowd together. Drawing and hit testing both use this list,
// so a flag that is not listed cannot be grabbed either.
std::vector<BeatMark> MixTimelineView::Canvas::flagMarks (int block) const
{
    std::vector<BeatMark> shown;
    const auto& placement = timeline.placements[(size_t) block];
    const auto everyBar = controller.pixelsPerBar >= 20.0;

    for (const auto& mark : beatMarks (shownFirstDownbeatBar (block), placement.startBar,
                                       placement.startBar + placement.lengthBars, controller.pixelsPerBar))
        if (mark.onBar && (mark.barIndex == 0 || everyBar))
            shown.push_back (mark);

    return shown;
}

// Tests from the most specific target to the most general, and the first match wins. Changing the
// order changes what a click reaches where things overlap.
MixTimelineView::Canvas::Item MixTimelineView::Canvas::itemAt (juce::Point<float> point)
{
    if (point.y < rulerHeight)
        return {Item::Kind::ruler};

    // Handles come before blocks because they are painted on top of them. The margin widens the 5
    // by 36 handle to a 13 by 40 target.
    for (auto t = (int) timeline.transitions.size() - 1; t >= 0; --t)
        if (handleRect (t).expanded (4.0f, 2.0f).contains (point))
            return {Item::Kind::transitionHandle, t};

    int top = -1;

    // Runs backwards because later blocks are painted over earlier ones, so the block found is the
    // one seen at that point.
    for (auto b = (int) timeline.placements.size() - 1; b >= 0; --b)
        if (blockRect (b).contains (point))
        {
            top = b;
            break;
        }

    if (top >= 0)
    {
        const auto area = blockRect (top);
        const auto* track = trackForBlock (top);

        // Without a tempo no beat grid is drawn, so there are no flags to hit.
        if (track != nullptr && track->bpm.value_or (0.0) > 0.0)
            for (const auto& mark : flagMarks (top))
                if (juce::Rectangle<float> (xOfBar (mark.bar) - 8.0f, area.getY() + 23.0f, 16.0f, 15.0f)
                        .contains (point))
                    return {Item::Kind::downbeat, top, top, -1, mark.barIndex};

        for (int lane = 0; lane < laneCount (top); ++lane)
            if (laneRect (top, lane).contains (point))
                return {Item::Kind::lane, top, -1, lane};
    }

    const auto bottom = rulerHeight + regionHeight();

    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
    {
        const auto region = transitionRect (t);

        // Over a block, a transition is hit only below the block's header depth, which leaves the
        // top of the block free for selecting and moving it. The right edge is excluded, so where
        // one region ends and another begins the point belongs to one of them.
        if (point.x >= region.getX() && point.x < region.getRight() && point.y >= rulerHeight && point.y < bottom &&
            (top < 0 || point.y > blockRect (top).getY() + blockHeaderHitDepth))
            return {Item::Kind::transition, t, top};
    }

    if (top >= 0)
        return {Item::Kind::block, top, top};

    return {};
}

// A placement's trackId names an entry of the mix, and that entry's own trackId names the library
// track, so two lookups are needed. The result is null when the index, the mix or the entry is not
// found, and callers check for that.
const Track* MixTimelineView::Canvas::trackForBlock (int block)
{
    if (block < 0 || (size_t) block >= timeline.placements.size())
        return nullptr;

    const auto* mix = controller.currentMix();

    if (mix == nullptr)
        return nullptr;

    const auto index = controller.indexOfEntry (juce::String (timeline.placements[(size_t) block].trackId));

    if (index < 0)
        return nullptr;

    return controller.library.findTrack (mix->entries[(size_t) index].trackId);
}

// Returns the mix's own entry and not a copy, so changes made through it alter the mix. Do not
// keep the pointer across a change to the list of entries.
MixEntry* MixTimelineView::Canvas::entryForBlock (int block)
{
    if (block < 0 || (size_t) block >= timeline.placements.size())
        return nullptr;

    auto* mix = controller.currentMix();
    const auto index = controller.indexOfEntry (juce::String (timeline.placements[(size_t) block].trackId));

    if (mix == nullptr || index < 0)
        return nullptr;

    return &mix->entries[(size_t) index];
}

//==============================================================================
void MixTimelineView::Canvas::paint (juce::Graphics& g)
{
    // The order is panel, ruler, transition regions, blocks in index order, then labels.
    // backdropUnder() works out the colours under a block from this order, so the two must be
    // changed together.
    const auto clip = g.getClipBounds();
    g.fillAll (Theme::panel);

    if (clip.getY() < (int) rulerHeight)
        paintRuler (g, clip);

    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
        if (intersectsClip (transitionRect (t), clip))
            paintTransitionRegion (g, t);

    for (int b = 0; b < (int) timeline.placements.size(); ++b)
        if (intersectsClip (blockRect (b), clip))
            paintBlock (g, b, clip);

    // Not filtered by the region's rectangle, because a label can be wider than a short region.
    // The method tests the label and the handle itself.
    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
        paintTransitionLabel (g, t);
}

void MixTimelineView::Canvas::paintRuler (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const auto font = Theme::font (9.0f, 4);
    const auto majorColour = Theme::withAlpha (Theme::textMuted, 0.6f);
    const auto minorColour = Theme::withAlpha (Theme::textMuted, 0.25f);

    for (const auto& tick :
         rulerTicks (timeline.startBar, controller.pixelsPerBar, clip.getX(), clip.getRight(), getWidth()))
    {
        if (tick.major)
        {
            g.setColour (majorColour);
            // Major ticks run from 8 to 22 and minor ones from 16 to 22, so both end on the same
            // line.
            g.fillRect (tick.x, 8.0f, 1.0f, 14.0f);
            g.setColour (Theme::textDim);
            g.setFont (font);
            g.drawText (juce::String (tick.barNumber), juce::Rectangle<float> (tick.x + 3.0f, 2.0f, 40.0f, 11.0f),
                        juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (minorColour);
            g.fillRect (tick.x, 16.0f, 1.0f, 6.0f);
        }
    }
}

void MixTimelineView::Canvas::paintTransitionRegion (juce::Graphics& g, int transition)
{
    const auto area = transitionRect (transition);

    // Only what shows is filled and stroked: a region many screens wide would cost its whole dashed outline. The
    // cut is made a whole dash period outside the clip, so the dashes keep their places while scrolling.
    const float dashes[] {5.0f, 4.0f};
    const auto dashPeriod = dashes[0] + dashes[1];
    const auto shown = g.getClipBounds().toFloat().expanded (2.0f * dashPeriod, 0.0f);
    auto region = area;
    // The cut moves right by whole periods of 5 + 4 = 9. With the region at 0 and the shown part
    // starting at 100, floor (100 / 9) = 11, so the left edge becomes 99.
    if (region.getX() < shown.getX())
        region.setLeft (area.getX() + std::floor ((shown.getX() - area.getX()) / dashPeriod) * dashPeriod);
    if (region.getRight() > shown.getRight())
        region.setRight (shown.getRight());
    // JUCE reduces the width to zero when one edge is moved past the other, so a region beside the
    // shown columns ends here.
    if (region.getWidth() <= 0.0f)
        return;

    {
        // Not under the blocks' insides that are written over it without blending.
        const juce::Graphics::ScopedSaveState state (g);
        // The saved state is restored before the outline is drawn, so these exclusions affect the
        // fill alone.
        excludeOpaqueInsides (g, region);
        g.setColour (regionFill (transition));
        fillRoundedArea (g, region, regionCorner);
    }

    juce::Path outline;
    // Drawn in by half the stroke width, so the outline stays within the region's rectangle.
    outline.addRoundedRectangle (region.reduced (regionOutline / 2.0f), regionCorner);
    juce::Path dashed;
    juce::PathStrokeType (regionOutline).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (Theme::sky);
    g.fillPath (dashed);
}

// Both the painted fill and backdropUnder() use this colour. If they differed, a block's pre-mixed
// columns would stand out from the blended ones beside them. A transition is selected by the id of
// the track it leaves.
juce::Colour MixTimelineView::Canvas::regionFill (int transition) const
{
    const auto selected =
        juce::String (timeline.transitions[(size_t) transition].fromTrackId) == controller.selectedTransition;
    return Theme::withAlpha (Theme::sky, selected ? 0.2f : 0.08f);
}

MixTimelineView::Canvas::Backdrop MixTimelineView::Canvas::backdropUnder (int block, juce::Rectangle<int> bounds) const
{
    // In paint order: the panel's colour, the transition regions, then earlier blocks. A column is mixed where
    // something under it is not one colour over all the rows: a region's rounded corner, soft edge or dashed
    // outline, or another block.
    // Judged over all the rows of the block's inside, whichever of them `bounds` holds, so that every caller
    // sees the same answer for a column.
    Backdrop backdrop;
    backdrop.bounds = bounds;
    const auto rows = roundedInside (blockRect (block), blockCorner);
    const auto width = (size_t) std::max (0, bounds.getWidth());
    backdrop.colours.assign (width, Theme::panel);
    // Nothing can be mixed in advance if the block has no inside or reaches into the ruler's rows,
    // where ticks may lie beneath it, so then each column is marked as mixed.
    backdrop.mixed.assign (width, rows.isEmpty() || rows.getY() < (int) rulerHeight ? 1 : 0);
    const auto top = (float) rows.getY(), bottom = (float) rows.getBottom();

    // Rounds outwards, so a column that is partly touched counts, and clamps to the columns asked
    // for. With bounds at 100 and 50 wide, a span from 110.4 to 120.2 marks indexes 10 to 20.
    const auto markColumns = [&] (float left, float right, const auto& mark)
    {
        const auto from = std::clamp ((int) std::floor (left) - bounds.getX(), 0, (int) width);
        const auto to = std::clamp ((int) std::ceil (right) - bounds.getX(), from, (int) width);

        for (auto i = (size_t) from; i < (size_t) to; ++i)
            mark (i);
    };

    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
    {
        const auto region = transitionRect (t);

        if (region.getBottom() <= top || region.getY() >= bottom || region.getWidth() <= 0.0f)
            continue;

        const auto corner = std::min ({regionCorner, region.getWidth() / 2.0f, region.getHeight() / 2.0f});
        // When the rows stay clear of the region's rounded corners, only the outline's width is
        // uncertain at the sides. Otherwise the full corner width has to be treated as mixed.
        const auto rowsClearOfCorners = top >= region.getY() + corner && bottom <= region.getBottom() - corner;
        const auto inset = rowsClearOfCorners ? regionOutline : std::max (corner, regionOutline);
        // Whole columns the region covers fully over these rows; the rest of its columns are mixed.
        const auto fullLeft = std::ceil (region.getX() + inset);
        const auto fullRight = std::floor (region.getRight() - inset);
        // A region that starts or ends within these rows would leave a column in two colours, so
        // it does not count as covered.
        const auto covered = top >= region.getY() && bottom <= region.getBottom();
        const auto colour = regionFill (t);

        markColumns (region.getX(), region.getRight(),
                     [&] (size_t i)
                     {
                         const auto x = (float) (bounds.getX() + (int) i);

                         if (covered && x >= fullLeft && x + 1.0f <= fullRight)
                             backdrop.colours[i] = backdrop.colours[i].overlaidWith (colour);
                         else
                             backdrop.mixed[i] = 1;
                     });
    }

    // Later blocks are left out because they are painted after this one and so do not lie under
    // it.
    for (int b = 0; b < block; ++b)
        if (const auto other = blockRect (b); other.getBottom() > top && other.getY() < bottom)
            markColumns (other.getX(), other.getRight(), [&] (size_t i) { backdrop.mixed[i] = 1; });

    return backdrop;
}

// Joins neighbouring columns of the same state and colour, so that one fill serves many columns.
// The visitor gets the colour under the run, or no value where the columns are mixed. Columns
// coloured A, A, B give one run of 2 and one of 1.
template <typename Visit>
void MixTimelineView::Canvas::Backdrop::forEachRun (Visit&& visit) const
{
    const auto width = colours.size();

    for (size_t from = 0; from < width;)
    {
        auto to = from + 1;

        while (to < width && mixed[to] == mixed[from] && colours[to] == colours[from])
            ++to;

        visit (juce::Rectangle<int> (bounds.getX() + (int) from, bounds.getY(), (int) (to - from), bounds.getHeight()),
               mixed[from] != 0 ? std::optional<juce::Colour>() : std::optional<juce::Colour> (colours[from]));
        from = to;
    }
}

// Fills parts of a block's inside. Where the colour beneath is known it writes the finished mix,
// and elsewhere it blends as usual, so both look alike. The areas must lie within the block's
// inside, as backdropUnder() judges those rows alone.
void MixTimelineView::Canvas::fillOnBackdrop (juce::Graphics& g, int block, const juce::RectangleList<int>& areas,
                                              juce::Colour fill)
{
    const auto bounds = areas.getBounds().getIntersection (g.getClipBounds());

    if (bounds.isEmpty())
        return;

    backdropUnder (block, bounds)
        .forEachRun (
            [&] (juce::Rectangle<int> columns, std::optional<juce::Colour> under)
            {
                g.setColour (under.has_value() ? under->overlaidWith (fill) : fill);

                for (const auto& area : areas)
                    if (const auto part = area.getIntersection (columns); !part.isEmpty())
                        g.fillRect (part);
            });
}

void MixTimelineView::Canvas::excludeOpaqueInsides (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Read once at the start, since the exclusions made in the loop can shrink the clip that g
    // reports.
    const auto clip = g.getClipBounds();

    for (int b = 0; b < (int) timeline.placements.size(); ++b)
    {
        const auto block = blockRect (b);

        // The fill may be left out only where the block will really be painted afterwards.
        // paintBlock() draws nothing for a block without a track, so skipping the region there
        // would leave a hole in it.
        if (!block.intersects (area) || !intersectsClip (block, clip) || trackForBlock (b) == nullptr)
            continue;

        const auto inside = roundedInside (block, blockCorner)
                                .getIntersection (clip)
                                .getIntersection (area.getSmallestIntegerContainer());

        if (inside.isEmpty())
            continue;

        backdropUnder (b, inside).forEachRun (
            [&] (juce::Rectangle<int> columns, std::optional<juce::Colour> under)
            {
                // Mixed columns stay in the clip, because the block blends over them and needs the
                // region's colour to be there already.
                if (under.has_value())
                    g.excludeClipRegion (columns);
            });
    }
}

void MixTimelineView::Canvas::paintTransitionLabel (juce::Graphics& g, int transition)
{
    const auto area = transitionRect (transition);
    const auto& t = timeline.transitions[(size_t) transition];
    const auto font = Theme::font (9.0f, 4);
    const auto text = presetName (t.spec.preset).toUpperCase() + juce::String::fromUTF8 (" \xc2\xb7 ") +
                      barsText (t.bars).toUpperCase();
    const auto width = textWidth (font, text) + 8.0f;
    // Centred on the region, with 4 spare pixels at either side of the text. It sits 2 pixels
    // above the region's lower edge: 15 up, 13 high.
    const juce::Rectangle<float> label (area.getCentreX() - width / 2.0f, area.getBottom() - 15.0f, width, 13.0f);
    const auto handle = handleRect (transition);
    const auto clip = g.getClipBounds();

    if (intersectsClip (label, clip))
    {
        g.setColour (Theme::sky);
        g.setFont (font);
        g.drawText (text, label, juce::Justification::centred, false);
    }

    if (intersectsClip (handle, clip))
    {
        g.setColour (Theme::sky);
        g.fillRoundedRectangle (handle, 2.5f);
    }
}

void MixTimelineView::Canvas::paintBlock (juce::Graphics& g, int block, juce::Rectangle<int> clip)
{
    const auto* mix = controller.currentMix();
    const auto& placement = timeline.placements[(size_t) block];
    const juce::String entryId (placement.trackId);

    // The timeline is a copy, so the entry it names is looked up in the mix before anything is
    // drawn.
    if (mix == nullptr || controller.indexOfEntry (entryId) < 0)
        return;

    const auto* track = trackForBlock (block);

    if (track == nullptr)
        return;

    const auto area = blockRect (block);
    const auto colour = placement.lane % 2 == 0 ? Theme::coral : Theme::mint;
    const auto previewed = controller.offsetPreview.has_value() && controller.offsetPreview->entryId == entryId;

    // While an offset is previewed the fill weakens from 0.16 to 0.136. The lanes are handed this
    // same colour, so they can lay their own over it.
    const auto fill = colour.withAlpha (previewed ? 0.16f * 0.85f : 0.16f);
    // Limiting the inset to half the size makes a tiny block's inner area empty and not negative.
    const auto inner =
        area.reduced (std::min (blockInset, area.getWidth() / 2.0f), std::min (blockInset, area.getHeight() / 2.0f));
    auto rest = inner;
    std::vector<juce::Rectangle<float>> laneAreas;

    if (isOpen (block))
    {
        auto lanes = inner;
        // Skips header, gap and waveform, 16 + 4 + 40 = 60, and a gap of 4 precedes each lane. The
        // first lane thus starts 64 below the inner area, or 70 below the block's top. If the
        // height runs out, the remaining lanes come out empty but keep their index.
        lanes.removeFromTop (std::min (headerHeight + 4.0f + waveformHeight, lanes.getHeight()));

        for (int lane = 0; lane < laneCount (block); ++lane)
        {
            lanes.removeFromTop (std::min (4.0f, lanes.getHeight()));
            laneAreas.push_back (lanes.removeFromTop (std::min (laneHeight, lanes.getHeight())));
        }
    }

    // The inside between the corners is filled on its own, where the panel behind it is known; the lanes' insides
    // are left to the lanes, which fill them with their colour laid over this one.
    const auto inside = roundedInside (area, blockCorner);

    {
        const juce::Graphics::ScopedSaveState state (g);

        // The inside is filled separately below. Without this exclusion the translucent colour
        // would be laid on it twice and look darker.
        if (!inside.isEmpty())
            g.excludeClipRegion (inside);

        g.setColour (fill);
        fillRoundedArea (g, area, blockCorner);
    }

    juce::RectangleList<int> blockInside (inside);

    for (const auto& laneArea : laneAreas)
        blockInside.subtract (laneInside (laneArea));

    fillOnBackdrop (g, block, blockInside, fill);

    if (entryId == controller.selectedEntry)
    {
        // The stroke is drawn in by half its width, 1.25 for 2.5, so it stays within the block.
        // The unselected border follows the same rule with 0.75 and 1.5.
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (area.reduced (1.25f), blockCorner, 2.5f);
    }
    else
    {
        g.setColour (colour.withAlpha (0.85f));
        g.drawRoundedRectangle (area.reduced (0.75f), blockCorner, 1.5f);
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        // Keeps the title, badge, tempo and waveform off the border of a narrow block.
        g.reduceClipRegion (inner.getSmallestIntegerContainer());

        // Header: title, key badge and, with a tempo match, the track's tempo and the one it plays at.
        auto header = rest.removeFromTop (std::min (headerHeight, rest.getHeight()));
        const auto titleFont = Theme::font (12.0f, 4);
        const auto titleWidth = std::min (header.getWidth(), textWidth (titleFont, track->title) + 2.0f);
        g.setColour (juce::Colours::white);
        g.setFont (titleFont);
        g.drawText (track->title, header.removeFromLeft (titleWidth), juce::Justification::centredLeft, true);
        header.removeFromLeft (std::min (6.0f, header.getWidth()));

        const auto badgeWidth =
            Theme::drawKeyBadge (g, track->key, header.withWidth (60.0f), juce::Justification::centredLeft);

        if (placement.tempoMatch.has_value())
        {
            header.removeFromLeft (std::min (header.getWidth(), badgeWidth + 6.0f));
            const auto text = track->bpmText() + juce::String::fromUTF8 (" \xe2\x86\x92 ") +
                              juce::String (placement.tempoMatch->bpm, 1);
            // The text reads as the track's own tempo, an arrow and the matched one. It turns red
            // when the match falls outside the allowed range.
            g.setColour (placement.tempoMatch->inRange ? Theme::textMuted : Theme::red);
            g.setFont (Theme::monoFont (11.0f, 0));
            g.drawText (text, header, juce::Justification::centredLeft, true);
        }

        rest.removeFromTop (std::min (4.0f, rest.getHeight()));
        const auto wave = rest.removeFromTop (std::min (waveformHeight, rest.getHeight()));

        // Without a waveform the space stays blank and the layout does not change. The clip's
        // edges limit the bars drawn to the columns being repainted.
        if (const auto* waveform = controller.library.waveform (track->id))
            drawBlockWaveform (g, *waveform, wave, colour, (float) clip.getX(), (float) clip.getRight());
    }

    const auto stems = (int) blockStems[(size_t) block].size();

    for (int lane = 0; lane < (int) laneAreas.size(); ++lane)
    {
        const auto laneArea = laneAreas[(size_t) lane];

        if (!intersectsClip (laneArea.expanded (0.0f, 1.0f), clip))
            continue;

        if (lane < stems)
            paintStemLane (g, block, lane, laneArea, clip, fill);
        else
            paintAutomationLane (g, block, lane, laneArea, clip, fill);
    }

    // Comes after the waveform and the lanes, so the beat lines run over both. The 20 pixels keep
    // them out of the header and the gap below it.
    paintBeatGrid (g, block,
                   {inner.getX(), inner.getY() + 20.0f, inner.getWidth(), std::max (0.0f, inner.getHeight() - 20.0f)});

    // A gain of 0.999 or more counts as full level, so a tiny rounding difference does not bring
    // up the marker. A stem curve with at least one point counts as a change whatever its values
    // are.
    const auto stemsChanged = std::any_of (placement.stemGains.begin(), placement.stemGains.end(),
                                           [] (const auto& gain) { return gain.second < 0.999; }) ||
                              std::any_of (placement.stemAutomation.begin(), placement.stemAutomation.end(),
                                           [] (const auto& curve) { return !curve.second.points.empty(); });

    if (stemsChanged)
        paintStemMixMarker (g, area);
}

void MixTimelineView::Canvas::paintStemMixMarker (juce::Graphics& g, juce::Rectangle<float> block)
{
    constexpr float width = 13.0f, height = 11.0f;
    const juce::Rectangle<float> glyph (block.getRight() - 19.0f, block.getY() + 5.0f, width, height);
    const float knobCentres[] {0.65f, 0.3f, 0.55f};
    g.setColour (Theme::orange);

    for (int k = 0; k < 3; ++k)
    {
        // Puts the three sliders in the middle of equal thirds of the 13 pixels, at about 2.2, 6.5
        // and 10.8.
        const auto centreX = glyph.getX() + ((float) k + 0.5f) * width / 3.0f;
        g.fillRect (juce::Rectangle<float> (1.2f, height).withCentre ({centreX, glyph.getCentreY()}));
        g.fillRoundedRectangle (
            juce::Rectangle<float> (3.47f, 2.6f).withCentre ({centreX, glyph.getY() + knobCentres[k] * height}), 1.0f);
    }
}

void MixTimelineView::Canvas::paintBeatGrid (juce::Graphics& g, int block, juce::Rectangle<float> area)
{
    const auto* track = trackForBlock (block);

    // Written as a negated test so that a tempo that is not a number is turned away together with
    // zero, negative and missing ones.
    if (track == nullptr || !(track->bpm.value_or (0.0) > 0.0))
        return;

    const auto& placement = timeline.placements[(size_t) block];
    // Only the marks that show: a long block at a wide zoom holds thousands.
    const auto clip = g.getClipBounds();
    // The reverse of xOfBar(). The range is widened by a pixel at each end below, because rounding
    // can move a line just outside the clip into view.
    const auto barAtX = [this] (int x) { return x / controller.pixelsPerBar + timeline.startBar; };
    const auto marks = beatMarks (
        shownFirstDownbeatBar (block), std::max (placement.startBar, barAtX (clip.getX() - 1)),
        std::min (placement.startBar + placement.lengthBars, barAtX (clip.getRight() + 1)), controller.pixelsPerBar);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area.getSmallestIntegerContainer());

        for (const auto& mark : marks)
        {
            g.setColour (juce::Colours::white.withAlpha (beatMarkAlpha (mark)));
            // Rounded to a whole pixel, so a line stays one sharp column and is not spread over
            // two faint ones.
            g.fillRect (
                juce::Rectangle<float> ((float) std::round (xOfBar (mark.bar)), area.getY(), 1.0f, area.getHeight()));
        }
    }

    const auto blockArea = blockRect (block);
    const juce::Graphics::ScopedSaveState state (g);
    // The flags start above the grid's lower part, so they need a clip of their own. It stops
    // inside the border, and a flag near the block's end is cut there.
    g.reduceClipRegion (blockArea.reduced (1.5f).getSmallestIntegerContainer());
    const auto dragging = gridDrag.active && gridDrag.block == block;
    const auto top = blockArea.getY() + 26.0f;

    for (const auto& mark : flagMarks (block))
    {
        const auto x = (float) std::round (xOfBar (mark.bar));
        // During a drag the whole grid moves, since the marks come from shownFirstDownbeatBar().
        // This picks out the one flag that was grabbed.
        const auto dragged = dragging && mark.barIndex == gridDrag.barIndex;
        juce::Path flag;
        flag.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 9.0f);
        g.setColour (dragged ? Theme::orange : juce::Colours::white.withAlpha (mark.barIndex == 0 ? 0.95f : 0.55f));
        g.fillPath (flag);

        // Labels go to the first downbeat and to the dragged flag, as numbering the rest would
        // clutter the block.
        if (mark.barIndex != 0 && !dragged)
            continue;

        auto label = mark.barIndex == 0 ? juce::String ("1") : juce::String (mark.barIndex + 1);

        if (dragged)
        {
            const auto ms = gridDrag.shift * 1000.0;
            // The sign is written separately, with a true minus character, so the number itself is
            // formatted without one. A shift of -0.012 s reads as 12 ms with a minus before it,
            // and zero gets a plus.
            label << "  " << (ms < 0.0 ? juce::String::fromUTF8 ("\xe2\x88\x92") : juce::String ("+"))
                  << juce::String::formatted ("%.0f", std::abs (ms)) << " ms";
        }

        g.setColour (dragged ? Theme::orange : juce::Colours::white);
        g.setFont (Theme::font (9.0f, 4));
        g.drawText (label, juce::Rectangle<float> (x + 7.0f, blockArea.getY() + 24.0f, 90.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
MixTimelineView::Playhead::Playhead()
{
    // Lets clicks pass through to the canvas, which the line would otherwise block wherever it
    // stands.
    setInterceptsMouseClicks (false, false);
}

void MixTimelineView::Playhead::paint (juce::Graphics& g)
{
    const auto height = (float) getHeight();

    // The component is 10 wide. A moving or advanced playhead gets a soft band from 2 to 8 behind
    // a solid line from 4 to 6, while a dimmed one shows just the line, faintly.
    if (!dimmed)
    {
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x59));
        g.fillRect (2.0f, 0.0f, 6.0f, height);
        g.setColour (Theme::red);
    }
    else
    {
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x59));
    }

    g.fillRect (4.0f, 0.0f, 2.0f, height);
}

//==============================================================================
MixTimelineView::MixTimelineView (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , canvas (controllerToUse)
{
    viewport.setScrollBarsShown (true, true);
    viewport.setScrollBarThickness (9);
    // The false tells the viewport not to delete the canvas, which is a member of this view.
    viewport.setViewedComponent (&canvas, false);
    // As a child of the canvas, the playhead scrolls along with it and its x is in canvas
    // coordinates.
    canvas.addAndMakeVisible (playhead);
    addAndMakeVisible (viewport);
}

MixTimelineView::~MixTimelineView()
{
    // Detaches the canvas first, so the viewport does not keep a pointer to it while the members
    // are destroyed.
    viewport.setViewedComponent (nullptr, false);
}

// Brings the view up to date with the controller. The canvas has to be rebuilt before it is
// measured, as the row heights come from there, and the playhead comes last because it takes the
// canvas's height.
void MixTimelineView::refresh()
{
    canvas.rebuild();
    const auto& timeline = canvas.getTimeline();
    const auto p = controller.pixelsPerBar;
    double end = 0.0;

    for (const auto& placement : timeline.placements)
        end = std::max (end, placement.startBar + placement.lengthBars);

    // Leaves 8 bars free after the last block. From bar 0 to 64 at 20 pixels per bar that is 72 *
    // 20 = 1440. The clamp keeps the value within what an int can hold.
    const auto wantedWidth = (int) std::clamp (std::ceil ((end - timeline.startBar + 8.0) * p), 0.0, 1.0e6);
    const auto wantedHeight = (int) std::ceil (canvas.rowHeights[0] + rulerHeight + canvas.rowHeights[1] + 12.0f);

    // Scroll bars come and go with the canvas size, which changes the visible area: a second pass settles it.
    for (int pass = 0; pass < 2; ++pass)
        canvas.setSize (std::max (viewport.getMaximumVisibleWidth(), wantedWidth),
                        std::max (viewport.getMaximumVisibleHeight(), wantedHeight));

    canvas.repaint();
    lastPlayheadX = -1;
    updatePlayhead();
}

// Cheap enough to call often: it moves the playhead only when its pixel or the canvas height has
// changed. It takes the timeline as last rebuilt.
void MixTimelineView::updatePlayhead()
{
    // The message is drawn by the view itself and not by the canvas, so the view is repainted, and
    // just when the text differs.
    if (controller.playbackProblem != shownProblem)
    {
        shownProblem = controller.playbackProblem;
        repaint();
    }

    const auto& timeline = canvas.getTimeline();
    const auto position = controller.playPosition().value_or (0.0);
    const auto bars = timeline.secondsToBars (position) - timeline.startBar;
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    const auto x = (int) std::clamp (std::round (bars * controller.pixelsPerBar), -1.0e6, 1.0e6);

    if (x == lastPlayheadX && playhead.getHeight() == canvas.getHeight())
        return;

    lastPlayheadX = x;
    // Dimmed while stopped at the very start. A position later in the mix keeps it bright even
    // when nothing plays.
    playhead.dimmed = !(controller.playing || position > 0.0);
    // The solid line begins 4 pixels into the component, so this offset puts it exactly at x.
    playhead.setBounds (x - 4, 0, 10, canvas.getHeight());
    playhead.repaint();
}

void MixTimelineView::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, panelCorner);
    // Not under the shown part of the canvas, which is opaque and fills itself with the panel's colour.
    const juce::Graphics::ScopedSaveState state (g);
    g.excludeClipRegion (getLocalArea (&canvas, viewport.getViewArea()));
    Theme::drawPanel (g, getLocalBounds().toFloat(), panelCorner);
}

void MixTimelineView::paintOverChildren (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (dragHover)
    {
        g.setColour (Theme::mint);
        g.drawRoundedRectangle (1.5f, 1.5f, width - 3.0f, height - 3.0f, panelCorner, 3.0f);
    }

    // The invitation to add tracks needs a mix that exists and has no entries. Without a current
    // mix nothing is shown here.
    if (const auto* mix = controller.currentMix(); mix != nullptr && mix->entries.empty())
    {
        Theme::drawIcon (g, 0, {(width - 34.0f) / 2.0f, (height - 70.0f) / 2.0f + 2.0f, 34.0f, 34.0f}, Theme::mint,
                         2.2f);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (14.0f, 0));
        g.drawText (emptyMixHint, juce::Rectangle<float> (0.0f, (height - 70.0f) / 2.0f + 38.0f, width, 32.0f),
                    juce::Justification::centred, false);
    }

    // Why playback is silent takes the place of the hint.
    const auto usable = std::max (0.0f, height - 28.0f);
    const auto hintHeight = std::min (usable, 14.0f);
    const juce::Rectangle<float> hintArea (18.0f, usable + 14.0f - hintHeight, std::max (0.0f, width - 36.0f),
                                           hintHeight);
    if (shownProblem.isNotEmpty())
    {
        g.setColour (Theme::red);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText (shownProblem, hintArea, juce::Justification::bottomLeft, true);
        return;
    }
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f, 0));
    g.drawText (bottomHint, hintArea, juce::Justification::bottomRight, true);
}

void MixTimelineView::resized()
{
    // Leaves 12 pixels at the top and sides and 26 below, where the hint line goes. The canvas
    // must at least fill the viewport, so it is sized again afterwards.
    viewport.setBounds (12, 12, std::max (0, getWidth() - 24), std::max (0, getHeight() - 38));
    refresh();
}

bool MixTimelineView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("track:");
}

void MixTimelineView::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void MixTimelineView::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void MixTimelineView::itemDropped (const SourceDetails& details)
{
    // The highlight is cleared first, so it goes away even if the dropped item turns out to hold
    // no tracks.
    dragHover = false;
    repaint();
    const auto description = details.description.toString();

    if (!description.contains ("track:"))
        return;

    // Takes what follows the first marker and splits it at the commas, so "track:a,b" adds a and b
    // in one call.
    const auto ids =
        juce::StringArray::fromTokens (description.fromFirstOccurrenceOf ("track:", false, false), ",", {});
    controller.addTracks (ids);
}
