// bench-links: tarnwick_audio
// Cost of TimeStretcher::process per block of 512 output frames, as a deck uses it (stereo, work
// spread over each block) and as a mix-renderer voice uses it (work in one burst per block, two or
// eight channels), at 44.1, 48 and 96 kHz and the speeds around normal play. "realtime" is seconds
// of audio per second of CPU; "p99CallUs" is the CPU time of a slow call (99th percentile), which
// bounds the audio callback. A second group reports a quality figure: the spectral error of a sine
// sweep and a drum loop stretched and then stretched back, so speed is not bought with sound.
#include "audio/TimeStretcher.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <time.h>
#include <vector>

namespace
{
using tarnwick::TimeStretcher;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Tones, a little noise and a click on every beat: enough content that every band does work.
juce::AudioBuffer<float> makeMusicLike (int channels, double sampleRate, double seconds)
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (channels, length);
    std::mt19937 generator (42);
    std::uniform_real_distribution<float> noise (-0.03f, 0.03f);
    const int beat = (int) (sampleRate * 60.0 / 128.0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double clickEnvelope = std::exp (-(double) (i % beat) / (0.004 * sampleRate));
        const float value = (float) (0.25 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 1234.5 * t) +
                                     0.3 * clickEnvelope * std::sin (twoPi * 3000.0 * t));
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, value + noise (generator));
    }
    return audio;
}

// Exponential sweep from 40 Hz to 16 kHz.
juce::AudioBuffer<float> makeSweep (double sampleRate, double seconds)
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    const double startHz = 40.0, endHz = 16000.0, k = std::log (endHz / startHz);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double phase = twoPi * startHz * seconds / k * (std::exp (t / seconds * k) - 1.0);
        audio.setSample (0, i, (float) (0.5 * std::sin (phase)));
        audio.setSample (1, i, (float) (0.5 * std::sin (phase)));
    }
    return audio;
}

// A four-on-the-floor loop at 124 BPM: falling-pitch kick, noisy snare on 2 and 4, hi-hats on offbeats.
juce::AudioBuffer<float> makeDrumLoop (double sampleRate, double seconds)
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double beatSeconds = 60.0 / 124.0;
    for (int beat = 0; beat * beatSeconds < seconds; ++beat)
    {
        auto addHit = [&] (double startSeconds, double decaySeconds, double durationSeconds, auto&& sample)
        {
            const int start = (int) (startSeconds * sampleRate);
            const int count = std::min ((int) (durationSeconds * sampleRate), length - start);
            for (int i = 0; i < count; ++i)
            {
                const double t = i / sampleRate;
                const float v = (float) (std::exp (-t / decaySeconds) * sample (t));
                audio.addSample (0, start + i, v);
                audio.addSample (1, start + i, v);
            }
        };
        const double at = beat * beatSeconds;
        addHit (at, 0.12, 0.4,
                [] (double t)
                { return 0.7 * std::sin (twoPi * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp (-t / 0.03)))); });
        if (beat % 2 == 1)
            addHit (at, 0.08, 0.25,
                    [&] (double t) { return 0.3 * noise (generator) + 0.2 * std::sin (twoPi * 190.0 * t); });
        addHit (at + beatSeconds / 2, 0.02, 0.06, [&] (double) { return 0.15 * noise (generator); });
    }
    return audio;
}

// CPU time of this thread, so the slowest call is not inflated by other processes preempting it.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

std::vector<const float*> readPointers (const juce::AudioBuffer<float>& audio, int offset)
{
    std::vector<const float*> pointers;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        pointers.push_back (audio.getReadPointer (c) + offset);
    return pointers;
}

// Plays `source` from its start at `ratio` input samples per output sample, primed by seek.
juce::AudioBuffer<float> stretchWhole (const juce::AudioBuffer<float>& source, double sampleRate, double ratio,
                                       int outputLength)
{
    TimeStretcher stretcher;
    stretcher.configure (source.getNumChannels(), (float) sampleRate, false);
    juce::AudioBuffer<float> padded (source.getNumChannels(), source.getNumSamples() + 65536);
    padded.clear();
    for (int c = 0; c < source.getNumChannels(); ++c)
        padded.copyFrom (c, 0, source, c, 0, source.getNumSamples());

    const int primeCount = (int) ((float) stretcher.outputLatency() * (float) ratio + (float) stretcher.inputLatency());
    stretcher.seek (readPointers (padded, 0).data(), primeCount);
    int position = primeCount;
    double carry = 0.0;
    juce::AudioBuffer<float> output (source.getNumChannels(), outputLength);
    for (int done = 0; done < outputLength; done += 512)
    {
        const int count = std::min (512, outputLength - done);
        const double wanted = count * ratio + carry;
        const int inputCount = std::min ((int) wanted, padded.getNumSamples() - position);
        carry = wanted - (int) wanted;
        std::vector<float*> outputs;
        for (int c = 0; c < output.getNumChannels(); ++c)
            outputs.push_back (output.getWritePointer (c) + done);
        stretcher.process (readPointers (padded, position).data(), inputCount, outputs.data(), count);
        position += inputCount;
    }
    return output;
}

// Magnitude spectrogram distance in dB: 10 log10 (Σ (|Y| − |X|)² / Σ |X|²) over frames of 2048.
double spectralErrorDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int start,
                        int end)
{
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> a (2 * size), b (2 * size);
    double error = 0.0, energy = 0.0;
    for (int frame = start; frame + size <= end; frame += size / 4)
    {
        for (int i = 0; i < size; ++i)
        {
            const float window = (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
            a[(size_t) i] = reference.getSample (0, frame + i) * window;
            b[(size_t) i] = test.getSample (0, frame + i) * window;
        }
        fft.performFrequencyOnlyForwardTransform (a.data());
        fft.performFrequencyOnlyForwardTransform (b.data());
        for (int k = 0; k <= size / 2; ++k)
        {
            error += (double) (b[(size_t) k] - a[(size_t) k]) * (b[(size_t) k] - a[(size_t) k]);
            energy += (double) a[(size_t) k] * a[(size_t) k];
        }
    }
    return 10.0 * std::log10 (error / energy);
}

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
    stretcher.configure (channels, (float) sampleRate, spreadWork);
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
