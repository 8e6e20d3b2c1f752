// The one place where a track id becomes a file or folder name (waveforms, artwork, stems). Ids come
// from "library.json", which anyone can edit, and the files they name are later deleted, some of them
// recursively; so only ids of the newId form can name anything, and then only inside the given folder.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** True for 1 to 64 characters, each one of A–Z, a–z, 0–9 and "-" (every newId qualifies). */
bool isUsableTrackFileId (const juce::String& trackId);

/** The file or folder `trackId` + `suffix` directly inside `folder` (suffix such as ".bin", ".jpg",
    ".partial" or empty), or an empty juce::File when the id can't name a file. Creates nothing. */
juce::File trackFile (const juce::File& folder, const juce::String& trackId, juce::StringRef suffix = {});
} // namespace tarnwick
