// bench-links: tarnwick_fx_dsp
// What a built-in effect costs a deck insert: CPU time (the thread's own) of processBlock per 512-frame stereo
// block as a percentage of the block's real-time budget (512 / sample rate), median, 99th percentile and worst
// block, for each of the six kinds at 44.1 and 48 kHz with their default settings (the filter with its sweep on).
#include "BenchStatistics.h"
#include "fx/builtin/BuiltinEffect.h"

#include <vector>

namespace
{
using namespace tarnwick::bench;

constexpr int blockFrames = 512;

void BM_BuiltinEffectProcessBlock (benchmark::State& state)
{
    const auto kind = (builtin::EffectKind) state.range (0);
    const auto sampleRate = (double) state.range (1);
    state.SetLabel (builtin::nameFor (kind).toStdString());

    const auto effect = builtin::createEffect (kind);
    effect->prepareToPlay (sampleRate, blockFrames);

    if (kind == builtin::EffectKind::filter)
        for (auto* p : effect->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
                hosted->getParameterID() == "sweep")
                hosted->setValue (hosted->getValueForText ("1"));

    // Fresh noise in every block, copied outside the timed call, so gains never pile up.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, blockFrames * 64), block (2, blockFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() * 0.8f - 0.4f);

    juce::MidiBuffer midi;
    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);
    int next = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, noise, c, next * blockFrames, blockFrames);
        next = (next + 1) % 64;

        const auto start = threadCpuSeconds();
        effect->processBlock (block, midi);
        const auto seconds = threadCpuSeconds() - start;
        state.SetIterationTime (seconds);
        blockSeconds.push_back (seconds);
    }

    reportPercentOfBudget (state, std::move (blockSeconds), blockFrames / sampleRate);
}

BENCHMARK (BM_BuiltinEffectProcessBlock)
    ->ArgNames ({"kind", "rate"})
    ->ArgsProduct ({{0, 1, 2, 3, 4, 5}, {44100, 48000}})
    ->Iterations (20000)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
