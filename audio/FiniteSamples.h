// Damaged or hostile files can decode to NaN or infinite samples. Nothing after a reader copes with them (the
// stretcher, the effects and the limiter would spread them, the device would play them), so every reader that
// feeds an output zeroes them where they arrive.
#pragma once

#include <cmath>

namespace tarnwick
{
/** Replaces every NaN or infinite sample with 0. Real-time safe. */
inline void zeroNonFiniteSamples (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace tarnwick
