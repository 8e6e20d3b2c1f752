// The six built-in effects as plug-in instances: what the format creates and describes, and what a deck insert
// holds exactly like a VST3 plug-in. The effect classes themselves are private to BuiltinEffect.cpp; the rest of
// the program reaches them through these functions and the framework's plug-in interfaces.
#pragma once

#include "fx/builtin/EffectProcessing.h"
#include "fx/builtin/EffectTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace builtin
{
/** A new effect of that kind, unprepared. Message thread (or any thread that is not the audio thread). */
std::unique_ptr<juce::AudioPluginInstance> createEffect (EffectKind kind);

/** The six effects' descriptions in table order, each filled by a temporary effect. Not for the audio thread. */
std::vector<juce::PluginDescription> allDescriptions();

/** Read-only view of a built-in effect's processing (sweep position, applied cutoff) for tests and meters;
    null for any other processor. */
const EffectProcessing* processingOf (const juce::AudioProcessor& processor) noexcept;
} // namespace builtin
