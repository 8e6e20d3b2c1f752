// The stored text of the sound pad choice ("soundPads"): a list of six objects with "builtIn", "file" and
// "name". Read apart from the pad bank, which turns it into pad sounds, so that it can be fuzzed alone.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace tarnwick::pro
{
inline constexpr int storedPadCount = 6;

/** One pad as stored: texts that are absent, or no text, read as empty. */
struct StoredPad
{
    juce::String builtInId, file, name;
};

/** The six pads of a stored text; none when it can't be read or is not a list of six. An element that is
    no object reads as a pad with no sound and no name. */
std::optional<std::array<StoredPad, storedPadCount>> readStoredPads (const juce::String& text);
} // namespace tarnwick::pro
