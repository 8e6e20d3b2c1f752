/*
 * Reduces a mono signal to what a track overview draws and to one loudness figure. The waveform
 * pass splits each sample into three bands with two running low-pass filters, keeps each band's
 * peak per block, then scales all bands by one shared maximum. The energy figure is independent of
 * it and reads the raw samples.
 */
#include "model/analysis/WaveformAnalysis.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnwick::analysis
{
namespace
{
constexpr double lowCrossoverHz = 200.0;
constexpr double highCrossoverHz = 2500.0;
// Starting value of the scaling divisor: silence divides by this instead of zero and stays at 0.
constexpr float smallestPeak = 1.0e-6f;
} // namespace

Waveform computeWaveform (const MonoAudio& signal, double pointsPerSecond, const StopQuery& shouldStop)
{
    Waveform waveform;
    // At 44100 Hz and 50 points per second a block is 882 samples. The minimum of 1 keeps the
    // division below valid when more points than samples are asked for.
    const auto blockLength = signal.sampleRate > 0.0 && pointsPerSecond > 0.0
                                 ? std::max<std::int64_t> (1, (std::int64_t) (signal.sampleRate / pointsPerSecond))
                                 : std::int64_t {1};
    const auto points = (std::int64_t) signal.samples.size() / blockLength;
    if (points == 0)
    {
        waveform.pointsPerSecond = 1.0;
        return waveform;
    }

    waveform.pointsPerSecond = pointsPerSecond;
    waveform.low.resize ((size_t) points);
    waveform.mid.resize ((size_t) points);
    waveform.high.resize ((size_t) points);

    // Two one-pole low-passes whose states run on across blocks.
    const auto lowCoefficient =
        (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * lowCrossoverHz / signal.sampleRate));
    // At 44100 Hz this is about 0.30 against 0.028 for the low filter, so highState follows the
    // input roughly ten times faster.
    const auto highCoefficient =
        (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * highCrossoverHz / signal.sampleRate));
    float lowState = 0.0f, highState = 0.0f;
    float loudest = smallestPeak;
    const float* x = signal.samples.data();

    for (std::int64_t point = 0; point < points; ++point)
    {
        // Peaks gathered so far are not yet scaled, so a stop drops them all.
        if (point % framesBetweenStopQuestions == 0 && stopRequested (shouldStop))
            return {};
        float lowPeak = 0.0f, midPeak = 0.0f, highPeak = 0.0f;
        for (std::int64_t i = point * blockLength, end = i + blockLength; i < end; ++i)
        {
            highState += (x[i] - highState) * highCoefficient;
            lowState += (x[i] - lowState) * lowCoefficient;
            lowPeak = std::max (lowPeak, std::abs (lowState));
            // The bands are differences of the two filters, so low, mid and high add up to the
            // input sample before their absolute values are taken.
            midPeak = std::max (midPeak, std::abs (highState - lowState));
            highPeak = std::max (highPeak, std::abs (x[i] - highState));
        }
        waveform.low[(size_t) point] = lowPeak;
        waveform.mid[(size_t) point] = midPeak;
        waveform.high[(size_t) point] = highPeak;
        loudest = std::max ({loudest, lowPeak, midPeak, highPeak});
    }

    // One divisor for all three bands keeps their relative heights; scaling each by its own peak
    // would make a faint band look as loud as the strongest.
    for (auto* band : {&waveform.low, &waveform.mid, &waveform.high})
        for (auto& value : *band)
            value = std::min (value / loudest, 1.0f);
    return waveform;
}

double energy (const MonoAudio& signal)
{
    // Avoids dividing zero by zero in the mean below.
    if (signal.samples.empty())
        return 0.0;
    double sumOfSquares = 0.0;
    for (const auto sample : signal.samples)
        sumOfSquares += (double) (sample * sample);
    const double rms = std::sqrt (sumOfSquares / (double) signal.samples.size());
    // The floor of 1e-6 is -120 dB and keeps the logarithm finite for silence.
    const double decibels = 20.0 * std::log10 (std::max (1.0e-6, rms));
    // An RMS of -18 dB gives (-18 + 30) / 24 = 0.5.
    return std::clamp ((decibels + 30.0) / 24.0, 0.0, 1.0);
}
} // namespace tarnwick::analysis
