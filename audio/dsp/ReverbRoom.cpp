#include "audio/EffectReverb.h"

namespace tarnwick
{
juce::Reverb::Parameters effectReverbParameters() noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.88f;
    parameters.damping = 0.35f;
    parameters.wetLevel = 1.0f / 3.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}

void prepareEffectReverb (juce::Reverb& reverb, double sampleRate)
{
    reverb.setParameters (effectReverbParameters());
    reverb.setSampleRate (sampleRate);
}
} // namespace tarnwick
