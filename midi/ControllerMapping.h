// What a MIDI controller's elements are, which deck and mixer operations they can drive, how one element is
// bound to one operation, and how an incoming event becomes a command for the decks. Plain values and pure
// functions, callable from any thread; MidiController feeds it events, the MIDI pages list and name the
// actions, and the decks execute the commands.
#pragma once

#include <juce_core/juce_core.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::midi
{
//==============================================================================
// Controller elements and events

/** The message family of a controller element. */
enum class ControlKind : std::int32_t
{
    note = 0,
    cc = 1,
    pitchBend = 2
};

/** One element of a controller. Ordered by kind, then channel, then number. */
struct Control
{
    ControlKind kind = ControlKind::note;
    int channel = 0; // zero-based, 0..15
    int number = 0;  // note or controller number 0..127; 0 for pitch bend

    friend bool operator== (const Control&, const Control&) = default;
    friend auto operator<=> (const Control&, const Control&) = default;
};

/** One parsed incoming event. `value`: note on 1..127, note off 0, control change 0..127, pitch bend
    0..16383 with 8192 at the centre. */
struct Message
{
    ControlKind kind = ControlKind::note;
    int channel = 0;
    int number = 0;
    int value = 0;

    Control control() const noexcept { return {kind, channel, number}; }
    friend bool operator== (const Message&, const Message&) = default;
};

//==============================================================================
// Actions

/** The operations a controller can drive, in their fixed order (lists and look-ups follow it). The names
    are also the names in the mapping's JSON. */
enum class ActionType : std::int32_t
{
    play,
    cue,
    sync,
    keyLock,
    pitch,
    jog,
    hotCue,
    loop,
    stem,
    eqHigh,
    eqMid,
    eqLow,
    filter,
    volume,
    headphoneCue,
    load,
    effect,
    effectAmount,
    crossfader,
    cueMix,
    headphoneVolume,
    browse,
    browseUp,
    browseDown,
    soundPad
};

constexpr int actionTypeCount = 25;

/** One mappable operation. `deck` is 0 for deck A, 1 for deck B and 0 for the mixer operations; `param` is
    the hot-cue slot 0..7, the loop length in beats, the stem index, the effect 0 echo / 1 reverb / 2 crush,
    the sound pad 0..5, and 0 for everything else. */
struct Action
{
    ActionType type = ActionType::play;
    int deck = 0;
    int param = 0;

    friend bool operator== (const Action&, const Action&) = default;
};

/** How an action reads its control: a property of the action type alone. */
enum class ControlStyle
{
    button = 0,
    continuous = 1,
    relative = 2
};

/** How a relative action reads a control change or pitch bend value. */
enum class Encoding : std::int32_t
{
    absolute = 0,               // (v / max − 0.5) × 16
    relativeTwosComplement = 1, // v − 128 from 64 up, else v
    relativeOffset64 = 2        // v − 64
};

//==============================================================================
// Bindings and commands

/** What a resolved event asks the decks to do. */
enum class Phase
{
    press = 0,
    release = 1,
    absolute = 2,
    relative = 3
};

/** `value`: 0 for press and release; the position 0..1 for absolute; a signed step, never 0, for relative. */
struct Command
{
    Action action;
    Phase phase = Phase::press;
    double value = 0.0;

    friend bool operator== (const Command&, const Command&) = default;
};

/** One control bound to one action. `invert` reverses the direction. */
struct Binding
{
    Control control;
    Action action;
    Encoding encoding = Encoding::absolute;
    bool invert = false;

    friend bool operator== (const Binding&, const Binding&) = default;
};

/** A whole controller mapping, copied by value. No two bindings share a control and no two share an action:
    every way of filling a mapping goes through add. */
struct Mapping
{
    juce::String name {"My controller"};
    std::vector<Binding> bindings; // in insertion order

    /** Drops every binding on the new binding's control or for its action, then appends it. */
    void add (const Binding& binding);

    /** The command a message asks for, through the first binding on its control; none when the control is
        unbound, a relative action's delta is 0, or a note bound to a relative action is released. */
    std::optional<Command> resolve (const Message& message) const;

    /** The whole mapping as the multi-line JSON document of the mapping files. */
    juce::String toJson() const;
    /** The same document on one line, as the settings keep it: the settings file escapes every line end
        and quote, and its reader's time grows with their count times the text's length. */
    juce::String toStoredJson() const;

    /** A mapping read from JSON text; none when the text is not a mapping at all. Broken bindings inside a
        valid document are skipped and out-of-range numbers clamped. */
    static std::optional<Mapping> fromJson (const juce::String& text);

    friend bool operator== (const Mapping&, const Mapping&) = default;
};

//==============================================================================
// Functions of actions, controls and events

ControlStyle controlStyle (const Action& action);

/** "Note 36 · ch 1", "CC 7 · ch 1" or "Pitch bend · ch 16": the status text of a mapped row. */
juce::String describeControl (const Control& control);

/** describeControl plus " on" / " off" for a note and " = " and the value otherwise: the last-message text. */
juce::String describeMessage (const Message& message);

/** The action's name on the MIDI pages ("Play / Pause", "Hot cue 3", "Loop 1 beat", "Stem: Piano"…); empty
    for a type outside the enumeration. */
juce::String displayName (const Action& action);

/** The 32 actions of a deck's page, in page order. */
std::vector<Action> deckActions (int deck);

/** The 12 actions of the mixer page, in page order. */
std::vector<Action> mixerActions();
} // namespace tarnwick::midi
