// The pure arithmetic of the mix editor's timeline: where beat and bar marks stand at a zoom, the ruler's
// label interval, the snapping grid of the drawing lanes and the onset search that downbeat flags snap to.
// Free functions without side effects, shared by the timeline's painting, its gestures and the tests.
#pragma once

#include "model/GainCurve.h"
#include "model/MixEnums.h"
#include "model/Waveform.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

/** One line of a block's beat grid. */
struct BeatMark
{
    double bar = 0.0;   // timeline bar of the mark
    bool onBar = false; // lies on a whole bar counted from the first downbeat
    int barIndex = 0;   // whole bars from the first downbeat (negative before it)
};

/** The grid marks between `fromBar` and `toBar` for a first downbeat at `firstDownbeatBar`: quarter bars,
    bars, 4 or 16 bars, whichever first keeps marks at least 6 px apart; none when even 16 bars are closer.
    At most 20,001 marks. */
std::vector<BeatMark> beatMarks (double firstDownbeatBar, double fromBar, double toBar, double pixelsPerBar);

/** Bars between beat marks at the zoom: 0.25, 1, 4 or 16, or 0 when no step is 6 px wide. */
double beatMarkStep (double pixelsPerBar);

/** Opacity of a mark's line: every fourth bar from the first downbeat (before it too) is strongest. */
float beatMarkAlpha (const BeatMark& mark);

/** A length in bars as the mix editor writes it: "1 bar", "16 bars". */
juce::String barsText (int bars);

/** Bars between the ruler's numbered ticks: 16 below 8 px per bar, 8 below 16, else 4. */
int rulerMajorInterval (double pixelsPerBar);

/** One tick of the bar ruler; major ticks carry the bar number, counted from 1. */
struct RulerTick
{
    float x = 0.0f;
    bool major = false;
    juce::int64 barNumber = 0;
};

/** The ticks every `pixelsPerBar` pixels from the canvas' left edge that the clip from `clipLeft` to
    `clipRight` needs, numbered from the timeline's start bar truncated toward zero. */
std::vector<RulerTick> rulerTicks (double timelineStartBar, double pixelsPerBar, int clipLeft, int clipRight,
                                   int canvasWidth);

/** The strongest rise of the summed three-band envelope within ± `windowSeconds` of `seconds`, when it is
    more than twice the median change around it; equal rises go to the one nearer `seconds`. */
std::optional<double> nearestOnset (const tarnwick::Waveform& waveform, double seconds, double windowSeconds);

/** The snapping grid of a drawing lane: whole steps (a quarter bar, or 1/64 bar when placing between beats)
    spanning at least 16 px, and the distance kept between two dots. */
struct LaneGrid
{
    double gridBars = 1.0;
    double gapBars = 0.999;
};

LaneGrid laneGrid (double pixelsPerBar, bool betweenBeats);

/** `bar` (from the track's start) on the lane grid counted from `downbeatOffsetBars`, halves away from the
    downbeat, kept within 0..lengthBars. */
double snapToLaneGrid (double bar, const LaneGrid& grid, double downbeatOffsetBars, double lengthBars);
