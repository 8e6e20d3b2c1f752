// The knob mappings of a deck's EQ and filter, shared by the live decks, the mix renderer and the decks
// screen so that a knob position means the same sound everywhere.
#pragma once

#include "audio/dsp/Biquad.h"

namespace tarnwick
{
/** EQ knob in [−1, 1] (clamped) to a band gain in dB: −26 dB at −1, 0 in the centre, +6 dB at +1. */
float eqKnobToDecibels (float knob) noexcept;

/** Filter knob in [−1, 1] to a cutoff in Hz: 0 (filter off) inside the centre's dead zone |knob| < 0.02; a
    low-pass from 20 kHz down to 200 Hz on the left, a high-pass from 20 Hz up to 10 kHz on the right. */
float filterKnobToHz (float knob) noexcept;

/** Half-width of the filter knob's dead zone around the centre. */
inline constexpr float filterKnobDeadZone = 0.02f;

/** The filter knob's 12 dB/octave section: a low-pass (left of the centre) or high-pass (right) of Q 0.7071,
    designed at the cutoff limited to 10 Hz … 0.45 × the sample rate, where the design stays well-behaved. */
Biquad::Coefficients filterKnobSection (bool lowPass, double cutoffHz, double sampleRate) noexcept;
} // namespace tarnwick
