// An analysed library track made of clicks on its beats, its WAV written when a test runs: the library of a test that
// plays, syncs, mixes or exports tracks and needs to know where their beats are.
#pragma once

#include "model/Track.h"
#include "support/AudioFixtures.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwick::test
{
/** Writes clicks on every beat at `bpm` (from `firstBeatSeconds`, 44.1 kHz, `channels` channels) as "<id>.wav" in
    `folder`; gives the analysed track that plays it, titled by its id and added now, or nothing when the file could
    not be written. */
inline std::optional<Track> writeClickTrack (const juce::File& folder, const juce::String& id, double bpm,
                                             double seconds, double firstBeatSeconds = 0.0, int channels = 2)
{
    const auto file = folder.getChildFile (id + ".wav");
    if (!writeAudioFile (file, makeClicks (bpm, seconds, 44100.0, firstBeatSeconds, channels), 44100.0))
        return std::nullopt;

    Track track;
    track.id = id;
    track.title = id;
    track.path = file.getFullPathName();
    track.duration = seconds;
    track.bpm = bpm;
    track.firstBeat = firstBeatSeconds;
    track.analysis = AnalysisStatus::done;
    track.addedAt = juce::Time::getCurrentTime();
    return track;
}
} // namespace tarnwick::test
