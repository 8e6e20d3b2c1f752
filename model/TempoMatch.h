// How fast a track must play to sit at a target tempo, allowing half and double time. Shared by the
// timeline, mix playback, sync and the automatic track order; each caller passes its own limit.
#pragma once

namespace tarnwick
{
struct TempoMatch
{
    double ratio = 1.0;        // playback speed factor for the track
    double bpm = 0.0;          // the tempo the track plays at with that ratio
    bool halfOrDouble = false; // matched against twice or half the target
    bool inRange = true;       // the unclamped ratio was within the allowed change
};

/** Matches trackBpm to targetBpm, 2 × target or target / 2, whichever needs the smallest change (the target
    itself on a tie), with the ratio clamped to 1 ± maxChangePercent / 100. A tempo that isn't positive and
    finite can't be matched: the track keeps its own speed (ratio 1) and inRange is false. */
TempoMatch matchTempo (double trackBpm, double targetBpm, double maxChangePercent);
} // namespace tarnwick
