// bench-links: tarnwick_online
// Turning catalogue answers into results: an Internet Archive item's metadata answer of about 5 MB (a large
// live archive with every piece in several formats plus images) and a 50-result store search, the largest
// page a search asks for. Both run on the find-music pool while the user waits for the list.
#include "online/ArchiveItems.h"
#include "online/CatalogueSearch.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
using namespace tarnwick;

// Grows the JSON text in memory until it holds `targetBytes`, so the number of pieces follows from
// the size asked for and is not set directly.
juce::String itemAnswer (size_t targetBytes)
{
    juce::MemoryOutputStream out;
    out << R"({"metadata": {"identifier": "big-live-set", "title": "A Very Long Festival", "licenseurl": )"
        << R"("https://creativecommons.org/licenses/by-nc-sa/3.0/"}, "files": [)";
    // Paired with `extensions` by index: a format added to one needs its extension at the same
    // place in the other, and the loop bound of 5 raised.
    const char* formats[] = {"Flac", "VBR MP3", "128Kbps MP3", "Ogg Vorbis", "JPEG Thumb"};
    const char* extensions[] = {"flac", "mp3", "_128kb.mp3", "ogg", "jpg"};
    // The size is checked only between pieces, so each piece has all five entries and the answer
    // ends slightly above `targetBytes`.
    for (int piece = 0; out.getDataSize() < targetBytes; ++piece)
    {
        for (int f = 0; f < 5; ++f)
        {
            // The comma goes before every entry but the very first, which keeps the array valid
            // JSON. Piece 45 lies in "Disc 2" as track 6/40 by "Band 3" with length 4:55; adding
            // 10 keeps the seconds at two digits, 10 to 59.
            out << (piece == 0 && f == 0 ? "" : ",") << R"({"name": "Disc )" << (piece / 40 + 1) << "/" << piece
                << R"( Track title number )" << piece << "." << extensions[f] << R"(", "source": "derivative", )"
                << R"("format": ")" << formats[f] << R"(", "title": "Track title number )" << piece
                << R"(", "creator": "Band )" << (piece % 7) << R"(", "track": ")" << (piece % 40 + 1) << "/40"
                << R"(", "length": "4:)" << (10 + piece % 50) << R"(", "size": "12345678", "md5": )"
                << R"("0123456789abcdef0123456789abcdef", "mtime": "1300000000"})";
        }
    }
    out << "]}";
    return out.toUTF8();
}

juce::String storeAnswer (int results)
{
    juce::MemoryOutputStream out;
    out << R"({"resultCount": )" << results << R"(, "results": [)";
    // The index is appended to the digits of each id, not added: result 12 has trackId 300012, the
    // same number its trackViewUrl carries after "?i=".
    for (int i = 0; i < results; ++i)
        out << (i == 0 ? "" : ",") << R"({"wrapperType": "track", "kind": "song", "artistId": 1000)" << i
            << R"(, "collectionId": 2000)" << i << R"(, "trackId": 3000)" << i << R"(, "artistName": "Artist )" << i
            << R"(", "collectionName": "Album )" << i << R"(", "trackName": "Track )" << i
            << R"(", "collectionViewUrl": "https://music.example/album/)" << i
            << R"(", "trackViewUrl": "https://music.example/album/)" << i << "?i=3000" << i
            << R"(", "previewUrl": "https://audio.example/preview/)" << i << R"(.m4a", "artworkUrl100": )"
            << R"("https://img.example/)" << i << R"(/100x100bb.jpg", "collectionPrice": 9.99, "trackPrice": 1.29, )"
            << R"("releaseDate": "2019-03-01T08:00:00Z", "trackTimeMillis": 215000, "currency": "GBP", )"
            << R"("primaryGenreName": "Dance", "isStreamable": true})";
    out << "]}";
    return out.toUTF8();
}

void parseItemAnswer (benchmark::State& state)
{
    // Built once before the loop, so the timing covers the parsing and not the making of the text.
    const auto body = itemAnswer (5 * 1000 * 1000);
    OnlineTrack item;
    item.id = "big-live-set";
    item.isItem = true;
    size_t tracks = 0;
    for (auto _ : state)
    {
        // The result lives for one iteration, so freeing it is timed too; its size is copied out
        // for the counter below.
        const auto parsed = online::parseItemFiles (body, item);
        tracks = parsed.size();
        benchmark::DoNotOptimize (parsed.data());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) body.getNumBytesAsUTF8());
    state.counters["answerMB"] = (double) body.getNumBytesAsUTF8() / 1e6;
    state.counters["tracks"] = (double) tracks;
}
BENCHMARK (parseItemAnswer)->Unit (benchmark::kMillisecond);

void parseFiftyResultSearch (benchmark::State& state)
{
    const auto body = storeAnswer (50);
    for (auto _ : state)
    {
        const auto parsed = online::parseAppleSearch (body);
        benchmark::DoNotOptimize (parsed.data());
    }
    state.counters["answerKB"] = (double) body.getNumBytesAsUTF8() / 1e3;
}
BENCHMARK (parseFiftyResultSearch)->Unit (benchmark::kMicrosecond);

// The framework's JSON parser alone, the floor under both figures above.
void parseJsonOnly (benchmark::State& state)
{
    // Argument 0 takes the same text as parseItemAnswer, 1 the same as parseFiftyResultSearch, so
    // the times compare directly.
    const auto body = state.range (0) == 0 ? itemAnswer (5 * 1000 * 1000) : storeAnswer (50);
    for (auto _ : state)
    {
        juce::var parsed;
        benchmark::DoNotOptimize (juce::JSON::parse (body, parsed).wasOk());
    }
}
// Both arguments report in microseconds: divide the figure for 0 by 1000 to set it beside
// parseItemAnswer, which reports milliseconds.
BENCHMARK (parseJsonOnly)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
