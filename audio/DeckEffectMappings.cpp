/*
 * Turns knob positions into decibels, cutoffs in Hz and filter coefficients; the functions keep no
 * state, and NaN counts as a centred knob.
 */
#include "audio/DeckEffectMappings.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
float eqKnobToDecibels (float knob) noexcept
{
    const auto clamped = std::clamp (std::isnan (knob) ? 0.0f : knob, -1.0f, 1.0f);
    return clamped < 0.0f ? 26.0f * clamped : 6.0f * clamped;
}

float filterKnobToHz (float knob) noexcept
{
    if (std::isnan (knob) || std::abs (knob) < filterKnobDeadZone)
        return 0.0f;

    const auto clamped = std::clamp (knob, -1.0f, 1.0f);

    // Both sweeps are exponential, so equal travel gives equal frequency ratios: −0.5 gives 20000
    // × 0.01^0.5 = 2000 Hz, +0.5 about 447 Hz.
    if (clamped < 0.0f)
        return 20000.0f * std::pow (0.01f, -clamped);

    return 20.0f * std::pow (500.0f, clamped);
}

Biquad::Coefficients filterKnobSection (bool lowPass, double cutoffHz, double sampleRate) noexcept
{
    constexpr double q = 0.7071;
    const auto designHz = cutoffHz < 10.0 ? 10.0 : std::min (cutoffHz, 0.45 * sampleRate);
    return lowPass ? Biquad::lowPass (sampleRate, designHz, q) : Biquad::highPass (sampleRate, designHz, q);
}
} // namespace tarnwick
