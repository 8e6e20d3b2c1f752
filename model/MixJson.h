// A mix as an object of "library.json", with its entries, transitions and curve maps. Writers give the
// keys in their fixed order and leave out empty maps; readers take any value, never fail, and skip names
// they don't know.
#pragma once

#include "model/Mix.h"

#include <juce_core/juce_core.h>

#include <map>

namespace tarnwick
{
namespace json
{
class FastValue;
}

juce::var mixToJson (const Mix& mix);
Mix mixFromJson (const juce::var& object);
/** The same for a value of the fast parser's document (FastJson.h), read exactly alike. */
Mix mixFromJson (const json::FastValue& object);

juce::var mixEntryToJson (const MixEntry& entry);
MixEntry mixEntryFromJson (const juce::var& object);

/** All six keys always; "outgoing" and "incoming" hold every curve of the maps, empty ones included. */
juce::var transitionToJson (const TransitionSpec& transition);
/** A value that is no object gives the default transition. */
TransitionSpec transitionFromJson (const juce::var& object);

/** {stem key: {"points": [{"x", "gain"}, …]}}. */
juce::var transitionCurvesToJson (const std::map<Stem, GainCurve>& curves);
/** Curves of fewer than two points read as the unity curve; others are sorted by x, nothing clamped. */
std::map<Stem, GainCurve> transitionCurvesFromJson (const juce::var& object);

/** {stem key: number}. */
juce::var stemGainsToJson (const std::map<Stem, double>& gains);
std::map<Stem, double> stemGainsFromJson (const juce::var& object);

/** {key: {"points": [{"bar", "gain"}, …]}}, curves without points left out. */
juce::var stemAutomationToJson (const std::map<Stem, GainCurve>& curves);
juce::var laneAutomationToJson (const std::map<AutomationLane, GainCurve>& curves);
/** Curves without points are left out; the others are sanitised (sorted, bars ≥ 0, gains 0..1). */
std::map<Stem, GainCurve> stemAutomationFromJson (const juce::var& object);
std::map<AutomationLane, GainCurve> laneAutomationFromJson (const juce::var& object);
} // namespace tarnwick
