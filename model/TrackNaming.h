// The title and artist a track gets from its file name when it enters the library, before its tags are
// read: "Artist - Title.mp3", and the same after a track number, a vinyl position or a disc and track number
// ("01 - ", "01. ", "A1 - ", "1-01 "), give both, any other name only a title.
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
    " - " into a trimmed artist and title; a name without " - " is all title, with "Unknown artist". A part
    before the first " - " that is only a number is a track number: the rest of the name is split instead. So
    is a number with a dot ("01." before " - " or a space), a side letter A to H with a number ("A1") or a disc
    and a track number ("1-01", "10-12" or "2-114" before " - "; before a space "1-01" but not "4-10", which may
    be a name's) before an artist and a title. */
ArtistAndTitle artistAndTitleFromPath (const juce::String& fullPath);

/** Whether a track's artist or title is the stand-in its file name gives: as above, or split at the very first
    " - " as tracks imported before track numbers were recognised still hold it. */
bool isArtistFromFileName (const juce::String& artist, const juce::String& fullPath);
bool isTitleFromFileName (const juce::String& title, const juce::String& fullPath);

/** The artist of a track whose file name named none. */
const juce::String& unknownArtist();
} // namespace tarnwick
