/*
 * Converts mappings to JSON and back. Writing builds one tree in mappingDocument, with
 * actionToJson and controlToJson supplying the parts of each binding, and both text forms print
 * that tree. Reading is stricter about names than about numbers: an unknown kind, action, stem or
 * effect name rejects its binding, while numbers are clamped into range. Accepted bindings go
 * through Mapping::add in file order, so controls and actions stay unique in loaded mappings too.
 * The name tables tie text to enumeration values by position, so they must change together with
 * the enumerations.
 */
#include "midi/MappingJson.h"

#include "model/JsonValues.h"
#include "model/MixEnums.h"
#include "model/OutsideText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace tarnwick::midi
{
namespace
{
namespace key
{
// These spellings are part of the file format: after changing one, values in existing files would
// no longer be found.
const juce::Identifier bindings ("bindings"), name ("name"), action ("action"), control ("control"),
    encoding ("encoding"), invert ("invert"), channel ("channel"), kind ("kind"), number ("number"), deck ("deck"),
    slot ("slot"), beats ("beats"), firstPositional ("_0"), secondPositional ("_1");
} // namespace key

// actionTypeName reads this table by position and actionFromJson turns the position back into the
// type, so swapping two names would silently load one action as another. A surplus name fails to
// compile, but a missing one leaves a null pointer at the end.
constexpr std::array<const char*, actionTypeCount> typeNames {
    "play",         "cue",      "sync",       "keyLock",      "pitch",      "jog",    "hotCue",
    "loop",         "stem",     "eqHigh",     "eqMid",        "eqLow",      "filter", "volume",
    "headphoneCue", "load",     "effect",     "effectAmount", "crossfader", "cueMix", "headphoneVolume",
    "browse",       "browseUp", "browseDown", "soundPad"};

// The position is the effect's param: "reverb" is read as 1.
constexpr std::array<const char*, 3> effectKeys {"echo", "reverb", "crush"};
constexpr std::array<const char*, 3> kindNames {"note", "cc", "pitchBend"};
constexpr std::array<const char*, 3> encodingNames {"absolute", "relativeTwosComplement", "relativeOffset64"};

constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

// These actions belong to no deck, so none is written or required for them. soundPad is left out
// because it carries a pad number, which both conversions handle in a case of its own.
bool isMixerTypeWithoutParameters (ActionType type)
{
    switch (type)
    {
        case ActionType::crossfader:
        case ActionType::cueMix:
        case ActionType::headphoneVolume:
        case ActionType::browse:
        case ActionType::browseUp:
        case ActionType::browseDown:
            return true;
        default:
            return false;
    }
}

/** The leading integer of a text ("12abc" → 12, "x" → 0), saturating instead of overflowing. */
double leadingIntegerOf (const juce::String& text)
{
    // Leading white space and one sign are passed over before the digits. "-7.9" gives -7, because
    // reading stops at the point.
    auto c = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*c == '-' || *c == '+')
        negative = c.getAndAdvance() == '-';
    double magnitude = 0.0;
    // The bound ends the loop once the number is far outside int, so even a text of thousands of
    // digits cannot grow to infinity.
    for (; c.isDigit() && magnitude < 1.0e12; ++c)
        magnitude = magnitude * 10.0 + (*c - '0');
    return negative ? -magnitude : magnitude;
}

/** A JSON value read as an integer and clamped to lo..hi as a number, so that 1e300 gives hi and never goes
    through an out-of-range conversion. Fractions are cut toward zero, a numeric text gives its leading
    integer, true gives 1, and everything else 0. */
int clampedInteger (const juce::var& value, int lo, int hi)
{
    double number = 0.0;
    if (value.isInt())
        number = static_cast<int> (value);
    else if (value.isInt64())
        number = static_cast<double> (static_cast<juce::int64> (value));
    else if (value.isDouble())
        number = static_cast<double> (value);
    else if (value.isBool())
        number = static_cast<bool> (value) ? 1.0 : 0.0;
    else if (value.isString())
        number = leadingIntegerOf (value.toString());

    // Clamping would let NaN through, and converting NaN to int is undefined, so it becomes 0
    // first.
    if (std::isnan (number))
        number = 0.0;
    // Clamping comes before the cast, which therefore only sees numbers an int can hold. With
    // 0..15, 15.9 gives 15, -3 gives 0 and infinity gives 15.
    return static_cast<int> (std::trunc (std::clamp (number, static_cast<double> (lo), static_cast<double> (hi))));
}

// The comparison is exact and case-sensitive. -1 stands both for an unknown name and for a value
// that is not text, so callers need a single test.
template <size_t size>
int indexOfName (const std::array<const char*, size>& names, const juce::var& value)
{
    if (!value.isString())
        return -1;
    const auto text = value.toString();
    for (size_t i = 0; i < size; ++i)
        if (text == names[i])
            return static_cast<int> (i);
    return -1;
}

juce::var newObject (std::initializer_list<std::pair<const juce::Identifier*, juce::var>> properties)
{
    auto object = json::newObject();
    for (const auto& [name, value] : properties)
        json::set (object, *name, value);
    return object;
}

// A mapping nests six levels deep and a file of hundreds of bindings stays far below this size.
constexpr outside::TextLimits mappingLimits {4 * 1024 * 1024, 64};

//==============================================================================
std::optional<Control> controlFromJson (const juce::var& json)
{
    // Anything but one of the three kind names rejects the control, while the numbers are only
    // clamped: channel 99 becomes 15.
    const int kindIndex = indexOfName (kindNames, json::property (json, key::kind));
    if (kindIndex < 0)
        return std::nullopt;
    return Control {static_cast<ControlKind> (kindIndex), clampedInteger (json::property (json, key::channel), 0, 15),
                    clampedInteger (json::property (json, key::number), 0, 127)};
}

// The channel is written zero-based, unlike the number describeControl shows. Clamping the kind
// keeps the table look-up in bounds.
juce::var controlToJson (const Control& control)
{
    const auto kindIndex = std::clamp (static_cast<int> (control.kind), 0, 2);
    return newObject ({{&key::channel, control.channel},
                       {&key::kind, kindNames[(size_t) kindIndex]},
                       {&key::number, control.number}});
}

Encoding encodingFromJson (const juce::var& json)
{
    // Both -1 and 0 end as absolute, so an unknown encoding does not cost the mapping its binding.
    const int index = indexOfName (encodingNames, json);
    return index > 0 ? static_cast<Encoding> (index) : Encoding::absolute;
}
} // namespace

juce::String actionTypeName (ActionType type)
{
    const auto index = static_cast<int> (type);
    return index >= 0 && index < actionTypeCount ? juce::String (typeNames[(size_t) index]) : juce::String();
}

// An action becomes an object with one property, named after the type and holding the parameters:
// hot cue slot 2 on deck 1 is {"hotCue": {"deck": 1, "slot": 2}}. The slot is zero-based here,
// while displayName counts from 1.
juce::var actionToJson (const Action& action)
{
    juce::var parameters;
    switch (action.type)
    {
        case ActionType::hotCue:
            parameters = newObject ({{&key::deck, action.deck}, {&key::slot, action.param}});
            break;
        case ActionType::loop:
            parameters = newObject ({{&key::beats, action.param}, {&key::deck, action.deck}});
            break;
        case ActionType::stem:
            // Stems and effects are written by name rather than number; an index past the end is
            // written as the last one.
            parameters =
                newObject ({{&key::secondPositional, stemKey (static_cast<Stem> (std::clamp (action.param, 0, 5)))},
                            {&key::deck, action.deck}});
            break;
        case ActionType::effect:
            parameters = newObject ({{&key::secondPositional, effectKeys[(size_t) std::clamp (action.param, 0, 2)]},
                                     {&key::deck, action.deck}});
            break;
        case ActionType::soundPad:
            parameters = newObject ({{&key::firstPositional, action.param}});
            break;
        default:
            // Mixer types get an empty object, and deck actions without a param get the deck
            // alone.
            parameters = isMixerTypeWithoutParameters (action.type) ? json::newObject()
                                                                    : newObject ({{&key::deck, action.deck}});
            break;
    }

    auto object = json::newObject();
    json::set (object, actionTypeName (action.type), parameters);
    return object;
}

std::optional<Action> actionFromJson (const juce::var& json)
{
    // The property's name is the action type, so an object with none or several does not say which
    // action is meant.
    const auto* object = json.getDynamicObject();
    if (object == nullptr || json.isArray() || object->getProperties().size() != 1)
        return std::nullopt;

    const auto typeName = object->getProperties().getName (0).toString();
    const auto found = std::find_if (typeNames.begin(), typeNames.end(),
                                     [&typeName] (const char* candidate) { return typeName == candidate; });
    if (found == typeNames.end())
        return std::nullopt;

    Action action {static_cast<ActionType> (found - typeNames.begin()), 0, 0};
    const auto& parameters = object->getProperties().getValueAt (0);

    // This must come before the deck test below, since these actions are written without a deck.
    if (isMixerTypeWithoutParameters (action.type))
        return action;
    if (action.type == ActionType::soundPad)
    {
        action.param = clampedInteger (json::property (parameters, key::firstPositional), 0, 5);
        return action;
    }

    // A deck action without a deck is rejected rather than given to deck 0; a deck that is present
    // is clamped, so 5 becomes 1.
    if (parameters.isArray() || !json::hasProperty (parameters, key::deck))
        return std::nullopt;
    action.deck = clampedInteger (json::property (parameters, key::deck), 0, 1);

    switch (action.type)
    {
        case ActionType::hotCue:
            action.param = clampedInteger (json::property (parameters, key::slot), 0, 7);
            break;
        case ActionType::loop:
        {
            // No upper bound: any whole number of beats from 2 up stays as it is.
            const int beats = clampedInteger (json::property (parameters, key::beats), intMin, intMax);
            // Zero, negative and unreadable lengths all become 1, while 3 stays 3 although
            // deckActions does not list it.
            action.param = beats < 2 ? 1 : beats;
            break;
        }
        case ActionType::stem:
        {
            const auto& name = json::property (parameters, key::secondPositional);
            const auto stem = name.isString() ? parseStem (name.toString().toStdString()) : std::nullopt;
            if (!stem)
                return std::nullopt;
            action.param = static_cast<int> (*stem);
            break;
        }
        case ActionType::effect:
            // The -1 for an unknown name sits in param only until the next test drops the action.
            action.param = indexOfName (effectKeys, json::property (parameters, key::secondPositional));
            if (action.param < 0)
                return std::nullopt;
            break;
        default:
            break;
    }
    return action;
}

namespace
{
// Bindings are written in insertion order and fromJson adds them in the same order, so a round
// trip keeps their sequence.
juce::var mappingDocument (const Mapping& mapping)
{
    juce::Array<juce::var> bindingObjects;
    for (const auto& binding : mapping.bindings)
    {
        const auto encodingIndex = std::clamp (static_cast<int> (binding.encoding), 0, 2);
        bindingObjects.add (newObject ({{&key::action, actionToJson (binding.action)},
                                        {&key::control, controlToJson (binding.control)},
                                        {&key::encoding, encodingNames[(size_t) encodingIndex]},
                                        {&key::invert, binding.invert}}));
    }

    return newObject ({{&key::bindings, bindingObjects}, {&key::name, mapping.name}});
}
} // namespace

juce::String Mapping::toJson() const
{
    // The framework's multi-line layout ends its lines with CR LF on every system.
    return juce::JSON::toString (mappingDocument (*this), false);
}

juce::String Mapping::toStoredJson() const
{
    // `true` selects the one-line layout; fromJson reads both.
    return juce::JSON::toString (mappingDocument (*this), true);
}

std::optional<Mapping> Mapping::fromJson (const juce::String& text)
{
    // `document` and `bindingList` refer to data held by `reading`, so it must live until the loop
    // ends.
    const auto reading = outside::readJson (text, mappingLimits);
    const auto& document = reading.value;
    if (!reading.wasRead() || document.getDynamicObject() == nullptr || document.isArray())
        return std::nullopt;

    const auto* bindingList = json::property (document, key::bindings).getArray();
    // An empty array is still a mapping, one without bindings; only the lack of an array makes the
    // whole text fail.
    if (bindingList == nullptr)
        return std::nullopt;

    Mapping mapping;
    mapping.name = json::toText (json::property (document, key::name));
    for (const auto& element : *bindingList)
    {
        const auto control = controlFromJson (json::property (element, key::control));
        if (!control)
            continue;
        const auto action = actionFromJson (json::property (element, key::action));
        if (!action)
            continue;
        // A later entry displaces earlier ones that share its control or action. Clamping can
        // cause this too: CC 7 on channel 15 and CC 7 on channel 20 both land on channel 15, and
        // the second one remains.
        mapping.add ({*control, *action, encodingFromJson (json::property (element, key::encoding)),
                      json::toBool (json::property (element, key::invert))});
    }
    return mapping;
}
} // namespace tarnwick::midi
