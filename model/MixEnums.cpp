/*
 * Holds the text tables of the mix enumerations and searches them in both directions. A table is
 * indexed by the enumerator's number, so its order must follow the enumeration's declaration, and
 * its extra last slot holds the text for numbers out of range. The key functions and the parse
 * functions share the same tables, so a key that was written reads back as the same value; labels
 * go one way only. The stem lists and lane defaults at the end stand apart from the tables.
 */
#include "model/MixEnums.h"

#include <array>

namespace tarnwick
{
namespace
{
/** Looks up the text of an enumeration value; the last entry is the fallback for values out of range. */
template <typename Enum, size_t count>
const juce::String& textFor (const std::array<juce::String, count>& texts, Enum value)
{
    // With 7 texts, 0 to 5 pick their own, while -1, 6 or 40 pick texts[6]. A new enumerator
    // therefore needs its text before the last slot and a larger count.
    const auto index = static_cast<int> (value);
    return index >= 0 && index < (int) count - 1 ? texts[(size_t) index] : texts[count - 1];
}

// Turns the position of the matching key back into the enumerator. "bassSwap" stands at 1 and 6 in
// presetKeys, but the search ends at 5, so it gives 1 and never the out-of-range number 6.
template <typename Enum, size_t count>
std::optional<Enum> parseKey (const std::array<juce::String, count>& keys, const std::string& key)
{
    // The last entry is the fallback, not a key of its own.
    for (size_t index = 0; index + 1 < count; ++index)
    {
        const auto& candidate = keys[index];
        // Compares bytes, so case counts: "Drums" doesn't match "drums". Equal sizes are required
        // first, so a key that merely begins like another is no match.
        if (key.size() == candidate.getNumBytesAsUTF8() &&
            key.compare (0, key.size(), candidate.toRawUTF8(), candidate.getNumBytesAsUTF8()) == 0)
            return static_cast<Enum> (index);
    }
    return std::nullopt;
}

// Built at the first call and kept until the program ends, so the references handed out stay
// valid. "other" is both the text at index 3 and the fallback.
const std::array<juce::String, 7>& stemKeys()
{
    static const std::array<juce::String, 7> keys {"vocals", "drums", "bass", "other", "guitar", "piano", "other"};
    return keys;
}

const std::array<juce::String, 7>& stemLabels()
{
    static const std::array<juce::String, 7> labels {"Vox", "Drums", "Bass", "Other", "Guitar", "Piano", "Other"};
    return labels;
}

// The fallback repeats index 1, not the first preset.
const std::array<juce::String, 7>& presetKeys()
{
    static const std::array<juce::String, 7> keys {"blend",   "bassSwap", "vocalOut", "drumSwap",
                                                   "echoOut", "cut",      "bassSwap"};
    return keys;
}

const std::array<juce::String, 7>& presetLabels()
{
    static const std::array<juce::String, 7> labels {"Blend",    "Bass swap", "Vocal out", "Drum swap",
                                                     "Echo out", "Cut",       "Bass swap"};
    return labels;
}

const std::array<juce::String, 4>& tempoModeKeys()
{
    static const std::array<juce::String, 4> keys {"ramp", "instant", "hold", "ramp"};
    return keys;
}

const std::array<juce::String, 7>& laneKeys()
{
    static const std::array<juce::String, 7> keys {"volume", "pan", "filter", "echo", "reverb", "crush", "volume"};
    return keys;
}

const std::array<juce::String, 7>& laneLabels()
{
    static const std::array<juce::String, 7> labels {"Volume", "Pan", "Filter", "Echo", "Reverb", "Crush", "Volume"};
    return labels;
}
} // namespace

const juce::String& stemKey (Stem stem)
{
    return textFor (stemKeys(), stem);
}
const juce::String& stemLabel (Stem stem)
{
    return textFor (stemLabels(), stem);
}
const juce::String& transitionPresetKey (TransitionPreset preset)
{
    return textFor (presetKeys(), preset);
}
const juce::String& transitionPresetLabel (TransitionPreset preset)
{
    return textFor (presetLabels(), preset);
}
const juce::String& tempoModeKey (TempoMode mode)
{
    return textFor (tempoModeKeys(), mode);
}
const juce::String& automationLaneKey (AutomationLane lane)
{
    return textFor (laneKeys(), lane);
}
const juce::String& automationLaneLabel (AutomationLane lane)
{
    return textFor (laneLabels(), lane);
}

// An unknown key gives nothing, not the fallback that stemKey uses, so the caller can tell a bad
// key from a real "other".
std::optional<Stem> parseStem (const std::string& key)
{
    return parseKey<Stem> (stemKeys(), key);
}

std::optional<TransitionPreset> parseTransitionPreset (const std::string& key)
{
    return parseKey<TransitionPreset> (presetKeys(), key);
}

std::optional<TempoMode> parseTempoMode (const std::string& key)
{
    return parseKey<TempoMode> (tempoModeKeys(), key);
}

std::optional<AutomationLane> parseAutomationLane (const std::string& key)
{
    return parseKey<AutomationLane> (laneKeys(), key);
}

// Any count below 6, even 0 or a negative one, gives the four stems. Positions here aren't table
// indexes: with six stems, position 3 is guitar, while index 3 of stemKeys is "other".
std::vector<Stem> stemsForCount (int count)
{
    if (count >= 6)
        return {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    return {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
}

// The value a lane plays at when a mix entry holds no curve for it.
double defaultLaneValue (AutomationLane lane)
{
    switch (lane)
    {
        case AutomationLane::volume:
            return 1.0;
        case AutomationLane::pan:
        case AutomationLane::filter:
            return 0.5;
        case AutomationLane::echo:
        case AutomationLane::reverb:
        case AutomationLane::crush:
            return 0.0;
    }
    // Reached only by a number that names none of the lanes above, such as one cast from an
    // integer.
    return 0.0;
}
} // namespace tarnwick
