// bench-links: tarnwick_audio
// The transforms side by side: the framework's real FFT (which runs on FFTW) at the analysis and
// separation sizes, and the time-stretcher's own half-band transform at the same power-of-two sizes
// and at the sizes the stretcher uses (6144 at 44.1 and 48 kHz, 12288 at 96 kHz), which the
// framework's power-of-two FFT cannot do. One forward transform per iteration.
#include "audio/dsp/stretch/TimeStretcherFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> noise (int size)
{
    juce::Random random (3);
    std::vector<float> samples (static_cast<size_t> (size));
    for (auto& sample : samples)
        sample = random.nextFloat() * 2.0f - 1.0f;
    return samples;
}

void BM_FrameworkRealFft (benchmark::State& state)
{
    const int size = static_cast<int> (state.range (0));
    juce::dsp::FFT fft (static_cast<int> (std::log2 (size)));
    const auto input = noise (size);
    std::vector<float> buffer (2 * static_cast<size_t> (size));
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        benchmark::DoNotOptimize (buffer[1]);
    }
}

void BM_StretcherTransform (benchmark::State& state)
{
    const int size = static_cast<int> (state.range (0));
    tarnwick::TimeStretcher::Fft fft;
    fft.prepare (size);
    const auto input = noise (size);
    std::vector<float> real (static_cast<size_t> (size / 2)), imag (static_cast<size_t> (size / 2));
    for (auto _ : state)
    {
        fft.forward (input.data(), real.data(), imag.data());
        benchmark::DoNotOptimize (real[1]);
    }
}

BENCHMARK (BM_FrameworkRealFft)->Arg (1024)->Arg (4096)->Arg (8192)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StretcherTransform)
    ->Arg (1024)
    ->Arg (4096)
    ->Arg (8192)
    ->Arg (6144)
    ->Arg (12288)
    ->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
