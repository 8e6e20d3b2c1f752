// bench-links: tarnwick_model
// bench-pkgconfig: RapidJSON
// The choice of parser for "library.json": the 10,000-track file (bench/LargeLibrary.h) parsed into a
// document by the framework's parser, by RapidJSON (from a copy and in place) and by simdjson, and read
// into records by the library's reader. Parsing only: the document is built and dropped.
#include "bench/LargeLibrary.h"
#include "model/LibraryFile.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <rapidjson/document.h>
#include <simdjson.h>
#include <string>

namespace
{
using namespace tarnwick;
using namespace tarnwick::librarybench;

const std::string& libraryText()
{
    static const std::string text = []
    {
        const auto tracks = makeTracks();
        const auto bytes = libraryFileBytes (tracks, makeMixes (tracks));
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }();
    return text;
}

void setBytes (benchmark::State& state)
{
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations() * libraryText().size()));
}

void BM_FrameworkParser (benchmark::State& state)
{
    const auto text = juce::String::fromUTF8 (libraryText().data(), static_cast<int> (libraryText().size()));
    for (auto _ : state)
    {
        juce::var document;
        benchmark::DoNotOptimize (juce::JSON::parse (text, document).wasOk());
    }
    setBytes (state);
}

void BM_RapidJson (benchmark::State& state)
{
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.Parse (libraryText().data(), libraryText().size());
        benchmark::DoNotOptimize (document.HasParseError());
    }
    setBytes (state);
}

void BM_RapidJsonInPlace (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string copy = libraryText(); // in-place parsing overwrites its input
        rapidjson::Document document;
        document.ParseInsitu (copy.data());
        benchmark::DoNotOptimize (document.HasParseError());
    }
    setBytes (state);
}

void BM_Simdjson (benchmark::State& state)
{
    simdjson::dom::parser parser;
    for (auto _ : state)
    {
        simdjson::dom::element root;
        benchmark::DoNotOptimize (parser.parse (libraryText().data(), libraryText().size()).get (root));
    }
    setBytes (state);
}

// The whole reader: parsing with simdjson and building the tracks and mixes.
void BM_ReadLibraryRecords (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (readLibraryBytes (libraryText().data(), libraryText().size()));
    setBytes (state);
}

BENCHMARK (BM_FrameworkParser)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RapidJson)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RapidJsonInPlace)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Simdjson)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadLibraryRecords)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
