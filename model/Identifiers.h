// Identifiers for tracks, mixes and mix entries.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** A new random version-4 UUID as 36 upper-case characters, e.g. "1B4E28BA-2FA1-41D2-883F-0016D3CCA427". */
juce::String newId();
} // namespace tarnwick
