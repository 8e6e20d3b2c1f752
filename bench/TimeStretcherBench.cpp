// bench-links: tarnwick_audio
// Cost of TimeStretcher::process per block of 512 output frames, as a deck uses it (stereo, work
// spread over each block) and as a mix-renderer voice uses it (work in one burst per block, two or
// eight channels), at 44.1, 48 and 96 kHz and the speeds around normal play. "realtime" is seconds
// of audio per second of CPU; "p99CallUs" is the CPU time of a slow call (99th percentile), which
// bounds the audio callback. A second group reports a quality figure: the spectral error of a sine
// sweep and a drum loop stretched and then stretched back, so speed is not bought with sound.
#include "bench/StretchQuality.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace tarnwick::stretchbench;

// args: sample rate, ratio × 100, spread work (1 deck / 0 renderer), channels
void BM_ProcessBlock (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    const double ratio = (double) state.range (1) / 100.0;
    const bool spreadWork = state.range (2) != 0;
    const int channels = (int) state.range (3);
    constexpr int blockFrames = 512;

    const auto source = makeMusicLike (channels, sampleRate, 20.0);
    TimeStretcher stretcher;
    stretcher.prepare ({sampleRate, 512, (juce::uint32) channels}, spreadWork);
    const int primeCount = (int) ((float) stretcher.outputLatency() * (float) ratio + (float) stretcher.inputLatency());
    stretcher.seek (readPointers (source, 0).data(), primeCount);

    juce::AudioBuffer<float> output (channels, blockFrames);
    std::vector<float*> outputs;
    for (int c = 0; c < channels; ++c)
        outputs.push_back (output.getWritePointer (c));

    int position = primeCount;
    double carry = 0.0;
    std::vector<double> callSeconds;
    callSeconds.reserve (1 << 20);
    for (auto _ : state)
    {
        const double wanted = blockFrames * ratio + carry;
        const int inputCount = (int) wanted;
        carry = wanted - inputCount;
        if (position + inputCount > source.getNumSamples())
            position = 0;
        const auto inputs = readPointers (source, position);
        const double started = threadCpuSeconds();
        stretcher.process (inputs.data(), inputCount, outputs.data(), blockFrames);
        if (callSeconds.size() < callSeconds.capacity())
            callSeconds.push_back (threadCpuSeconds() - started);
        benchmark::DoNotOptimize (output.getReadPointer (0)[blockFrames - 1]);
        position += inputCount;
    }
    state.counters["realtime"] =
        benchmark::Counter (blockFrames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    // The 99th percentile rather than the maximum: a page fault or a busy machine can make any one
    // call slow, while the percentile shows whether a block's work lands in one call or is shared.
    if (!callSeconds.empty())
    {
        const auto rank = callSeconds.begin() + (std::ptrdiff_t) (0.99 * (double) (callSeconds.size() - 1));
        std::nth_element (callSeconds.begin(), rank, callSeconds.end());
        state.counters["p99CallUs"] = *rank * 1e6;
    }
}

void processBlockArguments (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({"rate", "ratioPercent", "spread", "channels"});
    for (const int rate : {44100, 48000, 96000})
        for (const int ratioPercent : {92, 100, 108})
        {
            benchmark->Args ({rate, ratioPercent, 1, 2});
            benchmark->Args ({rate, ratioPercent, 0, 2});
        }
    // A renderer voice playing four stems.
    for (const int ratioPercent : {92, 100, 108})
        benchmark->Args ({44100, ratioPercent, 0, 8});
}
BENCHMARK (BM_ProcessBlock)->Apply (processBlockArguments)->Unit (benchmark::kMicrosecond);

// args: signal (0 sweep, 1 drum loop), ratio × 100. Stretches by the ratio, then back, at 44.1 kHz.
void BM_RoundTripQuality (benchmark::State& state)
{
    const double sampleRate = 44100.0;
    const double ratio = (double) state.range (1) / 100.0;
    const auto original = state.range (0) == 0 ? makeSweep (sampleRate, 8.0) : makeDrumLoop (sampleRate, 8.0);
    double errorDb = 0.0;
    for (auto _ : state)
    {
        const int stretchedLength = (int) (original.getNumSamples() / ratio);
        const auto stretched = stretchWhole (original, sampleRate, ratio, stretchedLength);
        const auto back = stretchWhole (stretched, sampleRate, 1.0 / ratio, original.getNumSamples());
        errorDb =
            spectralErrorDb (original, back, (int) (0.5 * sampleRate), original.getNumSamples() - (int) sampleRate);
    }
    state.counters["spectralErrorDb"] = errorDb;
}
BENCHMARK (BM_RoundTripQuality)
    ->ArgNames ({"drums", "ratioPercent"})
    ->Args ({0, 92})
    ->Args ({0, 100})
    ->Args ({0, 108})
    ->Args ({1, 92})
    ->Args ({1, 100})
    ->Args ({1, 108})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
