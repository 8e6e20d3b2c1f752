/*
 * Measures loudness by filtering both channels, averaging their power over 100 ms pieces and
 * gating overlapping blocks of four pieces. Feeding only stores the piece averages; the gating is
 * worked out from them on request, so it can be asked for at any point. Filter state and the
 * unfinished piece carry over between calls, so frames must arrive in order and each signal needs
 * a meter of its own.
 */
#include "export/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick
{
namespace
{
// The K-weighting's two stages, designed with the usual biquad forms at every rate.
constexpr double shelfGainExponent = 0.09999609634933368; // A = 10^(G / 40), G ≈ 4 dB
// Divided by the sample rate, this gives the corner's angle in radians per sample.
constexpr double shelfOmegaHz = 10568.157157295256;       // 2π × 1681.97 Hz
// Twice the filter's Q, so Q is about 0.707 here and about 0.5 for the high-pass.
constexpr double shelfTwoQ = 1.4143504739108392;
constexpr double highPassOmegaHz = 239.6122302906118; // 2π × 38.135 Hz
constexpr double highPassTwoQ = 1.0006540746477546;

constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = 10.0;

double loudnessOf (double power)
{
    // The floor keeps the logarithm finite: zero power gives -200.691, far below the absolute
    // gate, and a power of 1 gives -0.691.
    return -0.691 + 10.0 * std::log10 (std::max (power, 1e-20));
}

// The list must not be empty, or this divides zero by zero; both callers check first.
double meanOf (const std::vector<double>& values)
{
    double sum = 0.0;
    for (const auto value : values)
        sum += value;
    return sum / (double) values.size();
}
} // namespace

LoudnessMeter::LoudnessMeter (double sampleRate)
{
    Biquad shelf;
    {
        const double A = std::pow (10.0, shelfGainExponent);
        const double w0 = shelfOmegaHz / sampleRate;
        const double alpha = std::sin (w0) / shelfTwoQ;
        const double c = std::cos (w0);
        const double s = 2.0 * std::sqrt (A) * alpha;
        // Every other coefficient is divided by a0, which is why Biquad stores none.
        const double a0 = (A + 1.0) - (A - 1.0) * c + s;
        shelf.b0 = A * ((A + 1.0) + (A - 1.0) * c + s) / a0;
        shelf.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
        shelf.b2 = A * ((A + 1.0) + (A - 1.0) * c - s) / a0;
        shelf.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
        shelf.a2 = ((A + 1.0) - (A - 1.0) * c - s) / a0;
    }
    Biquad highPass;
    {
        const double w0 = highPassOmegaHz / sampleRate;
        const double alpha = std::sin (w0) / highPassTwoQ;
        const double c = std::cos (w0);
        const double a0 = 1.0 + alpha;
        // The three feed-forward coefficients add up to zero, so a constant offset in the signal
        // is removed.
        highPass.b0 = (1.0 + c) / 2.0 / a0;
        highPass.b1 = -(1.0 + c) / a0;
        highPass.b2 = (1.0 + c) / 2.0 / a0;
        highPass.a1 = -2.0 * c / a0;
        highPass.a2 = (1.0 - alpha) / a0;
    }
    // Each channel gets its own copies, because a filter remembers its past samples and the
    // channels must not mix.
    for (auto& filter : filters)
        filter = {shelf, highPass};

    // 4410 frames at 44100 Hz and 4800 at 48000 Hz; a fraction is cut off, so 11025 Hz gives 1102.
    subBlockLength = (int) (sampleRate * 0.1);
}

void LoudnessMeter::process (const float* const* channels, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            const float x = channels[c][i];
            peak = std::max (peak, std::abs (x)); // in this order a NaN sample leaves the peak alone
            const double weighted = filters[c].highPass.process (filters[c].shelf.process ((double) x));
            sum += weighted * weighted;
        }
        // The channels' powers are added, not averaged: the same signal in both reads about 3 dB
        // louder than in one.
        runningSum += sum;
        if (++runningCount == subBlockLength)
        {
            // The mean is per frame. A last piece shorter than 100 ms is never stored and so
            // doesn't count in the result.
            subBlockPowers.push_back (runningSum / subBlockLength);
            runningSum = 0.0;
            runningCount = 0;
        }
    }
}

double LoudnessMeter::integratedLoudness() const
{
    constexpr double nothing = -std::numeric_limits<double>::infinity();
    const auto n = subBlockPowers.size();
    if (n < 4)
        return nothing;

    std::vector<double> blocks;
    blocks.reserve (n - 3);
    // Blocks start 100 ms apart and overlap by three pieces: 10 pieces give 7 blocks. The test for
    // fewer than 4 above also keeps n - 3 from wrapping round.
    for (size_t i = 0; i + 3 < n; ++i)
        blocks.push_back ((subBlockPowers[i] + subBlockPowers[i + 1] + subBlockPowers[i + 2] + subBlockPowers[i + 3]) *
                          0.25);

    std::vector<double> aboveAbsolute;
    for (const auto power : blocks)
        if (loudnessOf (power) > absoluteGateLufs)
            aboveAbsolute.push_back (power);
    if (aboveAbsolute.empty())
        return nothing;

    // The mean is taken over powers, not over decibel values. If the remaining blocks average -14
    // LUFS, those at or below -24 are dropped next.
    const double relativeGate = loudnessOf (meanOf (aboveAbsolute)) - relativeGateLu;
    std::vector<double> aboveRelative;
    for (const auto power : aboveAbsolute)
        if (loudnessOf (power) > relativeGate)
            aboveRelative.push_back (power);
    if (aboveRelative.empty())
        return nothing;

    return loudnessOf (meanOf (aboveRelative));
}
} // namespace tarnwick
