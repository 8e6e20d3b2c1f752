// The stored form of a mix: its entries in play order, each a library track with the transition into
// the next entry, its start offset and its stem levels and automation. Plain values; the library owns them.
#pragma once

#include "model/GainCurve.h"
#include "model/MixEnums.h"
#include "model/TransitionSpec.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace tarnwick
{
/** One track in a mix. */
struct MixEntry
{
    juce::String id;                  // made by newId
    juce::String trackId;             // library id of the track; may name no track, then the timeline skips it
    TransitionSpec transition;        // from this entry into the next; the last entry's is kept but unused
    int offsetBars = 0;               // moves this entry's start against the computed position; no effect on the first
    std::map<Stem, double> stemGains; // static level per stem; a missing stem plays at 1
    std::map<Stem, GainCurve> stemAutomation;       // per-stem gain in bars; a missing stem plays at 1
    std::map<AutomationLane, GainCurve> automation; // lane curves in bars; a missing lane plays its default

    bool operator== (const MixEntry&) const = default;

    /** Beyond this an offset means nothing to any layout (a day of music at the highest tempo). */
    static constexpr int largestOffsetBars = 1000000;
};

/** A stored mix. */
struct Mix
{
    juce::String id; // made by newId
    juce::String name;
    double masterBPM = 124.0;      // the tempo of the whole mix unless followTempo is set
    bool followTempo = false;      // true: each track keeps its own tempo, changing inside transitions
    juce::Time createdAt {};       // milliseconds since 1970
    std::vector<MixEntry> entries; // in play order

    bool operator== (const Mix&) const = default;
};
} // namespace tarnwick
