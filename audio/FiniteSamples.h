// Damaged or hostile files can decode to NaN or infinite samples, and a plug-in or a filter pushed past its limits
// can produce them. Nothing after them copes (the stretcher, the effects and the limiter would spread them, the
// device would play them), so every reader that feeds an output, and every stage whose state could keep one,
// checks where they would arrive. Header only: the built-in effects use it without linking the engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnwick
{
/** Replaces every NaN or infinite sample with 0. Real-time safe. */
inline void zeroNonFiniteSamples (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

/** True when no sample is NaN or infinite. Reads the exponent bits, with no early exit, so that the loop
    vectorises: a clean block, the usual case, costs a few instructions per sample. Real-time safe. */
inline bool allSamplesFinite (const float* samples, int count) noexcept
{
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        nonFinite |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return nonFinite == 0;
}

/** Zeroes the non-finite samples of the first `channels` channels and says whether there were any. */
inline bool zeroNonFiniteSamples (float* const* channelData, int channels, int count) noexcept
{
    bool found = false;

    for (int channel = 0; channel < channels; ++channel)
    {
        if (allSamplesFinite (channelData[channel], count))
            continue;

        zeroNonFiniteSamples (channelData[channel], count);
        found = true;
    }

    return found;
}
} // namespace tarnwick
