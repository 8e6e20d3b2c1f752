// The three-band overview of a track that every waveform display draws: peaks 0..1 of the low, mid and
// high bands, one point per 1 / pointsPerSecond seconds. The library keeps one per analysed track.
#pragma once

#include <vector>

namespace tarnwick
{
struct Waveform
{
    double pointsPerSecond = 50.0;
    std::vector<float> low; // the three bands have equal length
    std::vector<float> mid;
    std::vector<float> high;

    bool operator== (const Waveform&) const = default;
};
} // namespace tarnwick
