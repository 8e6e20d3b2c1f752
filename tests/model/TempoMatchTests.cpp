// Tempo matching: half and double time, the tie order of the candidates and the percentage limit.
#include "model/TempoMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

TEST (TempoMatch, MatchesToTheNearestOfTargetDoubleAndHalf)
{
    // One call of matchTempo and its result. The limit is a percentage of the track's own tempo.
    struct Row
    {
        const char* name;
        double track, target, limit;
        double ratio, bpm;
        bool halfOrDouble, inRange;
    };
    // The expected bpm is the track's tempo times the ratio, also where the limit cuts the ratio
    // short: 100 towards 120 needs 1.2, an 8 % limit allows 1.08, and the result is 108 and out of
    // range. With 170 against 87 the double, 174, is nearer than 87, so the ratio is 174 / 170. A
    // negative limit acts as 0.
    const Row rows[] = {
        {"half time fits exactly", 64, 128, 100, 1.0, 64, true, true},
        {"double time fits exactly", 140, 70, 100, 1.0, 140, true, true},
        {"same tempo", 128, 128, 0, 1.0, 128, false, true},
        {"clamped to the limit", 100, 120, 8, 1.08, 108, false, false},
        {"target kept over half", 90, 120, 50, 120.0 / 90.0, 120, false, true},
        {"double chosen when nearer", 170, 87, 16, 174.0 / 170.0, 174, true, true},
        {"half chosen when nearer", 60, 128, 16, 64.0 / 60.0, 64, true, true},
        {"slowed down", 130, 124, 100, 124.0 / 130.0, 124, false, true},
        {"exactly at the limit is in range", 100, 130, 30, 1.3, 130, false, true},
        {"just past the limit", 100, 131, 30, 1.3, 130, false, false},
        {"limit below clamps down", 150, 120, 10, 0.9, 135, false, false},
        {"negative limit allows no change", 100, 110, -5, 1.0, 100, false, false},
    };
    for (const auto& row : rows)
    {
        const auto match = matchTempo (row.track, row.target, row.limit);
        EXPECT_NEAR (match.ratio, row.ratio, 1e-12) << row.name;
        EXPECT_NEAR (match.bpm, row.bpm, 1e-9) << row.name;
        EXPECT_EQ (match.halfOrDouble, row.halfOrDouble) << row.name;
        EXPECT_EQ (match.inRange, row.inRange) << row.name;
    }
}

TEST (TempoMatch, EitherSideOfTheLogMidpointTheNearerCandidateWins)
{
    // Target and half target are equally far from sqrt(120 · 60) on a log scale.
    const auto middle = std::sqrt (120.0 * 60.0);
    // The midpoint is about 84.85 BPM. A millionth to either side is enough to change the choice,
    // so a midpoint taken on a linear scale, 90, would fail here.
    EXPECT_FALSE (matchTempo (middle * 1.000001, 120, 100).halfOrDouble);
    EXPECT_TRUE (matchTempo (middle * 0.999999, 120, 100).halfOrDouble);

    const auto upper = std::sqrt (120.0 * 240.0);
    EXPECT_FALSE (matchTempo (upper * 0.999999, 120, 100).halfOrDouble);
    EXPECT_TRUE (matchTempo (upper * 1.000001, 120, 100).halfOrDouble);
    // The limit of 100 % leaves room for the ratio of about 1.414 from 169.7 up to 240, so the
    // candidate is reached without clamping.
    EXPECT_NEAR (matchTempo (upper * 1.000001, 120, 100).bpm, 240.0, 1e-9);
}

TEST (TempoMatch, UnusableTempoKeepsTheTrackAtItsOwnSpeed)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        double track, target;
    };
    for (const auto& row : {Row {0, 128}, Row {128, 0}, Row {-120, 120}, Row {nan, 120}, Row {120, inf}})
    {
        const auto match = matchTempo (row.track, row.target, 100);
        // Exactly 1, with no tolerance: zero, negative, NaN and infinite tempi must not reach the
        // division, whose result could be 0, infinite or NaN.
        EXPECT_EQ (match.ratio, 1.0) << row.track << " " << row.target;
        // Out of range although the ratio is unchanged, which tells an unusable tempo from a
        // perfect match.
        EXPECT_FALSE (match.inRange) << row.track << " " << row.target;
        EXPECT_FALSE (match.halfOrDouble);
    }
}
