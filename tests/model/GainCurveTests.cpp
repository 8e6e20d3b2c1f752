// Evaluation and editing of gain curves: the unity default, steps, the automation sampling rules and
// every editing operation with its clamps and gaps.
#include "model/GainCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;
using Point = GainCurve::Point;

namespace
{
// Checks how a gain curve is read and edited. Points lie in order of x, and two at the same x form
// a step whose later point gives the value there. Transition edits work on x from 0 to 1 and keep
// both ends, while automation edits work on bars from 0 upwards and keep a gap between points.
// Most editing tests copy a base curve, apply one operation, and compare the points and any index
// it returns.
GainCurve curve (std::vector<Point> points)
{
    return GainCurve (std::move (points));
}

// Lets a test compare positions alone, including the repeated x of a step.
std::vector<double> xsOf (const GainCurve& c)
{
    std::vector<double> xs;
    for (const auto& p : c.points)
        xs.push_back (p.x);
    return xs;
}

// Gain 1 up to x 0.5 and 0 from there on. The curve is shared between tests, so a test that edits
// it takes a copy first.
const GainCurve stepDown = curve ({{0, 1}, {0.5, 1}, {0.5, 0}, {1, 0}});
} // namespace

TEST (GainCurve, DefaultCurveIsUnityFromZeroToOne)
{
    const GainCurve unity;
    EXPECT_EQ (unity.points, (std::vector<Point> {{0, 1}, {1, 1}}));

    // Looking up a missing key in the map creates a default curve, so a stem nobody has set plays
    // at unity rather than silent.
    std::map<Stem, GainCurve> curves;
    EXPECT_EQ (curves[Stem::bass], unity);
}

TEST (GainCurve, ValueAtFollowsTheCurve)
{
    struct Case
    {
        const char* name;
        GainCurve curve;
        double x;
        double expected;
    };
    // Outside its points a curve holds the nearest end's gain. Between them it is linear: in the
    // last case x 1.25 is halfway from 0.5 to 2, so the gain is halfway from 1 to 0.
    const Case cases[] = {
        {"empty curve is unity", curve ({}), 0.3, 1.0},
        {"empty curve is unity far out", curve ({}), -5.0, 1.0},
        {"one point before it", curve ({{0.3, 0.7}}), -1.0, 0.7},
        {"one point at it", curve ({{0.3, 0.7}}), 0.3, 0.7},
        {"one point after it", curve ({{0.3, 0.7}}), 9.0, 0.7},
        {"fade middle", curve ({{0, 1}, {1, 0}}), 0.25, 0.75},
        {"before first point holds first gain", curve ({{0.2, 0.4}, {1, 1}}), 0.0, 0.4},
        {"after last point holds last gain", curve ({{0, 1}, {0.8, 0.2}}), 1.5, 0.2},
        {"step just below", stepDown, 0.4999, 1.0},
        {"step at its x is the value after", stepDown, 0.5, 0.0},
        {"step after", stepDown, 0.75, 0.0},
        {"step at end", stepDown, 1.0, 0.0},
        {"step up at its x", curve ({{0, 0}, {0.25, 0}, {0.25, 1}, {1, 1}}), 0.25, 1.0},
        {"step up just below", curve ({{0, 0}, {0.25, 0}, {0.25, 1}, {1, 1}}), 0.2499, 0.0},
        {"three segments", curve ({{0, 0}, {0.5, 1}, {2, 0}}), 1.25, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.curve.valueAt (c.x), c.expected) << c.name;
}

TEST (GainCurve, SampleIsNoneWhenEmptyAndOneBeforeTheFirstPoint)
{
    // valueAt gives 1 for an empty curve; sample gives no value, so that a caller can tell there
    // is no automation.
    EXPECT_FALSE (curve ({}).sample (2.0).has_value());

    // Before bar 2 the result is 1, not the first point's 0 as valueAt would hold it. Bar 3 is
    // halfway from 0 to 0.5, giving 0.25. Bar 4 takes the step's second gain, 0.2, and bar 5 is
    // halfway from there to 0.8, giving 0.5.
    const auto automation = curve ({{2, 0}, {4, 0.5}, {4, 0.2}, {6, 0.8}});
    struct Case
    {
        double bar;
        double expected;
    };
    for (const auto& c : {Case {0.0, 1.0}, Case {1.999, 1.0}, Case {2.0, 0.0}, Case {3.0, 0.25}, Case {4.0, 0.2},
                          Case {5.0, 0.5}, Case {6.0, 0.8}, Case {60.0, 0.8}})
        EXPECT_DOUBLE_EQ (automation.sample (c.bar).value(), c.expected) << c.bar;
}

TEST (GainCurve, AutomationValueUsesTheLaneDefaultWhereTheCurveSaysNothing)
{
    const auto automation = curve ({{2, 0.9}, {4, 0.1}});
    // sample answers 1 before the first point whatever the lane. automationValueAt must replace
    // that with the lane's own default, or the pan would jump away from 0.5 ahead of its first
    // point.
    EXPECT_EQ (automation.sample (1.0), 1.0);
    EXPECT_EQ (automationValueAt (AutomationLane::pan, automation, 1.0), 0.5);
    EXPECT_EQ (automationValueAt (AutomationLane::echo, automation, 1.0), 0.0);
    EXPECT_EQ (automationValueAt (AutomationLane::volume, automation, 1.0), 1.0);
    // Bar 3 is halfway between gains 0.9 and 0.1, so this 0.5 comes from the curve and not from
    // the pan default. Bar 8 holds the last gain.
    EXPECT_DOUBLE_EQ (automationValueAt (AutomationLane::pan, automation, 3.0), 0.5);
    EXPECT_DOUBLE_EQ (automationValueAt (AutomationLane::filter, automation, 8.0), 0.1);

    // With no points at all, each of these lanes gives its default.
    for (const auto lane : {AutomationLane::volume, AutomationLane::pan, AutomationLane::filter, AutomationLane::echo,
                            AutomationLane::reverb, AutomationLane::crush})
        EXPECT_EQ (automationValueAt (lane, curve ({}), 3.0), defaultLaneValue (lane));
}

TEST (GainCurve, CurveForStemFallsBackToOtherForGuitarAndPianoOnly)
{
    const auto vocals = curve ({{0, 0.1}});
    const auto other = curve ({{0, 0.4}});
    const std::map<Stem, GainCurve> four {
        {Stem::vocals, vocals}, {Stem::drums, GainCurve()}, {Stem::bass, GainCurve()}, {Stem::other, other}};
    const std::map<Stem, GainCurve> withoutOther {{Stem::vocals, vocals}};
    // Holds a curve for other but none for bass, to show that bass does not fall back to it.
    const std::map<Stem, GainCurve> withoutBass {{Stem::vocals, vocals}, {Stem::other, other}};

    // Addresses are compared because the result points at the curve inside the map passed in. It
    // must not be used once that entry is gone.
    EXPECT_EQ (curveForStem (four, Stem::vocals), &four.at (Stem::vocals));
    EXPECT_EQ (curveForStem (four, Stem::piano), &four.at (Stem::other));
    EXPECT_EQ (curveForStem (four, Stem::guitar), &four.at (Stem::other));
    EXPECT_EQ (curveForStem (withoutOther, Stem::piano), nullptr);
    EXPECT_EQ (curveForStem (withoutBass, Stem::bass), nullptr);
    EXPECT_EQ (curveForStem ({}, Stem::other), nullptr);

    // A guitar curve of its own takes precedence over the fallback to other.
    auto withGuitar = four;
    withGuitar[Stem::guitar] = vocals;
    EXPECT_EQ (curveForStem (withGuitar, Stem::guitar), &withGuitar.at (Stem::guitar));
}

TEST (GainCurve, InsertTransitionPointKeepsTheEndsAndTakesTheCurvesValue)
{
    auto fade = curve ({{0, 1}, {1, 0}});
    // Inner points stay at least 0.0001 from both ends, so x 0 becomes 0.0001. With no gain given,
    // the point takes the curve's value there, 1 - 0.0001 = 0.9999, and the fade keeps its shape.
    EXPECT_EQ (fade.insertTransitionPoint (0.0, std::nullopt), 1);
    EXPECT_EQ (fade.points.front(), (Point {0, 1}));
    EXPECT_DOUBLE_EQ (fade.points[1].x, 0.0001);
    EXPECT_DOUBLE_EQ (fade.points[1].gain, 0.9999);

    // Both values are out of range: x 1.5 stops at 0.9999 and gain 2 at 1. The index counts the
    // point inserted above, so it is 2.
    EXPECT_EQ (fade.insertTransitionPoint (1.5, 2.0), 2);
    EXPECT_EQ (fade.points[2], (Point {0.9999, 1.0}));
    EXPECT_EQ (fade.points.back(), (Point {1, 0}));

    EXPECT_EQ (fade.insertTransitionPoint (0.5, -0.5), 2);
    EXPECT_EQ (fade.points[2], (Point {0.5, 0.0}));

    // At a step's x the new point goes after both step points.
    auto step = stepDown;
    // The value at the step's x is the one after it, 0, so inserting there leaves the curve
    // sounding the same.
    EXPECT_EQ (step.insertTransitionPoint (0.5, std::nullopt), 3);
    EXPECT_EQ (step.points[3], (Point {0.5, 0.0}));
}

TEST (GainCurve, MoveTransitionPointPinsTheEndsAndClampsInnerPointsToTheirNeighbours)
{
    const auto base = curve ({{0, 1}, {0.3, 0.5}, {0.6, 0.5}, {1, 0}});
    struct Case
    {
        const char* name;
        int index;
        double x, gain;
        std::vector<Point> expected;
    };
    // The end points change only in gain. An inner point may reach a neighbour's x but not pass
    // it: moving index 1 to 0.9 stops at 0.6, where it forms a step with index 2. The order
    // therefore holds without sorting, and indices stay valid during a drag.
    const Case cases[] = {
        {"first keeps x 0", 0, 0.4, 0.2, {{0, 0.2}, {0.3, 0.5}, {0.6, 0.5}, {1, 0}}},
        {"last keeps x 1", 3, 0.2, 0.7, {{0, 1}, {0.3, 0.5}, {0.6, 0.5}, {1, 0.7}}},
        {"inner moves freely", 1, 0.4, 0.9, {{0, 1}, {0.4, 0.9}, {0.6, 0.5}, {1, 0}}},
        {"inner stops at next", 1, 0.9, 0.9, {{0, 1}, {0.6, 0.9}, {0.6, 0.5}, {1, 0}}},
        {"inner stops at previous", 2, 0.1, 0.9, {{0, 1}, {0.3, 0.5}, {0.3, 0.9}, {1, 0}}},
        {"gain clamped high", 1, 0.3, 3.0, {{0, 1}, {0.3, 1.0}, {0.6, 0.5}, {1, 0}}},
        {"gain clamped low", 2, 0.6, -1.0, {{0, 1}, {0.3, 0.5}, {0.6, 0.0}, {1, 0}}},
        {"negative index ignored", -1, 0.5, 0.5, base.points},
        {"index past end ignored", 4, 0.5, 0.5, base.points},
    };
    for (const auto& c : cases)
    {
        auto edited = base;
        edited.moveTransitionPoint (c.index, c.x, c.gain);
        EXPECT_EQ (edited.points, c.expected) << c.name;
    }

    // A lone point is both first and last; the rule for the first wins, so its x becomes 0 and not
    // 1.
    auto single = curve ({{0.5, 0.5}});
    single.moveTransitionPoint (0, 0.7, 0.1);
    EXPECT_EQ (single.points, (std::vector<Point> {{0, 0.1}}));
}

TEST (GainCurve, RemoveInnerPointLeavesTheEndsAlone)
{
    const auto base = curve ({{0, 1}, {0.3, 0.5}, {1, 0}});
    // Indices 0 and 2 are the ends, which must remain; -1 and 3 lie outside the curve. None of
    // them changes anything.
    for (const int index : {-1, 0, 2, 3})
    {
        auto edited = base;
        edited.removeInnerPoint (index);
        EXPECT_EQ (edited, base) << index;
    }
    auto edited = base;
    edited.removeInnerPoint (1);
    EXPECT_EQ (xsOf (edited), (std::vector<double> {0, 1}));
}

TEST (GainCurve, AddAutomationPointClearsPointsCloserThanTheGap)
{
    // The point at 3.8 is 0.2 from bar 4, less than the gap of 0.25, and is removed. The one at
    // 4.25 is exactly a gap away and stays. The returned index 0 already allows for the removal.
    auto lane = curve ({{3.8, 0.2}, {4.25, 0.9}});
    EXPECT_EQ (lane.addAutomationPoint (4.0, 0.5, 0.25), 0);
    EXPECT_EQ (lane.points, (std::vector<Point> {{4.0, 0.5}, {4.25, 0.9}}));

    auto clamped = curve ({{1, 0.5}});
    // The bar is clamped to 0 and the gain to 1. Bars have no upper limit, so the later point at 3
    // stays where it was put.
    EXPECT_EQ (clamped.addAutomationPoint (-2.0, 1.7, 0.1), 0);
    EXPECT_EQ (clamped.points.front(), (Point {0.0, 1.0}));
    EXPECT_EQ (clamped.addAutomationPoint (3.0, -0.3, 0.1), 2);
    EXPECT_EQ (clamped.points.back(), (Point {3.0, 0.0}));

    // Without a gap, a point at an existing x goes after it: a step.
    auto step = curve ({{2, 1}});
    EXPECT_EQ (step.addAutomationPoint (2.0, 0.0, 0.0), 1);
    EXPECT_EQ (step.points, (std::vector<Point> {{2, 1}, {2, 0}}));

    auto empty = curve ({});
    EXPECT_EQ (empty.addAutomationPoint (5.0, 0.5, 0.25), 0);
    EXPECT_EQ (empty.points.size(), 1u);
}

TEST (GainCurve, MoveAutomationPointKeepsTheGapToItsNeighbours)
{
    const auto base = curve ({{1, 0.5}, {2, 0.5}, {3, 0.5}});
    struct Case
    {
        const char* name;
        int index;
        double bar, gain, gap;
        double expectedX, expectedGain;
    };
    // A moved point stays a gap inside both neighbours: for index 1 with gap 0.25 that is 1.25 to
    // 2.75. The first point has 0 as its lower bound, and the last has no upper one. With gap 1.5
    // the bounds cross, 2.5 below and 1.5 above, so the point goes midway, to 2.
    const Case cases[] = {
        {"free move", 1, 2.3, 0.7, 0.25, 2.3, 0.7},
        {"stops a gap after previous", 1, 0.5, 0.7, 0.25, 1.25, 0.7},
        {"stops a gap before next", 1, 2.9, 0.7, 0.25, 2.75, 0.7},
        {"first not below zero", 0, -3.0, 0.7, 0.25, 0.0, 0.7},
        {"first stops before next", 0, 5.0, 0.7, 0.25, 1.75, 0.7},
        {"last unbounded above", 2, 40.0, 0.7, 0.25, 40.0, 0.7},
        {"last stops after previous", 2, 0.0, 0.7, 0.25, 2.25, 0.7},
        {"neighbours too close: midway", 1, 2.9, 0.7, 1.5, 2.0, 0.7},
        {"gain clamped", 1, 2.0, 1.5, 0.25, 2.0, 1.0},
    };
    for (const auto& c : cases)
    {
        auto edited = base;
        edited.moveAutomationPoint (c.index, c.bar, c.gain, c.gap);
        EXPECT_DOUBLE_EQ (edited.points[(size_t) c.index].x, c.expectedX) << c.name;
        EXPECT_DOUBLE_EQ (edited.points[(size_t) c.index].gain, c.expectedGain) << c.name;
    }

    // Uneven neighbours closer than twice the gap: midway between the two bounds.
    auto uneven = curve ({{1, 0.5}, {1.1, 0.5}, {1.3, 0.5}});
    // The lower bound is 1 + 0.25 = 1.25 and the upper 1.3 - 0.25 = 1.05, whose middle is 1.15.
    // The requested bar plays no part once the bounds have crossed.
    uneven.moveAutomationPoint (1, 0.0, 0.5, 0.25);
    EXPECT_NEAR (uneven.points[1].x, 1.15, 1e-12);

    for (const int index : {-1, 3})
    {
        auto edited = base;
        edited.moveAutomationPoint (index, 2.5, 0.1, 0.1);
        EXPECT_EQ (edited, base) << index;
    }
}

TEST (GainCurve, RemovePointRemovesAnyValidIndex)
{
    const auto base = curve ({{0, 1}, {1, 0.5}, {2, 0}});
    // Unlike removeInnerPoint, this also takes the first and last points away.
    for (const int index : {0, 1, 2})
    {
        auto edited = base;
        edited.removePoint (index);
        EXPECT_EQ (edited.points.size(), 2u) << index;
        // The three base points differ, so a count of 0 proves that the right one was removed.
        EXPECT_EQ (std::count (edited.points.begin(), edited.points.end(), base.points[(size_t) index]), 0) << index;
    }
    for (const int index : {-1, 3})
    {
        auto edited = base;
        edited.removePoint (index);
        EXPECT_EQ (edited, base) << index;
    }
}

TEST (GainCurve, ReplaceRangeReplacesWhatLayStrictlyBetweenTheBars)
{
    const auto base = curve ({{1, 0.1}, {2, 0.2}, {3, 0.3}, {4, 0.4}, {5, 0.5}});
    struct Case
    {
        const char* name;
        double from, to, gap;
        std::vector<double> expectedXs;
        int expectedIndex;
    };
    // A stroke leaves a single new point, at the bar where it ends, whichever way it ran. From 1.5
    // to 4.5 it drops 2, 3 and 4 and adds 4.5. From 2 to 4 only 3 lies strictly between; the old
    // point at 4 then goes because it is within the gap of the new one, and with no gap it stays
    // just before it.
    const Case cases[] = {
        {"forward stroke", 1.5, 4.5, 0.1, {1, 4.5, 5}, 1},
        {"backward stroke", 4.5, 1.5, 0.1, {1, 1.5, 5}, 1},
        {"end points stay, new point replaces the one at toBar", 2, 4, 0.1, {1, 2, 4, 5}, 2},
        {"no gap keeps the point at toBar too", 2, 4, 0.0, {1, 2, 4, 4, 5}, 3},
        {"zero-length stroke", 3, 3, 0.1, {1, 2, 3, 4, 5}, 2},
    };
    for (const auto& c : cases)
    {
        auto edited = base;
        EXPECT_EQ (edited.replaceRange (c.from, c.to, 0.9, c.gap), c.expectedIndex) << c.name;
        EXPECT_EQ (xsOf (edited), c.expectedXs) << c.name;
        // No base point has gain 0.9, so this tells the new point from an old one at the same bar.
        EXPECT_EQ (edited.points[(size_t) c.expectedIndex].gain, 0.9) << c.name;
    }
}

TEST (GainCurve, NearestPointIsTheFirstClosestWithinTheDistance)
{
    const auto c = curve ({{0, 0}, {1, 0}, {1, 1}, {3, 0}});
    EXPECT_EQ (c.nearestPoint (1.0, 0.5, 1.0), 1); // tie between 1 and 2: the first
    // Point 2 is 0.1 away in both x and gain, a distance of about 0.14, which is within 0.2.
    EXPECT_EQ (c.nearestPoint (1.1, 0.9, 0.2), 2);
    EXPECT_EQ (c.nearestPoint (2.0, 0.0, 1.0), 1); // distance exactly the limit counts
    EXPECT_EQ (c.nearestPoint (2.0, 0.0, 0.99), std::nullopt);
    EXPECT_EQ (curve ({}).nearestPoint (0, 0, 100), std::nullopt);
}

TEST (GainCurve, HitTestTakesTheClosestPointInsideTheEllipse)
{
    const auto c = curve ({{0, 0}, {1, 0.5}, {1, 0.5}, {2, 1}});
    struct Case
    {
        double x, gain, radiusX, radiusY;
        std::optional<int> expected;
    };
    // d is the sum of the squared offsets, each divided by its radius. For x 1.5 and gain 0.75
    // with radii 1 and 0.5, point 1 gives 0.5² + 0.5² = 0.5. For x 0.5 with radius 0.5, point 0
    // gives exactly 1, while radius 0.49 gives about 1.04 and misses.
    const Case cases[] = {
        {1.0, 0.5, 0.1, 0.1, 1}, // two equal points: the earlier
        {0.05, 0.0, 0.1, 0.1, 0},
        {0.5, 0.0, 0.5, 0.1, 0}, // d exactly 1 qualifies
        {0.5, 0.0, 0.49, 0.1, std::nullopt},
        {1.5, 0.75, 1.0, 0.5, 1}, // points 1 and 3 both at d 0.5: the earlier
        {1.9, 0.9, 1.0, 1.0, 3},
        {5.0, 5.0, 1.0, 1.0, std::nullopt},
    };
    for (const auto& h : cases)
        EXPECT_EQ (c.hitTest (h.x, h.gain, h.radiusX, h.radiusY), h.expected) << h.x << "," << h.gain;
}

TEST (GainCurve, SortedIsStableSoStepsKeepTheirDirection)
{
    // The two points at 0.5 keep the order they came in: 0 then 1 is a step up. The second curve
    // has them the other way round, a step down. A sort that could swap equal positions would turn
    // one into the other.
    const auto c = GainCurve::sorted ({{1, 0}, {0.5, 0}, {0, 1}, {0.5, 1}});
    EXPECT_EQ (c.points, (std::vector<Point> {{0, 1}, {0.5, 0}, {0.5, 1}, {1, 0}}));

    const auto reversed = GainCurve::sorted ({{0.5, 1}, {1, 0}, {0.5, 0}, {0, 1}});
    EXPECT_EQ (reversed.points, (std::vector<Point> {{0, 1}, {0.5, 1}, {0.5, 0}, {1, 0}}));

    EXPECT_TRUE (GainCurve::sorted ({}).points.empty());
}

TEST (GainCurve, SanitisedSortsThenClampsBarsAndGainsLeavingOutPointsThatAreNoNumbers)
{
    // Sorting must come before clamping. Bars -2, -1 and 0 all end at 0, with gains in the order
    // 0.7, 0.5, 0; clamping first would leave 0.5 ahead of 0.7 and change the step. Bar 3 is kept,
    // since bars have no upper limit.
    const auto c = GainCurve::sanitised ({{3, 2.0}, {-1, 0.5}, {-2, 0.7}, {0, -0.3}, {1, 0.4}});
    EXPECT_EQ (c.points, (std::vector<Point> {{0, 0.7}, {0, 0.5}, {0, 0.0}, {1, 0.4}, {3, 1.0}}));

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN in either field drops the whole point. A NaN bar has no place in an order, so it
    // cannot be left for the sort.
    const auto cleaned = GainCurve::sanitised ({{2, nan}, {nan, 0.5}, {1, 1}, {3, 0.5}});
    EXPECT_EQ (cleaned.points, (std::vector<Point> {{1, 1}, {3, 0.5}}));
}

TEST (AssignNonEmptyCurves, KeepsOnlyCurvesWithPoints)
{
    std::map<Stem, GainCurve> stored {{Stem::bass, GainCurve ({{1.0, 0.5}})}};
    // The stored map is replaced, not merged: the incoming bass curve is empty, and the old one
    // goes too. The empty vector is spelled out because a default GainCurve holds two unity points
    // and would be kept.
    assignNonEmptyCurves (
        stored, {{Stem::vocals, GainCurve ({{2.0, 0.2}})}, {Stem::bass, GainCurve (std::vector<GainCurve::Point> {})}});
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored.at (Stem::vocals).points.size(), 1u);
}
