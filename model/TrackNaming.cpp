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

/** The name without a leading "01 - "; unchanged when its first part is no bare number or nothing follows. */
juce::String withoutTrackNumber (const juce::String& name)
{
    const auto at = name.indexOf (separator);
    if (at < 0)
        return name;
    const auto head = name.substring (0, at).trim();
    const auto rest = name.substring (at + separatorLength);
    const auto isNumber = head.isNotEmpty() && head.containsOnly ("0123456789");
    return isNumber && rest.trim().isNotEmpty() ? rest : name;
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
