// A piecewise-linear curve of gain over x: the per-stem transition curves (x = fraction 0..1 of the
// transition) and the stem and lane automation of a mix entry (x = bars from the track's start bar).
// A plain value; the mix editor edits it through the operations below, playback only evaluates it.
#pragma once

#include "model/MixEnums.h"

#include <map>
#include <optional>
#include <vector>

namespace tarnwick
{
struct GainCurve
{
    struct Point
    {
        double x = 0.0;
        double gain = 0.0;

        bool operator== (const Point&) const = default;
    };

    /** Kept in ascending x. Two points at one x form a vertical step; their order says which way it jumps,
        so every sort of points is stable. */
    std::vector<Point> points {{0.0, 1.0}, {1.0, 1.0}};

    /** The unity curve {(0, 1), (1, 1)}, so a curve map subscripted with a missing key plays at full level. */
    GainCurve() = default;
    explicit GainCurve (std::vector<Point> curvePoints)
        : points (std::move (curvePoints))
    {
    }

    bool operator== (const GainCurve&) const = default;

    // --- Evaluation --------------------------------------------------------------------------------
    /** Clamped at both ends, linear between points; at a step's x the value after the step. 1 when empty. */
    double valueAt (double x) const;

    /** For automation: none when empty, 1 before the first point, else as valueAt. */
    std::optional<double> sample (double x) const;

    /** Index of the point nearest to (x, gain) in the curve's own units, when within maxDistance. */
    std::optional<int> nearestPoint (double x, double gain, double maxDistance) const;

    /** Index of the point whose ellipse of radii (radiusX, radiusY) around (x, gain) holds it most closely. */
    std::optional<int> hitTest (double x, double gain, double radiusX, double radiusY) const;

    // --- Transition editing: the end points stay at x 0 and 1 -------------------------------------
    /** Inserts a point at x (kept within 0.0001..0.9999) with the given gain or the curve's value there. */
    int insertTransitionPoint (double x, std::optional<double> gain);
    void moveTransitionPoint (int index, double x, double gain);
    void removeInnerPoint (int index);

    // --- Automation editing in bars, keeping minGap between points --------------------------------
    int addAutomationPoint (double bar, double gain, double minGap);
    void moveAutomationPoint (int index, double bar, double gain, double minGap);
    void removePoint (int index);
    /** Replaces the points strictly between the two bars with one point at toBar: one step of a drawn stroke. */
    int replaceRange (double fromBar, double toBar, double gain, double minGap);

    // --- Building from loose points ---------------------------------------------------------------
    /** A stable sort by x. */
    static GainCurve sorted (std::vector<Point> loosePoints);
    /** Points whose x or gain is not a number are left out; a stable sort by x, then x below 0 becomes 0 and
        every gain is clamped to 0..1. */
    static GainCurve sanitised (std::vector<Point> loosePoints);
};

/** The lane's value at a bar: its default when the curve is empty or the bar lies before its first point. */
double automationValueAt (AutomationLane lane, const GainCurve& curve, double bar);

/** The stem's own curve, else for guitar and piano the "other" curve, else null. */
const GainCurve* curveForStem (const std::map<Stem, GainCurve>& curves, Stem stem);

/** Replaces an entry's stem curves with those of `curves` that have points; empty curves are dropped. */
void assignNonEmptyCurves (std::map<Stem, GainCurve>& stemAutomation, const std::map<Stem, GainCurve>& curves);
} // namespace tarnwick
