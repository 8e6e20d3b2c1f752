/*
 * Windows one frame into a scratch buffer, transforms it in place and reduces the result to
 * magnitudes; calls share that buffer, so one object can't serve two threads at once.
 */
#include "model/analysis/Spectrum.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::analysis
{
namespace
{
// 1024 gives 10 and 8192 gives 13; a size between powers rounds up, to a transform that overruns
// `work`.
int orderFor (int frameSize)
{
    int order = 0;
    while ((1 << order) < frameSize)
        ++order;
    return order;
}
} // namespace

Spectrum::Spectrum (int size)
    : frameSize (size)
    , fft (orderFor (size))
    , window ((size_t) size)
    , work ((size_t) size * 2)
{
    // Periodic Hann, in single precision, so frames overlapping by a quarter sum to a constant.
    constexpr float twoPi = 6.2831855f;
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) frameSize));
}

void Spectrum::magnitudes (const std::vector<float>& signal, std::int64_t firstSample, std::vector<float>& out)
{
    // The previous transform's output is still here, and a short frame overwrites only part of it.
    std::fill (work.begin(), work.end(), 0.0f);
    const auto signalLength = (std::int64_t) signal.size();
    if (firstSample >= 0 && firstSample < signalLength)
    {
        const auto taken = (int) std::min<std::int64_t> (frameSize, signalLength - firstSample);
        const float* source = signal.data() + firstSample;
        for (int k = 0; k < taken; ++k)
            work[(size_t) k] = source[k] * window[(size_t) k];
    }

    fft.performRealOnlyForwardTransform (work.data(), true);

    const auto half = (size_t) frameSize / 2;
    out.resize (half);
    const float dc = 2.0f * work[0];
    // The Nyquist bin's real part: index 1024 for a 1024-sample frame.
    const float nyquist = 2.0f * work[half * 2];
    out[0] = std::sqrt (dc * dc + nyquist * nyquist);
    // Doubling makes up for the unread negative frequencies: the window leaves a full-scale sine
    // 8192 / 4 = 2048, doubled to 4096.
    for (size_t k = 1; k < half; ++k)
        out[k] = 2.0f * std::hypot (work[2 * k], work[2 * k + 1]);
}
} // namespace tarnwick::analysis
