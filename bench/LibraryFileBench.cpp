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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/resource.h>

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

long minorPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Also counts the pages the load touches for the first time ("pageFaults" per load): on a loaded machine
// each of them can cost more than the parsing around it.
void BM_LoadLibraryFile (benchmark::State& state)
{
    auto& lib = library();
    const auto faultsBefore = minorPageFaults();
    for (auto _ : state)
    {
        auto contents = readLibraryFile (lib.file);
        if (contents.tracks.size() != lib.tracks.size() || contents.problem.isNotEmpty())
            state.SkipWithError ("the library did not read back whole");
        benchmark::DoNotOptimize (contents);
    }
    state.counters["fileBytes"] = static_cast<double> (lib.file.getSize());
    state.counters["pageFaults"] = static_cast<double> (minorPageFaults() - faultsBefore) /
                                   static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
}

// A load as the program makes it at start: once, in a process whose memory is all fresh, so every page it
// touches is a new one (in BM_LoadLibraryFile the allocator hands later loads the pages of earlier ones).
// The bench runs itself with "--load-once <file>" and reads back the time and page faults of that load.
void BM_LoadLibraryFileInFreshProcess (benchmark::State& state)
{
    auto& lib = library();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    double faults = 0.0;
    for (auto _ : state)
    {
        juce::ChildProcess child;
        if (!child.start (juce::StringArray {self.getFullPathName(), "--load-once", lib.file.getFullPathName()}))
        {
            state.SkipWithError ("the bench could not run itself");
            break;
        }
        const auto answer = juce::StringArray::fromTokens (child.readAllProcessOutput().trim(), false);
        if (answer.size() != 2)
        {
            state.SkipWithError ("the fresh process did not read the library back whole");
            break;
        }
        state.SetIterationTime (answer[0].getDoubleValue());
        faults += answer[1].getDoubleValue();
    }
    state.counters["pageFaults"] =
        faults / static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
}

int loadOnce (const char* path)
{
    const juce::File file (juce::CharPointer_UTF8 {path});
    const auto faultsBefore = minorPageFaults();
    const auto start = std::chrono::steady_clock::now();
    const auto contents = readLibraryFile (file);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const auto faults = minorPageFaults() - faultsBefore;
    if (contents.tracks.size() != trackCount || contents.problem.isNotEmpty())
        return 1;
    std::printf ("%.9f %ld\n", seconds.count(), faults);
    return 0;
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
BENCHMARK (BM_LoadLibraryFileInFreshProcess)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK (BM_SaveOnMessageThread)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_LibraryToText)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryFromText)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string_view (argv[1]) == "--load-once")
        return loadOnce (argv[2]);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
