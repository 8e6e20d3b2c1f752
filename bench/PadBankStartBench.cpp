// bench-links: tarnwick_fx_performance
// Starting with six long pad sounds: six stored 30-second 48 kHz stereo files played at 44.1 kHz, so each is
// decoded and resampled. On the message thread: how long building the pad bank holds it (the start of the
// program waits for this before its first frame), and the longest single turn of the message loop while the six
// files arrive (a turn longer than 50 ms is a visible stall), both in wall time and in the thread's own CPU time
// (which a busy machine does not inflate); and the wall time until all six pads have their sound.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "fx/performance/SoundPadBank.h"
#include "fx/performance/SoundPads.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tarnwick::pro;

constexpr double fileRate = 48000.0;
constexpr double deviceRate = 44100.0;
constexpr double fileSeconds = 30.0;

juce::File writeLongFile (const juce::File& folder, int index)
{
    return tarnwick::bench::writeNoiseWav (folder.getChildFile ("pad" + juce::String (index) + ".wav"), fileSeconds,
                                           fileRate, index + 1);
}

void BM_StartWithSixLongPads (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("pads");
    folder.createDirectory();
    auto stored = SoundPadBank::defaultEntries();
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        stored[(size_t) pad] = {std::nullopt, writeLongFile (folder, pad).getFullPathName(), "Long"};

    const auto settingsFile = folder.getChildFile ("settings.xml");
    double constructMs = 0.0, constructCpuMs = 0.0, longestTurnMs = 0.0, longestTurnCpuMs = 0.0, allLoadedMs = 0.0;

    for (auto _ : state)
    {
        juce::PropertiesFile settings (settingsFile, juce::PropertiesFile::Options());
        settings.setValue (SoundPadBank::padsKey, SoundPadBank::toJson (stored));
        SoundPads pads (deviceRate);

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto startCpu = tarnwick::bench::threadCpuSeconds();
        SoundPadBank bank (pads, settings);
        constructCpuMs = std::max (constructCpuMs, (tarnwick::bench::threadCpuSeconds() - startCpu) * 1000.0);
        constructMs = std::max (constructMs, juce::Time::getMillisecondCounterHiRes() - startMs);

        const auto allLoaded = [&]
        {
            for (int pad = 0; pad < SoundPads::numPads; ++pad)
                if (!pads.hasSound (pad) || bank.isLoading (pad))
                    return false;
            return true;
        };

        while (!allLoaded())
        {
            const auto turnStartMs = juce::Time::getMillisecondCounterHiRes();
            const auto turnStartCpu = tarnwick::bench::threadCpuSeconds();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            longestTurnMs = std::max (longestTurnMs, juce::Time::getMillisecondCounterHiRes() - turnStartMs - 1.0);
            longestTurnCpuMs =
                std::max (longestTurnCpuMs, (tarnwick::bench::threadCpuSeconds() - turnStartCpu) * 1000.0);
        }
        allLoadedMs = std::max (allLoadedMs, juce::Time::getMillisecondCounterHiRes() - startMs);
    }

    state.counters["constructMs"] = constructMs;
    state.counters["constructCpuMs"] = constructCpuMs;
    state.counters["longestTurnMs"] = longestTurnMs;
    state.counters["longestTurnCpuMs"] = longestTurnCpuMs;
    state.counters["allLoadedMs"] = allLoadedMs;
    folder.deleteRecursively();
}
BENCHMARK (BM_StartWithSixLongPads)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the bank's posted results need the message manager
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
