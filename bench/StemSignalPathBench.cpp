// bench-links: tarnwick_stems
// The separation signal path's own cost (normalising, STFT, inverse STFT, overlap-add and the
// cross-fades) per 343980-sample segment and its peak memory for a five-minute track, with the
// network replaced by a stand-in that hands each stem a share of the waveform.
#include "ResidentMemory.h"
#include "stems/SeparateStems.h"
#include "stems/StemSpectrogram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace
{
StereoTrack makeTrack (std::int64_t lengthSamples)
{
    StereoTrack track;
    track.left.resize ((std::size_t) lengthSamples);
    track.right.resize ((std::size_t) lengthSamples);
    for (std::size_t i = 0; i < track.left.size(); ++i)
    {
        track.left[i] = 0.4f * std::sin (0.0314f * (float) (i % 100000));
        track.right[i] = 0.3f * std::sin (0.0271f * (float) (i % 100000));
    }
    return track;
}

StemModelCallback waveformShareModel (int stems)
{
    return [stems] (float* mix, float*, float* specOut, float* waveOut)
    {
        std::fill (specOut, specOut + stemSignal::specOutFloats (stems), 0.0f);
        const float share = 1.0f / (float) stems;
        for (int stem = 0; stem < stems; ++stem)
            std::transform (mix, mix + stemSignal::mixFloats, waveOut + (std::size_t) stem * stemSignal::mixFloats,
                            [share] (float sample) { return sample * share; });
    };
}

void discardBlock (int, const float* left, const float* right, int count)
{
    benchmark::DoNotOptimize (left[count - 1] + right[0]);
}

void BM_SignalPathPerSegment (benchmark::State& state)
{
    const int stems = (int) state.range (0);
    constexpr int segments = 8;
    const auto track = makeTrack (segments * (std::int64_t) stemSignal::segmentHop);
    const auto model = waveformShareModel (stems);
    double processed = 0.0;

    for (auto _ : state)
    {
        separateStems (track, model, discardBlock, {}, stems);
        processed += segments;
    }

    state.counters["segments"] = benchmark::Counter (processed);
    state.counters["s_per_segment"] =
        benchmark::Counter (processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_SignalPathPerSegment)->Arg (4)->Arg (6)->Unit (benchmark::kMillisecond)->MinTime (5.0);

// One channel through each half of the spectrogram: a stem separation runs 2 forward transforms and
// 2 × stems inverse ones per segment.
void BM_ForwardTransform (benchmark::State& state)
{
    const auto track = makeTrack (stemSignal::segmentLength);
    std::vector<float> spec (stemSignal::specFloats);
    StemSpectrogram spectrogram;
    for (auto _ : state)
    {
        spectrogram.forward (track.left.data(), spec.data(), 0, StemSpectrogram::planeSize);
        benchmark::DoNotOptimize (spec[1]);
    }
}
BENCHMARK (BM_ForwardTransform)->Unit (benchmark::kMillisecond);

void BM_InverseTransform (benchmark::State& state)
{
    const auto track = makeTrack (stemSignal::segmentLength);
    std::vector<float> spec (stemSignal::specFloats);
    std::vector<float> output (stemSignal::segmentLength);
    StemSpectrogram spectrogram;
    spectrogram.forward (track.left.data(), spec.data(), 0, StemSpectrogram::planeSize);
    for (auto _ : state)
    {
        spectrogram.inverse (spec.data(), 0, StemSpectrogram::planeSize, output.data());
        benchmark::DoNotOptimize (output[1]);
    }
}
BENCHMARK (BM_InverseTransform)->Unit (benchmark::kMillisecond);

void BM_FiveMinuteTrackPeakMemory (benchmark::State& state)
{
    const int stems = (int) state.range (0);
    const auto track = makeTrack (5 * 60 * 44100);

    for (auto _ : state)
    {
        // Hands memory freed by earlier benchmarks back to the system and resets the peak resident
        // size, so that the difference below belongs to this separation alone.
        malloc_trim (0);
        tarnwick::bench::resetPeakResidentMemory();
        const double residentBeforeKb = tarnwick::bench::statusKilobytes ("VmRSS");
        separateStems (track, waveformShareModel (stems), discardBlock, {}, stems);
        const double peakKb = tarnwick::bench::statusKilobytes ("VmHWM");

        state.counters["track_MB"] = (double) track.left.size() * 2 * sizeof (float) / 1.0e6;
        state.counters["peak_MB"] = peakKb * 1024.0 / 1.0e6;
        state.counters["signal_path_MB"] = (peakKb - residentBeforeKb) * 1024.0 / 1.0e6;
    }
}
BENCHMARK (BM_FiveMinuteTrackPeakMemory)->Arg (4)->Arg (6)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
