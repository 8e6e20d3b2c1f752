// The timeline's arithmetic: beat-mark steps per zoom and their strength, the ruler's numbering, the onset
// search that downbeat flags snap to, and the snapping grid of the drawing lanes.
#include "ui/mixeditor/TimelineMaths.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
/** `seconds` of a flat low band at 50 points a second; the other bands are silent. */
Waveform flatEnvelope (double seconds, float level)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    waveform.low.assign (points, level);
    waveform.mid.assign (points, 0.0f);
    waveform.high.assign (points, 0.0f);
    return waveform;
}

/** Raises the low band by `rise` from point `index` on. */
void stepUp (Waveform& waveform, size_t index, float rise)
{
    for (auto i = index; i < waveform.low.size(); ++i)
        waveform.low[i] += rise;
}
} // namespace

TEST (BeatMarks, StepIsTheFirstOfQuarterBarBarFourAndSixteenBarsThatIsSixPixelsWide)
{
    struct Case
    {
        double pixelsPerBar, step;
    };

    for (const auto& c : {Case {0.3, 0.0}, Case {0.4, 16.0}, Case {1.4, 16.0}, Case {1.5, 4.0}, Case {5.0, 4.0},
                          Case {6.0, 1.0}, Case {23.0, 1.0}, Case {24.0, 0.25}, Case {40.0, 0.25}})
    {
        SCOPED_TRACE (c.pixelsPerBar);
        EXPECT_DOUBLE_EQ (beatMarkStep (c.pixelsPerBar), c.step);
        const auto marks = beatMarks (0.0, 0.0, 32.0, c.pixelsPerBar);

        if (c.step == 0.0)
        {
            EXPECT_TRUE (marks.empty());
            continue;
        }

        ASSERT_GE (marks.size(), 2u);
        EXPECT_DOUBLE_EQ (marks[1].bar - marks[0].bar, c.step);
        EXPECT_EQ (marks.size(), (size_t) (32.0 / c.step) + 1);
    }
}

TEST (BeatMarks, CountBarsFromTheFirstDownbeatAndMarkEveryFourthMostStrongly)
{
    // A downbeat at bar 10.5 inside a block from bar 2: the marks before it carry negative bar indexes.
    const auto marks = beatMarks (10.5, 2.0, 12.0, 24.0);
    ASSERT_FALSE (marks.empty());
    EXPECT_DOUBLE_EQ (marks.front().bar, 2.0);
    EXPECT_FALSE (marks.front().onBar);
    EXPECT_EQ (marks.front().barIndex, -9);

    const auto at = [&] (double bar)
    {
        for (const auto& mark : marks)
            if (std::abs (mark.bar - bar) < 1e-9)
                return mark;
        ADD_FAILURE() << "no mark at " << bar;
        return BeatMark {};
    };

    EXPECT_EQ (at (10.5).barIndex, 0);
    EXPECT_TRUE (at (10.5).onBar);
    EXPECT_EQ (at (6.5).barIndex, -4);
    EXPECT_EQ (at (8.5).barIndex, -2);
    EXPECT_EQ (at (10.75).barIndex, 0);
    EXPECT_FALSE (at (10.75).onBar);
    EXPECT_DOUBLE_EQ (marks.back().bar, 12.0);

    EXPECT_FLOAT_EQ (beatMarkAlpha (at (6.5)), 0.3f);   // -4 is a multiple of four
    EXPECT_FLOAT_EQ (beatMarkAlpha (at (8.5)), 0.17f);  // -2 is not
    EXPECT_FLOAT_EQ (beatMarkAlpha (at (10.5)), 0.3f);  // the downbeat itself
    EXPECT_FLOAT_EQ (beatMarkAlpha (at (11.5)), 0.17f); // bar 1
    EXPECT_FLOAT_EQ (beatMarkAlpha (at (10.75)), 0.07f);
}

TEST (BeatMarks, StopAtTwentyThousandAndOneMarks)
{
    EXPECT_EQ (beatMarks (0.0, 0.0, 1.0e7, 40.0).size(), 20001u);
    EXPECT_TRUE (beatMarks (0.0, 5.0, 4.0, 40.0).empty());
}

TEST (Ruler, NumbersEveryEighthBarAtFourteenPixelsEverySixteenthBelowEightAndEveryFourthFromSixteen)
{
    struct Case
    {
        double pixelsPerBar;
        int interval;
    };

    for (const auto& c :
         {Case {4.0, 16}, Case {7.0, 16}, Case {8.0, 8}, Case {14.0, 8}, Case {16.0, 4}, Case {20.0, 4}})
    {
        SCOPED_TRACE (c.pixelsPerBar);
        EXPECT_EQ (rulerMajorInterval (c.pixelsPerBar), c.interval);
        const auto ticks = rulerTicks (0.0, c.pixelsPerBar, 0, 2000, 2000);

        for (const auto& tick : ticks)
            EXPECT_EQ (tick.major, (tick.barNumber - 1) % c.interval == 0) << tick.barNumber;

        EXPECT_FLOAT_EQ (ticks[1].x - ticks[0].x, (float) c.pixelsPerBar);
    }
}

TEST (Ruler, TicksStartAtTheLeftEdgeAndAreNumberedFromTheTruncatedStartBar)
{
    // Start bar -9.5 truncates to -9: the tick at x 0 reads -8, and bar 0 (x = 9 p) is the first major one.
    const auto ticks = rulerTicks (-9.5, 14.0, 0, 400, 400);
    ASSERT_GE (ticks.size(), 10u);
    EXPECT_FLOAT_EQ (ticks[0].x, 0.0f);
    EXPECT_EQ (ticks[0].barNumber, -8);
    EXPECT_TRUE (ticks[1].major); // bar -8 is a multiple of 8
    EXPECT_FALSE (ticks[2].major);
    EXPECT_TRUE (ticks[9].major);
    EXPECT_EQ (ticks[9].barNumber, 1);
    EXPECT_FLOAT_EQ (ticks[9].x, 126.0f);

    // A clip further right starts one tick before it and stops at the first tick past its right edge.
    const auto clipped = rulerTicks (0.0, 10.0, 205, 230, 1000);
    ASSERT_FALSE (clipped.empty());
    EXPECT_FLOAT_EQ (clipped.front().x, 190.0f);
    EXPECT_FLOAT_EQ (clipped.back().x, 230.0f);
}

TEST (NearestOnset, FindsTheStrongestRiseAboveTwiceTheMedianChange)
{
    struct Case
    {
        const char* name;
        Waveform waveform;
        double seconds;
        std::optional<double> expected;
    };

    auto single = flatEnvelope (10.0, 0.125f);
    stepUp (single, 100, 0.5f); // 2.0 s

    auto twoEqual = flatEnvelope (10.0, 0.125f);
    stepUp (twoEqual, 100, 0.25f); // 2.0 s
    stepUp (twoEqual, 103, 0.25f); // 2.06 s

    auto strongerLater = twoEqual;
    stepUp (strongerLater, 103, 0.25f);

    // Every point alternates by 0.25, so the median change is 0.25 and a rise must exceed 0.5.
    auto noisy = flatEnvelope (10.0, 0.0f);
    for (size_t i = 1; i < noisy.low.size(); i += 2)
        noisy.low[i] = 0.25f;
    auto weakRise = noisy;
    weakRise.low[100] = 0.625f; // rises 0.375 from 0.25
    auto strongRise = noisy;
    strongRise.low[100] = 0.875f; // rises 0.625

    auto tooShort = flatEnvelope (0.02, 0.5f);
    Waveform noRate = single;
    noRate.pointsPerSecond = 0.0;

    const std::vector<Case> cases {
        {"under two points", tooShort, 0.0, std::nullopt},
        {"no points per second", noRate, 2.0, std::nullopt},
        {"flat envelope", flatEnvelope (10.0, 0.5f), 2.0, std::nullopt},
        {"rise inside the window", single, 2.05, 2.0},
        {"rise just inside the window", single, 1.95, 2.0},
        {"rise outside the window", single, 2.2, std::nullopt},
        {"equal rises go to the nearer, early", twoEqual, 2.01, 2.0},
        {"equal rises go to the nearer, late", twoEqual, 2.05, 2.06},
        {"the stronger rise wins", strongerLater, 2.01, 2.06},
        {"rise below twice the median", weakRise, 2.0, std::nullopt},
        {"rise above twice the median", strongRise, 2.0, 2.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = nearestOnset (c.waveform, c.seconds, 0.06);
        ASSERT_EQ (found.has_value(), c.expected.has_value());
        if (found)
        {
            EXPECT_NEAR (*found, *c.expected, 1e-9);
        }
    }
}

TEST (LaneGrid, SpansSixteenPixelsInWholeQuarterBarsOrSixtyFourthsWithCtrl)
{
    struct Case
    {
        double pixelsPerBar;
        bool ctrl;
        double grid;
    };

    for (const auto& c : {Case {14.0, false, 1.25}, Case {14.0, true, 74.0 / 64.0}, Case {40.0, false, 0.5},
                          Case {40.0, true, 26.0 / 64.0}, Case {64.0, false, 0.25}, Case {2000.0, true, 1.0 / 64.0}})
    {
        SCOPED_TRACE (std::to_string (c.pixelsPerBar) + (c.ctrl ? " with Ctrl" : ""));
        const auto grid = laneGrid (c.pixelsPerBar, c.ctrl);
        EXPECT_NEAR (grid.gridBars, c.grid, 1e-12);
        EXPECT_NEAR (grid.gapBars, c.grid * 0.999, 1e-12);
    }
}

TEST (LaneGrid, SnapsFromTheFirstDownbeatWithHalvesAwayFromItAndStaysInsideTheTrack)
{
    const auto grid = laneGrid (14.0, false); // 1.25 bars
    struct Case
    {
        double bar, offset, expected;
    };

    for (const auto& c :
         {Case {3.1, 0.0, 2.5}, Case {3.2, 0.0, 3.75}, Case {3.125, 0.0, 3.75}, Case {0.3, 0.5, 0.5},
          Case {-0.125, 0.5, 0.0}, Case {0.1, 0.5, 0.5}, Case {15.9, 0.0, 15.5}, Case {14.0, 0.0, 13.75}})
    {
        SCOPED_TRACE (c.bar);
        EXPECT_NEAR (snapToLaneGrid (c.bar, grid, c.offset, 15.5), c.expected, 1e-12);
    }
}
