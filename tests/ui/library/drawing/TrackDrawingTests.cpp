// The shared track drawing helpers: time texts, the length of a track without a duration, the drag card's
// size, and where the waveform puts its bands, beat lines and playhead (checked on the figures and on pixels).
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** `seconds` of silence at 50 points a second with one loud point (low 1, mid 1, high 1) at `spikeSeconds`. */
Waveform silenceWithSpike (double seconds, double spikeSeconds)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    waveform.low.assign (points, 0.0f);
    waveform.mid.assign (points, 0.0f);
    waveform.high.assign (points, 0.0f);
    const auto spike = (size_t) (spikeSeconds * waveform.pointsPerSecond);
    waveform.low[spike] = waveform.mid[spike] = waveform.high[spike] = 1.0f;
    return waveform;
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}
} // namespace

TEST (TrackDrawing, FormatTimeWritesWholeMinutesAndTwoDigitSeconds)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {{-3.0, "0:00"},
                 {0.0, "0:00"},
                 {59.9, "0:59"},
                 {60.0, "1:00"},
                 {3600.0, "60:00"},
                 {4515.0, "75:15"},
                 {std::numeric_limits<double>::quiet_NaN(), "0:00"}};

    for (const auto& c : cases)
        EXPECT_EQ (formatTime (c.seconds), c.text) << c.seconds;
}

TEST (TrackDrawing, TrackDurationFallsBackToTheWaveformThenZero)
{
    Track track;
    Waveform waveform;
    EXPECT_EQ (trackDurationSeconds (track, waveform), 0.0);

    waveform.low.assign (9000, 0.5f);
    EXPECT_DOUBLE_EQ (trackDurationSeconds (track, waveform), 180.0);

    track.duration = 61.5;
    EXPECT_DOUBLE_EQ (trackDurationSeconds (track, waveform), 61.5);
}

TEST (TrackDrawing, DragCardIs240By40UnitsAtTheGivenScale)
{
    Track track;
    track.title = "A title long enough to need an ellipsis somewhere along its way across the card";
    track.bpm = 128.0;

    const auto atOne = makeTrackDragImage (track, 1.0f);
    EXPECT_EQ (atOne.getImage().getWidth(), 240);
    EXPECT_EQ (atOne.getImage().getHeight(), 40);

    const auto atOneAndAHalf = makeTrackDragImage (track, 1.5f);
    EXPECT_EQ (atOneAndAHalf.getImage().getWidth(), 360);
    EXPECT_EQ (atOneAndAHalf.getImage().getHeight(), 60);
    EXPECT_FLOAT_EQ ((float) atOneAndAHalf.getScale(), 1.5f);

    // Below 1 counts as 1; the corners stay clear and the card's middle is the surface colour.
    const auto small = makeTrackDragImage (track, 0.5f).getImage();
    EXPECT_EQ (small.getWidth(), 240);
    EXPECT_EQ (small.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (coloursNear (small.getPixelAt (230, 20), Theme::surface.withAlpha ((juce::uint8) 0xF2), 3));
}

TEST (TrackDrawing, EmptyWaveformDrawsOnlyTheFaintLineOrInAWindowThePlayheadInTheMiddle)
{
    const Waveform empty;
    const juce::Rectangle<float> area (0, 0, 200, 41);

    const auto whole = layoutWaveform (empty, area, 0.0, 0.0, BeatGrid {120.0, 0.0}, 3.0);
    EXPECT_TRUE (whole.emptyLineOnly);
    EXPECT_EQ (whole.centreLine, juce::Rectangle<float> (0, 20, 200, 1));

    const auto image = paintInto (
        200, 41, [&] (juce::Graphics& g) { drawWaveform (g, empty, area, Theme::coral, 0.0, 0.0, std::nullopt, 3.0); });
    EXPECT_EQ (inkBounds (image, 0), juce::Rectangle<int> (0, 20, 200, 1));
    EXPECT_EQ (pixel (image, 100, 20).getAlpha(), 0x14);

    const auto windowed = layoutWaveform (empty, area, -5.0, 10.0, std::nullopt, 0.0);
    EXPECT_FALSE (windowed.emptyLineOnly);
    EXPECT_TRUE (windowed.low.isEmpty() && windowed.mid.isEmpty() && windowed.high.isEmpty());
    ASSERT_TRUE (windowed.playhead.has_value());
    EXPECT_EQ (*windowed.playhead, juce::Rectangle<float> (99, 0, 2, 41));

    const auto windowImage = paintInto (
        200, 41,
        [&] (juce::Graphics& g) { drawWaveform (g, empty, area, Theme::coral, -5.0, 10.0, std::nullopt, 0.0); });
    EXPECT_EQ (inkBounds (windowImage, 0), juce::Rectangle<int> (99, 0, 2, 41));
    EXPECT_EQ (pixel (windowImage, 100, 10), Theme::red);
}

TEST (TrackDrawing, WholeTrackViewPutsOneSpikeInOneColumnWithTheThreeBandHeights)
{
    // 100 s on 100 columns: one second (50 points) per column; the spike at 42.3 s falls in column 42.
    const auto waveform = silenceWithSpike (100.0, 42.3);
    const juce::Rectangle<float> area (10, 0, 100, 100);
    const auto layout = layoutWaveform (waveform, area, 0.0, 0.0, std::nullopt, std::nullopt);

    ASSERT_EQ (layout.low.getNumRectangles(), 1);
    ASSERT_EQ (layout.mid.getNumRectangles(), 1);
    ASSERT_EQ (layout.high.getNumRectangles(), 1);
    EXPECT_EQ (layout.low.getRectangle (0), juce::Rectangle<float> (52, 50 - 47.5f, 1, 95));
    EXPECT_EQ (layout.mid.getRectangle (0), juce::Rectangle<float> (52, 50 - 35, 1, 70));
    EXPECT_EQ (layout.high.getRectangle (0), juce::Rectangle<float> (52, 50 - 22.5f, 1, 45));

    const auto image =
        paintOnto (juce::Colours::black, 120, 100,
                   [&] (juce::Graphics& g) { drawWaveform (g, waveform, area, Theme::coral, 0.0, 0.0); });
    // Only column 52 has ink; high over mid over low from the centre out.
    for (int x : {51, 53})
        EXPECT_EQ (pixel (image, x, 50), juce::Colours::black) << x;
    EXPECT_NE (pixel (image, 52, 50), juce::Colours::black);
    EXPECT_NE (pixel (image, 52, 3), juce::Colours::black); // low reaches 47.5 px up
    EXPECT_EQ (pixel (image, 52, 1), juce::Colours::black);
    EXPECT_GT (pixel (image, 52, 4).getRed(), pixel (image, 52, 4).getBlue());   // coral low band only
    EXPECT_GT (pixel (image, 52, 40).getBlue(), pixel (image, 52, 40).getRed()); // sky high band on top
}

TEST (TrackDrawing, BeatLinesNeedThreePixelsPerBeatAndMarkBarsAndPhrases)
{
    const auto waveform = silenceWithSpike (10.0, 5.0);
    const juce::Rectangle<float> area (0, 0, 100, 20);

    // 120 BPM: half a second a beat; 10 s on 100 px is 5 px a beat.
    const auto wide = layoutWaveform (waveform, area, 0.0, 10.0, BeatGrid {120.0, 0.25}, std::nullopt);
    ASSERT_EQ (wide.beatLines.size(), 21u); // from beat −1 (before the area) to beat 19 at 9.75 s
    EXPECT_FLOAT_EQ (wide.beatLines[0].bounds.getX(), -2.5f);
    EXPECT_FLOAT_EQ (wide.beatLines[1].bounds.getX(), 2.5f); // beat 0: a phrase line
    EXPECT_FLOAT_EQ (wide.beatLines[1].bounds.getWidth(), 1.5f);
    EXPECT_FLOAT_EQ (wide.beatLines[1].alpha, 0.4f);
    EXPECT_FLOAT_EQ (wide.beatLines[2].bounds.getWidth(), 1.0f);
    EXPECT_FLOAT_EQ (wide.beatLines[2].alpha, 0.1f);
    EXPECT_FLOAT_EQ (wide.beatLines[5].alpha, 0.28f); // beat 4: a bar
    EXPECT_FLOAT_EQ (wide.beatLines[0].alpha, 0.1f);  // beat −1 keeps the pattern

    // 200 BPM: 0.3 s a beat, 3 px: still drawn; 201 BPM falls under 3 px: none.
    EXPECT_FALSE (layoutWaveform (waveform, area, 0.0, 10.0, BeatGrid {200.0, 0.0}, std::nullopt).beatLines.empty());
    EXPECT_TRUE (layoutWaveform (waveform, area, 0.0, 10.0, BeatGrid {201.0, 0.0}, std::nullopt).beatLines.empty());
    EXPECT_TRUE (layoutWaveform (waveform, area, 0.0, 10.0, BeatGrid {0.0, 0.0}, std::nullopt).beatLines.empty());
}

TEST (TrackDrawing, PlayheadSitsAtItsTimeOverAWholeTrack)
{
    const auto waveform = silenceWithSpike (100.0, 1.0);
    const auto layout = layoutWaveform (waveform, {0, 0, 200, 30}, 0.0, 0.0, std::nullopt, 25.0);
    ASSERT_TRUE (layout.playhead.has_value());
    EXPECT_EQ (*layout.playhead, juce::Rectangle<float> (49, 0, 2, 30));
}

TEST (TrackDrawing, PlayButtonShowsPauseWhilePlayingAndBrightensWhenHovered)
{
    const auto alphaAtEdge = [] (bool playing, bool hovered)
    {
        const auto image = paintInto (40, 30,
                                      [&] (juce::Graphics& g) {
                                          drawPlayButton (g, {0, 0, 40, 30}, playing, hovered);
                                      });
        EXPECT_EQ (inkBounds (image, 16), juce::Rectangle<int> (5, 0, 30, 30)); // the square centred in the area
        return image.getPixelAt (8, 15).getAlpha();
    };
    EXPECT_EQ (alphaAtEdge (false, false), 0x8C);
    EXPECT_EQ (alphaAtEdge (false, true), 0xB2);
    EXPECT_EQ (alphaAtEdge (true, false), 0xFF);
}

TEST (TrackDrawing, StemColoursClampTheirIndex)
{
    EXPECT_EQ (stemColour (0), juce::Colour (0xFFFFD14C));
    EXPECT_EQ (stemColour (-1), juce::Colour (0xFFFFD14C));
    EXPECT_EQ (stemColour (2), juce::Colour (0xFFFF6138));
    EXPECT_EQ (stemColour (5), juce::Colour (0xFFA88FFF));
    EXPECT_EQ (stemColour (7), juce::Colour (0xFFA88FFF));
}
