// bench-links: tarnwick_model
// Loading and saving "library.json" for a large library: 10,000 tracks with every field set and 50 mixes
// of 20 entries with curves and automation. Every change of the library rewrites the whole file: the
// message thread pays only for the copy that a save hands to the writer's thread (BM_SaveOnMessageThread),
// the writer pays for the whole write (BM_SaveLibraryFile).
#include "bench/LargeLibrary.h"
#include "model/Library.h"
#include "model/LibraryFile.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
using namespace tarnwick;
using namespace tarnwick::librarybench;

struct LargeLibrary
{
    std::vector<Track> tracks = makeTracks();
    std::vector<Mix> mixes = makeMixes (tracks);
    juce::TemporaryFile folder {"tarnwick-library-bench"};
    juce::File file;

    LargeLibrary()
    {
        (void) folder.getFile().createDirectory();
        file = folder.getFile().getChildFile ("library.json");
        (void) writeLibraryFile (file, tracks, mixes);
    }
    ~LargeLibrary() { (void) folder.getFile().deleteRecursively(); }
};

LargeLibrary& library()
{
    static LargeLibrary instance;
    return instance;
}

void BM_SaveLibraryFile (benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
    {
        const auto result = writeLibraryFile (lib.file, lib.tracks, lib.mixes);
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
    }
    state.counters["fileBytes"] = static_cast<double> (lib.file.getSize());
}

void BM_LoadLibraryFile (benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
    {
        auto contents = readLibraryFile (lib.file);
        if (contents.tracks.size() != lib.tracks.size() || contents.problem.isNotEmpty())
            state.SkipWithError ("the library did not read back whole");
        benchmark::DoNotOptimize (contents);
    }
    state.counters["fileBytes"] = static_cast<double> (lib.file.getSize());
}

// What a save costs the message thread: the request, and the copy of the tracks and mixes handed to the
// writer once it is idle (many saves during one write share one copy).
void BM_SaveOnMessageThread (benchmark::State& state)
{
    auto& lib = library();
    const auto dataFolder = lib.folder.getFile().getChildFile ("data");
    (void) dataFolder.createDirectory();
    (void) lib.file.copyFileTo (dataFolder.getChildFile ("library.json"));
    setenv ("TARNWICK_DATA", dataFolder.getFullPathName().toRawUTF8(), 1);
    {
        Library loaded; // every track is analysed already, so nothing is queued
        if (loaded.tracks.size() != lib.tracks.size())
            state.SkipWithError ("the library did not load whole");
        for (auto _ : state)
        {
            loaded.tracks[0].title = "Edited"; // a change, as before every save
            loaded.save();
            // The copy the hand-over makes once the writer is idle, which save() itself puts off.
            auto tracks = loaded.tracks;
            auto mixes = loaded.mixes;
            benchmark::DoNotOptimize (tracks);
            benchmark::DoNotOptimize (mixes);
        }
        loaded.waitUntilSaved();
    }
    unsetenv ("TARNWICK_DATA");
}

// The two halves of each: building the text in memory, and parsing it.
void BM_LibraryToText (benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize (libraryFileBytes (lib.tracks, lib.mixes));
}

void BM_LibraryFromText (benchmark::State& state)
{
    auto& lib = library();
    const auto text = lib.file.loadFileAsString();
    for (auto _ : state)
        benchmark::DoNotOptimize (readLibraryText (text));
}

BENCHMARK (BM_SaveLibraryFile)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_LoadLibraryFile)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_SaveOnMessageThread)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_LibraryToText)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryFromText)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
