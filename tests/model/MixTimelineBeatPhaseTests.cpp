// Beat-grid phase, which the decks' sync uses to line two tracks' beats up.
#include "model/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

TEST (BeatGridPhase, IsTheFractionOfTheBeatSinceTheGridsLastBeat)
{
    const BeatGrid grid {120.0, 0.5}; // a beat every 0.5 s from 0.5 s on
    struct Case
    {
        double seconds;
        double phase;
    };
    for (const auto& c : std::initializer_list<Case> {
             {0.5, 0.0}, {0.75, 0.5}, {1.0, 0.0}, {1.125, 0.25}, {0.25, 0.5}, {0.0, 0.0}, {-0.125, 0.75}})
        EXPECT_NEAR (grid.beatPhase (c.seconds), c.phase, 1.0e-12) << "at " << c.seconds << " s";

    // A hair before a beat the fraction rounds up to a whole beat, which is the beat itself.
    EXPECT_EQ ((BeatGrid {120.0, 0.0}.beatPhase (-1.0e-18)), 0.0);
}

TEST (BeatGridPhase, OffsetMovesTheOtherGridOntoThisOnesPhaseByLessThanHalfABeat)
{
    const BeatGrid a {120.0, 0.0}; // 0.5 s beats
    const BeatGrid b {100.0, 0.0}; // 0.6 s beats
    struct Case
    {
        double secondsA, secondsB, offset;
    };
    for (const auto& c : std::initializer_list<Case> {
             {0.1, 0.3, -0.18},   // phases 0.2 and 0.5: B goes back 0.3 of its beat
             {0.45, 0.06, -0.12}, // 0.9 and 0.1: the short way round is back 0.2, not forward 0.8
             {0.05, 0.54, 0.12},  // 0.1 and 0.9: forward 0.2
             {0.25, 0.3, 0.0}})   // both at half a beat
    {
        const auto offset = a.phaseOffsetTo (c.secondsA, b, c.secondsB);
        EXPECT_NEAR (offset, c.offset, 1.0e-12);
        EXPECT_NEAR (b.beatPhase (c.secondsB + offset), a.beatPhase (c.secondsA), 1.0e-12);
    }
}

TEST (BeatGridPhase, AGridWithoutAUsableTempoHasNoPhaseAndNeedsNoShift)
{
    const BeatGrid good {120.0, 0.0};
    for (const auto bpm :
         {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        const BeatGrid broken {bpm, 0.0};
        EXPECT_EQ (broken.beatPhase (0.3), 0.0) << bpm;
        EXPECT_EQ (good.phaseOffsetTo (0.1, broken, 0.3), 0.0) << bpm;
        EXPECT_TRUE (std::isfinite (broken.phaseOffsetTo (0.1, good, 0.3))) << bpm;
    }
}

TEST (BeatGridNearestBeat, SnapsToTheClosestBeatRoundingHalvesAwayFromTheFirstBeat)
{
    struct Case
    {
        BeatGrid grid;
        double seconds, beat;
    };
    for (const auto& c : std::initializer_list<Case> {
             {{120.0, 0.1}, 10.26, 10.1}, // a hot cue pressed a little late lands on the beat before
             {{120.0, 0.1}, 10.34, 10.1},
             {{120.0, 0.1}, 10.36, 10.6},
             {{120.0, 0.0}, 0.25, 0.5},   // half a beat after: away from the first beat
             {{120.0, 0.0}, -0.25, -0.5}, // half a beat before: away again
             {{120.0, 0.4}, 0.1, -0.1},   // the nearest beat of an early position may lie before 0
             {{128.0, 0.0}, 1.0, 60.0 / 128.0 * 2.0}})
        EXPECT_NEAR (c.grid.nearestBeat (c.seconds), c.beat, 1.0e-12) << c.seconds << " s at " << c.grid.bpm;

    for (const auto bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ ((BeatGrid {bpm, 0.2}.nearestBeat (3.33)), 3.33) << bpm;
}
