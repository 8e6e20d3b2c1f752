// The room of the reverb effect, one setting shared by the decks' reverb and the mix's reverb lane so that
// the same amount sounds the same in both.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwick
{
/** Room size 0.88, damping 0.35, wet level 1/3 and no dry signal (the output is wet only), full width,
    no freeze. */
juce::Reverb::Parameters effectReverbParameters() noexcept;

/** Gives `reverb` those parameters, then the sample rate: setting the rate settles the reverb's smoothed
    gains on the parameters, so it starts at them instead of gliding there from its defaults. Not for the
    audio thread. */
void prepareEffectReverb (juce::Reverb& reverb, double sampleRate);
} // namespace tarnwick
