#include "audio/dsp/LookAheadLimiter.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
void LookAheadLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto sampleRate = spec.sampleRate;
    ceiling = std::pow (10.0f, -0.05f);
    lookahead = std::max (1, (int) std::lround (sampleRate * lookAheadSeconds));
    length = lookahead + 1;
    delayLeft.resize ((size_t) length);
    delayRight.resize ((size_t) length);
    queueTimes.resize ((size_t) length + 2);
    queueGains.resize ((size_t) length + 2);
    attack = 1.0f - std::exp (-5.0f / (float) lookahead);
    release = (float) (1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate)));
    reset();
}

void LookAheadLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (queueTimes.begin(), queueTimes.end(), (juce::int64) 0);
    std::fill (queueGains.begin(), queueGains.end(), 1.0f);
    delayPos = head = tail = 0;
    counter = 0;
    gain = 1.0f;
    lowestBlockGain = 1.0f;
}

void LookAheadLimiter::process (float* left, float* right, int numFrames) noexcept
{
    if (left == nullptr)
        return;

    if (length == 0) // before the first reset: no delay and no gain, but still nothing non-finite
    {
        lowestBlockGain = 1.0f;
        for (int frame = 0; frame < numFrames; ++frame)
        {
            left[frame] = std::isfinite (left[frame]) ? left[frame] : 0.0f;

            if (right != nullptr)
                right[frame] = std::isfinite (right[frame]) ? right[frame] : 0.0f;
        }

        return;
    }

    const auto queueSize = length + 2;
    lowestBlockGain = gain;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        // A non-finite sample would stay in the gain queue and the output for the whole look-ahead; it leaves
        // as silence instead, and the gain does not see it.
        const auto inLeft = std::isfinite (left[frame]) ? left[frame] : 0.0f;
        const auto inRight = right == nullptr ? inLeft : std::isfinite (right[frame]) ? right[frame] : 0.0f;

        const auto peak = std::max (std::abs (inLeft), std::abs (inRight));
        const auto needed = peak > ceiling ? ceiling / peak : 1.0f;

        // Sliding minimum of the needed gain over the last N + 1 frames: every frame still in the delay line
        // and the one entering it now.
        while (head != tail)
        {
            const auto back = (tail + queueSize - 1) % queueSize;

            if (queueGains[(size_t) back] < needed)
                break;

            tail = back;
        }

        queueTimes[(size_t) tail] = counter;
        queueGains[(size_t) tail] = needed;
        tail = (tail + 1) % queueSize;

        while (queueTimes[(size_t) head] < counter - length)
            head = (head + 1) % queueSize;

        const auto target = queueGains[(size_t) head];
        gain += (target - gain) * (gain > target ? attack : release);
        lowestBlockGain = std::min (lowestBlockGain, gain);

        const auto delayedLeft = delayLeft[(size_t) delayPos];
        const auto delayedRight = delayRight[(size_t) delayPos];
        delayLeft[(size_t) delayPos] = inLeft;
        delayRight[(size_t) delayPos] = inRight;
        delayPos = delayPos + 1 == length ? 0 : delayPos + 1;

        left[frame] = std::clamp (delayedLeft * gain, -ceiling, ceiling);

        if (right != nullptr)
            right[frame] = std::clamp (delayedRight * gain, -ceiling, ceiling);

        ++counter;
    }
}
} // namespace tarnwick
