// Test signals and measures shared by the stretcher benchmarks: music-like audio, a sine sweep, a
// drum loop, per-thread CPU time, and the spectral distance used as the quality figure, so every
// stretcher is judged on the same inputs by the same yardstick.
#pragma once

#include "audio/dsp/TimeStretcher.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <time.h>
#include <vector>

namespace tarnwick::stretchbench
{
using tarnwick::TimeStretcher;
inline constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Tones, a little noise and a click on every beat: enough content that every band does work.
inline juce::AudioBuffer<float> makeMusicLike (int channels, double sampleRate, double seconds)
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
inline juce::AudioBuffer<float> makeSweep (double sampleRate, double seconds)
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
inline juce::AudioBuffer<float> makeDrumLoop (double sampleRate, double seconds)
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
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

inline std::vector<const float*> readPointers (const juce::AudioBuffer<float>& audio, int offset)
{
    std::vector<const float*> pointers;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        pointers.push_back (audio.getReadPointer (c) + offset);
    return pointers;
}

// Plays `source` from its start at `ratio` input samples per output sample, primed by seek.
inline juce::AudioBuffer<float> stretchWhole (const juce::AudioBuffer<float>& source, double sampleRate, double ratio,
                                              int outputLength)
{
    TimeStretcher stretcher;
    stretcher.prepare ({sampleRate, 512, (juce::uint32) source.getNumChannels()}, false);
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
inline double spectralErrorDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test,
                               int start, int end)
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

} // namespace tarnwick::stretchbench
