// Writes the tag reader tests' byte-built files into a folder, as the tag reader fuzzer's seed corpus,
// and a few library documents into another, for the library file fuzzer.
#include "TagFixtures.h"

#include <cstdio>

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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: write_seed_corpus <tag reader folder> [<library file folder>]\n");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.createDirectory())
        return 1;

    for (const auto& seed : tarnwick::test::tags::seedFiles())
        if (!folder.getChildFile (seed.name).replaceWithData (seed.content.data(), seed.content.size()))
            return 1;

    std::printf ("[fuzz] wrote %d seed files to %s\n", (int) tarnwick::test::tags::seedFiles().size(),
                 folder.getFullPathName().toRawUTF8());

    if (argc == 3)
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
    return 0;
}
