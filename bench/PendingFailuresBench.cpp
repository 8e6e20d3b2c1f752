// bench-links: tarnwick_model
// A library left with 20,000 pending tracks whose files are gone (a drive unplugged): every analysis fails
// at once and saves. Reports how long until the last one has failed and the peak memory beyond what the
// loaded library itself takes, and the look-up of a track by id in a library of 100,000.
#include "ResidentMemory.h"
#include "bench/LargeLibrary.h"
#include "model/Library.h"
#include "model/LibraryFile.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
using namespace tarnwick;

std::vector<Track> pendingTracksWithMissingFiles (int count)
{
    auto tracks = librarybench::makeTracks();
    std::vector<Track> pending;
    pending.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto track = tracks[(size_t) i % tracks.size()];
        track.id = newId();
        track.path = "/media/unplugged/" + juce::String (i) + ".flac";
        track.analysis = AnalysisStatus::pending;
        pending.push_back (std::move (track));
    }
    return pending;
}

void BM_PendingTracksWithMissingFilesFail (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messages;
    const auto count = (int) state.range (0);
    juce::TemporaryFile folder {"tarnwick-pending-bench"};
    (void) folder.getFile().createDirectory();
    setenv ("TARNWICK_DATA", folder.getFile().getFullPathName().toRawUTF8(), 1);

    double seconds = 0.0, libraryMegabytes = 0.0, peakMegabytes = 0.0;
    for (auto _ : state)
    {
        (void) writeLibraryFile (Library::libraryFile(), pendingTracksWithMissingFiles (count), {});
        const auto before = bench::statusKilobytes ("VmRSS");
        bench::resetPeakResidentMemory();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            Library library;
            libraryMegabytes = (bench::statusKilobytes ("VmRSS") - before) / 1024.0;
            bench::resetPeakResidentMemory(); // reading the file has its own peak, which is not the failures'
            while (library.analysesRunning > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            library.waitUntilSaved();
            seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            peakMegabytes = (bench::statusKilobytes ("VmHWM") - before) / 1024.0;
        }
    }
    state.counters["secondsUntilAllFailed"] = seconds;
    state.counters["libraryMB"] = libraryMegabytes;
    state.counters["peakAboveStartMB"] = peakMegabytes; // the library itself included
    unsetenv ("TARNWICK_DATA");
    (void) folder.getFile().deleteRecursively();
}

void BM_FindTrackById (benchmark::State& state)
{
    juce::TemporaryFile folder {"tarnwick-find-bench"};
    (void) folder.getFile().createDirectory();
    setenv ("TARNWICK_DATA", folder.getFile().getFullPathName().toRawUTF8(), 1);
    {
        Library library;
        library.tracks = pendingTracksWithMissingFiles ((int) state.range (0));
        size_t next = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (library.findTrack (library.tracks[next].id));
            next = (next + 7919) % library.tracks.size();
        }
    }
    unsetenv ("TARNWICK_DATA");
    (void) folder.getFile().deleteRecursively();
}

BENCHMARK (BM_PendingTracksWithMissingFilesFail)->Arg (20000)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FindTrackById)->Arg (100000);
} // namespace

BENCHMARK_MAIN();
