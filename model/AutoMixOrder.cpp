#include "model/AutoMixOrder.h"

#include "model/TempoMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick
{
double AutoMixCandidate::costTo (const AutoMixCandidate& next) const
{
    // A missing key or tempo costs 3, as much as one and a half wheel steps.
    const auto keyCost = key && next.key ? 2.0 * key->distance (*next.key) : 3.0;

    // Half a point per percent of speed change for the next track to meet this one's tempo.
    const auto tempoCost =
        bpm && next.bpm ? std::abs (matchTempo (*next.bpm, *bpm, 100.0).ratio - 1.0) * 100.0 * 0.5 : 3.0;

    // Only a drop in energy costs; a rise is welcome.
    const auto energyCost = 4.0 * std::max (0.0, energy - next.energy);

    return keyCost + tempoCost + energyCost;
}

std::vector<AutoMixCandidate> autoMixOrder (std::vector<AutoMixCandidate> candidates,
                                            std::optional<juce::String> startId)
{
    std::vector<AutoMixCandidate> order;
    if (candidates.empty())
        return order;
    order.reserve (candidates.size());

    auto start = candidates.end();
    if (startId)
        start = std::find_if (candidates.begin(), candidates.end(),
                              [&] (const AutoMixCandidate& c) { return c.id == *startId; });

    if (start == candidates.end())
    {
        // The slowest track opens; no tempo counts as infinitely fast, then the calmer, then the earlier.
        const auto tempoOf = [] (const AutoMixCandidate& c)
        { return c.bpm.value_or (std::numeric_limits<double>::infinity()); };
        start = candidates.begin();
        for (auto it = std::next (candidates.begin()); it != candidates.end(); ++it)
            if (tempoOf (*it) < tempoOf (*start) || (tempoOf (*it) == tempoOf (*start) && it->energy < start->energy))
                start = it;
    }

    order.push_back (std::move (*start));
    candidates.erase (start); // keeps the pool in input order

    // Greedy: always the cheapest next step from the last chosen track, the earliest on equal cost.
    while (!candidates.empty())
    {
        auto best = candidates.begin();
        auto bestCost = order.back().costTo (*best);
        for (auto it = std::next (candidates.begin()); it != candidates.end(); ++it)
        {
            const auto cost = order.back().costTo (*it);
            if (cost < bestCost)
            {
                best = it;
                bestCost = cost;
            }
        }
        order.push_back (std::move (*best));
        candidates.erase (best);
    }
    return order;
}
} // namespace tarnwick
