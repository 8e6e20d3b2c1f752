/*
 * Turns an archive item's metadata answer into a sorted list of tracks. Files in known formats are
 * grouped by their name without extension, so several encodings of one recording become one track.
 * Each group remembers its best file, which supplies the texts and the download, and its best MP3
 * for the preview. Tracks are then ordered by number and title, and details the files do not give
 * come from the item.
 */
#include "online/ArchiveItems.h"

#include "online/CatalogueHosts.h"
#include "online/CatalogueRequest.h"
#include "online/OnlineText.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tarnwick::online
{
namespace
{
struct ArchiveFormat
{
    const char* text; // as the archive writes it, compared exactly
    const char* extension;
};

// Position is rank: lower is better.
constexpr ArchiveFormat formatTable[] = {
    {"Flac", "flac"},       {"WAVE", "wav"},    {"AIFF", "aiff"},       {"Apple Lossless Audio", "m4a"},
    {"320Kbps MP3", "mp3"}, {"VBR MP3", "mp3"}, {"256Kbps MP3", "mp3"}, {"128Kbps MP3", "mp3"},
    {"64Kbps MP3", "mp3"},
};
// Larger than every index in the table, so the first file of a group always replaces it.
constexpr int noRank = 1000;
constexpr int unnumbered = 999;

int rankOf (const juce::String& format)
{
    for (int rank = 0; rank < (int) std::size (formatTable); ++rank)
        if (format == formatTable[rank].text)
            return rank;
    return -1;
}

// Two separate winners among the files of one recording: with a Flac and a VBR MP3, the Flac
// becomes bestFile while mp3Name holds the MP3. mp3Name stays empty when the group has no MP3.
struct FileGroup
{
    int bestRank = noRank;
    juce::var bestFile;
    juce::String bestName; // the best file's cleaned name
    int mp3Rank = noRank;
    juce::String mp3Name;
};

/** A file name from the answer with its empty, "." and ".." segments dropped, so that it can only name a
    file inside the item. */
juce::String cleanFileName (const juce::String& name)
{
    juce::StringArray segments;
    segments.addTokens (name, "/", {});
    // Runs backwards so that a removal does not shift segments still to be checked;
    // "disc1/../a.flac" becomes "disc1/a.flac".
    for (int i = segments.size(); --i >= 0;)
        if (segments[i].isEmpty() || segments[i] == "." || segments[i] == "..")
            segments.remove (i);
    return segments.joinIntoString ("/");
}

/** "3:25" gives 205, "1:02:03" 3723, "205.4" 205.4; empty when a part is no plain decimal number. */
std::optional<double> lengthInSeconds (const juce::String& length)
{
    double seconds = 0.0;
    juce::StringArray parts;
    parts.addTokens (length, ":", {});
    // An empty text yields no parts; without this check it would count as a length of 0 seconds.
    if (parts.isEmpty())
        return std::nullopt;
    for (const auto& part : parts)
    {
        const auto number = plainDecimal (part);
        if (!number)
            return std::nullopt;
        // Each further part moves the earlier ones up by a factor of 60: "1:02:03" runs through 1,
        // 62 and 3723.
        seconds = seconds * 60.0 + *number;
    }
    return seconds;
}

/** "3/12" gives 3, "07" 7; anything that is not plain digits sorts last. */
juce::int64 trackNumber (const juce::String& track)
{
    const auto number = track.upToFirstOccurrenceOf ("/", false, false).trim();
    // Eighteen digits always fit a 64-bit integer, so the conversion cannot overflow.
    if (number.isEmpty() || !number.containsOnly ("0123456789") || number.length() > 18)
        return unnumbered;
    return number.getLargeIntValue();
}
} // namespace

std::vector<OnlineTrack> expandItem (const OnlineTrack& item, const CancelCheck& cancelled, TimeLimits limits)
{
    const juce::URL url (endpointAddress (Endpoint::archive, "/metadata/" + encodeIdentifier (item.id)));
    return withDisplayableText (parseItemFiles (fetchText (url, false, {}, cancelled, limits), item));
}

std::vector<OnlineTrack> parseItemFiles (const juce::String& body, const OnlineTrack& item)
{
    const auto root = parseJson (body);
    const auto* files = root["files"].getArray();
    // Covers both a missing list and a value that is not an array. An empty array passes and gives
    // no tracks.
    if (files == nullptr)
        throwUnexpectedResponse ("no files");

    const auto& metadata = root["metadata"];
    auto licenseUrl = varToText (metadata["licenseurl"]);
    // The item's own metadata takes precedence over the licence it came with.
    if (licenseUrl.isEmpty())
        licenseUrl = item.licenseUrl;
    const auto albumTitle = varToText (metadata["title"]);

    std::map<juce::String, FileGroup> groups; // ordered by code point, which is UTF-8 byte order
    for (const auto& file : *files)
    {
        const int rank = rankOf (varToText (file["format"]));
        if (rank < 0)
            continue;
        const auto name = cleanFileName (identifierText (file["name"]));
        if (name.isEmpty())
            continue;

        // "disc1/01.flac" and "disc1/01.mp3" share the key "disc1/01"; the folder stays in it, so
        // equal names on two discs remain separate tracks.
        const auto groupName = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
        auto& group = groups[groupName];
        // Strictly lower, so of two files with the same rank the one listed first stays. A new
        // group always takes its first file, which leaves bestRank a valid table index for every
        // group.
        if (rank < group.bestRank)
        {
            group.bestRank = rank;
            group.bestFile = file;
            group.bestName = name;
        }
        if (juce::String (formatTable[rank].extension) == "mp3" && rank < group.mp3Rank)
        {
            group.mp3Rank = rank;
            group.mp3Name = name;
        }
    }

    const auto downloadBase = endpointAddress (Endpoint::archive, "/download/" + encodeIdentifier (item.id) + "/");

    struct NumberedTrack
    {
        juce::int64 number;
        OnlineTrack track;
    };
    std::vector<NumberedTrack> numbered;
    numbered.reserve (groups.size());
    for (const auto& [groupName, group] : groups)
    {
        const auto& file = group.bestFile;
        OnlineTrack track;
        track.id = item.id + "/" + group.bestName;
        track.source = Source::internetArchive;
        track.title = varToText (file["title"]);
        // For the key "disc1/02 Song" the title becomes "02 Song".
        if (track.title.isEmpty())
            track.title = groupName.fromLastOccurrenceOf ("/", false, false);
        // The first text that is not empty wins, from the most specific source to the item's
        // artist.
        for (const auto& artist : {varToText (file["creator"]), varToText (file["artist"]), item.artist})
            if (artist.isNotEmpty())
            {
                track.artist = artist;
                break;
            }
        track.album = albumTitle;
        // A missing or unreadable length leaves the duration at its default instead of rejecting
        // the track.
        if (const auto seconds = lengthInSeconds (varToText (file["length"])))
            track.duration = durationSeconds (*seconds);
        track.year = item.year;
        track.genre = item.genre;
        track.pageUrl = item.pageUrl;
        track.artworkUrl = item.artworkUrl;
        track.licenseUrl = licenseUrl;
        track.license = licenseName (licenseUrl);
        track.downloadUrl = downloadBase + encodePathSegment (group.bestName);
        // Without an MP3 the preview plays the same file as the download.
        track.previewUrl =
            group.mp3Name.isNotEmpty() ? downloadBase + encodePathSegment (group.mp3Name) : track.downloadUrl;
        track.format = formatTable[group.bestRank].extension;
        numbered.push_back ({trackNumber (varToText (file["track"])), std::move (track)});
    }

    // Stable, so tracks equal in both number and title keep the name order of the map.
    std::stable_sort (numbered.begin(), numbered.end(),
                      [] (const NumberedTrack& a, const NumberedTrack& b)
                      {
                          if (a.number != b.number)
                              return a.number < b.number;
                          return a.track.title.compare (b.track.title) < 0;
                      });

    std::vector<OnlineTrack> tracks;
    tracks.reserve (numbered.size());
    for (auto& entry : numbered)
        tracks.push_back (std::move (entry.track));
    return tracks;
}
} // namespace tarnwick::online
