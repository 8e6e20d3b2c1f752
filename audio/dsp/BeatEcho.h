// A stereo feedback delay for the decks' beat-timed echoes: a damped tap that glides toward its target delay,
// so tempo changes bend the echo rather than click, and a wet level ramped across each block.
#pragma once

#include <vector>

namespace tarnwick
{
class BeatEcho final
{
public:
    /** Sizes both channels for up to `maxSeconds` of delay and clears them; allocates. */
    void prepare (double sampleRate, double maxSeconds);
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
    std::vector<float> leftLine, rightLine;
    int writeIndex = 0;
    double currentDelay = 1000.0, targetDelay = 1000.0;
    float dampedLeft = 0.0f, dampedRight = 0.0f;
    float damping = 0.5f;
};
} // namespace tarnwick
