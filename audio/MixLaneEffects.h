// The drawn lanes of one mix-renderer voice applied to its stereo chunk: volume, filter, crush, reverb, the
// beat echo with its send, and pan. Holds the state each effect carries from chunk to chunk, so that every
// change is ramped across a chunk and the echo can ring on after its placement has ended.
#pragma once

#include "audio/dsp/BeatEcho.h"
#include "audio/dsp/Biquad.h"
#include "audio/dsp/Crusher.h"
#include "audio/dsp/ReverbRoom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace tarnwick
{
/** One voice's lane effects at a fixed sample rate, built from the same filter, crusher, echo and reverb
    room as a deck's effects. The constructor allocates (echo lines, reverb); nothing else does. Used by one
    thread at a time.

    Every gain that changes across a chunk of n frames moves per frame as start + (k + 1) × (target − start)
    / n for frame k, so the first frame already moves and the last frame has exactly the target. */
class MixLaneEffects final
{
public:
    static constexpr float echoSendAtFullLane = 0.6f;
    static constexpr float echoOutSend = 0.45f; // the least send while an echo-out transition runs
    static constexpr float echoFeedback = 0.55f;
    static constexpr double echoLineSeconds = 2.0;
    static constexpr double echoReturnCutoffHz = 6000.0;
    static constexpr double echoDelayBeats = 0.75;
    static constexpr float reverbWetAtFullLane = 0.7f;
    static constexpr float effectThreshold = 0.001f; // crush and reverb below this are off

    enum class FilterMode : int
    {
        lowPass = -1,
        bypass = 0,
        highPass = 1
    };

    explicit MixLaneEffects (double sampleRate);

    // --- Placement changes ---------------------------------------------------------------------------
    /** A voice starts a placement: the volume starts at its drawn value without a ramp, pan returns to the
        centre, the filter and reverb are cleared. The echo line and the previous send stay, so over the first
        chunk the last placement's echo fades out while the new send fades in. */
    void startPlacement (float startVolume) noexcept;

    /** After a seek: every echo and reverb tail and the filter state are silenced (the echo write position is
        kept). */
    void silence() noexcept;

    // --- Per chunk, in the order the renderer calls them ---------------------------------------------
    /** Multiplies both channels by a ramp from the previous volume to `volume`; nothing while both are 1. */
    void applyVolume (juce::AudioBuffer<float>& audio, int numFrames, float volume) noexcept;

    /** A 12 dB/octave low-pass (knob < 0) or high-pass (knob > 0) at filterKnobToHz (knob); bypassed in the
        knob's dead zone. Coefficients are taken once per chunk; a change of mode clears the filter state. */
    void applyFilter (juce::AudioBuffer<float>& audio, int numFrames, float knob) noexcept;

    /** Sample-and-hold at about 7350 Hz with 24 levels per unit, mixed in by `amount` (0..1). The hold
        counter runs on across chunks and placements. */
    void applyCrush (juce::AudioBuffer<float>& audio, int numFrames, float amount) noexcept;

    /** Mixes in a wet-only reverb by amount × 0.7, ramped from the previous chunk's mix; once the amount is
        off the reverb is cleared after the chunk, so its tail stops when the ramp down is done. */
    void applyReverb (juce::AudioBuffer<float>& audio, int numFrames, float amount) noexcept;

    /** Sets the send the next applyEcho ramps to; a send above 0 also sets the delay to three quarters of a
        beat at `tempoBpm`, in whole frames, at most two seconds less one frame. A send of 0 or less keeps the
        delay. */
    void setEchoSend (float send, double tempoBpm) noexcept;

    /** The echo over the chunk: the line is fed with the chunk (also while the send is 0), its return is
        low-passed at 6 kHz and fed back at 0.55; out = (1 − g) × dry + g × return with g ramped to the send.
        An idle voice calls it with silence to let the echo ring out. */
    void applyEcho (juce::AudioBuffer<float>& audio, int numFrames) noexcept;

    /** Constant-power pan that only ever attenuates one side: centre 1 and 1, hard left 1 and 0. Nothing while
        both the previous and the new gains are 1. */
    void applyPan (juce::AudioBuffer<float>& audio, int numFrames, float pan) noexcept;

    // --- State, read by the renderer and by tests -----------------------------------------------------
    /** True while an echo is sent or was sent in the last chunk: an idle voice keeps rendering then. */
    bool isEchoActive() const noexcept { return echoSend > 0.0f || previousEchoSend > 0.0f; }
    float getEchoSend() const noexcept { return echoSend; }
    int getEchoDelayFrames() const noexcept { return echoDelay; }
    FilterMode getFilterMode() const noexcept { return filterMode; }
    int getCrushHoldFrames() const noexcept { return crusher.getHoldFrames(); }
    float getVolume() const noexcept { return previousVolume; }

    /** Left and right gains of a pan value in −1..1. */
    static std::array<float, 2> panGains (float pan) noexcept;

private:
    double sampleRate;

    // Echo: always snapped to a whole number of frames, so the line is read without interpolation.
    BeatEcho echo {echoLineSeconds};
    int longestEchoDelayFrames = 1;
    int echoDelay = 1;
    float echoSend = 0.0f;
    float previousEchoSend = 0.0f;

    // Volume and pan
    float previousVolume = 1.0f;
    float panLeft = 1.0f, panRight = 1.0f;

    Biquad filter;
    FilterMode filterMode = FilterMode::bypass;

    Crusher crusher;

    ReverbRoom reverb;
    float previousReverbWet = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixLaneEffects)
};
} // namespace tarnwick
