// The JSON form of a controller mapping, shared by the stored setting and the mapping files users carry
// between computers: {"bindings": [{"action", "control", "encoding", "invert"}], "name"}, keys in
// alphabetical order, written with CR LF line ends. Mapping::toJson and Mapping::fromJson are defined with
// these; the action functions are also used by the decks' demonstration script.
#pragma once

#include "midi/ControllerMapping.h"

#include <optional>

namespace tarnwick::midi
{
/** The action as an object with one property, the type's name, holding the parameter object. */
juce::var actionToJson (const Action& action);

/** The action an action object names, with its parameters clamped; none when the object does not name
    exactly one known type or lacks a parameter the type needs. */
std::optional<Action> actionFromJson (const juce::var& json);

/** The name an action type has in the JSON ("play", "hotCue"…); empty outside the enumeration. */
juce::String actionTypeName (ActionType type);
} // namespace tarnwick::midi
