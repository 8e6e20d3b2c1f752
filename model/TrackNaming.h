// The title and artist a track gets from its file name when it enters the library, before its tags are
// read: "Artist - Title.mp3" gives both, any other name only a title.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
struct ArtistAndTitle
{
    juce::String artist;
    juce::String title;

    bool operator== (const ArtistAndTitle&) const = default;
};

/** The file name after the last "/" or backslash, without the text from its last dot on, split at the first
    " - " into a trimmed artist and title; a name without " - " is all title, with "Unknown artist". */
ArtistAndTitle artistAndTitleFromPath (const juce::String& fullPath);

/** The artist of a track whose file name named none. */
const juce::String& unknownArtist();
} // namespace tarnwick
