/*
 * Evaluates gain curves and edits their points. The lookups, the insertion index and the limits on
 * moves all rely on the points standing in ascending x: sorted and sanitised set up that order,
 * and the edits keep it. Transition edits pin the outer points to 0 and 1, while automation edits
 * work in bars and hold points a gap apart. Inserting edits return the new point's index, which
 * holds until a later insertion or removal shifts it.
 */
#include "model/GainCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick
{
namespace
{
double clampGain (double gain)
{
    // A NaN fails the comparison in max, which then gives back its first argument, so it comes out
    // as 0.
    return std::min (1.0, std::max (0.0, gain));
}

/** Where a point at x goes: after every point whose x is not greater. */
size_t insertionIndex (const std::vector<GainCurve::Point>& points, double x)
{
    // Searched from the back, so a new point lands after those at the same x: among 0, 4, 4, 8, a
    // point at 4 gets index 3.
    size_t index = points.size();
    while (index > 0 && points[index - 1].x > x)
        --index;
    return index;
}

/** Between two points: linear, or the later point's gain when they share an x (a step). Needs
    points.front().x < x < points.back().x. */
double interpolateInside (const std::vector<GainCurve::Point>& points, double x)
{
    size_t i = 0;
    // Passes every point at or before x but stops at the last pair, so i + 1 exists. For points at
    // 0, 4, 4, 8 and x 4 it ends on the second 4, which gives the value after the step.
    while (i + 2 < points.size() && points[i + 1].x <= x)
        ++i;
    const auto& a = points[i];
    const auto& b = points[i + 1];
    if (a.x == b.x)
        return b.gain;
    // From (4, 1.0) to (8, 0.0), x 5 gives 1.0 + 1/4 * -1.0 = 0.75.
    return a.gain + (x - a.x) / (b.x - a.x) * (b.gain - a.gain);
}

bool isValidIndex (const std::vector<GainCurve::Point>& points, int index)
{
    return index >= 0 && (size_t) index < points.size();
}
} // namespace

double GainCurve::valueAt (double x) const
{
    if (points.empty())
        return 1.0;
    if (x <= points.front().x)
        return points.front().gain;
    if (x >= points.back().x)
        return points.back().gain;
    return interpolateInside (points, x);
}

std::optional<double> GainCurve::sample (double x) const
{
    if (points.empty())
        return std::nullopt;
    // Unlike valueAt, this doesn't stretch the first gain back to the start; a bar exactly on the
    // first point already follows the curve.
    if (x < points.front().x)
        return 1.0;
    if (x >= points.back().x)
        return points.back().gain;
    return interpolateInside (points, x);
}

std::optional<int> GainCurve::nearestPoint (double x, double gain, double maxDistance) const
{
    std::optional<int> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < points.size(); ++i)
    {
        // x and gain weigh alike here, so one whole unit of x counts as much as the full range of
        // gain.
        const auto distance = std::hypot (points[i].x - x, points[i].gain - gain);
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = (int) i;
        }
    }
    if (nearest && nearestDistance <= maxDistance)
        return nearest;
    return std::nullopt;
}

std::optional<int> GainCurve::hitTest (double x, double gain, double radiusX, double radiusY) const
{
    std::optional<int> hit;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Dividing by the radii, which must not be zero, turns the ellipse into a unit circle.
        // With radii 0.5 and 0.1, a point 0.25 and 0.05 away gives 0.25 + 0.25 = 0.5, a hit. No
        // square root is needed, as the result is only compared.
        const auto dx = (points[i].x - x) / radiusX;
        const auto dy = (points[i].gain - gain) / radiusY;
        const auto distance = dx * dx + dy * dy;
        // Of points equally close the first one wins.
        if (distance <= 1.0 && (!hit || distance < bestDistance))
        {
            bestDistance = distance;
            hit = (int) i;
        }
    }
    return hit;
}

int GainCurve::insertTransitionPoint (double x, std::optional<double> gain)
{
    // Strictly between 0 and 1, so the new point can't land before the first end point or after
    // the last.
    const auto clampedX = std::min (0.9999, std::max (0.0001, x));
    // valueAt runs before the insertion, so a point without a gain of its own lies on the curve as
    // it was.
    const Point point {clampedX, clampGain (gain.value_or (valueAt (clampedX)))};
    const auto index = insertionIndex (points, clampedX);
    points.insert (points.begin() + (std::ptrdiff_t) index, point);
    return (int) index;
}

void GainCurve::moveTransitionPoint (int index, double x, double gain)
{
    if (!isValidIndex (points, index))
        return;

    auto& point = points[(size_t) index];
    const auto last = (int) points.size() - 1;
    // The end points take only the gain. An inner point stops at its neighbours, so order and
    // indices hold: between 0.2 and 0.6, a drag to 0.9 stops at 0.6, where the two points form a
    // step.
    if (index == 0)
        point.x = 0.0;
    else if (index == last)
        point.x = 1.0;
    else
        point.x = std::min (points[(size_t) index + 1].x, std::max (points[(size_t) index - 1].x, x));
    point.gain = clampGain (gain);
}

void GainCurve::removeInnerPoint (int index)
{
    if (index > 0 && index < (int) points.size() - 1)
        points.erase (points.begin() + index);
}

int GainCurve::addAutomationPoint (double bar, double gain, double minGap)
{
    const auto clampedBar = bar < 0.0 ? 0.0 : bar;
    // Points nearer than the gap give way to the new one; one exactly at the gap stays. With a gap
    // of 0.25 and a new point at 4, the point at 3.9 goes and the one at 4.25 stays. This comes
    // before the index is looked up, since erasing shifts it.
    std::erase_if (points, [&] (const Point& p) { return std::abs (p.x - clampedBar) < minGap; });
    const auto index = insertionIndex (points, clampedBar);
    points.insert (points.begin() + (std::ptrdiff_t) index, Point {clampedBar, clampGain (gain)});
    return (int) index;
}

void GainCurve::moveAutomationPoint (int index, double bar, double gain, double minGap)
{
    if (!isValidIndex (points, index))
        return;

    const auto i = (size_t) index;
    // The first point may go back as far as bar 0, and the last has no upper limit.
    auto lower = i > 0 ? points[i - 1].x + minGap : 0.0;
    auto upper = i + 1 < points.size() ? points[i + 1].x - minGap : std::numeric_limits<double>::infinity();
    // Neighbours at 4 and 4.5 with a gap of 1 give limits 5 and 3.5, so the point goes to 4.25.
    if (lower > upper)
        lower = upper = (lower + upper) / 2.0; // neighbours too close for the gap: stay midway

    points[i].x = std::min (upper, std::max (lower, bar));
    points[i].gain = clampGain (gain);
}

void GainCurve::removePoint (int index)
{
    // Any point may go, even the last one left; valueAt reads the empty curve as 1.
    if (isValidIndex (points, index))
        points.erase (points.begin() + index);
}

int GainCurve::replaceRange (double fromBar, double toBar, double gain, double minGap)
{
    // The small margin spares points on the two bars themselves, so the point set by the stroke's
    // previous step survives unless it lies within minGap of toBar. Taking min and max lets a
    // stroke run leftwards too.
    const auto low = std::min (fromBar, toBar) + 0.000001;
    const auto high = std::max (fromBar, toBar) - 0.000001;
    std::erase_if (points, [&] (const Point& p) { return p.x > low && p.x < high; });
    return addAutomationPoint (toBar, gain, minGap);
}

GainCurve GainCurve::sorted (std::vector<Point> loosePoints)
{
    std::stable_sort (loosePoints.begin(), loosePoints.end(),
                      [] (const Point& a, const Point& b) { return a.x < b.x; });
    return GainCurve (std::move (loosePoints));
}

GainCurve GainCurve::sanitised (std::vector<Point> loosePoints)
{
    // Points come from a file here: a NaN would break the sort's ordering and reach the audio as NaN. It is
    // no value at all, so the point is left out rather than read as a silent one.
    std::erase_if (loosePoints, [] (const Point& point) { return std::isnan (point.x) || std::isnan (point.gain); });

    auto curve = sorted (std::move (loosePoints));
    for (auto& point : curve.points)
    {
        // Clamping after the sort can't upset the order: points at -2 and -1 both land on 0, still
        // in that order.
        point.x = std::max (0.0, point.x);
        point.gain = clampGain (point.gain);
    }
    return curve;
}

double automationValueAt (AutomationLane lane, const GainCurve& curve, double bar)
{
    // sample would give 1 before the first point whatever the lane, so the lane's own default is
    // returned here first.
    if (curve.points.empty() || bar < curve.points.front().x)
        return defaultLaneValue (lane);
    return curve.sample (bar).value_or (defaultLaneValue (lane));
}

const GainCurve* curveForStem (const std::map<Stem, GainCurve>& curves, Stem stem)
{
    // An own curve wins even when it has no points. The pointer leads into the map and lasts only
    // as long as that entry.
    if (const auto own = curves.find (stem); own != curves.end())
        return &own->second;
    if (stem == Stem::guitar || stem == Stem::piano)
        if (const auto other = curves.find (Stem::other); other != curves.end())
            return &other->second;
    return nullptr;
}

void assignNonEmptyCurves (std::map<Stem, GainCurve>& stemAutomation, const std::map<Stem, GainCurve>& curves)
{
    // Stems missing from `curves` lose their old automation. `curves` must be another map, since
    // it is read after this.
    stemAutomation.clear();

    for (const auto& [stem, curve] : curves)
        if (!curve.points.empty())
            stemAutomation.emplace (stem, curve);
}
} // namespace tarnwick
