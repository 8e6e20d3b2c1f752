// A large library for the benchmarks of "library.json" and of the screens over it: 10,000 tracks with every field set
// and 50 mixes of 20 entries with curves and automation, the same every run, a waveform for any of them, and its first
// tracks with one plain mix written as the library of a benchmark's data folder.
#pragma once

#include "model/Identifiers.h"
#include "model/Mix.h"
#include "model/Track.h"
#include "model/Waveform.h"
#include "tests/support/StoredLibrary.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace tarnwick::librarybench
{

constexpr int trackCount = 10000;
constexpr int mixCount = 50;
constexpr int entriesPerMix = 20;

inline std::vector<Track> makeTracks()
{
    juce::Random random (42);
    std::vector<Track> tracks;
    tracks.reserve (trackCount);
    for (int i = 0; i < trackCount; ++i)
    {
        Track track;
        track.id = newId();
        track.title = "Track title number " + juce::String (i);
        track.artist = "Artist " + juce::String (i % 700);
        track.path = "/home/dj/Music/Artist " + juce::String (i % 700) + "/Album " + juce::String (i % 90) + "/" +
                     juce::String (i) + " - Track title number " + juce::String (i) + ".flac";
        track.duration = 120.0 + random.nextDouble() * 400.0;
        track.bpm = 80.0 + random.nextDouble() * 100.0;
        track.firstBeat = random.nextDouble();
        track.detectedFirstBeat = track.firstBeat;
        if (i % 3 == 0)
            track.cuePoint = random.nextDouble() * 30.0;
        track.key = juce::String (1 + i % 12) + (i % 2 == 0 ? "A" : "B");
        track.energy = random.nextDouble();
        track.analysis = AnalysisStatus::done;
        track.stemStatus = i % 5 == 0 ? StemStatus::ready : StemStatus::notSplit;
        track.addedAt = juce::Time (1700000000000 + static_cast<juce::int64> (i) * 61001);
        track.album = "Album " + juce::String (i % 90);
        track.albumArtist = track.artist;
        track.label = "Label " + juce::String (i % 40);
        track.genre = i % 2 == 0 ? "Deep House" : "Techno";
        track.year = 1990 + i % 35;
        if (i % 10 == 0)
        {
            track.isrc = "GBAYE00" + juce::String (10000 + i);
            track.composer = "Composer " + juce::String (i % 50);
            track.comment = "Bought on vinyl";
            track.license = "CC BY 4.0";
            track.sourceURL = "https://example.org/tracks/" + juce::String (i);
        }
        for (size_t cue = 0; cue < 4; ++cue)
            track.hotCues[cue] = random.nextDouble() * track.duration;
        if (i % 4 == 0)
            track.hotCueNames[0] = "Drop";
        tracks.push_back (std::move (track));
    }
    return tracks;
}

inline std::vector<Mix> makeMixes (const std::vector<Track>& tracks)
{
    std::vector<Mix> mixes;
    for (int m = 0; m < mixCount; ++m)
    {
        Mix mix;
        mix.id = newId();
        mix.name = "Mix " + juce::String (m);
        mix.createdAt = juce::Time (1710000000000 + m * 3600000LL);
        for (int e = 0; e < entriesPerMix; ++e)
        {
            MixEntry entry;
            entry.id = newId();
            entry.trackId = tracks[static_cast<size_t> ((m * entriesPerMix + e) % trackCount)].id;
            entry.transition = TransitionSpec (static_cast<TransitionPreset> (e % 6));
            if (e % 3 == 0)
            {
                entry.transition.outgoing[Stem::vocals] = GainCurve ({{0.0, 1.0}, {0.4, 0.7}, {1.0, 0.0}});
                entry.transition.isCustom = true;
            }
            entry.stemGains[Stem::vocals] = 0.9;
            entry.automation[AutomationLane::filter] = GainCurve ({{0.0, 0.5}, {8.0, 0.2}, {16.0, 0.5}});
            mix.entries.push_back (std::move (entry));
        }
        mixes.push_back (std::move (mix));
    }
    return mixes;
}

/** A waveform of `seconds` at 50 points a second, the same for every track: enough for a row to draw. */
inline Waveform makeWaveform (double seconds)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    for (size_t i = 0; i < points; ++i)
    {
        const auto v = (float) (0.5 + 0.5 * std::sin ((double) i * 0.37));
        waveform.low.push_back (v);
        waveform.mid.push_back (v * 0.6f);
        waveform.high.push_back (v * 0.3f);
    }
    return waveform;
}

/** Writes "library.json" into `folder` with the first `count` tracks of makeTracks and one mix "bench-mix" ("Mix 1")
    of the first `entryCount` of them, joined by 16-bar bass swaps; false when the file could not be written. */
inline bool writeTracksAndOneMix (const juce::File& folder, int count, int entryCount)
{
    const auto all = makeTracks();
    std::vector<Track> tracks (all.begin(), all.begin() + count);
    Mix mix;
    mix.id = "bench-mix";
    mix.name = "Mix 1";

    for (int index = 0; index < entryCount && index < count; ++index)
    {
        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = all[(size_t) index].id;
        entry.transition = TransitionSpec (TransitionPreset::bassSwap, 16);
        mix.entries.push_back (entry);
    }

    return test::writeStoredLibrary (folder, tracks, {mix});
}
} // namespace tarnwick::librarybench
