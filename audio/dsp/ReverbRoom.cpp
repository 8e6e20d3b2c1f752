/*
 * Runs a copy of the signal through a JUCE reverb and crossfades the result with the untouched
 * input. prepare must come first, because process takes an empty scratch buffer as a sign that
 * there is no room to run.
 */
#include "audio/dsp/ReverbRoom.h"

#include <algorithm>

namespace tarnwick
{
juce::Reverb::Parameters ReverbRoom::parameters() noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.88f;
    parameters.damping = 0.35f;
    parameters.wetLevel = 1.0f / 3.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}

void ReverbRoom::prepare (const juce::dsp::ProcessSpec& spec)
{
    reverb.setParameters (parameters());
    reverb.setSampleRate (spec.sampleRate);
    reverb.reset();
    // At least one frame, so that a maximum block size of 0 still counts as prepared and the loop
    // in process advances.
    scratch.setSize (2, std::max (1, (int) spec.maximumBlockSize));
}

void ReverbRoom::reset() noexcept
{
    reverb.reset();
}

void ReverbRoom::process (float* left, float* right, int numFrames, float wetFrom, float wetTo) noexcept
{
    const auto capacity = scratch.getNumSamples();

    if (capacity <= 0)
        return; // not prepared: the signal passes dry

    auto* roomLeft = scratch.getWritePointer (0);
    auto* roomRight = scratch.getWritePointer (1);

    // The room runs frame by frame, so pieces give the same output as one long block.
    for (int start = 0; start < numFrames; start += capacity)
    {
        const auto frames = std::min (capacity, numFrames - start);
        // The reverb overwrites what it is given, and the crossfade below still needs the dry
        // input.
        juce::FloatVectorOperations::copy (roomLeft, left + start, frames);
        juce::FloatVectorOperations::copy (roomRight, right + start, frames);
        reverb.processStereo (roomLeft, roomRight, frames);

        for (int i = 0; i < frames; ++i)
        {
            const auto k = start + i;
            // k counts across the whole block, not the piece. Four frames from 0 to 1 get 0.25,
            // 0.5, 0.75 and 1, so the next block can carry on from wetTo.
            const auto wet = wetFrom + (wetTo - wetFrom) * (float) (k + 1) / (float) numFrames;
            left[k] = (1.0f - wet) * left[k] + wet * roomLeft[i];
            right[k] = (1.0f - wet) * right[k] + wet * roomRight[i];
        }
    }
}
} // namespace tarnwick
