#include "model/TrackNaming.h"

#include <algorithm>
#include <array>

namespace tarnwick
{
namespace
{
constexpr const char* separator = " - ";
constexpr int separatorLength = 3;

juce::String fileNameWithoutExtension (const juce::String& fullPath)
{
    // A backslash separates too, as in the paths of files that come from Windows.
    auto name = fullPath.substring (std::max (fullPath.lastIndexOfChar ('/'), fullPath.lastIndexOfChar ('\\')) + 1);
    if (const auto dot = name.lastIndexOfChar ('.'); dot >= 0)
        name = name.substring (0, dot);
    return name;
}

ArtistAndTitle splitAtFirstSeparator (const juce::String& name)
{
    const auto at = name.indexOf (separator);
    if (at < 0)
        return {unknownArtist(), name};
    return {name.substring (0, at).trim(), name.substring (at + separatorLength).trim()};
}

bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** "01." or "1.": a track number as many rippers write it. */
bool isNumberWithDot (const juce::String& text)
{
    return text.endsWithChar ('.') && isDigits (text.dropLastCharacters (1));
}

/** "A1" to "H12": a track's place on a side of a vinyl record, up to the eighth side of a quadruple album. */
bool isSidePosition (const juce::String& text)
{
    return text.length() >= 2 && juce::String ("ABCDEFGH").containsChar (text[0]) && isDigits (text.substring (1));
}

/** "1-01", "10-12" or "2-114": a disc number and a track number of two or three digits, as rippers of box sets
    write them. Set apart from the name by a space only, a track number of two digits must be written with its
    leading zero: "4-10 Crew" and "20-20 Vision" are names as "4-7 Crew" is, and nothing in them tells them from a
    disc's tenth track. */
bool isDiscAndTrack (const juce::String& text, bool setApartBySpace)
{
    const auto dash = text.indexOfChar ('-');
    const auto disc = text.substring (0, dash);
    const auto track = text.substring (dash + 1);
    const auto discIsNumber = dash > 0 && dash <= 2 && isDigits (disc) && disc[0] != '0';
    const auto trackIsNumber = (track.length() == 2 || track.length() == 3) && isDigits (track);
    const auto writtenAsATrack = !setApartBySpace || track.length() == 3 || track[0] == '0';
    return discIsNumber && trackIsNumber && writtenAsATrack;
}

/** The name without a leading track number or position ("01 - ", "01. ", "A1 - ", "1-01 "); unchanged when it
    has none. A bare number goes before any part; a number with a dot, a side position or a disc and track number
    only before an artist and a title, as "A1 - Cinder" may be an artist's title and "1. Outro" a whole title. */
juce::String withoutTrackNumber (const juce::String& name)
{
    if (const auto at = name.indexOf (separator); at >= 0)
    {
        const auto head = name.substring (0, at).trim();
        const auto rest = name.substring (at + separatorLength);
        if (isDigits (head) && rest.trim().isNotEmpty())
            return rest;
        if ((isNumberWithDot (head) || isSidePosition (head) || isDiscAndTrack (head, false)) &&
            rest.contains (separator))
            return rest;
    }

    // "01. Artist - Title" and "1-01 Artist - Title": a space sets the number apart instead of " - ".
    const auto trimmed = name.trimStart();
    const auto firstWord = trimmed.upToFirstOccurrenceOf (" ", false, false);
    const auto rest = trimmed.fromFirstOccurrenceOf (" ", false, false);
    if ((isNumberWithDot (firstWord) || isDiscAndTrack (firstWord, true)) && rest.contains (separator))
        return rest;
    return name;
}

/** Whether the part of the name is what the split of today, or the plain split at the first " - " of earlier
    imports, gives. */
bool isFromFileName (const juce::String& text, const juce::String& fullPath, juce::String ArtistAndTitle::*part)
{
    const auto name = fileNameWithoutExtension (fullPath);
    const std::array splits {splitAtFirstSeparator (withoutTrackNumber (name)), splitAtFirstSeparator (name)};
    return std::any_of (splits.begin(), splits.end(),
                        [&] (const ArtistAndTitle& split) { return split.*part == text; });
}
} // namespace

const juce::String& unknownArtist()
{
    static const juce::String text ("Unknown artist");
    return text;
}

ArtistAndTitle artistAndTitleFromPath (const juce::String& fullPath)
{
    return splitAtFirstSeparator (withoutTrackNumber (fileNameWithoutExtension (fullPath)));
}

bool isArtistFromFileName (const juce::String& artist, const juce::String& fullPath)
{
    return isFromFileName (artist, fullPath, &ArtistAndTitle::artist);
}

bool isTitleFromFileName (const juce::String& title, const juce::String& fullPath)
{
    return isFromFileName (title, fullPath, &ArtistAndTitle::title);
}
} // namespace tarnwick
