#include "model/TrackNaming.h"

#include <algorithm>

namespace tarnwick
{
const juce::String& unknownArtist()
{
    static const juce::String text ("Unknown artist");
    return text;
}

ArtistAndTitle artistAndTitleFromPath (const juce::String& fullPath)
{
    // A backslash separates too, as in the paths of files that come from Windows.
    auto name = fullPath.substring (std::max (fullPath.lastIndexOfChar ('/'), fullPath.lastIndexOfChar ('\\')) + 1);
    if (const auto dot = name.lastIndexOfChar ('.'); dot >= 0)
        name = name.substring (0, dot);

    const auto separator = name.indexOf (" - ");
    if (separator < 0)
        return {unknownArtist(), name};
    return {name.substring (0, separator).trim(), name.substring (separator + 3).trim()};
}
} // namespace tarnwick
