// A deck's channel strip after its insert: the channel fader times the crossfader gain, ramped across each
// chunk so that a move never clicks, and a decaying peak meter for the decks screen. The message thread sets
// the gains; the audio thread processes.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tarnwick
{
class ChannelStrip final
{
public:
    static constexpr float defaultVolume = 0.85f;

    //==============================================================================
    // Message thread
    void setVolume (float volume) noexcept { channelVolume.store (juce::jlimit (0.0f, 1.0f, volume)); }
    float getVolume() const noexcept { return channelVolume.load(); }

    void setCrossfaderGain (float gain) noexcept { crossfaderGain.store (juce::jlimit (0.0f, 1.0f, gain)); }
    float getCrossfaderGain() const noexcept { return crossfaderGain.load(); }

    /** The meter: the largest absolute sample after the fader, falling by 0.85 per 1024 frames. */
    float getPeakLevel() const noexcept { return peakLevel.load(); }

    //==============================================================================
    // Audio thread

    /** The meter's fall for a chunk of numFrames frames. */
    static float peakDecayFor (int numFrames) noexcept;

    /** Applies the fader gain, ramped from the previous chunk's gain (frame k of n gets
        last + (target − last) × k / n), then updates the meter. */
    void process (float* left, float* right, int numFrames, float peakDecay) noexcept;

private:
    std::atomic<float> channelVolume {defaultVolume};
    std::atomic<float> crossfaderGain {1.0f};
    std::atomic<float> peakLevel {0.0f};

    float lastGain = 0.0f; // a new strip fades in from silence
    float peak = 0.0f;
};

/** The crossfader's gains for position x in [−1, 1] (clamped): both decks at full level in the centre, the
    far deck following a quarter cosine towards an end while the near deck stays at 1. */
struct CrossfaderGains
{
    float deckA = 1.0f;
    float deckB = 1.0f;
};

CrossfaderGains crossfaderGainsAt (double position) noexcept;
} // namespace tarnwick
