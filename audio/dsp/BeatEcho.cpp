/*
 * Each channel runs through a circular line: a tap behind the write index is low-passed, then fed
 * back into the line with the input and mixed into the output. Both channels share the write index
 * and the gliding delay. Until prepare has sized the line, process leaves the audio as it is.
 */
#include "audio/dsp/BeatEcho.h"

#include <algorithm>

namespace tarnwick
{
void BeatEcho::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto length = (size_t) (spec.sampleRate * maximumSeconds) + 4;
    leftLine.assign (length, 0.0f);
    rightLine.assign (length, 0.0f);
    writeIndex = 0;
    dampedLeft = dampedRight = 0.0f;
}

void BeatEcho::reset() noexcept
{
    std::fill (leftLine.begin(), leftLine.end(), 0.0f);
    std::fill (rightLine.begin(), rightLine.end(), 0.0f);
    dampedLeft = dampedRight = 0.0f;
    currentDelay = targetDelay;
}

void BeatEcho::process (float* left, float* right, int numFrames, float wetFrom, float wetTo, float feedback) noexcept
{
    const auto length = (int) leftLine.size();

    if (length < 4 || numFrames <= 0)
        return;

    targetDelay = targetDelay < 1.0 ? 1.0 : std::min (targetDelay, (double) (length - 3));

    for (int i = 0; i < numFrames; ++i)
    {
        // Closes 0.05 % of the gap per frame: from 1000 toward 2000, the first step is 0.5 frames.
        currentDelay += (targetDelay - currentDelay) * 0.0005;

        auto readPosition = (double) writeIndex - currentDelay;

        if (readPosition < 0.0)
            readPosition += (double) length;

        // A tiny negative position plus the length can round to the length itself; the cap then
        // gives fraction 1 and i1 = 0, still the right frame.
        const auto i0 = std::min ((int) readPosition, length - 1);
        const auto i1 = i0 + 1 == length ? 0 : i0 + 1;
        const auto fraction = (float) (readPosition - (double) i0);
        const auto wet = wetFrom + (wetTo - wetFrom) * (float) (i + 1) / (float) numFrames;

        const auto tapLeft = leftLine[(size_t) i0] + (leftLine[(size_t) i1] - leftLine[(size_t) i0]) * fraction;
        dampedLeft += (tapLeft - dampedLeft) * damping;
        // Written before left[i] is overwritten, so the line takes the dry input and not the wet
        // mix.
        leftLine[(size_t) writeIndex] = dampedLeft * feedback + left[i];
        left[i] = wet * dampedLeft + (1.0f - wet) * left[i];

        const auto tapRight = rightLine[(size_t) i0] + (rightLine[(size_t) i1] - rightLine[(size_t) i0]) * fraction;
        dampedRight += (tapRight - dampedRight) * damping;
        rightLine[(size_t) writeIndex] = dampedRight * feedback + right[i];
        right[i] = wet * dampedRight + (1.0f - wet) * right[i];

        if (++writeIndex == length)
            writeIndex = 0;
    }
}
} // namespace tarnwick
