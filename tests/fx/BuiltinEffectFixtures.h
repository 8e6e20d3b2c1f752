// Small helpers for the built-in effect tests: effects by kind, their parameters by id, and block-wise
// processing of generated signals.
#pragma once

#include "fx/builtin/BuiltinEffect.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
inline std::unique_ptr<juce::AudioPluginInstance> makeEffect (builtin::EffectKind kind)
{
    return builtin::createEffect (kind);
}

/** The effect's parameter with that id; fails the test when there is none. */
inline juce::HostedAudioProcessorParameter& parameter (juce::AudioProcessor& effect, const juce::String& id)
{
    for (auto* p : effect.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted->getParameterID() == id)
            return *hosted;

    ADD_FAILURE() << "no parameter " << id;
    static juce::AudioParameterFloat missing ({"missing", 1}, "missing", 0.0f, 1.0f, 0.0f);
    return missing;
}

/** Sets a parameter as a user typing the text would. */
inline void setText (juce::AudioProcessor& effect, const juce::String& id, const juce::String& text)
{
    auto& p = parameter (effect, id);
    p.setValue (p.getValueForText (text));
}

/** Runs the whole buffer through the effect in blocks of blockSize frames (the last may be shorter). */
inline void processInBlocks (juce::AudioProcessor& effect, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto frames = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, frames);
        effect.processBlock (block, midi);
    }
}

inline juce::AudioBuffer<float> constantSignal (float value, int frames, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);
    return buffer;
}

inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return a.getNumSamples() == b.getNumSamples() &&
           std::equal (a.getReadPointer (channel), a.getReadPointer (channel) + a.getNumSamples(),
                       b.getReadPointer (channel));
}

inline constexpr std::array allKinds {builtin::EffectKind::phaser, builtin::EffectKind::flanger,
                                      builtin::EffectKind::chorus, builtin::EffectKind::filter,
                                      builtin::EffectKind::drive,  builtin::EffectKind::compressor};
} // namespace tarnwick::test
