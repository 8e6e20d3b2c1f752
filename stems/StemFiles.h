// Where a split track's stems live: one FLAC file per stem in a folder named by the track id under
// "Stems" in the data folder. Every answer is read from disk afresh; safe on any thread. Ids that
// can't name a file (see tarnwick::trackFile) have no folder and no stems.
#pragma once

#include "model/MixEnums.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** The "Stems" folder in the data folder (not created). */
juce::File stemsRoot();

/** "Stems"/<id>; an empty juce::File for an id that can't name a folder (not created). */
juce::File stemFolder (const juce::String& trackId);

/** "Stems"/<id>".partial", where a split in progress writes; empty like stemFolder. */
juce::File stemWorkFolder (const juce::String& trackId);

/** "Stems"/<id>".earlier-read": stems split from a read of the track's MP3 that had its audio elsewhere than the
    program reads it now, kept for the DJ once the track's positions moved with its audio; empty like stemFolder. */
juce::File stemsOfAnEarlierReadFolder (const juce::String& trackId);

/** The file in a stem folder that says its stems were split from the audio as the program reads it now, each MP3
    frame at its own place: versions before read a file cut out of a longer stream a frame or two early, and the
    stems they split lack it. */
juce::File readByFramesMarker (const juce::File& folderOfStems);

/** "Stems"/<id>/<stem key>".flac"; empty like stemFolder. */
juce::File stemFilePath (const juce::String& trackId, tarnwick::Stem stem);

/** The stems on disk: none unless vocals, drums, bass and other all exist as files; then those
    four in that order, or vocals, drums, bass, guitar, piano, other when guitar and piano exist too. */
std::vector<tarnwick::Stem> presentStems (const juce::String& trackId);

/** The present stems with their files, in the same order; none when there are no stems. */
std::optional<std::vector<tarnwick::StemFile>> stemFiles (const juce::String& trackId);

bool hasStemFiles (const juce::String& trackId);

/** Bytes of every file below "Stems" at any depth, hidden files and work folders included. */
std::int64_t stemCacheSize();

/** The stems of the track whose audio file this is, found through the path index that
    StemService::rebuildTrackIndex fills; none when the file is not in the index or has no stems.
    This is the function the stem service installs as the mix renderer's stem lookup. */
std::optional<std::vector<tarnwick::StemFile>> lookUpStemFiles (const juce::File& audioFile);
