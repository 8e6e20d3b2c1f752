// The process-wide index from audio file paths to track ids, through which the mix renderer finds
// the stems of a track it knows only by its file. The stem service replaces it whenever stems or
// tracks change; any thread may read it.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace stemTrackIndex
{
/** The index key of an audio file path: the normalised absolute path, compared byte for byte.
    Empty for an empty path. */
juce::String keyFor (const juce::String& path);

/** Replaces the whole index. The lock is held only for the swap; the old contents are freed
    after it is released. */
void replace (std::map<juce::String, juce::String> pathsToTrackIds);

/** Takes the tracks out of the index and returns the keys they held: a removal costs a pass over the index,
    not a key made anew for every track. */
juce::StringArray forgetTracks (const juce::StringArray& trackIds);

/** The id of the track whose file this is, or empty when the index has none. */
juce::String trackIdFor (const juce::File& audioFile);
} // namespace stemTrackIndex
