// Orders tracks for a harmonic, tempo-matched, energy-aware mix: a greedy walk that always takes the
// cheapest next track. The library and the mix editor build the candidates from their tracks.
#pragma once

#include "model/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnwick
{
struct AutoMixCandidate
{
    juce::String id;           // the track id
    std::optional<double> bpm; // beats per minute
    std::optional<MusicalKey> key;
    double energy = 0.5; // 0..1

    /** Cost of mixing from this candidate into `next`: key distance, tempo change and any drop in energy. */
    double costTo (const AutoMixCandidate& next) const;
};

/** Every candidate exactly once, in mix order. The first is the candidate with startId when there is one,
    else the slowest (no tempo counts as infinitely fast; then the lower energy, then the earlier). */
std::vector<AutoMixCandidate> autoMixOrder (std::vector<AutoMixCandidate> candidates,
                                            std::optional<juce::String> startId = std::nullopt);
} // namespace tarnwick
