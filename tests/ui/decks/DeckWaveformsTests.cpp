// The deck waveforms on a real LiveDecks: bar markers and their numbers by bar width, scrubbing by dragging
// a lane (its direction, scale and clamps), which lane a press takes, and the cached background.
#include "ui/decks/DeckWaveforms.h"
#include "ui/decks/support/DecksRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr int stripWidth = 1140; // lanes of 1124 px
constexpr int stripHeight = 180;

void drag (DeckWaveforms& waveforms, juce::Point<float> from, float dx)
{
    waveforms.mouseDown (mouseEventAt (waveforms, from, from));
    waveforms.mouseDrag (mouseEventAt (waveforms, from.translated (dx, 0), from));
    waveforms.mouseUp (mouseEventAt (waveforms, from.translated (dx, 0), from));
}
} // namespace

TEST (DeckWaveforms, BarMarkersAreNumberedByBarWidth)
{
    const juce::Rectangle<float> wideLane (8, 8, 1124, 80);

    // 120 BPM: 2 s a bar, about 225 px: every bar marked and numbered, every fourth brighter.
    const auto wide = DeckWaveforms::barMarkers ({120.0, 0.0}, 10.0, wideLane);
    // The bar that began before the window (at 4 s, left of the lane, clipped when drawn), then the bars at
    // 6, 8, 10, 12 and 14 s inside 5..15 s.
    ASSERT_EQ (wide.size(), 6u);
    EXPECT_EQ (wide[0].number, 3);
    EXPECT_NEAR (wide[0].x, 8 - 112.4f, 0.01f);
    EXPECT_NEAR (wide[1].x, 8 + 112.4f, 0.01f);
    for (const auto& marker : wide)
    {
        ASSERT_TRUE (marker.numberAlpha.has_value()) << marker.number;
        const bool phrase = (marker.number - 1) % 4 == 0;
        EXPECT_FLOAT_EQ (*marker.numberAlpha, phrase ? 0.85f : 0.5f);
        EXPECT_FLOAT_EQ (marker.alpha, phrase ? 0.75f : 0.45f);
    }

    // The first bar is brightest; bars before the first beat are not drawn.
    const auto start = DeckWaveforms::barMarkers ({120.0, 1.0}, 0.0, wideLane);
    ASSERT_FALSE (start.empty());
    EXPECT_EQ (start[0].number, 1);
    EXPECT_FLOAT_EQ (start[0].alpha, 0.95f);

    // 170 BPM on 300 px: about 42 px a bar: markers on every bar, numbers only on bars 1, 5, 9, ….
    const auto narrow = DeckWaveforms::barMarkers ({170.0, 0.0}, 8.0, {8, 8, 300, 80});
    ASSERT_GE (narrow.size(), 6u);
    for (const auto& marker : narrow)
        EXPECT_EQ (marker.numberAlpha.has_value(), (marker.number - 1) % 4 == 0) << marker.number;

    // Under 14 px a bar: no markers at all (170 BPM on 90 px is about 12.7 px).
    EXPECT_TRUE (DeckWaveforms::barMarkers ({170.0, 0.0}, 8.0, {8, 8, 90, 80}).empty());
    EXPECT_TRUE (DeckWaveforms::barMarkers ({0.0, 0.0}, 8.0, wideLane).empty());
}

TEST (DeckWaveforms, LanesShareTheStripWithMarginsAndAGap)
{
    DecksRig rig;
    DeckWaveforms waveforms (rig.start());
    waveforms.setSize (stripWidth, stripHeight);
    EXPECT_EQ (waveforms.laneBounds (0), juce::Rectangle<float> (8, 8, 1124, 80));
    EXPECT_EQ (waveforms.laneBounds (1), juce::Rectangle<float> (8, 92, 1124, 80));

    waveforms.setSize (10, 10);
    EXPECT_EQ (waveforms.laneBounds (1).getWidth(), 0.0f);
    EXPECT_EQ (waveforms.laneBounds (1).getHeight(), 0.0f);
}

TEST (DeckWaveforms, DraggingALaneScrubsItsDeckAndStopsAtTheEnds)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.0, 12.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 1));
    DeckWaveforms waveforms (live);
    waveforms.setSize (stripWidth, stripHeight);
    const auto laneB = waveforms.laneBounds (1).getCentre();

    live.seekClamped (1, 6.0);
    drag (waveforms, laneB, 112.0f); // right: back in time, 112 / 1124 of ten seconds
    EXPECT_NEAR (live.decks[1].position, 6.0 - 10.0 * 112.0 / 1124.0, 1.0e-6);
    EXPECT_NEAR (live.decks[1].position, 5.0, 0.01);
    EXPECT_EQ (waveforms.pressedLane(), -1); // released

    drag (waveforms, laneB, 900.0f);
    EXPECT_DOUBLE_EQ (live.decks[1].position, 0.0);

    drag (waveforms, laneB, -2000.0f);
    EXPECT_NEAR (live.decks[1].position, rig.deck (1).duration() - 0.05, 1.0e-6);
    EXPECT_DOUBLE_EQ (live.decks[0].position, 0.0); // deck A untouched
}

TEST (DeckWaveforms, APressInTheGapJustAboveLaneBTakesBAndAnEmptyLaneStartsNoDrag)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.0, 12.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 1));
    DeckWaveforms waveforms (live);
    waveforms.setSize (stripWidth, stripHeight);

    const float topOfB = waveforms.laneBounds (1).getY();
    const juce::Point<float> inGap (400.0f, topOfB - 2.0f);
    waveforms.mouseDown (mouseEventAt (waveforms, inGap, inGap));
    EXPECT_EQ (waveforms.pressedLane(), 1);
    waveforms.mouseUp (mouseEventAt (waveforms, inGap, inGap));

    // Deck A has no track: its lane takes no press and a drag there moves nothing.
    const auto laneA = waveforms.laneBounds (0).getCentre();
    live.seekClamped (1, 4.0);
    waveforms.mouseDown (mouseEventAt (waveforms, laneA, laneA));
    EXPECT_EQ (waveforms.pressedLane(), -1);
    waveforms.mouseDrag (mouseEventAt (waveforms, laneA.translated (200, 0), laneA));
    EXPECT_DOUBLE_EQ (live.decks[1].position, 4.0);
    EXPECT_TRUE (live.decks[0].trackId.isEmpty());
}

TEST (DeckWaveforms, BackgroundIsRenderedOncePerScale)
{
    DecksRig rig;
    DeckWaveforms waveforms (rig.start());
    waveforms.setSize (stripWidth, stripHeight);

    const auto paintAt = [&waveforms] (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (stripWidth * scale),
                           juce::roundToInt (stripHeight * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        waveforms.paintEntireComponent (g, false);
        return image;
    };

    paintAt (1.0f);
    paintAt (1.0f);
    EXPECT_EQ (waveforms.backgroundCache().renderCount(), 1);
    paintAt (2.0f);
    EXPECT_EQ (waveforms.backgroundCache().renderCount(), 2);
    EXPECT_FLOAT_EQ (waveforms.backgroundCache().scale(), 2.0f);
    paintAt (2.005f); // within 0.01: the same image
    paintAt (2.0f);
    EXPECT_EQ (waveforms.backgroundCache().renderCount(), 2);
    waveforms.setSize (stripWidth, stripHeight + 10);
    paintAt (2.0f);
    EXPECT_EQ (waveforms.backgroundCache().renderCount(), 3);
}

TEST (DeckWaveforms, AnEmptyLaneShowsTheFaintLineThePlayheadAndItsLetter)
{
    DecksRig rig;
    DeckWaveforms waveforms (rig.start());
    waveforms.setSize (stripWidth, stripHeight);
    const auto image = render (waveforms);
    const auto lane = waveforms.laneBounds (0);
    const int centreX = (int) (8 + 1124 / 2);

    EXPECT_EQ (image.getPixelAt (centreX, (int) lane.getCentreY() - 20), Theme::red);
    EXPECT_EQ (image.getPixelAt (centreX - 1, (int) lane.getY() + 5), Theme::red);
    EXPECT_NE (image.getPixelAt (300, (int) lane.getY() + 39), image.getPixelAt (300, (int) lane.getY() + 20));
    // The letter sits at the lane's top left in the deck colour.
    bool coral = false;
    for (int y = (int) lane.getY() + 2; y < (int) lane.getY() + 18; ++y)
        for (int x = 12; x < 32; ++x)
            coral = coral || coloursNear (image.getPixelAt (x, y), Theme::coral, 10);
    EXPECT_TRUE (coral);
}

namespace
{
tarnwick::Waveform scrollingTestWaveform (double seconds)
{
    tarnwick::Waveform waveform;
    waveform.pointsPerSecond = 150.0;
    juce::Random random (29);
    for (int i = 0; i < (int) (seconds * waveform.pointsPerSecond); ++i)
    {
        waveform.low.push_back (random.nextFloat());
        waveform.mid.push_back (random.nextFloat() * 0.6f);
        waveform.high.push_back (random.nextFloat() * 0.3f);
    }
    return waveform;
}

/** Pixels of the lane that differ by more than `tolerance` in a channel. */
int lanePixelsApart (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> lane, int tolerance)
{
    int apart = 0;
    for (int y = lane.getY(); y < lane.getBottom(); ++y)
        for (int x = lane.getX(); x < lane.getRight(); ++x)
            apart += coloursNear (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
    return apart;
}
} // namespace

TEST (DeckWaveforms, APlayingLaneScrollsItsStripByWholePixelsAndLooksAsIfDrawnAfresh)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.5, 60.0);
    auto& live = rig.start();
    rig.app().library.waveforms["song"] = scrollingTestWaveform (60.0);
    live.decks[0].trackId = "song";
    live.decks[0].position = 20.0;

    DeckWaveforms scrolled (live);
    scrolled.setSize (stripWidth, stripHeight);
    const auto lane = scrolled.laneBounds (0).getSmallestIntegerContainer();
    const double pixelSeconds = DeckWaveforms::laneSeconds / scrolled.laneBounds (0).getWidth();
    render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 1);
    EXPECT_EQ (scrolled.laneStripRenders (1), 0) << "an empty lane has no strip";

    // 137 pixels on: the same strip, shifted.
    live.decks[0].position = 20.0 + 137 * pixelSeconds;
    const auto shifted = render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 1);

    DeckWaveforms fresh (live);
    fresh.setSize (stripWidth, stripHeight);
    const auto drawnAfresh = render (fresh);
    ASSERT_EQ (fresh.laneStripRenders (0), 1);
    // Only where a column's time range meets a point of the waveform exactly may rounding pick another point.
    EXPECT_LE (lanePixelsApart (shifted, drawnAfresh, lane, 3), lane.getWidth() / 50);

    // A position between pixels shows the nearest whole pixel.
    live.decks[0].position = 20.0 + 137.4 * pixelSeconds;
    EXPECT_EQ (lanePixelsApart (render (scrolled), shifted, lane, 0), 0);

    // Off the end of the strip (half a lane to spare on each side), a new grid or a new size: drawn again.
    live.decks[0].position = 20.0 + 700 * pixelSeconds;
    render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 2);
    rig.track ("song").bpm = 126.0;
    render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 3);
    scrolled.setSize (stripWidth, stripHeight + 10);
    render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 4);
    render (scrolled);
    EXPECT_EQ (scrolled.laneStripRenders (0), 4);

    // A waveform the library replaces keeps its address and, for the same file, its length.
    const auto before = render (scrolled);
    auto& kept = rig.app().library.waveforms["song"];
    std::fill (kept.low.begin(), kept.low.end(), 0.0f);
    ++rig.app().library.waveformRevision;
    EXPECT_GT (lanePixelsApart (render (scrolled), before, lane, 3), 0) << "drawn again from the new waveform";
    EXPECT_EQ (scrolled.laneStripRenders (0), 5);
}

TEST (DeckWaveforms, OnlyALaneWhosePictureChangedIsRepainted)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.5, 60.0);
    auto& live = rig.start();
    rig.app().library.waveforms["song"] = scrollingTestWaveform (60.0);
    DeckWaveforms waveforms (live);
    waveforms.setSize (stripWidth, stripHeight);

    EXPECT_EQ (waveforms.repaintLanes(), 2) << "never repainted yet";
    EXPECT_EQ (waveforms.repaintLanes(), 0) << "two empty lanes stay as they are";

    live.decks[0].trackId = "song";
    EXPECT_EQ (waveforms.repaintLanes(), 1);
    live.decks[0].position = 3.0; // deck A plays, deck B is empty
    EXPECT_EQ (waveforms.repaintLanes(), 1);
    EXPECT_EQ (waveforms.repaintLanes(), 0) << "a paused deck";

    rig.track ("song").cuePoint = 2.0;
    EXPECT_EQ (waveforms.repaintLanes(), 1);
    rig.track ("song").bpm = 124.0;
    EXPECT_EQ (waveforms.repaintLanes(), 1);
    rig.app().library.waveforms["song"] = scrollingTestWaveform (30.0);
    EXPECT_EQ (waveforms.repaintLanes(), 1);

    waveforms.setSize (stripWidth, stripHeight - 20);
    EXPECT_EQ (waveforms.repaintLanes(), 2);
    EXPECT_EQ (waveforms.repaintLanes(), 0);
}
