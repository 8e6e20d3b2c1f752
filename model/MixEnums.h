// The small enumerations every mix-related part shares, with the keys they are stored under and the
// labels the screens show. Parsing is exact and case-sensitive; callers choose their own fallback.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick
{
/** One stem of a split track. */
enum class Stem : int
{
    vocals,
    drums,
    bass,
    other,
    guitar,
    piano
};

/** The kind of a transition between two mix entries; its curves and default length are in TransitionSpec. */
enum class TransitionPreset : int
{
    blend,
    bassSwap,
    vocalOut,
    drumSwap,
    echoOut,
    cut
};

/** How the tempo passes from the outgoing to the incoming track inside a transition. */
enum class TempoMode : int
{
    ramp,    // glides from the old to the new tempo across the transition
    instant, // the new tempo from the first moment of the transition
    hold     // the old tempo until the transition ends
};

/** A drawn automation lane of a mix entry. Values are stored in 0..1; pan and filter centre on 0.5. */
enum class AutomationLane : int
{
    volume,
    pan,
    filter,
    echo,
    reverb,
    crush
};

// Keys and labels. A value outside the enumeration gets the fallback text ("other", "bassSwap", "ramp",
// "volume"). The returned strings are shared constants, so calling these never allocates.
const juce::String& stemKey (Stem stem);
const juce::String& stemLabel (Stem stem);
const juce::String& transitionPresetKey (TransitionPreset preset);
const juce::String& transitionPresetLabel (TransitionPreset preset);
const juce::String& tempoModeKey (TempoMode mode);
const juce::String& automationLaneKey (AutomationLane lane);
const juce::String& automationLaneLabel (AutomationLane lane);

// Stored key → value, compared byte for byte without trimming; anything else (the empty text too) is none.
std::optional<Stem> parseStem (const std::string& key);
std::optional<TransitionPreset> parseTransitionPreset (const std::string& key);
std::optional<TempoMode> parseTempoMode (const std::string& key);
std::optional<AutomationLane> parseAutomationLane (const std::string& key);

/** The stems of a split with `count` stems in display order: vocals, drums, bass, other below 6;
    vocals, drums, bass, guitar, piano, other from 6 on. */
std::vector<Stem> stemsForCount (int count);

/** The value a lane plays when it has no curve (volume 1, pan and filter 0.5, effects 0; 0 out of range). */
double defaultLaneValue (AutomationLane lane);
} // namespace tarnwick
