#include "audio/MixLaneEffects.h"

#include "audio/DeckEffectMappings.h"
#include "audio/EffectReverb.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
namespace
{
constexpr float unityTolerance = 1.0e-6f;

bool isUnity (float gain) noexcept
{
    return std::abs (gain - 1.0f) <= unityTolerance;
}

/** The gain of frame k of a chunk of n frames that moves from `from` to `to`. */
inline float rampAt (float from, float to, int k, int n) noexcept
{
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
    const auto lineFrames = std::max<size_t> (2, (size_t) (rate * echoLineSeconds));
    for (auto& line : echoLines)
        line.assign (lineFrames, 0.0f);
    echoReturnCoefficient =
        (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * echoReturnCutoffHz / rate));
    crushHoldFrames = std::max (1, (int) std::lround (rate / crushRateHz));

    prepareEffectReverb (reverb, rate);
    reverbScratch.setSize (2, 512);
}

void MixLaneEffects::startPlacement (float startVolume) noexcept
{
    echoSend = 0.0f;
    previousVolume = startVolume;
    panLeft = panRight = 1.0f;
    clearFilterState();
    filterMode = FilterMode::bypass;
    reverb.reset();
    previousReverbWet = 0.0f;
}

void MixLaneEffects::silence() noexcept
{
    echoSend = previousEchoSend = 0.0f;
    echoLowpass = {};
    for (auto& line : echoLines)
        std::fill (line.begin(), line.end(), 0.0f);
    clearFilterState();
    filterMode = FilterMode::bypass;
    reverb.reset();
    previousReverbWet = 0.0f;
}

void MixLaneEffects::clearFilterState() noexcept
{
    filterState = {};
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
        if (filterMode != FilterMode::bypass)
        {
            clearFilterState();
            filterMode = FilterMode::bypass;
        }
        return;
    }

    const auto mode = knob < 0.0f ? FilterMode::lowPass : FilterMode::highPass;
    if (mode != filterMode)
        clearFilterState();
    filterMode = mode;

    const auto fc = std::clamp (cutoffHz, 10.0, 0.45 * sampleRate);
    const auto w = 2.0 * juce::MathConstants<double>::pi * fc / sampleRate;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / 1.4142;
    const auto a0 = 1.0 + alpha;
    if (mode == FilterMode::lowPass)
    {
        b0 = b2 = (1.0 - cosW) / 2.0 / a0;
        b1 = (1.0 - cosW) / a0;
    }
    else
    {
        b0 = b2 = (1.0 + cosW) / 2.0 / a0;
        b1 = -(1.0 + cosW) / a0;
    }
    a1 = -2.0 * cosW / a0;
    a2 = (1.0 - alpha) / a0;

    for (int c = 0; c < 2; ++c)
    {
        auto* samples = audio.getWritePointer (c);
        auto& [s1, s2] = filterState[(size_t) c];
        for (int k = 0; k < numFrames; ++k)
        {
            const double x = samples[k];
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[k] = (float) y;
        }
    }
}

void MixLaneEffects::applyCrush (juce::AudioBuffer<float>& audio, int numFrames, float amount) noexcept
{
    if (amount <= effectThreshold)
        return;
    auto* left = audio.getWritePointer (0);
    auto* right = audio.getWritePointer (1);
    for (int k = 0; k < numFrames; ++k)
    {
        // Kept modulo the hold length, which is what "a multiple of the hold" needs, so it never overflows.
        if (crushCounter == 0)
        {
            crushHeld[0] = std::round (left[k] * crushSteps) / crushSteps;
            crushHeld[1] = std::round (right[k] * crushSteps) / crushSteps;
        }
        crushCounter = (crushCounter + 1) % crushHoldFrames;
        left[k] = (1.0f - amount) * left[k] + amount * crushHeld[0];
        right[k] = (1.0f - amount) * right[k] + amount * crushHeld[1];
    }
}

void MixLaneEffects::applyReverb (juce::AudioBuffer<float>& audio, int numFrames, float amount)
{
    const float wet = amount * reverbWetAtFullLane;
    if (!(wet > effectThreshold || previousReverbWet > effectThreshold))
        return;

    if (reverbScratch.getNumSamples() < numFrames)
        reverbScratch.setSize (2, numFrames, false, false, true);
    for (int c = 0; c < 2; ++c)
        reverbScratch.copyFrom (c, 0, audio, c, 0, numFrames);
    reverb.processStereo (reverbScratch.getWritePointer (0), reverbScratch.getWritePointer (1), numFrames);

    for (int c = 0; c < 2; ++c)
    {
        auto* samples = audio.getWritePointer (c);
        const auto* reverbed = reverbScratch.getReadPointer (c);
        for (int k = 0; k < numFrames; ++k)
        {
            const float w = rampAt (previousReverbWet, wet, k, numFrames);
            samples[k] = (1.0f - w) * samples[k] + w * reverbed[k];
        }
    }
    previousReverbWet = wet;
    if (wet <= effectThreshold)
        reverb.reset();
}

//==============================================================================================================
void MixLaneEffects::setEchoSend (float send, double tempoBpm) noexcept
{
    if (!(send > 0.0f))
    {
        echoSend = 0.0f;
        return;
    }
    echoSend = send;
    const auto delaySeconds = echoDelayBeats * 60.0 / tempoBpm;
    if (!std::isfinite (delaySeconds))
        return;
    const auto delayFrames = std::min ((double) getEchoLineFrames() - 1.0, std::round (delaySeconds * sampleRate));
    if (delayFrames >= 1.0)
        echoDelay = (int) delayFrames;
}

void MixLaneEffects::applyEcho (juce::AudioBuffer<float>& audio, int numFrames) noexcept
{
    const int lineFrames = getEchoLineFrames();
    auto* lineLeft = echoLines[0].data();
    auto* lineRight = echoLines[1].data();
    auto* left = audio.getWritePointer (0);
    auto* right = audio.getWritePointer (1);
    const float c = echoReturnCoefficient;

    for (int k = 0; k < numFrames; ++k)
    {
        const float g = rampAt (previousEchoSend, echoSend, k, numFrames);
        int readPos = echoWritePos - echoDelay;
        if (readPos < 0)
            readPos += lineFrames;

        echoLowpass[0] += (lineLeft[readPos] - echoLowpass[0]) * c;
        echoLowpass[1] += (lineRight[readPos] - echoLowpass[1]) * c;
        lineLeft[echoWritePos] = echoLowpass[0] * echoFeedback + left[k];
        lineRight[echoWritePos] = echoLowpass[1] * echoFeedback + right[k];
        left[k] = (1.0f - g) * left[k] + g * echoLowpass[0];
        right[k] = (1.0f - g) * right[k] + g * echoLowpass[1];

        if (++echoWritePos >= lineFrames)
            echoWritePos = 0;
    }
    previousEchoSend = echoSend;
}

//==============================================================================================================
std::array<float, 2> MixLaneEffects::panGains (float pan) noexcept
{
    const double theta = ((double) pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const double root2 = std::sqrt (2.0);
    return {(float) std::min (1.0, root2 * std::cos (theta)), (float) std::min (1.0, root2 * std::sin (theta))};
}

void MixLaneEffects::applyPan (juce::AudioBuffer<float>& audio, int numFrames, float pan) noexcept
{
    const auto [left, right] = panGains (pan);
    if (isUnity (left) && isUnity (right) && isUnity (panLeft) && isUnity (panRight))
        return;
    applyRamp (audio.getWritePointer (0), numFrames, panLeft, left);
    applyRamp (audio.getWritePointer (1), numFrames, panRight, right);
    panLeft = left;
    panRight = right;
}
} // namespace tarnwick
