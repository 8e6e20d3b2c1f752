/*
 * Captures a rounded stereo frame whenever the hold counter is at zero and blends it with the
 * input until the counter wraps. Call prepare first, as it sets the hold length.
 */
#include "audio/dsp/Crusher.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
int Crusher::holdFramesFor (double sampleRate) noexcept
{
    // 44100 Hz gives 6 frames; 48000 Hz gives 6.53, rounded to 7.
    return std::max (1, (int) std::lround (sampleRate / holdRateHz));
}

void Crusher::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    holdFrames = holdFramesFor (spec.sampleRate);
    reset();
}

void Crusher::reset() noexcept
{
    framesIntoHold = 0;
    held = {};
}

void Crusher::process (float* left, float* right, int numFrames, float mix) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        // Captured before the outputs are written, since they overwrite the input: 0.3 becomes 7 /
        // 24 = 0.2917.
        if (framesIntoHold == 0)
        {
            // std::round takes halves away from zero; the held values lie on a grid of 1/24.
            held[0] = std::round (left[i] * levelsPerUnit) / levelsPerUnit;
            held[1] = std::round (right[i] * levelsPerUnit) / levelsPerUnit;
        }

        framesIntoHold = framesIntoHold + 1 == holdFrames ? 0 : framesIntoHold + 1;
        left[i] = (1.0f - mix) * left[i] + mix * held[0];
        right[i] = (1.0f - mix) * right[i] + mix * held[1];
    }
}
} // namespace tarnwick
