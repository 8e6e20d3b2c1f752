// The knob mappings of a deck's EQ and filter, shared by the live decks, the mix renderer and the decks
// screen so that a knob position means the same sound everywhere.
#pragma once

namespace tarnwick
{
/** EQ knob in [−1, 1] (clamped) to a band gain in dB: −26 dB at −1, 0 in the centre, +6 dB at +1. */
float eqKnobToDecibels (float knob) noexcept;

/** Filter knob in [−1, 1] to a cutoff in Hz: 0 (filter off) inside the centre's dead zone |knob| < 0.02; a
    low-pass from 20 kHz down to 200 Hz on the left, a high-pass from 20 Hz up to 10 kHz on the right. */
float filterKnobToHz (float knob) noexcept;

/** Half-width of the filter knob's dead zone around the centre. */
inline constexpr float filterKnobDeadZone = 0.02f;
} // namespace tarnwick
