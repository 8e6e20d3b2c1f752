// Generated signals for the analysis tests: beat tracks of short noise bursts with a known first beat,
// and chords of sines in known keys. Small and made when a test runs.
#pragma once

#include "model/analysis/MonoAudio.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tarnwick::test
{
/** A 5 ms burst of decaying white noise on every beat, the first at firstBeatSeconds. */
inline analysis::MonoAudio makeNoiseBurstBeats (double bpm, double seconds, double firstBeatSeconds,
                                                float amplitude = 0.8f, std::int64_t seed = 7)
{
    analysis::MonoAudio audio;
    audio.samples.assign ((size_t) std::llround (seconds * audio.sampleRate), 0.0f);
    juce::Random random (seed);
    const auto burstLength = (std::int64_t) std::lround (0.005 * audio.sampleRate);
    const auto length = (std::int64_t) audio.samples.size();
    for (int beat = 0;; ++beat)
    {
        const auto start = (std::int64_t) std::llround ((firstBeatSeconds + beat * 60.0 / bpm) * audio.sampleRate);
        if (start >= length)
            break;
        for (std::int64_t i = 0; i < burstLength && start + i < length; ++i)
        {
            const auto decay = (float) std::exp (-(double) i / (0.0015 * audio.sampleRate));
            audio.samples[(size_t) (start + i)] = amplitude * decay * (2.0f * random.nextFloat() - 1.0f);
        }
    }
    return audio;
}

/** Sine tones of the given MIDI notes, each chord held for chordSeconds, in order. */
inline analysis::MonoAudio makeChordProgression (const std::vector<std::vector<int>>& chords, double chordSeconds,
                                                 float amplitudePerNote = 0.1f)
{
    analysis::MonoAudio audio;
    const auto chordLength = (std::int64_t) std::llround (chordSeconds * audio.sampleRate);
    audio.samples.assign ((size_t) (chordLength * (std::int64_t) chords.size()), 0.0f);
    for (size_t c = 0; c < chords.size(); ++c)
    {
        for (const int note : chords[c])
        {
            const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            for (std::int64_t i = 0; i < chordLength; ++i)
                audio.samples[(size_t) ((std::int64_t) c * chordLength + i)] +=
                    amplitudePerNote *
                    (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / audio.sampleRate);
        }
    }
    return audio;
}

inline analysis::MonoAudio makeMonoSine (double frequencyHz, double seconds, float amplitude)
{
    analysis::MonoAudio audio;
    audio.samples.resize ((size_t) std::llround (seconds * audio.sampleRate));
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double) i /
                                                         audio.sampleRate);
    return audio;
}
} // namespace tarnwick::test
