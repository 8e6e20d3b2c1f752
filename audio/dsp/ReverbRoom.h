// The room of the reverb effect, one processor shared by the decks' reverb and the mix's reverb lane so that
// the same amount sounds the same in both: a wet-only room mixed into the signal by a level ramped across
// each block.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace tarnwick
{
/** prepare allocates (not for the audio thread); reset and process never allocate. Used by one thread at a
    time. */
class ReverbRoom final
{
public:
    /** Room size 0.88, damping 0.35, wet level 1/3 and no dry signal (the room's output is wet only), full
        width, no freeze. */
    static juce::Reverb::Parameters parameters() noexcept;

    /** Gives the room its parameters, then the sample rate: setting the rate settles the room's smoothed gains
        on the parameters, so it starts at them instead of gliding there from its defaults. Sizes the room's
        copy of the signal for spec.maximumBlockSize frames and clears the room. */
    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Empties the room, so that no tail rings on. */
    void reset() noexcept;

    /** In place: out = (1 − w) × in + w × room (in), with w moving from wetFrom to wetTo across the block as
        wetFrom + (k + 1) × (wetTo − wetFrom) / numFrames at frame k. Blocks longer than the prepared size are
        run in pieces with the same result. */
    void process (float* left, float* right, int numFrames, float wetFrom, float wetTo) noexcept;

private:
    juce::Reverb reverb;
    juce::AudioBuffer<float> scratch;
};
} // namespace tarnwick
