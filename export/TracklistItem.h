// One line of an exported mix's tracklist, as the export job collects it from the library.
#pragma once

#include <string>

namespace tarnwick
{
struct TracklistItem
{
    std::string title;  // UTF-8, as stored; may be empty
    std::string artist; // UTF-8; "Unknown artist" when the track has none

    bool operator== (const TracklistItem&) const = default;
};
} // namespace tarnwick
