/*
 * Processes one voice's stereo chunk in place, one method per lane. Volume, reverb mix, echo send
 * and pan each ramp from the value kept from the previous chunk to the new one, which is then kept
 * in turn, so every chunk begins where the last one ended. Filter and crush carry no such value
 * and take their setting whole. setEchoSend has to come before applyEcho, which only ramps to the
 * send stored there. Channels 0 and 1 are accessed without a check, so the buffer needs both.
 */
#include "audio/MixLaneEffects.h"

#include "audio/DeckEffectMappings.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
namespace
{
constexpr float unityTolerance = 1.0e-6f;

bool isUnity (float gain) noexcept
{
    // The tolerance is needed because centre pan gains come out of a rounded cosine and sine and
    // may miss 1 by a hair.
    return std::abs (gain - 1.0f) <= unityTolerance;
}

/** The gain of frame k of a chunk of n frames that moves from `from` to `to`. */
inline float rampAt (float from, float to, int k, int n) noexcept
{
    // From 0 to 1 over 4 frames this gives 0.25, 0.5, 0.75 and 1.
    return from + (float) (k + 1) * (to - from) / (float) n;
}

void applyRamp (float* samples, int numFrames, float from, float to) noexcept
{
    for (int k = 0; k < numFrames; ++k)
        samples[k] *= rampAt (from, to, k, numFrames);
}
} // namespace

MixLaneEffects::MixLaneEffects (double rate)
    : sampleRate (rate)
{
    const juce::dsp::ProcessSpec spec {rate, 512, 2};
    echo.prepare (spec);
    // One-pole coefficient 1 − e^(−2π × cutoff / rate): at 48000 Hz about 0.544.
    echo.setDamping ((float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * echoReturnCutoffHz / rate)));
    echo.setTargetDelay (echoDelay);
    echo.snapToTarget();
    // At 48000 Hz this is 95999 frames; the lower bound of 2 keeps the limit at 1 or more.
    longestEchoDelayFrames = std::max (2, (int) (rate * echoLineSeconds)) - 1;

    filter.prepare (spec);
    crusher.prepare (spec);
    reverb.prepare (spec);
}

void MixLaneEffects::startPlacement (float startVolume) noexcept
{
    echoSend = 0.0f;
    previousVolume = startVolume;
    panLeft = panRight = 1.0f;
    filter.reset();
    filterMode = FilterMode::bypass;
    reverb.reset();
    previousReverbWet = 0.0f;
}

void MixLaneEffects::silence() noexcept
{
    // Clearing the previous send as well makes isEchoActive false at once and leaves no ramp down
    // for the next chunk.
    echoSend = previousEchoSend = 0.0f;
    echo.reset();
    filter.reset();
    filterMode = FilterMode::bypass;
    reverb.reset();
    previousReverbWet = 0.0f;
}

//==============================================================================================================
void MixLaneEffects::applyVolume (juce::AudioBuffer<float>& audio, int numFrames, float volume) noexcept
{
    if (!(isUnity (volume) && isUnity (previousVolume)))
        for (int c = 0; c < 2; ++c)
            applyRamp (audio.getWritePointer (c), numFrames, previousVolume, volume);
    previousVolume = volume;
}

void MixLaneEffects::applyFilter (juce::AudioBuffer<float>& audio, int numFrames, float knob) noexcept
{
    const auto cutoffHz = (double) filterKnobToHz (knob);
    if (cutoffHz <= 0.0)
    {
        // Clears once on entering the dead zone; later bypassed chunks find nothing to do.
        if (filterMode != FilterMode::bypass)
        {
            filter.reset();
            filterMode = FilterMode::bypass;
        }
        return;
    }

    const auto mode = knob < 0.0f ? FilterMode::lowPass : FilterMode::highPass;
    if (mode != filterMode)
        filter.reset();
    filterMode = mode;

    // No glide here, unlike a deck's filter: the lane is drawn, so each chunk takes its cutoff as it is.
    filter.setCoefficients (filterKnobSection (mode == FilterMode::lowPass, cutoffHz, sampleRate));
    for (int c = 0; c < 2; ++c)
        filter.process (c, audio.getWritePointer (c), numFrames);
}

void MixLaneEffects::applyCrush (juce::AudioBuffer<float>& audio, int numFrames, float amount) noexcept
{
    if (amount <= effectThreshold)
        return;
    crusher.process (audio.getWritePointer (0), audio.getWritePointer (1), numFrames, amount);
}

void MixLaneEffects::applyReverb (juce::AudioBuffer<float>& audio, int numFrames, float amount) noexcept
{
    const float wet = amount * reverbWetAtFullLane;
    // The previous mix counts too, so a lane dropping from 0.5 to 0 still gets one chunk that
    // ramps 0.35 to 0. The threshold applies to the scaled mix: an amount of 0.0014 is off.
    if (!(wet > effectThreshold || previousReverbWet > effectThreshold))
        return;

    reverb.process (audio.getWritePointer (0), audio.getWritePointer (1), numFrames, previousReverbWet, wet);
    previousReverbWet = wet;
    if (wet <= effectThreshold)
        reverb.reset();
}

//==============================================================================================================
void MixLaneEffects::setEchoSend (float send, double tempoBpm) noexcept
{
    // Written as a negation so that a NaN send also counts as off.
    if (!(send > 0.0f))
    {
        echoSend = 0.0f;
        return;
    }
    echoSend = send;
    const auto delaySeconds = echoDelayBeats * 60.0 / tempoBpm;
    // A tempo of 0 gives an infinite delay: the send stays set and the old delay is kept.
    if (!std::isfinite (delaySeconds))
        return;
    // At 120 BPM and 48000 Hz: 0.375 s, so 18000 frames. Below 22.5 BPM the delay would pass two
    // seconds and is held at the limit.
    const auto delayFrames = std::min ((double) longestEchoDelayFrames, std::round (delaySeconds * sampleRate));
    if (delayFrames >= 1.0)
    {
        echoDelay = (int) delayFrames;
        echo.setTargetDelay (echoDelay);
        echo.snapToTarget();
    }
}

void MixLaneEffects::applyEcho (juce::AudioBuffer<float>& audio, int numFrames) noexcept
{
    echo.process (audio.getWritePointer (0), audio.getWritePointer (1), numFrames, previousEchoSend, echoSend,
                  echoFeedback);
    previousEchoSend = echoSend;
}

//==============================================================================================================
std::array<float, 2> MixLaneEffects::panGains (float pan) noexcept
{
    // Maps pan −1..1 to an angle of 0..π/2. Pan 0.5 gives 3π/8: left about 0.541, right 1.307,
    // capped to 1.
    const double theta = ((double) pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const double root2 = std::sqrt (2.0);
    return {(float) std::min (1.0, root2 * std::cos (theta)), (float) std::min (1.0, root2 * std::sin (theta))};
}

void MixLaneEffects::applyPan (juce::AudioBuffer<float>& audio, int numFrames, float pan) noexcept
{
    const auto [left, right] = panGains (pan);
    // The kept gains are tested too, since a return to the centre still has to ramp up from the
    // old pan.
    if (isUnity (left) && isUnity (right) && isUnity (panLeft) && isUnity (panRight))
        return;
    applyRamp (audio.getWritePointer (0), numFrames, panLeft, left);
    applyRamp (audio.getWritePointer (1), numFrames, panRight, right);
    panLeft = left;
    panRight = right;
}
} // namespace tarnwick
