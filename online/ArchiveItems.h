// An Internet Archive item (a folder of files) expanded into playable tracks: one track per piece of audio,
// downloading its best format and previewing its best MP3, in track-number order. The find-music view runs
// the expansion on its pool when the user opens an item.
#pragma once

#include "online/CatalogueRequest.h"
#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick::online
{
/** Blocking: fetches the item's file list within `limits` and returns its tracks, possibly none, their texts
    displayable (withDisplayableText). Throws OnlineMusicError. */
std::vector<OnlineTrack> expandItem (const OnlineTrack& item, const CancelCheck& cancelled = {},
                                     TimeLimits limits = textAnswerLimits);

/** The item's tracks from its metadata answer. Throws for an answer that is not JSON or has no "files" list.
    File names lose their empty, "." and ".." segments before they are used in an address or an id. */
std::vector<OnlineTrack> parseItemFiles (const juce::String& body, const OnlineTrack& item);
} // namespace tarnwick::online
