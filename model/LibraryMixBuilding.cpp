// The library's mix building: creating and extending mixes, ordering tracks for them, and laying a stored
// mix out as a timeline. Message thread only, like the rest of the library.
#include "model/AutoMixOrder.h"
#include "model/Identifiers.h"
#include "model/Library.h"

#include <cmath>

namespace tarnwick
{
namespace
{
constexpr double newMixBpm = MixTimeline::defaultMasterBPM;

/** The tempo a mix takes from its first track: the track's tempo to the nearest half beat per minute (halves
    away from zero); none when the track isn't in the library or has no tempo the timeline could use. */
std::optional<double> mixTempoOf (const Track* firstTrack)
{
    if (firstTrack == nullptr || !firstTrack->bpm.has_value() || !MixTimeline::isUsableTempo (*firstTrack->bpm))
        return std::nullopt;
    return std::round (2.0 * *firstTrack->bpm) / 2.0;
}
} // namespace

Mix* Library::createMix (const juce::String& name, const juce::StringArray& trackIds)
{
    Mix mix;
    mix.id = newId();
    mix.name = name;
    mix.masterBPM = newMixBpm;
    mix.followTempo = false;
    mix.createdAt = juce::Time::getCurrentTime();

    const auto order = trackIds.size() < 2 ? trackIds : autoMixOrder (trackIds, std::nullopt);
    if (!order.isEmpty())
        if (const auto bpm = mixTempoOf (findTrack (order[0])))
            mix.masterBPM = *bpm;

    mixes.push_back (std::move (mix));
    auto& created = mixes.back();
    for (const auto& trackId : order)
        appendToMix (created, trackId);

    save();
    return &created;
}

void Library::appendToMix (Mix& mix, const juce::String& trackId)
{
    MixEntry entry;
    entry.id = newId();
    entry.trackId = trackId;
    entry.transition = TransitionSpec::defaultTransition();
    mix.entries.push_back (std::move (entry));

    if (onTrackAddedToMix)
        onTrackAddedToMix (trackId);
}

void Library::addTracksToMix (const juce::String& mixId, const juce::StringArray& trackIds)
{
    auto* mix = findMix (mixId);
    if (mix == nullptr)
        return;

    const auto wasEmpty = mix->entries.empty();
    for (const auto& trackId : trackIds)
        if (findTrack (trackId) != nullptr)
            appendToMix (*mix, trackId);

    // Only a mix that starts here takes its first track's tempo; a mix with entries keeps its own.
    if (wasEmpty && !mix->entries.empty())
        if (const auto bpm = mixTempoOf (findTrack (mix->entries.front().trackId)))
            mix->masterBPM = *bpm;

    save();
}

juce::StringArray Library::autoMixOrder (const juce::StringArray& trackIds, std::optional<juce::String> startId) const
{
    std::vector<AutoMixCandidate> candidates;
    for (const auto& trackId : trackIds)
        if (const auto* track = findTrack (trackId))
            candidates.push_back ({track->id, track->bpm, track->musicalKey(), track->energy});

    juce::StringArray order;
    for (const auto& candidate : tarnwick::autoMixOrder (std::move (candidates), std::move (startId)))
        order.add (candidate.id);
    return order;
}

MixTimeline Library::buildTimeline (const Mix& mix) const
{
    return MixTimeline (timelineSources (mix), mix.masterBPM, mix.followTempo);
}

std::vector<MixTimeline::Source> Library::timelineSources (const Mix& mix) const
{
    std::vector<MixTimeline::Source> sources;
    sources.reserve (mix.entries.size());
    for (size_t i = 0; i < mix.entries.size(); ++i)
    {
        const auto& entry = mix.entries[i];
        const auto* track = findTrack (entry.trackId);
        if (track == nullptr)
            continue;

        // Keyed by the entry, not the track: one track can appear twice, and players map files by this key.
        MixTimeline::Source source;
        source.trackId = entry.id.toStdString();
        source.duration = track->duration;
        source.bpm = track->bpm;
        source.firstBeat = track->firstBeat;
        if (i + 1 < mix.entries.size())
            source.transition = entry.transition;
        source.offsetBars = entry.offsetBars;
        source.stemGains = entry.stemGains;
        source.stemAutomation = entry.stemAutomation;
        source.automation = entry.automation;
        sources.push_back (std::move (source));
    }
    return sources;
}
} // namespace tarnwick
