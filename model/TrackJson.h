// A track as an object of "library.json": the writer gives the object with its keys in their fixed order
// (optional values and empty tags left out), the reader takes any value and never fails.
#pragma once

#include "model/Track.h"

#include <juce_core/juce_core.h>

namespace tarnwick
{
namespace json
{
class FastValue;
}

/** The track object. An analysis in progress is stored as "pending", a split in progress as "notSplit". */
juce::var trackToJson (const Track& track);

/** The track an object describes; anything missing or unreadable takes the field's default, and a value
    that is no object gives a default track. Stem progress and count are never stored, so they read as 0. */
Track trackFromJson (const juce::var& object);
/** The same for a value of the fast parser's document (FastJson.h), read exactly alike. */
Track trackFromJson (const json::FastValue& object);
} // namespace tarnwick
