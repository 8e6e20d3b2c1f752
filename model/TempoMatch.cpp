/*
 * Compares the track's tempo with the target, its double and its half, picks the nearest by ratio,
 * then limits the speed change to what the caller allows.
 */
#include "model/TempoMatch.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
TempoMatch matchTempo (double trackBpm, double targetBpm, double maxChangePercent)
{
    const auto isUsableTempo = [] (double bpm) { return std::isfinite (bpm) && bpm > 0.0; };
    if (!isUsableTempo (trackBpm) || !isUsableTempo (targetBpm))
        return {1.0, trackBpm, false, false};

    struct Candidate
    {
        double bpm;
        bool halfOrDouble;
    };
    const Candidate candidates[] = {{targetBpm, false}, {targetBpm * 2.0, true}, {targetBpm / 2.0, true}};

    // The nearest on a log scale, so doubling and halving count alike; an earlier candidate wins a tie.
    auto chosen = candidates[0];
    // The log turns ratios into distances: for a track at 70 and a target of 140, the half, 70,
    // lies at distance 0 and wins with ratio 1.
    auto chosenDistance = std::abs (std::log (chosen.bpm / trackBpm));
    for (const auto& candidate : candidates)
    {
        const auto distance = std::abs (std::log (candidate.bpm / trackBpm));
        if (distance < chosenDistance)
        {
            chosen = candidate;
            chosenDistance = distance;
        }
    }

    const auto rawRatio = chosen.bpm / trackBpm;
    // A negative limit counts as 0, since std::clamp needs its lower bound no higher than its
    // upper.
    const auto allowedChange = std::max (0.0, maxChangePercent / 100.0);
    const auto ratio = std::clamp (rawRatio, 1.0 - allowedChange, 1.0 + allowedChange);
    // With 100 to 110 at 8 percent, the ratio stops at 1.08, the tempo is 108 and inRange is
    // false. The 1e-9 keeps a change exactly at the limit in range despite rounding.
    return {ratio, ratio * trackBpm, chosen.halfOrDouble, allowedChange + 1e-9 >= std::abs (rawRatio - 1.0)};
}
} // namespace tarnwick
