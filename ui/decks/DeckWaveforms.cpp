/*
 * Draws the waveforms of two decks as lanes that scroll under a fixed centre line, and turns a
 * drag on a lane into a seek. Each lane's waveform and bar markers are rendered into a strip image
 * wider than the lane; painting shifts that image by whole columns and renders again only when its
 * content changes or the view leaves it. The cue marker, centre line and deck letter go on top at
 * each paint. repaintLanes compares snapshots of what the lanes show and invalidates only those
 * that differ. A press stores the lane and position on which the following drag events build.
 */
#include "ui/decks/DeckWaveforms.h"

#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace
{
constexpr float waveformsCornerRadius = 16.0f;
constexpr float hitSlack = 2.0f; // a press this far above or below a lane still takes it
// Bars narrower than this get no marker. From 34 pixels every fourth bar is numbered, and from 60
// every bar, so the numbers don't run into each other.
constexpr float smallestMarkedBar = 14.0f;
constexpr float smallestNumberedBar = 34.0f;
constexpr float smallestBarWithEveryNumber = 60.0f;
constexpr int beatsPerBar = 4;

// Made up of the 5 pixel offset and the 40 pixel text box in drawBarMarkers; change them together.
constexpr float numberWidth = 45.0f; // a bar number reaches this far right of its marker

juce::Colour deckColour (int lane)
{
    return lane == 0 ? Theme::coral : Theme::mint;
}

/** Triangles and numbers of bar markers along the top of a lane at `top`, in the graphics' font. */
void drawBarMarkers (juce::Graphics& g, const std::vector<DeckWaveforms::BarMarker>& markers, float top)
{
    for (const auto& marker : markers)
    {
        juce::Path triangle;
        triangle.addTriangle (marker.x - 4.0f, top, marker.x + 4.0f, top, marker.x, top + 7.0f);
        g.setColour (Theme::withAlpha (juce::Colours::white, marker.alpha));
        g.fillPath (triangle);

        if (marker.numberAlpha.has_value())
        {
            g.setColour (Theme::withAlpha (juce::Colours::white, *marker.numberAlpha));
            g.drawText (juce::String (marker.number),
                        juce::Rectangle<float> (marker.x + 5.0f, top - 1.0f, 40.0f, 11.0f),
                        juce::Justification::centredLeft, false);
        }
    }
}
} // namespace

DeckWaveforms::DeckWaveforms (LiveDecks& liveDecks)
    : live (liveDecks)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

DeckWaveforms::~DeckWaveforms()
{
    background.clear();
}

// Painting, hit testing and invalidation all use this geometry. With margin 10, gap 6 and height
// 126, inner is 106, each lane is 50 high, and they start at 10 and 66. A panel too small for the
// gap would give a negative height, which becomes zero.
juce::Rectangle<float> DeckWaveforms::laneBounds (int lane) const
{
    const float laneWidth = std::max (0.0f, (float) getWidth() - 2.0f * margin);
    const float inner = std::max (0.0f, (float) getHeight() - 2.0f * margin);
    const float laneHeight = (inner - laneGap) / 2.0f;
    const float y = lane == 0 ? margin : margin + laneHeight + laneGap;
    return {margin, y, laneWidth, std::max (0.0f, laneHeight)};
}

// Collects what a lane's picture depends on, for repaintLanes to compare. Without a track the
// track fields keep their defaults.
DeckWaveforms::LaneLook DeckWaveforms::lookOf (int lane) const
{
    LaneLook look;
    look.trackId = live.decks[(size_t) lane].trackId;
    look.position = live.decks[(size_t) lane].position;
    look.track = laneTrack (lane);
    if (look.track != nullptr)
    {
        look.grid = look.track->beatGrid();
        look.cuePoint = look.track->cuePoint;
        look.waveform = laneWaveform (lane);
        // Point count and revision go with the pointer because a waveform's contents can change
        // while its address stays the same.
        look.points = look.waveform != nullptr ? look.waveform->low.size() : 0;
        look.waveformRevision = live.appState().library.waveformRevision;
    }
    look.bounds = laneBounds (lane);
    return look;
}

// Returns how many lanes changed, from 0 to 2. The position is part of the look, so a playing deck
// differs at each call where it has moved, while a still one costs no painting.
int DeckWaveforms::repaintLanes()
{
    std::array<bool, LiveDecks::numDecks> changed {};
    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
    {
        auto look = lookOf (lane);
        // Compare first, then store: the other way round no lane would ever count as changed.
        changed[(size_t) lane] = repaintedLooks[(size_t) lane] != look;
        repaintedLooks[(size_t) lane] = std::move (look);
    }

    // Both lanes as one area: each separate area costs every paint and every copy to the screen a pass of its own.
    if (changed[0] && changed[1])
        repaint (laneBounds (0).getUnion (laneBounds (1)).getSmallestIntegerContainer());
    else if (changed[0] || changed[1])
        repaint (laneBounds (changed[0] ? 0 : 1).getSmallestIntegerContainer());

    return (changed[0] ? 1 : 0) + (changed[1] ? 1 : 0);
}

// The deck's position lands in the middle of the lane, and half of laneSeconds before it on the
// left margin. The sum stays in double until the end, so small steps late in a long track aren't
// lost.
float DeckWaveforms::secondsToX (double seconds, double position) const
{
    const double laneWidth = std::max (0.0, (double) getWidth() - 2.0 * margin);
    return (float) (margin + (seconds - (position - laneSeconds / 2.0)) / laneSeconds * laneWidth);
}

std::vector<DeckWaveforms::BarMarker> DeckWaveforms::barMarkers (const tarnwick::BeatGrid& grid, double position,
                                                                 juce::Rectangle<float> lane)
{
    const double windowStart = position - laneSeconds / 2.0;
    return barMarkersBetween (grid, windowStart, position + laneSeconds / 2.0, windowStart, lane.getX(),
                              lane.getWidth());
}

// originSeconds is the time that sits at originX. It is separate from the range so that
// renderStrip can ask for bars left of its edge, which then get an x below originX.
std::vector<DeckWaveforms::BarMarker> DeckWaveforms::barMarkersBetween (const tarnwick::BeatGrid& grid,
                                                                        double fromSeconds, double toSeconds,
                                                                        double originSeconds, float originX,
                                                                        float laneWidth)
{
    std::vector<BarMarker> markers;

    // Written as a negation so that NaN is turned away along with zero and negative tempos, before
    // the division.
    if (!(grid.bpm > 0.0))
        return markers;

    // At 120 bpm a bar lasts 4 * 60 / 120 = 2 seconds. If a lane of 600 pixels showed 10 seconds,
    // that bar would be 120 pixels wide and every bar would get a number.
    const double bar = beatsPerBar * 60.0 / grid.bpm;
    const double barWidth = bar / laneSeconds * laneWidth;

    if (barWidth < smallestMarkedBar)
        return markers;

    const bool numbered = barWidth >= smallestNumberedBar;
    const bool everyNumber = barWidth >= smallestBarWithEveryNumber;

    // floor starts at the last bar at or before the range: with the first beat at 0.5, bars of 2
    // seconds and a start at 7, j is 3 and that bar begins at 6.5. Each time is multiplied out
    // from j, so rounding errors don't add up along the track.
    for (auto j = (long long) std::floor ((fromSeconds - grid.firstBeat) / bar);
         grid.firstBeat + (double) j * bar < toSeconds; ++j)
    {
        // The range can open before the first beat, but bars are counted from there, so negative
        // ones are skipped.
        if (j < 0)
            continue;

        // Every fourth bar from the first is a phrase, which puts the stronger markers on bars 1,
        // 5, 9 and so on.
        const bool phrase = j % 4 == 0;
        BarMarker marker;
        marker.x = (float) (originX + (grid.firstBeat + (double) j * bar - originSeconds) / laneSeconds * laneWidth);
        marker.number = (int) (j + 1);
        marker.alpha = j == 0 ? 0.95f : phrase ? 0.75f : 0.45f;

        if (numbered && phrase)
            marker.numberAlpha = 0.85f;
        else if (numbered && everyNumber)
            marker.numberAlpha = 0.5f;

        markers.push_back (marker);
    }

    return markers;
}

// Null means an empty deck or a track the library doesn't have, so callers must check. The track
// is looked up on each use instead of being held, as the library may change in between.
const tarnwick::Track* DeckWaveforms::laneTrack (int lane) const
{
    const auto& trackId = live.decks[(size_t) lane].trackId;
    return trackId.isEmpty() ? nullptr : live.appState().library.findTrack (trackId);
}

const tarnwick::Waveform* DeckWaveforms::laneWaveform (int lane) const
{
    const auto bounds = laneBounds (lane);
    const auto* track = laneTrack (lane);
    // The size test also protects prepareStrip, which divides by the lane's width.
    if (track == nullptr || bounds.getWidth() < 1.0f || bounds.getHeight() <= 0.0f)
        return nullptr;

    return live.appState().library.waveform (track->id);
}

// True only at a whole-number scale with the panel itself on a whole pixel. Otherwise, at 1.5 for
// example, lane edges can fall inside a pixel and the card has to be painted beneath them.
bool DeckWaveforms::lanesOnPixelGrid (float scale) const
{
    const auto phase = PanelBackgroundCache::pixelPhaseOf (*this);
    return std::abs (scale - std::round (scale)) < 1.0e-3f && phase.isOrigin();
}

void DeckWaveforms::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    {
        // A lane drawn from its strip covers its pixels with the panel's own fill: no need for the card below.
        const juce::Graphics::ScopedSaveState saved (g);
        // Leaves out just the lanes that paintLane will fill from a strip. A lane without a
        // waveform still needs the card behind it. The saved state ends with this block, so the
        // lanes are drawn with the full clip again.
        if (lanesOnPixelGrid (scale))
            for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
                if (laneWaveform (lane) != nullptr)
                    g.excludeClipRegion (laneBounds (lane).getSmallestIntegerContainer());

        background.draw (g, *this,
                         [this] (juce::Graphics& cg)
                         {
                             Theme::setPanelRadius (*this, waveformsCornerRadius);
                             Theme::drawPanel (cg, getLocalBounds().toFloat(), waveformsCornerRadius);
                         });
    }

    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
        paintLane (g, lane, scale);
}

// Returns the strip column that belongs at the lane's left edge, rendering a new strip first if
// the old one can't serve. The caller must make sure that the lane has a width and the scale is
// above zero.
long long DeckWaveforms::prepareStrip (int lane, const tarnwick::Track& track, const tarnwick::Waveform& waveform,
                                       double windowStart, float scale)
{
    auto& strip = strips[(size_t) lane];
    const auto bounds = laneBounds (lane);
    const double secondsPerPixel = laneSeconds / bounds.getWidth();
    // One column more than the lane is wide, so the right edge stays covered after rounding.
    const auto laneColumns = (long long) std::ceil (bounds.getWidth()) + 1;

    const bool sameContent =
        strip.image.isValid() && strip.trackId == track.id && strip.waveform == &waveform &&
        strip.points == waveform.low.size() && strip.waveformRevision == live.appState().library.waveformRevision &&
        strip.grid == track.beatGrid() && strip.laneWidth == bounds.getWidth() &&
        strip.laneHeight == bounds.getHeight() && strip.laneY == bounds.getY() && strip.scale == scale;

    if (sameContent)
    {
        // If 500 pixels showed 10 seconds, a column would be 0.02 seconds. With a strip starting
        // at 20 and a window at 23, the column is 150; 150 + 501 fits into the strip's 1001
        // columns, so it is reused. A seek backwards past its start gives a negative column and a
        // new strip.
        const auto column = std::llround ((windowStart - strip.startSeconds) / secondsPerPixel);
        if (column >= 0 && column + laneColumns <= strip.columns)
            return column;
    }

    // Half a lane to spare on either side: a playing deck runs off the strip every five seconds of play.
    const auto spare = std::max (64, (int) std::ceil (bounds.getWidth() / 2.0f));
    // All of these are set before renderStrip, which reads the size, scale, grid and column count
    // from the strip. They are also what sameContent tests next time.
    strip.trackId = track.id;
    strip.waveform = &waveform;
    strip.points = waveform.low.size();
    strip.waveformRevision = live.appState().library.waveformRevision;
    strip.grid = track.beatGrid();
    strip.laneWidth = bounds.getWidth();
    strip.laneHeight = bounds.getHeight();
    strip.laneY = bounds.getY();
    strip.scale = scale;
    strip.columns = (int) laneColumns + 2 * spare;
    // The strip starts spare columns before the window, so the window's own column in it is
    // exactly spare.
    renderStrip (strip, lane, waveform, windowStart - spare * secondsPerPixel);
    return spare;
}

void DeckWaveforms::renderStrip (LaneStrip& strip, int lane, const tarnwick::Waveform& waveform, double startSeconds)
{
    // Rounding outwards keeps a lane with fractional edges whole: from 10.5 to 59.2 the strip
    // covers 10 to 60. paintLane places the image at the same floor.
    const float top = std::floor (strip.laneY), bottom = std::ceil (strip.laneY + strip.laneHeight);
    const double secondsPerPixel = laneSeconds / strip.laneWidth;
    const juce::Rectangle<float> area (0.0f, strip.laneY, (float) strip.columns, strip.laneHeight);

    strip.startSeconds = startSeconds;
    // The image has no alpha and isn't cleared, so the fill below has to cover all of it. That
    // opaque fill is what lets paint leave out the card. The minimum of 1 avoids an empty image.
    strip.image = juce::Image (juce::Image::RGB, std::max (1, (int) std::ceil ((float) strip.columns * strip.scale)),
                               std::max (1, (int) std::ceil ((bottom - top) * strip.scale)), false);
    ++strip.renders;

    juce::Graphics g (strip.image);
    // Shift first, then scale: the strip's top goes to 0, and drawing can go on in the panel's own
    // units at full pixel density.
    g.addTransform (juce::AffineTransform::translation (0.0f, -top).scaled (strip.scale));
    g.fillAll (Theme::panel);

    drawWaveform (g, waveform, area, deckColour (lane), startSeconds, strip.columns * secondsPerPixel, strip.grid,
                  std::nullopt);

    if (!strip.grid.has_value())
        return;

    // Bars that start up to a number's width before the strip still write their numbers into it.
    const auto markers =
        barMarkersBetween (*strip.grid, startSeconds - numberWidth * secondsPerPixel,
                           startSeconds + strip.columns * secondsPerPixel, startSeconds, 0.0f, strip.laneWidth);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setFont (Theme::font (9.0f, 4));
    drawBarMarkers (g, markers, strip.laneY);
}

// Draws from back to front: waveform strip, cue, centre line, deck letter. Those last two appear
// on an empty deck as well.
void DeckWaveforms::paintLane (juce::Graphics& g, int lane, float scale)
{
    const auto bounds = laneBounds (lane);
    const float y = bounds.getY(), laneHeight = bounds.getHeight();
    double position = live.decks[(size_t) lane].position;
    const auto* track = laneTrack (lane);
    const auto* waveform = laneWaveform (lane);

    if (waveform != nullptr && scale > 0.0f)
    {
        const double secondsPerPixel = laneSeconds / bounds.getWidth();
        const auto column = prepareStrip (lane, *track, *waveform, position - laneSeconds / 2.0, scale);
        const auto& strip = strips[(size_t) lane];

        // The lane shows the strip from a whole column: the deck's position to within half a pixel, which
        // the cue marker below follows too.
        position = strip.startSeconds + (double) column * secondsPerPixel + laneSeconds / 2.0;

        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bounds.getSmallestIntegerContainer());
        // Undoes the strip's scale, then moves it left until the chosen column is at the margin:
        // column 150 with margin 10 puts the image at x = -140. The clip hides the spare columns.
        g.drawImageTransformed (strip.image, juce::AffineTransform::scale (1.0f / strip.scale)
                                                 .translated (margin - (float) column, std::floor (strip.laneY)));
    }

    if (track != nullptr)
    {
        const auto grid = track->beatGrid();
        // The track's own cue point comes first, then its first beat if it has a grid, then the
        // start of the track.
        const double cue = track->cuePoint.value_or (grid.has_value() ? track->firstBeat : 0.0);

        if (position - laneSeconds / 2.0 <= cue && cue <= position + laneSeconds / 2.0)
        {
            const float x = secondsToX (cue, position);
            g.setColour (Theme::orange);
            g.fillRect (juce::Rectangle<float> (x - 1.0f, y, 2.0f, laneHeight));
            const juce::Rectangle<float> tag (x + 2.0f, y + laneHeight - 13.0f, 26.0f, 12.0f);
            g.fillRoundedRectangle (tag, 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (8.0f, 4));
            g.drawText ("CUE", tag, juce::Justification::centred, false);
        }
    }
    else
    {
        // A thin line through the middle stands for an empty deck. A track whose waveform isn't
        // there yet gets no such line.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (juce::Rectangle<float> (margin, y + (laneHeight - 1.0f) / 2.0f, bounds.getWidth(), 1.0f));
    }

    const float centre = margin + bounds.getWidth() / 2.0f;
    g.setColour (Theme::red);
    g.fillRect (juce::Rectangle<float> (centre - 1.0f, y, 2.0f, laneHeight));

    g.setColour (deckColour (lane));
    g.setFont (Theme::font (11.0f, 2));
    g.drawText (lane == 0 ? "A" : "B", juce::Rectangle<float> (12.0f, y + 2.0f, 20.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

// Remembers the lane and the deck's position at the press. A lane without a track doesn't take it,
// and pressed then stays -1, which makes mouseDrag do nothing.
void DeckWaveforms::mouseDown (const juce::MouseEvent& e)
{
    pressed = -1;
    const auto point = e.position;

    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
    {
        const auto bounds = laneBounds (lane);
        const bool inside = point.x >= margin && point.x < margin + bounds.getWidth() &&
                            point.y >= bounds.getY() - hitSlack &&
                            point.y < bounds.getY() - hitSlack + bounds.getHeight() + 2.0f * hitSlack;

        if (inside && laneTrack (lane) != nullptr)
        {
            pressed = lane;
            dragStartPosition = live.decks[(size_t) lane].position;
            return;
        }
    }
}

void DeckWaveforms::mouseDrag (const juce::MouseEvent& e)
{
    if (pressed < 0)
        return;

    // The target is always worked out from the press, not from the last event, so rounding doesn't
    // pile up. If 500 pixels showed 10 seconds, 50 pixels to the right from position 30 would give
    // 30 - 0.02 * 50 = 29.
    const double dx = std::round (e.position.x - e.mouseDownPosition.x);
    const double laneWidth = std::max (1.0, (double) laneBounds (pressed).getWidth());
    // Dragging right moves the deck back in time, so that the waveform follows the pointer.
    const double target = dragStartPosition - laneSeconds / laneWidth * dx;

    // The deck may have lost its track since the press. The target can lie before the start or
    // past the end, hence the clamped seek.
    if (laneTrack (pressed) != nullptr)
        live.seekClamped (pressed, target);

    repaint();
}

void DeckWaveforms::mouseUp (const juce::MouseEvent&)
{
    pressed = -1;
}
