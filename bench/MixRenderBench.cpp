// bench-links: tarnwick_audio tarnwick_virtual_audio
// The mix renderer's speed as a multiple of real time (seconds of mix rendered per second of wall-clock time, in
// the export's blocks of 32768 frames at 44100 Hz): a three-track mix of whole files at 120, 128 and 124 BPM with
// tempo-matched bass swaps, without and with every lane drawn (filter, crush, reverb, echo, pan), and the same mix
// played from six 24-bit FLAC stems per track. Also the cost of building a renderer, which the mix player does on
// its render thread at every play, before the first block can sound.
#include "DeckBenchSupport.h"
#include "MixBenchSupport.h"
#include "audio/MixRenderer.h"
#include "audio/StemFileLookup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int exportBlockFrames = 32768;

/** Stem noise `index`: a 24-bit FLAC at ±0.1. */
juce::File flacNoiseFile (int index)
{
    juce::FlacAudioFormat flac;
    return noiseFileNamed ("stem-noise" + juce::String (index) + ".flac", flac, 24, 1000 + index, 0.1f);
}

/** Six stems for each of the three whole files, found by the file's name as the stem service would. */
std::map<juce::String, std::vector<StemFile>>& sixStemIndex()
{
    static std::map<juce::String, std::vector<StemFile>> index;
    return index;
}

std::optional<std::vector<StemFile>> lookUpSixStems (const juce::File& audioFile)
{
    const auto& index = sixStemIndex();
    if (const auto found = index.find (audioFile.getFullPathName()); found != index.end())
        return found->second;
    return std::nullopt;
}

void installSixStems()
{
    auto& index = sixStemIndex();
    if (index.empty())
        for (int track = 0; track < mixTrackCount; ++track)
        {
            std::vector<StemFile> stems;
            for (const auto stem : stemsForCount (6))
                stems.push_back ({stem, flacNoiseFile (track * 6 + (int) stem)});
            index[noiseFile (track).getFullPathName()] = stems;
        }
    installStemFileLookup (&lookUpSixStems);
}

void BM_RenderThreeTrackMix (benchmark::State& state)
{
    const bool everyLane = state.range (0) != 0;
    const bool sixStems = state.range (1) != 0;
    if (sixStems)
        installSixStems();
    else
        installStemFileLookup (nullptr);

    const auto timeline = threeTrackMix (TransitionPreset::bassSwap, everyLane);
    const auto files = threeTrackFiles (0);
    juce::AudioBuffer<float> block (2, exportBlockFrames);
    double renderedSeconds = 0.0, wallSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        MixRenderer renderer (timeline, files, sampleRate);
        renderer.tailSeconds = 2.0;
        std::int64_t frames = 0;
        while (const int count = renderer.render (block, exportBlockFrames))
            frames += count;
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        renderedSeconds += (double) frames / sampleRate;
        wallSeconds += seconds;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    installStemFileLookup (nullptr);

    state.counters["mix_seconds"] = renderedSeconds / (double) state.iterations();
    state.counters["x_realtime"] = renderedSeconds / wallSeconds;
}

BENCHMARK (BM_RenderThreeTrackMix)
    ->ArgNames ({"everyLane", "sixStems"})
    ->Args ({0, 0})
    ->Args ({1, 0})
    ->Args ({0, 1})
    ->Args ({1, 1})
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

void BM_BuildRenderer (benchmark::State& state)
{
    const auto timeline = threeTrackMix (TransitionPreset::bassSwap, true);
    const auto files = threeTrackFiles (0);
    for (auto _ : state)
    {
        MixRenderer renderer (timeline, files, sampleRate);
        benchmark::DoNotOptimize (renderer.endSeconds());
    }
}

BENCHMARK (BM_BuildRenderer)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
