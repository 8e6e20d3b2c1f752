// The spectral steps of one time-stretcher block: turn the analysed input spectra into output
// spectra whose phases are predicted from the previous output and from neighbouring bands, and
// transpose them when a pitch factor is set. Each step is bounded (one channel or one eighth of
// the bands) so that the stretcher can spread a block's work over its output samples.
#include "audio/dsp/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick
{
namespace
{
using Complex = std::complex<float>;

// Plain arithmetic: std::complex's operator* adds NaN/infinity recovery that costs time here.
inline Complex multiply (Complex a, Complex b) noexcept
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline Complex multiplyConjugate (Complex a, Complex b) noexcept
{
    return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

inline float squaredMagnitude (Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

inline Complex scaled (Complex a, float factor) noexcept
{
    return {a.real() * factor, a.imag() * factor};
}

constexpr float tinyEnergy = 1e-15f;

// A fractional band position split into the band below it and the fraction towards the next.
// Positions outside [0, bandCount) read as zero: `below` may be −1 and `below + 1` may be bandCount.
struct BandPosition
{
    int below = 0;
    float fraction = 0.0f;
    bool inside = false;
};

inline BandPosition locate (float position, int bandCount) noexcept
{
    BandPosition result;
    if (!(position > -1.0f) || !(position < (float) bandCount))
        return result;
    int below = (int) position; // truncates toward zero; step down for negative fractions
    if ((float) below > position)
        --below;
    result.below = below;
    result.fraction = position - (float) below;
    result.inside = true;
    return result;
}

// value[k] + (value[k + 1] − value[k]) × t, reading bands outside the range as zero.
template <typename Value, typename Read>
inline Value interpolate (const BandPosition& at, int bandCount, Read&& read) noexcept
{
    if (!at.inside)
        return Value {};
    const Value below = at.below >= 0 ? read (at.below) : Value {};
    const Value above = at.below + 1 < bandCount ? read (at.below + 1) : Value {};
    return below + (above - below) * at.fraction;
}

inline Complex interpolateCurrent (const TimeStretcher::BandState* bands, int bandCount, float position) noexcept
{
    return interpolate<Complex> (locate (position, bandCount), bandCount, [bands] (int j) { return bands[j].current; });
}

// A band index from a fractional position, kept inside [0, bandCount].
inline int clampToBands (float position, int bandCount) noexcept
{
    if (!(position > 0.0f))
        return 0;
    if (position >= (float) bandCount)
        return bandCount;
    return (int) position;
}
} // namespace

void TimeStretcher::spectralStep (int step) noexcept
{
    if (newSpectrum)
    {
        if (step < channels)
            return rotateBands (step);
        step -= channels;
    }
    if (pitchShifting)
    {
        if (step == 0)
            return measureEnergies();
        if (step == 1 || step == 2)
            return smoothEnergies();
        if (step == 3)
            return findPeaks();
        step -= 4;
    }
    if (step == 0)
        return buildBandMap();
    step -= 1;
    if (step < channels)
        return updateTargets (step);
    step -= channels;
    if (step < 8)
        return predictPhases (step);
    step -= 8;
    if (newSpectrum && step == 0)
        keepCurrentAsPrevious();
}

void TimeStretcher::rotateBands (int channel) noexcept
{
    // Advance output and previous by each band's expected phase change over one hop; a recurrence
    // (in double, so it does not drift) instead of a sine and cosine per band.
    const double firstAngle = std::numbers::pi * interval / fftSize;
    const double angleStep = 2.0 * std::numbers::pi * interval / fftSize;
    double rotationRe = std::cos (firstAngle), rotationIm = std::sin (firstAngle);
    const double stepRe = std::cos (angleStep), stepIm = std::sin (angleStep);

    BandState* bands = bandsOf (channel);
    for (int j = 0; j < bandCount; ++j)
    {
        const Complex rotation ((float) rotationRe, (float) rotationIm);
        bands[j].output = multiply (bands[j].output, rotation);
        bands[j].previous = multiply (bands[j].previous, rotation);
        const double nextRe = rotationRe * stepRe - rotationIm * stepIm;
        rotationIm = rotationRe * stepIm + rotationIm * stepRe;
        rotationRe = nextRe;
    }
}

void TimeStretcher::measureEnergies() noexcept
{
    std::fill (energy.begin(), energy.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        BandState* bands = bandsOf (c);
        for (int j = 0; j < bandCount; ++j)
        {
            bands[j].energy = squaredMagnitude (bands[j].current);
            energy[(size_t) j] += bands[j].energy;
        }
    }
    std::copy (energy.begin(), energy.end(), smoothed.begin());
    smoothingCarry = 0.0f;
}

void TimeStretcher::smoothEnergies() noexcept
{
    const float alpha = 1.0f / (0.5f * (float) fftSize / (float) interval + 1.0f);
    float e = smoothingCarry;
    for (int j = bandCount - 1; j >= 0; --j)
    {
        e += (smoothed[(size_t) j] - e) * alpha;
        smoothed[(size_t) j] = e;
    }
    for (int j = 0; j < bandCount; ++j)
    {
        e += (smoothed[(size_t) j] - e) * alpha;
        smoothed[(size_t) j] = e;
    }
    smoothingCarry = e;
}

void TimeStretcher::findPeaks() noexcept
{
    peaks.clear();
    const float n = (float) fftSize;
    int j = 0;
    while (j < bandCount)
    {
        if (!(energy[(size_t) j] > smoothed[(size_t) j]))
        {
            ++j;
            continue;
        }
        double energySum = 0.0, weightedSum = 0.0;
        while (j < bandCount && energy[(size_t) j] > smoothed[(size_t) j])
        {
            energySum += energy[(size_t) j];
            weightedSum += (double) j * energy[(size_t) j];
            ++j;
        }
        if (peaks.size() == peaks.capacity())
            break; // cannot happen (at most bandCount / 2 runs), but never allocate here
        const float inputBin = (float) (weightedSum / energySum);
        const float frequency = (inputBin + 0.5f) / n;
        const float shifted = pitchFactor * frequency;
        peaks.push_back ({inputBin, n * shifted - 0.5f});
    }
}

void TimeStretcher::buildBandMap() noexcept
{
    if (!pitchShifting)
    {
        for (int c = 0; c < channels; ++c)
        {
            BandState* bands = bandsOf (c);
            for (int j = 0; j < bandCount; ++j)
                bands[j].energy = squaredMagnitude (bands[j].current);
        }
    }
    if (!pitchShifting || peaks.empty())
    {
        for (int j = 0; j < bandCount; ++j)
            bandMap[(size_t) j] = {(float) j, 1.0f};
        return;
    }

    // Each output band reads the input shifted like its nearest peaks, blended smoothly between two.
    const auto& first = peaks.front();
    for (int j = 0, end = clampToBands (std::ceil (first.outputBin), bandCount); j < end; ++j)
        bandMap[(size_t) j] = {(float) j + first.inputBin - first.outputBin, 1.0f};

    for (size_t k = 1; k < peaks.size(); ++k)
    {
        const auto& lower = peaks[k - 1];
        const auto& upper = peaks[k];
        const float width = upper.outputBin - lower.outputBin;
        const float shiftChange = (upper.inputBin - upper.outputBin) - (lower.inputBin - lower.outputBin);
        const int begin = clampToBands (std::ceil (lower.outputBin), bandCount);
        const int end = clampToBands (std::ceil (upper.outputBin), bandCount);
        for (int j = begin; j < end; ++j)
        {
            const float t = ((float) j - lower.outputBin) / width;
            bandMap[(size_t) j] = {(float) j + lower.inputBin - lower.outputBin +
                                       t * t * (3.0f - 2.0f * t) * shiftChange,
                                   1.0f + 6.0f * t * (1.0f - t) * shiftChange / width};
        }
    }

    const auto& last = peaks.back();
    for (int j = clampToBands (std::trunc (last.outputBin), bandCount); j < bandCount; ++j)
        bandMap[(size_t) j] = {(float) j + last.inputBin - last.outputBin, 1.0f};
}

void TimeStretcher::updateTargets (int channel) noexcept
{
    BandState* bands = bandsOf (channel);
    TargetBand* targets = targetsOf (channel);
    for (int j = 0; j < bandCount; ++j)
    {
        const auto at = locate (bandMap[(size_t) j].inputBin, bandCount);
        const float energyAtSource = interpolate<float> (at, bandCount, [bands] (int k) { return bands[k].energy; });
        const float newEnergy = std::max (bandMap[(size_t) j].gradient, 0.0f) * energyAtSource;
        const float oldEnergy = targets[j].energy;
        targets[j].energy = newEnergy;
        const Complex reference = interpolate<Complex> (at, bandCount, [bands] (int k) { return bands[k].current; });
        targets[j].reference = reference;
        const Complex previous = interpolate<Complex> (at, bandCount, [bands] (int k) { return bands[k].previous; });
        // Advance the output by the input's phase change at the source position, keeping its level.
        const Complex advanced = multiplyConjugate (multiply (bands[j].output, reference), previous);
        bands[j].output = scaled (advanced, 1.0f / (std::max (newEnergy, oldEnergy) + tinyEnergy));
    }
}

float TimeStretcher::drawFrequencyStep (float timeFactor) noexcept
{
    const auto y = (std::uint32_t) random();
    const float unit = (float) (y >> 8) * (1.0f / 16777216.0f);
    const float low = 4.0f - timeFactor;
    return low + unit * (timeFactor - low);
}

void TimeStretcher::predictPhases (int part) noexcept
{
    const float timeFactor = std::max (0.5f, blockTimeFactor);
    const int reach = (int) std::lround ((float) fftSize / (float) interval);
    const int begin = (int) ((std::int64_t) bandCount * part / 8);
    const int end = (int) ((std::int64_t) bandCount * (part + 1) / 8);

    for (int j = begin; j < end; ++j)
    {
        int leader = 0;
        for (int c = 1; c < channels; ++c)
            if (targetsOf (c)[j].energy > targetsOf (leader)[j].energy)
                leader = c;

        float downStep = timeFactor, upStep = timeFactor;
        if (timeFactor > 2.0f)
        {
            if (j > 0)
                downStep = drawFrequencyStep (timeFactor);
            if (j < bandCount - 1)
                upStep = drawFrequencyStep (timeFactor);
        }

        BandState* lead = bandsOf (leader);
        TargetBand* leadTargets = targetsOf (leader);
        const float x = bandMap[(size_t) j].inputBin;
        Complex prediction;
        if (j > 0)
        {
            // The lower neighbour is already final; carry its phase up by the input's phase
            // difference across the same distance scaled by the time factor.
            prediction = multiplyConjugate (multiply (lead[j - 1].output, leadTargets[j].reference),
                                            interpolateCurrent (lead, bandCount, x - downStep));
            if (j >= reach)
                prediction += multiplyConjugate (multiply (lead[j - reach].output, leadTargets[j].reference),
                                                 interpolateCurrent (lead, bandCount, x - (float) reach * downStep));
        }
        if (j < bandCount - 1)
        {
            prediction += multiply (multiplyConjugate (lead[j + 1].output, leadTargets[j + 1].reference),
                                    interpolateCurrent (lead, bandCount, bandMap[(size_t) j + 1].inputBin - upStep));
            if (j < bandCount - reach)
                prediction +=
                    multiply (multiplyConjugate (lead[j + reach].output, leadTargets[j + reach].reference),
                              interpolateCurrent (lead, bandCount,
                                                  bandMap[(size_t) (j + reach)].inputBin - (float) reach * upStep));
        }

        float norm = squaredMagnitude (prediction);
        if (norm <= tinyEnergy)
        {
            prediction = leadTargets[j].reference;
            norm = squaredMagnitude (prediction) + tinyEnergy;
        }
        lead[j].output = scaled (prediction, std::sqrt (leadTargets[j].energy / norm));

        // The other channels keep their phase relation to the leading one.
        for (int c = 0; c < channels; ++c)
        {
            if (c == leader)
                continue;
            TargetBand& target = targetsOf (c)[j];
            Complex follower =
                multiplyConjugate (multiply (lead[j].output, target.reference), leadTargets[j].reference);
            float followerNorm = squaredMagnitude (follower);
            if (followerNorm <= tinyEnergy)
            {
                follower = target.reference;
                followerNorm = squaredMagnitude (follower) + tinyEnergy;
            }
            bandsOf (c)[j].output = scaled (follower, std::sqrt (target.energy / followerNorm));
        }
    }
}

void TimeStretcher::keepCurrentAsPrevious() noexcept
{
    for (auto& band : bandStates)
        band.previous = band.current;
}
} // namespace tarnwick
