// A stereo feedback delay for the decks' beat-timed echoes and the mix's echo lane: a damped tap that glides
// toward its target delay, so tempo changes bend the echo rather than click, and a wet level ramped across each
// block. A delay that is snapped to a whole number of frames reads the line exactly, without interpolation.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tarnwick
{
/** prepare allocates (not for the audio thread); everything else never allocates. Used by one thread at a
    time. */
class BeatEcho final
{
public:
    /** The line holds up to `maximumDelaySeconds` of delay at whatever rate it is prepared for. */
    explicit BeatEcho (double maximumDelaySeconds) noexcept
        : maximumSeconds (maximumDelaySeconds)
    {
    }

    /** Sizes both channels for the maximum delay at the ProcessSpec's rate and clears them; allocates. The delay
        keeps its current and target values. */
    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Clears the line and the damping state; the delay jumps to its target. */
    void reset() noexcept;

    /** Coefficient of the one-pole low-pass on the feedback tap (1 = undamped). */
    void setDamping (float coefficient) noexcept { damping = coefficient; }
    float getDamping() const noexcept { return damping; }

    void setTargetDelay (double samples) noexcept { targetDelay = samples; }
    /** Jumps the delay to its target instead of gliding there. */
    void snapToTarget() noexcept { currentDelay = targetDelay; }
    double getTargetDelay() const noexcept { return targetDelay; }
    double getCurrentDelay() const noexcept { return currentDelay; }
    int getLength() const noexcept { return (int) leftLine.size(); }

    /** In place; the wet level moves linearly from wetFrom to wetTo across the block. */
    void process (float* left, float* right, int numFrames, float wetFrom, float wetTo, float feedback) noexcept;

private:
    double maximumSeconds;
    std::vector<float> leftLine, rightLine;
    int writeIndex = 0;
    double currentDelay = 1000.0, targetDelay = 1000.0;
    float dampedLeft = 0.0f, dampedRight = 0.0f;
    float damping = 0.5f;
};
} // namespace tarnwick
