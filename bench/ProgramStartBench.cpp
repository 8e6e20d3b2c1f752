// bench-links: tarnwick_fx_performance
// Starting the real program with six long pad sounds stored: six 30-second 48 kHz stereo files, played at the
// silent device's rate, so each is decoded and resampled. Per start, in wall time from launching the program:
// until its main window is mapped and shows the program's own backdrop (its first frame), with the six pads
// stored and, for comparison, with none. Runs under the X display of DISPLAY (xvfb-run), with TARNWICK_DATA in a
// fresh folder and TARNWICK_SILENT=1.
#include "BenchDataFolder.h"
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramWindows.h"
#include "fx/performance/SoundPadBank.h"
#include "fx/performance/SoundPads.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>

namespace
{
using namespace tarnwick::pro;

constexpr double fileRate = 48000.0;
constexpr double fileSeconds = 30.0;
constexpr int windowTimeoutMs = 120'000;

juce::File writeLongFile (const juce::File& folder, int index)
{
    return tarnwick::bench::writeNoiseWav (folder.getChildFile ("pad" + juce::String (index) + ".wav"), fileSeconds,
                                           fileRate, index + 1);
}

/** state.range(0): 1 with the six long pads stored, 0 without. */
void BM_FirstFrameOfTheProgram (benchmark::State& state)
{
    const auto withPads = state.range (0) != 0;
    const auto root = juce::File::createTempFile ("start");
    const auto padFolder = root.getChildFile ("pads");
    padFolder.createDirectory();

    auto stored = SoundPadBank::defaultEntries();
    if (withPads)
        for (int pad = 0; pad < SoundPads::numPads; ++pad)
            stored[(size_t) pad] = {std::nullopt, writeLongFile (padFolder, pad).getFullPathName(), "Long"};

    setenv ("TARNWICK_SILENT", "1", 1);
    std::vector<double> firstFrameMs;

    for (auto _ : state)
    {
        const auto data = root.getChildFile ("data" + juce::String ((int) firstFrameMs.size()));
        data.createDirectory();
        {
            juce::PropertiesFile settings (data.getChildFile ("settings.xml"), juce::PropertiesFile::Options());
            settings.setValue (SoundPadBank::padsKey, SoundPadBank::toJson (stored));
        }
        setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        tarnwick::test::ProgramRun program;
        const auto window = tarnwick::test::waitForMainWindow (program.processId(), windowTimeoutMs);
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;

        state.PauseTiming();
        if (!window.has_value())
        {
            state.SkipWithError ("the main window never showed");
            break;
        }
        firstFrameMs.push_back (elapsedMs);
        program.signal (SIGTERM);
        (void) program.waitForExit (windowTimeoutMs);
        state.ResumeTiming();
    }

    root.deleteRecursively();

    if (!firstFrameMs.empty())
    {
        std::sort (firstFrameMs.begin(), firstFrameMs.end());
        state.counters["first_frame_median_ms"] = firstFrameMs[firstFrameMs.size() / 2];
        state.counters["first_frame_worst_ms"] = firstFrameMs.back();
    }
}
BENCHMARK (BM_FirstFrameOfTheProgram)->Arg (1)->Arg (0)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
