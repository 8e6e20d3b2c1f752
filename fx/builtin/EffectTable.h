// The six built-in effects by kind: their stable ids, the names users see and the identifiers that plug-in
// descriptions carry ("tarnwick:" + id). Used by the format, the effects and the plug-in host; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace builtin
{
enum class EffectKind
{
    phaser = 0,
    flanger = 1,
    chorus = 2,
    filter = 3,
    drive = 4,
    compressor = 5
};

struct EffectInfo
{
    EffectKind kind;
    const char* id;          // the stable key in identifiers and saved states
    const char* name;        // what the user sees
    const char* description; // one line for menus
};

inline constexpr std::array<EffectInfo, 6> effectTable {{
    {EffectKind::phaser, "phaser", "Phaser", "Sweeping notches through the sound"},
    {EffectKind::flanger, "flanger", "Flanger", "Jet-plane sweep from a short, fed-back delay"},
    {EffectKind::chorus, "chorus", "Chorus", "Thickens the sound with slightly detuned copies"},
    {EffectKind::filter, "filter", "Resonant filter", "Moog-style ladder filter with resonance and an optional sweep"},
    {EffectKind::drive, "drive", "Drive", "Warm saturation and distortion"},
    {EffectKind::compressor, "compressor", "Compressor", "Evens out the level and adds punch"},
}};

/** The prefix of every built-in effect's identifier. */
inline constexpr const char* identifierPrefix = "tarnwick:";

/** The kind whose identifier equals the text byte for byte (case-sensitive, no trimming), if any. */
std::optional<EffectKind> kindFromIdentifier (const juce::String& text);

/** "tarnwick:" + the kind's id. */
juce::String identifierFor (EffectKind kind);

juce::String nameFor (EffectKind kind);

/** The kind's row; a kind outside the table gives the first row, so a look-up never fails. */
const EffectInfo& infoFor (EffectKind kind) noexcept;
} // namespace builtin
