// Shared set-up of the mix benchmarks: a three-track mix of the noise tracks at 120, 128 and 124 BPM with
// tempo-matched transitions, and the files that play its entries.
#pragma once

#include "DeckBenchSupport.h"
#include "model/MixTimeline.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::bench
{
constexpr int mixTrackCount = 3;

/** Entries "entry-0" … "entry-2" of `trackSeconds` each at 120, 128 and 124 BPM, each joined to the next by a
    four-bar `preset` transition, played at 124 BPM. With `everyLane` each entry also has the filter, crush,
    reverb, echo and pan lanes drawn. */
inline MixTimeline threeTrackMix (TransitionPreset preset, bool everyLane = false)
{
    std::vector<MixTimeline::Source> sources;
    const std::array tempi {120.0, 128.0, 124.0};

    for (int index = 0; index < mixTrackCount; ++index)
    {
        MixTimeline::Source source;
        source.trackId = "entry-" + std::to_string (index);
        source.duration = trackSeconds;
        source.bpm = tempi[(size_t) index];
        source.transition = TransitionSpec (preset, 4);

        if (everyLane)
        {
            source.automation[AutomationLane::filter] = GainCurve ({{0.0, 0.3}, {8.0, 0.7}});
            source.automation[AutomationLane::crush] = GainCurve ({{0.0, 0.2}});
            source.automation[AutomationLane::reverb] = GainCurve ({{0.0, 0.4}});
            source.automation[AutomationLane::echo] = GainCurve ({{0.0, 0.5}});
            source.automation[AutomationLane::pan] = GainCurve ({{0.0, 0.2}, {8.0, 0.8}});
        }

        sources.push_back (std::move (source));
    }

    return MixTimeline (sources, 124.0, false);
}

/** The file of each entry of threeTrackMix: noise tracks `firstNoiseIndex`, `firstNoiseIndex` + 1, … */
inline std::map<std::string, juce::File> threeTrackFiles (int firstNoiseIndex)
{
    std::map<std::string, juce::File> files;

    for (int index = 0; index < mixTrackCount; ++index)
        files["entry-" + std::to_string (index)] = noiseFile (firstNoiseIndex + index);

    return files;
}
} // namespace tarnwick::bench
