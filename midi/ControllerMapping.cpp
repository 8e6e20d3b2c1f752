/*
 * Looks up the binding for an incoming event and converts the event's raw value into a press, a
 * release, a position or a step. Mapping::add keeps controls and actions unique, so resolve can
 * stop at the first match; controlStyle then decides how the value is read, and encodedDelta turns
 * it into a signed step for relative actions. The remaining functions build display text and the
 * ordered action lists of the MIDI pages.
 */
#include "midi/ControllerMapping.h"

#include <algorithm>
#include <array>

namespace tarnwick::midi
{
namespace
{
// Used as divisors, so that the highest value of each range lands exactly on 1.0.
constexpr int maxControlChange = 127;
constexpr int maxPitchBend = 16383;
// The middle dot U+00B7 between the control and its one-based channel.
const juce::String channelSeparator = juce::String::fromUTF8 (" \xc2\xb7 ch ");

// The kind matters only for absolute, where it picks the divisor; the two relative encodings read
// a control change and a pitch bend alike.
double encodedDelta (Encoding encoding, ControlKind kind, int value)
{
    switch (encoding)
    {
        case Encoding::absolute:
        {
            // A double divisor keeps the division from truncating. The range maps to -8..8: a
            // control change of 0 gives -8, 96 gives about 4.09 and 127 gives 8.
            const double top = kind == ControlKind::pitchBend ? maxPitchBend : maxControlChange;
            return (value / top - 0.5) * 16.0;
        }
        case Encoding::relativeTwosComplement:
            // Values from 64 up count back from 128: 127 is -1 and 126 is -2, while 1 is one step
            // forward.
            return value >= 64 ? value - 128.0 : static_cast<double> (value);
        case Encoding::relativeOffset64:
            // 65 gives 1 and 63 gives -1; 64 gives 0, which resolve drops.
            return value - 64.0;
    }
    return 0.0; // a stored number outside the enumeration
}
} // namespace

void Mapping::add (const Binding& binding)
{
    // One call can drop two bindings: with CC 1 on play and CC 2 on cue, adding CC 1 on cue
    // removes both. Actions compare with deck and param, so play on deck 0 and play on deck 1 can
    // coexist. The argument must not be an element of `bindings`, because the predicate reads it
    // while erase_if shifts the elements.
    std::erase_if (bindings, [&binding] (const Binding& existing)
                   { return existing.control == binding.control || existing.action == binding.action; });
    bindings.push_back (binding);
}

std::optional<Command> Mapping::resolve (const Message& message) const
{
    const auto control = message.control();
    // The value takes no part in the match, so a note's on and off events reach the same binding.
    const auto found =
        std::find_if (bindings.begin(), bindings.end(), [&control] (const Binding& b) { return b.control == control; });
    if (found == bindings.end())
        return std::nullopt;

    const auto& binding = *found;
    const double sign = binding.invert ? -1.0 : 1.0;
    const int v = message.value;

    switch (controlStyle (binding.action))
    {
        case ControlStyle::button:
            // `invert` has no effect on a button. A control change works as one too: a value above
            // 0 presses and 0 releases.
            return Command {binding.action, v > 0 ? Phase::press : Phase::release, 0.0};

        case ControlStyle::continuous:
        {
            double position = 0.0;
            // A key has only two positions, down for 1 and up for 0. `invert` swaps them, so an
            // inverted key gives 1 when released.
            if (message.kind == ControlKind::note)
                position = (v > 0) != binding.invert ? 1.0 : 0.0;
            else
            {
                const double x =
                    v / (message.kind == ControlKind::cc ? double (maxControlChange) : double (maxPitchBend));
                // Inverting mirrors the position within 0..1: a control change of 100 gives about
                // 0.787, or 0.213 inverted.
                position = binding.invert ? 1.0 - x : x;
            }
            return Command {binding.action, Phase::absolute, position};
        }

        case ControlStyle::relative:
        {
            if (message.kind == ControlKind::note)
            {
                // Velocity and encoding are ignored: a key press is one step of 1, or -1 when
                // inverted.
                if (v > 0)
                    return Command {binding.action, Phase::relative, sign};
                return std::nullopt; // a released key steps nothing
            }
            const double delta = encodedDelta (binding.encoding, message.kind, v);
            if (delta == 0.0)
                return std::nullopt;
            return Command {binding.action, Phase::relative, delta * sign};
        }
    }
    return std::nullopt;
}

// Types not listed count as buttons, among them browseUp and browseDown, although browse itself
// takes steps. A new type that needs a position or a step must be listed here, or resolve will
// send it presses and releases.
ControlStyle controlStyle (const Action& action)
{
    switch (action.type)
    {
        case ActionType::pitch:
        case ActionType::eqHigh:
        case ActionType::eqMid:
        case ActionType::eqLow:
        case ActionType::filter:
        case ActionType::volume:
        case ActionType::effectAmount:
        case ActionType::crossfader:
        case ActionType::cueMix:
        case ActionType::headphoneVolume:
            return ControlStyle::continuous;
        case ActionType::jog:
        case ActionType::browse:
            return ControlStyle::relative;
        default:
            return ControlStyle::button;
    }
}

juce::String describeControl (const Control& control)
{
    juce::String text;
    switch (control.kind)
    {
        case ControlKind::note:
            text << "Note " << control.number;
            break;
        case ControlKind::cc:
            text << "CC " << control.number;
            break;
        case ControlKind::pitchBend:
            text << "Pitch bend";
            break;
    }
    return text + channelSeparator + juce::String (control.channel + 1);
}

juce::String describeMessage (const Message& message)
{
    auto text = describeControl (message.control());
    if (message.kind == ControlKind::note)
        return text + (message.value > 0 ? " on" : " off");
    return text + " = " + juce::String (message.value);
}

juce::String displayName (const Action& action)
{
    // Both tables are indexed by param, so their order must follow the stem and effect numbers.
    // Clamping shows the nearest name for a number outside the table instead of reading past its
    // end.
    static const std::array<const char*, 6> stemNames {"Vocals", "Drums", "Bass", "Other", "Guitar", "Piano"};
    static const std::array<const char*, 3> effectNames {"Echo", "Reverb", "Crush"};

    switch (action.type)
    {
        case ActionType::play:
            return "Play / Pause";
        case ActionType::cue:
            return "Cue";
        case ActionType::sync:
            return "Sync";
        case ActionType::keyLock:
            return "Key lock";
        case ActionType::pitch:
            return "Pitch fader";
        case ActionType::jog:
            return "Jog wheel";
        // The numbers are shown as they are, unclamped; int64 so that param + 1 never overflows.
        case ActionType::hotCue:
            return "Hot cue " + juce::String (static_cast<juce::int64> (action.param) + 1);
        case ActionType::loop:
            return "Loop " + juce::String (action.param) + " beat" + (action.param == 1 ? "" : "s");
        case ActionType::stem:
            return juce::String ("Stem: ") + stemNames[(size_t) std::clamp (action.param, 0, 5)];
        case ActionType::eqHigh:
            return "EQ high";
        case ActionType::eqMid:
            return "EQ mid";
        case ActionType::eqLow:
            return "EQ low";
        case ActionType::filter:
            return "Filter";
        case ActionType::volume:
            return "Channel fader";
        case ActionType::headphoneCue:
            return "Headphone cue";
        case ActionType::load:
            return "Load selected track";
        case ActionType::effect:
            return juce::String ("Effect: ") + effectNames[(size_t) std::clamp (action.param, 0, 2)];
        case ActionType::effectAmount:
            return "Effect amount";
        case ActionType::crossfader:
            return "Crossfader";
        case ActionType::cueMix:
            return "Cue mix";
        case ActionType::headphoneVolume:
            return "Headphone level";
        case ActionType::browse:
            return "Browse (encoder)";
        case ActionType::browseUp:
            return "Browse up";
        case ActionType::browseDown:
            return "Browse down";
        case ActionType::soundPad:
            return "Sound pad " + juce::String (static_cast<juce::int64> (action.param) + 1);
    }
    return {};
}

// Params that a type does not use are 0, just as actionFromJson leaves them, so listed actions
// compare equal to loaded ones.
std::vector<Action> deckActions (int deck)
{
    using T = ActionType;
    std::vector<Action> actions {{T::play, deck, 0},    {T::cue, deck, 0},   {T::sync, deck, 0},
                                 {T::keyLock, deck, 0}, {T::pitch, deck, 0}, {T::jog, deck, 0}};
    // Slots 0..3 are listed, although a mapping read from JSON can hold slots up to 7.
    for (int slot = 0; slot < 4; ++slot)
        actions.push_back ({T::hotCue, deck, slot});
    for (int beats : {1, 2, 4, 8, 16})
        actions.push_back ({T::loop, deck, beats});
    // "Other" comes last on the page, after guitar and piano.
    for (int stemIndex : {0, 1, 2, 4, 5, 3})
        actions.push_back ({T::stem, deck, stemIndex});
    for (auto type : {T::eqHigh, T::eqMid, T::eqLow, T::filter, T::volume, T::headphoneCue, T::load})
        actions.push_back ({type, deck, 0});
    for (int effect = 0; effect < 3; ++effect)
        actions.push_back ({T::effect, deck, effect});
    actions.push_back ({T::effectAmount, deck, 0});
    return actions;
}

std::vector<Action> mixerActions()
{
    using T = ActionType;
    std::vector<Action> actions;
    // The deck must stay 0: equality includes it, and actionFromJson gives mixer actions deck 0.
    for (auto type : {T::crossfader, T::cueMix, T::headphoneVolume, T::browse, T::browseUp, T::browseDown})
        actions.push_back ({type, 0, 0});
    for (int pad = 0; pad < 6; ++pad)
        actions.push_back ({T::soundPad, 0, pad});
    return actions;
}
} // namespace tarnwick::midi
