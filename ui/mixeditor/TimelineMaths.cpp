/*
 * Turns zoom and bar positions into what the timeline draws and snaps to. beatMarks spaces its
 * marks by beatMarkStep, and beatMarkAlpha shades them; rulerTicks works in pixels from the canvas
 * edge and lets rulerMajorInterval choose the numbered ticks. nearestOnset searches a waveform for
 * a sudden rise, and laneGrid supplies the grid that snapToLaneGrid rounds to. No state is kept
 * between calls, and a zoom of zero gives an empty or default result.
 */
#include "ui/mixeditor/TimelineMaths.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr int mostBeatMarks = 20001;
constexpr double smallestMarkSpacingPx = 6.0;
constexpr double smallestLaneGridPx = 16.0;
} // namespace

double beatMarkStep (double pixelsPerBar)
{
    // Tries the finest step first: at 10 px per bar a quarter bar is only 2.5 px, so the step
    // becomes one bar.
    for (const double step : {0.25, 1.0, 4.0, 16.0})
        if (step * pixelsPerBar >= smallestMarkSpacingPx)
            return step;

    return 0.0;
}

std::vector<BeatMark> beatMarks (double firstDownbeatBar, double fromBar, double toBar, double pixelsPerBar)
{
    std::vector<BeatMark> marks;
    const auto step = beatMarkStep (pixelsPerBar);

    if (step <= 0.0 || !std::isfinite (firstDownbeatBar) || !std::isfinite (fromBar) || !std::isfinite (toBar))
        return marks;

    // The first mark at or after fromBar, counted in steps from the downbeat: downbeat 1.5,
    // fromBar 0 and step 1 give k = -1, which is bar 0.5. The 1e-9 keeps a mark that rounding puts
    // just past a whole k.
    const auto firstK = std::ceil ((fromBar - firstDownbeatBar) / step - 1e-9);

    for (double k = firstK; (int) marks.size() < mostBeatMarks; k += 1.0)
    {
        const auto bar = firstDownbeatBar + k * step;

        if (bar > toBar + 1e-9)
            break;

        const auto fromDownbeat = bar - firstDownbeatBar;
        const auto onBar = std::abs (fromDownbeat - std::round (fromDownbeat)) < 1e-6;
        marks.push_back ({bar, onBar, (int) std::floor (fromDownbeat + 1e-6)});
    }

    return marks;
}

float beatMarkAlpha (const BeatMark& mark)
{
    if (!mark.onBar)
        return 0.07f;

    return mark.barIndex % 4 == 0 ? 0.3f : 0.17f; // the remainder keeps its sign: -4 counts, -2 does not
}

juce::String barsText (int bars)
{
    return juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

int rulerMajorInterval (double pixelsPerBar)
{
    return pixelsPerBar < 8.0 ? 16 : pixelsPerBar < 16.0 ? 8 : 4;
}

std::vector<RulerTick> rulerTicks (double timelineStartBar, double pixelsPerBar, int clipLeft, int clipRight,
                                   int canvasWidth)
{
    std::vector<RulerTick> ticks;

    if (!(pixelsPerBar > 0.0) || !std::isfinite (timelineStartBar))
        return ticks;

    const auto major = rulerMajorInterval (pixelsPerBar);
    const auto startBar = (juce::int64) std::trunc (timelineStartBar);
    // Starts one tick before the clip but not left of the canvas: clipLeft 100 at 10 px per bar
    // gives k = 9.
    const auto first = std::max<juce::int64> (0, (juce::int64) std::trunc (clipLeft / pixelsPerBar) - 1);
    const auto last = (juce::int64) std::ceil (canvasWidth / pixelsPerBar);

    for (auto k = first; k <= last; ++k)
    {
        const auto x = (float) ((double) k * pixelsPerBar);

        if (x > (float) clipRight + 1.0f)
            break;

        const auto bar = startBar + k;
        ticks.push_back ({x, bar % major == 0, bar + 1});
    }

    return ticks;
}

std::optional<double> nearestOnset (const Waveform& waveform, double seconds, double windowSeconds)
{
    const auto rate = waveform.pointsPerSecond;
    const auto count = (int) std::min ({waveform.low.size(), waveform.mid.size(), waveform.high.size()});

    if (count < 2 || !(rate > 0.0) || !std::isfinite (seconds) || !std::isfinite (windowSeconds))
        return std::nullopt;

    const auto level = [&] (int i)
    { return (double) waveform.low[(size_t) i] + waveform.mid[(size_t) i] + waveform.high[(size_t) i]; };

    // Indices far outside the waveform are clamped before the cast, so a huge time cannot overflow it.
    const auto index = [count] (double value) { return (int) std::clamp (value, -1.0, (double) count + 1.0); };
    const auto lo = index (std::floor ((seconds - windowSeconds) * rate));
    const auto hi = index (std::ceil ((seconds + windowSeconds) * rate));
    // Half a second of points on either side widens the median's sample. At 128 points per second,
    // a time of 2 s and a window of 0.25 s search points 224 to 288, while the median covers 160
    // to 352.
    const auto pad = index (std::ceil (rate / 2.0));

    std::vector<double> changes;

    for (int i = std::max (1, lo - pad); i <= std::min (count - 1, hi + pad); ++i)
        changes.push_back (std::abs (level (i) - level (i - 1)));

    double median = 0.0;

    if (!changes.empty())
    {
        std::sort (changes.begin(), changes.end());
        median = changes[changes.size() / 2];
    }

    // Each accepted rise becomes the new threshold, so a later one must beat it. The floor of 1e-6
    // keeps a flat waveform from yielding an onset.
    auto threshold = std::max (2.0 * median, 1e-6);
    std::optional<double> found;

    for (int j = std::max (1, lo); j <= std::min (hi, count - 1); ++j)
    {
        const auto rise = level (j) - level (j - 1);
        const auto time = j / rate;
        const auto stronger = rise > threshold + 1e-9;
        const auto equalButNearer = found.has_value() && std::abs (rise - threshold) <= 1e-9 &&
                                    std::abs (time - seconds) < std::abs (*found - seconds);

        if (stronger || equalButNearer)
        {
            found = time;
            threshold = rise;
        }
    }

    return found;
}

LaneGrid laneGrid (double pixelsPerBar, bool betweenBeats)
{
    const auto step = betweenBeats ? 1.0 / 64.0 : 0.25;
    // At 40 px per bar, 16 px is 1.6 quarter bars, rounded up to 2, so the grid is half a bar or
    // 20 px.
    const auto steps = pixelsPerBar > 0.0 ? std::ceil (smallestLaneGridPx / pixelsPerBar / step - 1e-9) : 1.0;
    const auto grid = std::max (1.0, steps) * step;
    return {grid, grid * 0.999};
}

double snapToLaneGrid (double bar, const LaneGrid& grid, double downbeatOffsetBars, double lengthBars)
{
    const auto steps = std::round ((bar - downbeatOffsetBars) / grid.gridBars); // halves away from zero
    // Clamping after rounding can leave the result off the grid: offset 0.3, grid 0.5 and length
    // 10.1 turn bar 10.1 into 10.3, then back into 10.1.
    return std::clamp (downbeatOffsetBars + grid.gridBars * steps, 0.0, std::max (0.0, lengthBars));
}
