// A stereo look-ahead peak limiter for the mix player's output: it delays the audio by a short look-ahead so
// that its gain is already falling when a peak arrives, and a final clamp guarantees that no sample leaves
// above the ceiling. Audio that never exceeds the ceiling passes bit for bit, only delayed.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tarnwick
{
class LookAheadLimiter final
{
public:
    static constexpr double lookAheadSeconds = 0.0015;
    static constexpr double releaseSeconds = 0.12;

    /** Before the first prepare the limiter passes audio through untouched (its delay length is 0). */
    LookAheadLimiter() = default;

    /** Allocates the delay lines and the gain queue for the ProcessSpec's rate and clears all state. Not for the
        audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Clears the delay lines, the gain queue and the gain without reallocating. */
    void reset() noexcept;

    /** In place. `right` may be null for one-channel audio, whose only channel then counts as both sides.
        A NaN or infinite input sample comes out as 0 and leaves the gain alone. Allocates nothing and waits on
        nothing. */
    void process (float* left, float* right, int numFrames) noexcept;

    /** The delay between input and output, in frames: the look-ahead plus one. 0 before the first prepare. */
    int latencyFrames() const noexcept { return length; }
    float getCeiling() const noexcept { return ceiling; }
    float currentGain() const noexcept { return gain; }
    /** The smallest gain applied to any frame of the last process call; 1 before the first. */
    float lowestGainOfLastBlock() const noexcept { return lowestBlockGain; }

private:
    float ceiling = 0.891f; // −1 dBFS
    float attack = 0.5f;    // smoothing coefficient while the gain falls
    float release = 0.001f; // smoothing coefficient while the gain rises
    float gain = 1.0f;
    float lowestBlockGain = 1.0f;
    int lookahead = 0; // L frames
    int length = 0;    // N = L + 1 frames of delay
    int delayPos = 0;
    int head = 0, tail = 0; // front and one past the back of the gain queue, in ring arrays of N + 2
    juce::int64 counter = 0;
    std::vector<float> delayLeft, delayRight;
    std::vector<float> queueGains;       // needed gains, rising from front to back
    std::vector<juce::int64> queueTimes; // the frame each needed gain belongs to
};
} // namespace tarnwick
