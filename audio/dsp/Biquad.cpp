/*
 * Turns a frequency, width and gain into filter coefficients, runs samples through them and reads
 * their response back. A design function works out six raw terms and hands them to normalised. The
 * result takes effect once it is passed to setCoefficients, and process then applies it sample by
 * sample through processSample. The designs and magnitudeDb are static and leave the filter state
 * alone, so a curve can be computed without disturbing audio that is running.
 */
#include "audio/dsp/Biquad.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace tarnwick
{
namespace
{
// Dividing by a0 here is what lets processSample and magnitudeDb take the leading denominator term
// as 1. a0 must not be zero.
Biquad::Coefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Radians per sample: 12000 Hz at 48000 Hz gives π / 2.
double angularFrequency (double sampleRate, double frequencyHz) noexcept
{
    return 2.0 * std::numbers::pi * frequencyHz / sampleRate;
}
} // namespace

// The b terms and the a terms both sum to 2 − 2 cos w0, so the gain at 0 Hz is 1. At w0 = π / 2
// and q = 0.7071, alpha is 0.7071 and a0 1.7071, giving b0 = 0.2929 and b1 = 0.5858. q must not be
// zero.
Biquad::Coefficients Biquad::lowPass (double sampleRate, double frequencyHz, double q) noexcept
{
    const auto w0 = angularFrequency (sampleRate, frequencyHz);
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    return normalised ((1.0 - cosW0) / 2.0, 1.0 - cosW0, (1.0 - cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

// The b terms sum to zero, which blocks 0 Hz, while the gain at half the sample rate is 1.
Biquad::Coefficients Biquad::highPass (double sampleRate, double frequencyHz, double q) noexcept
{
    const auto w0 = angularFrequency (sampleRate, frequencyHz);
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    return normalised ((1.0 + cosW0) / 2.0, -(1.0 + cosW0), (1.0 + cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0,
                       1.0 - alpha);
}

Biquad::Coefficients Biquad::peaking (double sampleRate, double frequencyHz, double bandwidthOctaves,
                                      double gainDb) noexcept
{
    const auto w0 = angularFrequency (sampleRate, frequencyHz);
    // The numerator is scaled up by a and the denominator down by it, so the gain at the centre is
    // a squared: +6 dB gives a = 1.4125 and a gain of 1.995. At 0 dB both halves are equal and the
    // signal passes unchanged.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto sinW0 = std::sin (w0);
    // The frequency must lie strictly between 0 and half the sample rate: at 0 Hz, w0 / sinW0 is 0
    // / 0 and every coefficient becomes NaN.
    const auto alpha = sinW0 * std::sinh (std::numbers::ln2 / 2.0 * bandwidthOctaves * w0 / sinW0);
    const auto cosW0 = std::cos (w0);
    return normalised (1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a);
}

// The gain is a squared at 0 Hz and 1 at half the sample rate.
Biquad::Coefficients Biquad::lowShelf (double sampleRate, double frequencyHz, double gainDb) noexcept
{
    const auto w0 = angularFrequency (sampleRate, frequencyHz);
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / 2.0 * std::numbers::sqrt2; // shelf slope 1
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * alpha;
    return normalised (a * ((a + 1.0) - (a - 1.0) * cosW0 + twoRootAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0),
                       a * ((a + 1.0) - (a - 1.0) * cosW0 - twoRootAAlpha),
                       (a + 1.0) + (a - 1.0) * cosW0 + twoRootAAlpha, -2.0 * ((a - 1.0) + (a + 1.0) * cosW0),
                       (a + 1.0) + (a - 1.0) * cosW0 - twoRootAAlpha);
}

// The low shelf with the sign of each cosW0 turned, which swaps the ends: gain 1 at 0 Hz, a
// squared at half the sample rate.
Biquad::Coefficients Biquad::highShelf (double sampleRate, double frequencyHz, double gainDb) noexcept
{
    const auto w0 = angularFrequency (sampleRate, frequencyHz);
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0) / 2.0 * std::numbers::sqrt2;
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * alpha;
    return normalised (a * ((a + 1.0) + (a - 1.0) * cosW0 + twoRootAAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
                       a * ((a + 1.0) + (a - 1.0) * cosW0 - twoRootAAlpha),
                       (a + 1.0) - (a - 1.0) * cosW0 + twoRootAAlpha, 2.0 * ((a - 1.0) - (a + 1.0) * cosW0),
                       (a + 1.0) - (a - 1.0) * cosW0 - twoRootAAlpha);
}

// channel must be 0 or 1, as it indexes the state array directly. State carries over between
// calls, so a signal may arrive in chunks of any size.
void Biquad::process (int channel, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (float) processSample (channel, (double) samples[i]);
}

// Evaluates the transfer function on the unit circle. A response of exactly zero, such as a
// high-pass at 0 Hz, gives minus infinity.
double Biquad::magnitudeDb (const Coefficients& c, double sampleRate, double frequencyHz) noexcept
{
    const auto z = std::polar (1.0, -angularFrequency (sampleRate, frequencyHz)); // z^-1
    const auto numerator = c.b0 + c.b1 * z + c.b2 * z * z;
    const auto denominator = 1.0 + c.a1 * z + c.a2 * z * z;
    return 20.0 * std::log10 (std::abs (numerator / denominator));
}
} // namespace tarnwick
