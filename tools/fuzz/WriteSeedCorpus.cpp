// Writes the tag reader tests' byte-built files into a folder, as the tag reader fuzzer's seed corpus,
// and a few documents for each text reader's fuzzer into folders of their own: library files, controller
// mappings, pad banks and catalogue answers.
#include "TagFixtures.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// A track with every key, a mix whose entry has custom curves and automation, and the odd forms the
// framework's reader also takes (single-quoted strings, a byte-order mark).
const char* const librarySeeds[] = {
    R"({"version": 1, "tracks": [], "mixes": []})",
    R"({"version": 1, "tracks": [{"id": "7F3C2A10-0000-4000-8000-000000000001", "title": "Title", "artist": "Artist",
 "path": "/music/a.flac", "duration": 301.5, "bpm": 124.0, "firstBeat": 0.25, "detectedFirstBeat": 0.25,
 "cuePoint": 1.5, "key": "8A", "energy": 0.7, "analysis": "done", "stemStatus": "ready",
 "addedAt": "2024-05-01T12:30:00.125+02:00", "album": "Album", "albumArtist": "Album Artist", "label": "Label",
 "isrc": "GBABC2400001", "genre": "House", "composer": "Composer", "comment": "Comment", "license": "CC BY",
 "sourceURL": "https://example.org/a", "year": 2024, "hotCues": [1.0, null, 3.5, null, null, null, null, 64.0],
 "hotCueNames": ["Drop", "", "", "", "", "", "", "Outro"]}],
 "mixes": [{"id": "M1", "name": "Mix", "masterBPM": 126.0, "followTempo": false,
 "createdAt": "2024-05-01T12:30:00.000Z", "entries": [{"id": "E1", "track": "7F3C2A10-0000-4000-8000-000000000001",
 "transition": {"preset": "vocalOut", "bars": 8, "tempoMode": "hold",
 "outgoing": {"vocals": {"points": [{"x": 0.0, "gain": 1.0}, {"x": 0.5, "gain": 0.0}]}},
 "incoming": {"drums": {"points": [{"x": 0.25, "gain": 0.0}, {"x": 1.0, "gain": 1.0}]}}, "isCustom": true},
 "offsetBars": -2, "stemGains": {"vocals": 0.5, "bass": 1.2},
 "stemAutomation": {"other": {"points": [{"bar": 4.0, "gain": 0.3}]}},
 "automation": {"filter": {"points": [{"bar": 0.0, "gain": 0.5}, {"bar": 8.0, "gain": 0.9}]}}}]}]})",
    R"({'version': 1, "tracks": [{"id": 'A', "title": '[{"'}], "mixes": [[[[]]]]})",
    "\xef\xbb\xbf"
    R"({"version": 2, "tracks": [{"id": "B", "hotCues": [1e308, -0.0, "x"]}]})",
};
// A mapping as the program writes it, and the odd forms the reader also takes.
const char* const mappingSeeds[] = {
    "{\r\n  \"bindings\": [\r\n    {\r\n      \"action\": {\r\n        \"hotCue\": {\r\n          \"deck\": 0,\r\n"
    "          \"slot\": 2\r\n        }\r\n      },\r\n      \"control\": {\r\n        \"channel\": 0,\r\n"
    "        \"kind\": \"note\",\r\n        \"number\": 36\r\n      },\r\n      \"encoding\": \"absolute\",\r\n"
    "      \"invert\": false\r\n    }\r\n  ],\r\n  \"name\": \"My controller\"\r\n}",
    R"({"bindings": [{"action": {"play": {"deck": 1}}, "control": {"channel": 15, "kind": "cc", "number": 127},
 "encoding": "relativeTwosComplement", "invert": true}, {"action": {"stem": {"deck": 0, "_1": "vocals"}},
 "control": {"kind": "pitchBend", "channel": 3}}, {"action": {"crossfader": {}}, "control": {"kind": "cc"}},
 {"action": {"loop": {"deck": 0, "beats": 123456789012345678901234567890}}, "control": {"kind": "note"}}],
 'name': '[{"'})",
};

const char* const padBankSeeds[] = {
    R"([{"builtIn": "airHorn", "name": "Air horn"}, {"builtIn": "siren", "name": "Siren"},
 {"builtIn": "laser", "name": "Laser"}, {"builtIn": "riser", "name": "Riser"},
 {"builtIn": "noise", "name": "Noise sweep"}, {"builtIn": "boom", "name": "Boom"}])",
    R"([{"file": "/music/a.wav", "name": "A"}, null, {}, {'builtIn': 'boom'}, {"name": 3}, {"file": ["x"]}])",
};

// The first byte picks the parser (0 BBC, 1 Deezer, 2 Apple, 3 Jamendo, 4 archive search, 5 archive item).
const char* const catalogueSeeds[] = {
    "\x00"
    R"({"results": [{"id": "07076051", "description": "Rain", "duration": 12500, "recordedDate": "1901-05-02",
 "additionalMetadata": {"recordist": "Jo"}, "categories": [{"className": "Weather"}]}]})",
    "\x01"
    R"({"data": [{"id": 3135556, "title": "Harder", "duration": 224, "preview": "https://cdns-preview-d.dzcdn.net/a.mp3",
 "artist": {"name": "Daft"}, "album": {"title": "Discovery", "cover_big": "https://e-cdns-images.dzcdn.net/b.jpg"}}]})",
    "\x02"
    R"({"resultCount": 1, "results": [{"trackId": 1, "trackName": "Song", "artistName": "Band",
 "previewUrl": "https://audio-ssl.itunes.apple.com/a.m4a", "trackTimeMillis": 200000, "releaseDate": "2004-01-01T00:00:00Z"}]})",
    "\x03"
    R"({"headers": {"status": "success"}, "results": [{"id": "1", "name": "Track", "artist_name": "A",
 "duration": 200, "audiodownload": "https://prod-1.storage.jamendo.com/a.mp3", "license_ccurl": "http://creativecommons.org/licenses/by/3.0/"}]})",
    "\x04"
    R"({"response": {"docs": [{"identifier": "nl-001", "title": "Night", "creator": ["Ann", 3], "year": "2004",
 "subject": ["techno"], "licenseurl": "https://creativecommons.org/publicdomain/zero/1.0/"}]}})",
    "\x05"
    R"({"metadata": {"title": "Live Set"}, "files": [{"name": "01 Intro.flac", "format": "Flac", "track": "3/12",
 "length": "3:25"}, {"name": "../x.mp3", "format": "VBR MP3"}]})",
    // Found by fuzzing an item: a length whose exponent overflows the framework's number reader, a length
    // beyond a double's range, and names of more digits than a double holds.
    "\x05"
    R"({"files": [{"name": "a.flac", "format": "Flac", "length": "3:666666666666666666E666666666666666666"},
 {"name": "b.flac", "format": "Flac", "length": 1e400},
 {"name": 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001,
  "format": "Flac"},
 {"name": 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000002,
  "format": "Flac"}]})",
};

/** Streams of MPEG audio frames for the frame walk: `frames` frames of `frameBytes` with the header `header`, the
    main data of each beginning `reach` bytes back, their bodies a counting pattern, after `before` (a tag, junk). */
juce::MemoryBlock mpegFrames (std::uint32_t header, int frameBytes, int frames, int reach,
                              const juce::MemoryBlock& before)
{
    juce::MemoryOutputStream out;
    out.write (before.getData(), before.getSize());
    for (int frame = 0; frame < frames; ++frame)
    {
        out.writeIntBigEndian ((int) header);
        out.writeByte ((char) (reach >> 1));
        out.writeByte ((char) ((reach & 1) << 7));
        for (int i = 6; i < frameBytes; ++i)
            out.writeByte ((char) (frame * 7 + i));
    }
    return out.getMemoryBlock();
}

/** The tags a file ends with before another is joined after it: an APE tag without its header, a Lyrics3 v2 tag and
    an ID3v1 tag. */
juce::MemoryBlock tagsEndingAFile()
{
    juce::MemoryOutputStream out;
    out.writeInt (4);
    out.writeInt (0);
    out.write ("Title\0Tone", 10);
    out.write ("APETAGEX", 8);
    for (const int field : {2000, 18 + 32, 1, 0, 0, 0})
        out.writeInt (field);
    out.write ("LYRICSBEGININD0000211", 21); // its indications field
    out.write ("000021LYRICS200", 15);
    out.write ("TAGTone", 7);
    out.writeRepeatedByte (0, 121);
    return out.getMemoryBlock();
}

/** The frame streams: constant bit rate after an ID3v2 tag, a run whose first frames draw on bytes before it, a
    free-format stream, an MPEG-2 stream with junk in the middle, a stream with a tag put into it, two streams
    joined behind the tags a file ends with, and streams behind and around a tag's header whose size claims more
    than the file holds. */
std::vector<juce::MemoryBlock> mp3Seeds()
{
    juce::MemoryBlock tag (64, true);
    std::memcpy (tag.getData(), "ID3\x03\x00\x00\x00\x00\x00\x36", 10);
    std::vector<juce::MemoryBlock> seeds {mpegFrames (0xfffb9064, 417, 8, 0, tag),
                                          mpegFrames (0xfffb9064, 417, 8, 480, {}),
                                          mpegFrames (0xfffb0064, 417, 8, 0, {})};
    auto damaged = mpegFrames (0xfff38864, 208, 6, 100, {});
    damaged.append (juce::MemoryBlock (300, true).getData(), 300);
    const auto after = mpegFrames (0xfff38864, 208, 6, 120, {});
    damaged.append (after.getData(), after.getSize());
    seeds.push_back (damaged);

    auto split = mpegFrames (0xfffb9064, 417, 4, 0, {});
    const auto rest = mpegFrames (0xfffb9064, 417, 4, 200, tag);
    split.append (rest.getData(), rest.getSize());
    seeds.push_back (split);
    auto joined = mpegFrames (0xfffb9064, 417, 4, 0, {});
    const auto second = mpegFrames (0xfffb9064, 417, 4, 0, tagsEndingAFile());
    joined.append (second.getData(), second.getSize());
    seeds.push_back (joined);

    const juce::MemoryBlock claimingTooMuch ("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10);
    const auto behindTheClaim = mpegFrames (0xfffb9064, 417, 4, 200, claimingTooMuch);
    seeds.push_back (behindTheClaim);
    auto aroundTheClaim = mpegFrames (0xfffb9064, 417, 4, 0, {});
    aroundTheClaim.append (behindTheClaim.getData(), behindTheClaim.getSize());
    seeds.push_back (aroundTheClaim);
    return seeds;
}

/** Writes each seed as "<prefix>-<n><suffix>" into the folder named by the argument; false on failure. */
template <std::size_t count>
bool writeSeeds (const char* folderArgument, const char* const (&seeds)[count], const char* prefix, const char* suffix)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderArgument);
    if (!folder.createDirectory())
        return false;
    int index = 0;
    for (const auto* seed : seeds)
    {
        const auto file = folder.getChildFile (prefix + juce::String ("-") + juce::String (++index) + suffix);
        // The first byte of a catalogue seed may be zero: write the bytes up to the text's end.
        const auto length = std::strlen (seed + 1) + 1;
        if (!file.replaceWithData (seed, length))
            return false;
    }
    std::printf ("[fuzz] wrote %d seed files to %s\n", index, folder.getFullPathName().toRawUTF8());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3 && argc != 6)
    {
        std::fprintf (stderr, "usage: write_seed_corpus <tag reader folder> [<library file folder> "
                              "[<mapping folder> <pad bank folder> <catalogue answer folder>]]\n");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.createDirectory())
        return 1;

    for (const auto& seed : tarnwick::test::tags::seedFiles())
        if (!folder.getChildFile (seed.name).replaceWithData (seed.content.data(), seed.content.size()))
            return 1;

    int mp3Index = 0;
    for (const auto& seed : mp3Seeds())
        if (!folder.getChildFile ("frames-" + juce::String (++mp3Index) + ".mp3")
                 .replaceWithData (seed.getData(), seed.getSize()))
            return 1;

    std::printf ("[fuzz] wrote %d seed files to %s\n", (int) tarnwick::test::tags::seedFiles().size() + mp3Index,
                 folder.getFullPathName().toRawUTF8());

    if (argc >= 3)
    {
        const auto libraryFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        if (!libraryFolder.createDirectory())
            return 1;
        int index = 0;
        for (const auto* seed : librarySeeds)
            if (!libraryFolder.getChildFile ("library-" + juce::String (++index) + ".json").replaceWithText (seed))
                return 1;
        std::printf ("[fuzz] wrote %d seed files to %s\n", index, libraryFolder.getFullPathName().toRawUTF8());
    }

    if (argc == 6 && !(writeSeeds (argv[3], mappingSeeds, "mapping", ".json") &&
                       writeSeeds (argv[4], padBankSeeds, "pads", ".json") &&
                       writeSeeds (argv[5], catalogueSeeds, "answer", ".bin")))
        return 1;
    return 0;
}
