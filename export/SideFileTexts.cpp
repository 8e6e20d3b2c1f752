/*
 * Builds a CUE sheet, a plain tracklist and an upload description in memory from a list of items
 * and a parallel list of start times in seconds. Items and times are paired by index, and the item
 * list alone decides how many entries come out. Times pass through wholeUnits before any integer
 * arithmetic; titles and artists pass through oneLineText, and in the CUE sheet through cueEscape
 * as well. soundCloudDescription wraps tracklistText, so both show the same lines.
 */
#include "export/SideFileTexts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tarnwick
{
namespace
{
// The bounds check lets startSeconds be shorter than the item list. Surplus times are ignored,
// because the callers loop over the items.
double startOf (const std::vector<double>& startSeconds, size_t index)
{
    return index < startSeconds.size() ? startSeconds[index] : 0.0;
}

/** Out-of-range times (NaN, negative or absurdly large from a corrupt timeline) read as 0. */
std::int64_t wholeUnits (double value)
{
    // The range is tested before the cast because converting a NaN or a value too large for 64
    // bits to an integer is undefined. The cast drops the fraction: 59.9 gives 59.
    return std::isfinite (value) && value >= 0.0 && value < 1e15 ? (std::int64_t) value : 0;
}

std::string quoted (const std::string& text)
{
    return "\"" + cueEscape (oneLineText (text)) + "\"";
}

bool endsWithM4a (const std::string& name)
{
    // Without this check, size() - 4 would wrap round for a short name and substr would throw.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr (name.size() - 4);
    for (auto& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return tail == ".m4a";
}
} // namespace

std::string tracklistTimeText (double seconds)
{
    const auto s = wholeUnits (seconds);
    char text[64];
    // 3725 s gives "1:02:05"; 3599.9 s is cut to 3599 and gives "59:59".
    if (s >= 3600)
        std::snprintf (text, sizeof (text), "%lld:%02lld:%02lld", (long long) (s / 3600), (long long) (s / 60 % 60),
                       (long long) (s % 60));
    else
        std::snprintf (text, sizeof (text), "%02lld:%02lld", (long long) (s / 60), (long long) (s % 60));
    return text;
}

std::string cueTimeText (double seconds)
{
    // Rounding to whole frames comes before the split, so a carry reaches the seconds and minutes:
    // 59.995 s is 4499.625 frames, rounds to 4500 and gives "01:00:00".
    const auto f = wholeUnits (std::round (seconds * 75.0)); // std::round: halves away from zero
    char text[64];
    std::snprintf (text, sizeof (text), "%02lld:%02lld:%02lld", (long long) (f / 4500), (long long) (f / 75 % 60),
                   (long long) (f % 75));
    return text;
}

std::string cueEscape (const std::string& text)
{
    std::string result (text);
    for (auto& c : result)
        if (c == '"')
            c = '\'';
    return result;
}

std::string oneLineText (const std::string& text)
{
    std::string result (text);
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and turn into spaces.
    for (auto& c : result)
        if ((unsigned char) c < 0x20 || c == 0x7f)
            c = ' '; // UTF-8 continuation bytes are all 0x80 and above, so multi-byte characters pass
    return result;
}

std::string cueSheetText (const std::string& mixName, const std::string& fileName,
                          const std::vector<TracklistItem>& items, const std::vector<double>& startSeconds)
{
    std::string text;
    text += "PERFORMER " + quoted ("Tarnwick") + "\n";
    text += "TITLE " + quoted (mixName) + "\n";
    // The file's own name, unescaped: an apostrophe for a quote would name a file that doesn't exist (the
    // writer refuses names a CUE sheet can't hold).
    text += "FILE \"" + oneLineText (fileName) + "\"" + (endsWithM4a (fileName) ? " MP4" : " WAVE") + "\n";

    for (size_t i = 0; i < items.size(); ++i)
    {
        char track[32];
        // %02d pads to two digits but does not cut longer numbers, so item 100 prints as 100; 32
        // bytes hold the line for any int.
        std::snprintf (track, sizeof (track), "  TRACK %02d AUDIO\n", (int) (i + 1));
        text += track;
        text += "    TITLE " + quoted (items[i].title) + "\n";
        text += "    PERFORMER " + quoted (items[i].artist) + "\n";
        text += "    INDEX 01 " + cueTimeText (startOf (startSeconds, i)) + "\n";
    }
    return text;
}

std::string tracklistText (const std::vector<TracklistItem>& items, const std::vector<double>& startSeconds)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Line feeds go between items and the return adds the last one, so no empty line appears.
        if (i > 0)
            text += "\n";
        text += tracklistTimeText (startOf (startSeconds, i)) + " " + oneLineText (items[i].artist) + " \xe2\x80\x93 " +
                oneLineText (items[i].title);
    }
    return text + "\n";
}

std::string soundCloudDescription (const std::string& mixName, const std::vector<TracklistItem>& items,
                                   const std::vector<double>& startSeconds)
{
    std::string text;
    if (!mixName.empty())
        text += mixName + "\n\n";
    text += "Tracklist\n" + tracklistText (items, startSeconds);
    if (text.back() != '\n')
        text += "\n";
    return text + "\nMixed in Tarnwick: " + productWebSite;
}
} // namespace tarnwick
