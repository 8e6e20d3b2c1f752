// A stereo sample-and-hold crusher for the decks' crush effect and the mix's crush lane: it keeps one frame
// in every few (about 7350 a second) rounded to 24 levels per unit, and mixes that in by an amount.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace tarnwick
{
/** prepare may be called from any thread that is not rendering; reset and process never allocate. Used by one
    thread at a time. */
class Crusher final
{
public:
    static constexpr double holdRateHz = 7350.0;
    static constexpr float levelsPerUnit = 24.0f;

    /** Frames each held value lasts at a sample rate, at least one. */
    static int holdFramesFor (double sampleRate) noexcept;

    /** Sets the hold length for the rate and clears the held values and the hold counter. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;
    /** Clears the held values and starts a new hold at the next frame. */
    void reset() noexcept;

    /** In place: out = (1 − mix) × in + mix × held. The hold counter runs on from call to call, so a hold
        spans chunk boundaries. */
    void process (float* left, float* right, int numFrames, float mix) noexcept;

    int getHoldFrames() const noexcept { return holdFrames; }

private:
    int holdFrames = 1;
    int framesIntoHold = 0; // always below holdFrames, so it never overflows
    std::array<float, 2> held {};
};
} // namespace tarnwick
