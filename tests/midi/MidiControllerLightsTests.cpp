/*
 * Drives a MidiController through a fake MIDI system and checks the bytes it sends to light a
 * controller's buttons. The fixture sets a light state for each action, maps the controls and
 * pairs one input with one output. A test then delivers messages on an input, calls
 * refreshLights() in place of the periodic tick and compares the sent bytes in order. Nothing goes
 * out before a mapped control has been used, so the fixture's tests nearly all start with one. The
 * tests at the end do without the fixture and check message bytes, name normalisation and port
 * pairing.
 */
#include "ControllerRig.h"
#include "midi/DeckActions.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarnwick::midi;
using tarnwick::test::cueA;
using tarnwick::test::playA;
using Bytes = tarnwick::test::FakeMidiSystem::Bytes;
using tarnwick::test::controlChange;
using tarnwick::test::ControllerRig;
using tarnwick::test::noteOn;
using tarnwick::test::pitchWheel;

constexpr Action syncA {ActionType::sync, 0, 0};
constexpr Action volumeA {ActionType::volume, 0, 0};
constexpr Action hotCueB {ActionType::hotCue, 1, 3};

// The low half of the status byte is the channel counted from 0, so 0x90 is channel 1. A note goes
// dark with a status of its own, 0x80.
const Bytes playOn {0x90, 36, 127}, playOff {0x80, 36, 0};
// A CC has no off status: the same 0xb1 carries 127 for lit and 0 for dark.
const Bytes cueOn {0xb1, 20, 127}, cueOff {0xb1, 20, 0};
const Bytes hotCueOn {0x9f, 50, 127}, hotCueOff {0x8f, 50, 0};

/** A controller with a play button (note 36 ch 1), a cue button (CC 20 ch 2), sync on a pitch bend, a
    channel fader on CC 7 and a hot cue without a light yet (note 50 ch 16), on input "Controller In". */
class ControllerLights : public ::testing::Test
{
protected:
    // The order of the bindings matters: light messages are expected in it (play, cue, hot cue),
    // and one test picks the pitch bend as bindings[2]. The unrelated output is added first, so a
    // pairing that just took the first port would fail.
    ControllerLights()
    {
        rig.devices.addInput ("Controller In", "in-1");
        rig.devices.addOutput ("Something else", "out-0");
        rig.devices.addOutput ("Controller Out", "out-1");
        rig.setLight (playA, true);
        rig.setLight (cueA, false);
        rig.setLight (syncA, true);
        rig.setLight (volumeA, true);
        // No state at all, which differs from false: a refresh skips this button, while switching
        // the lights off still sends to it.
        rig.setLight (hotCueB, std::nullopt);

        auto& midi = rig.create();
        midi.mapping.add ({{ControlKind::note, 0, 36}, playA});
        midi.mapping.add ({{ControlKind::cc, 1, 20}, cueA});
        midi.mapping.add ({{ControlKind::pitchBend, 0, 0}, syncA});
        midi.mapping.add ({{ControlKind::cc, 0, 7}, volumeA});
        midi.mapping.add ({{ControlKind::note, 15, 50}, hotCueB});
    }

    MidiController& midi() { return *rig.controller; }
    std::vector<Bytes> sent (const char* output = "out-1") const { return rig.devices.sentTo (output); }

    ControllerRig rig;
};

TEST_F (ControllerLights, sendsNothingBeforeTheFirstMappedPress)
{
    midi().refreshLights();
    rig.deliver ("in-1", {controlChange (0, 99, 1)}); // unmapped
    midi().refreshLights();

    // Looks at opened ports instead of sent bytes: the output must not even be opened yet.
    EXPECT_TRUE (rig.devices.openedOutputs().isEmpty());
}

TEST_F (ControllerLights, sendsEveryButtonStateToThePairedOutputWithinOneTickOfTheFirstPress)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();

    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff})) << "no pitch bend, no fader, no state-less hot cue";
    EXPECT_TRUE (sent ("out-0").empty());

    midi().refreshLights();
    EXPECT_EQ (sent().size(), 2u) << "unchanged states are not sent again";

    // Cue goes from false to true and the hot cue from no state to true, while play is unchanged,
    // so two messages join the first two.
    rig.setLight (cueA, true);
    rig.setLight (hotCueB, true);
    midi().refreshLights();
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff, cueOn, hotCueOn}));
}

TEST_F (ControllerLights, aSecondDeviceGetsOnlyTheChangesAfterItWasUsed)
{
    // The port names differ in case and in a trailing space, yet they must pair.
    rig.devices.addInput ("Pads MIDI 1", "in-2");
    rig.devices.addOutput ("PADS MIDI 1 ", "out-2");
    rig.devices.announceListChange();
    midi().mapping.add ({{ControlKind::note, 0, 60}, {ActionType::browseUp, 0, 0}});

    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();
    // This press makes the second device a receiver, but no state has changed since the first
    // refresh, so it gets nothing until play changes below.
    rig.deliver ("in-2", {noteOn (0, 60, 127)});
    midi().refreshLights();
    EXPECT_TRUE (sent ("out-2").empty());

    rig.setLight (playA, false);
    midi().refreshLights();
    EXPECT_EQ (sent ("out-2"), (std::vector<Bytes> {playOff}));
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff, playOff}));
}

TEST_F (ControllerLights, aControllerPluggedBackInUnderANewIdentifierGetsEveryLightAtOnce)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();
    ASSERT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff}));

    // The input leaves and returns as two announced changes, with the same name but another
    // identifier. If the sent states were still remembered, the refresh would find nothing changed
    // and stay silent.
    rig.devices.removeInput ("in-1");
    rig.devices.announceListChange();
    rig.devices.addInput ("Controller In", "in-7");
    rig.devices.announceListChange();
    rig.devices.clearSent();

    // No button pressed on it yet: its lights come back as they were, without waiting for each to change.
    midi().refreshLights();
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff}));
}

TEST_F (ControllerLights, learningEmptiesTheCacheSoEveryLightIsSentAgain)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();

    // toggleLearn() arms the action and the next control to arrive, note 70, takes it. Play and
    // cue keep their states, so the second pair in the expected list comes only from forgetting
    // what was sent.
    midi().toggleLearn ({ActionType::load, 0, 0});
    rig.deliver ("in-1", {noteOn (0, 70, 127)});
    midi().refreshLights();

    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff, playOn, cueOff}));
}

TEST_F (ControllerLights, aPitchBendNeverGetsALight)
{
    rig.deliver ("in-1", {pitchWheel (0, 100)});
    // Shows that the bend reached its binding, so the missing light isn't down to an unmapped
    // control.
    ASSERT_EQ (rig.commands.size(), 1u);
    midi().refreshLights();
    // Index 2 is the fixture's pitch bend. The direct call goes past the choice of bindings that
    // refreshLights() makes.
    midi().sendLight (midi().mapping.bindings[2], true);
    midi().allLightsOff();

    // The mask drops the channel: 0xe3 & 0xf0 gives 0xe0, the pitch bend status.
    for (const auto& bytes : sent())
        EXPECT_NE (bytes[0] & 0xf0, 0xe0);
}

TEST_F (ControllerLights, removingALitButtonSwitchesItsLightOffFirst)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();
    rig.devices.clearSent();

    // The off message needs the channel and number held in the binding, so it has to be built
    // before the binding is gone.
    midi().removeBinding (playA);
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOff}));
    EXPECT_FALSE (midi().mapping.resolve ({ControlKind::note, 0, 36, 127}));

    midi().removeBinding (volumeA);
    EXPECT_EQ (sent().size(), 1u) << "a fader gets no light message";
}

TEST_F (ControllerLights, switchingLightsOffSendsOffOnceAndOnAgainResendsEveryState)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    midi().refreshLights();
    rig.devices.clearSent();

    midi().setLightsEnabled (false);
    // Off goes out at once, without a refresh, and reaches the hot cue although it has no state.
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOff, cueOff, hotCueOff}));
    midi().refreshLights();
    EXPECT_EQ (sent().size(), 3u);

    rig.devices.clearSent();
    midi().setLightsEnabled (true);
    midi().refreshLights();
    // Only buttons with a known state come back, so the hot cue that was switched off is absent
    // here.
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOn, cueOff}));
}

TEST_F (ControllerLights, clearingTheMappingSwitchesEveryButtonOff)
{
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    rig.devices.clearSent();

    // No refresh has run in this test: the press alone is enough for the off messages to find
    // their output.
    midi().clearAll();
    EXPECT_EQ (sent(), (std::vector<Bytes> {playOff, cueOff, hotCueOff}));
    EXPECT_TRUE (midi().mapping.bindings.empty());
    EXPECT_EQ (midi().mapping.name, "My controller");
}

TEST (ControllerLightMessages, areExactBytesWithTheChannelClampedAndTheNumberMasked)
{
    // Channels are held to 0 to 15, so 40 becomes 15 (0x9f) and -2 becomes 0 (0xb0). Numbers keep
    // their low seven bits, so 200 becomes 72.
    const std::vector<std::tuple<Control, bool, Bytes>> cases {
        {{ControlKind::cc, 0, 20}, true, {0xb0, 20, 127}},
        {{ControlKind::cc, 15, 20}, false, {0xbf, 20, 0}},
        {{ControlKind::note, 9, 36}, true, {0x99, 36, 127}},
        {{ControlKind::note, 9, 36}, false, {0x89, 36, 0}},
        {{ControlKind::note, 40, 200}, true, {0x9f, 200 & 0x7f, 127}},
        {{ControlKind::cc, -2, 1}, true, {0xb0, 1, 127}},
    };
    for (const auto& [control, on, bytes] : cases)
        EXPECT_EQ (tarnwick::test::bytesOf (MidiController::lightMessage (control, on)), bytes)
            << describeControl (control);
}

TEST (ControllerPairing, normalisesNamesByCaseSuffixAndSpace)
{
    // Direction words are dropped from the end one after another, so "Mixer In Out" becomes
    // "mixer". They must be whole words, which spares "Plugin", and a name that is nothing else
    // stays, as "In" does. Port numbers stay too, or two ports of one device would look the same.
    const std::vector<std::pair<const char*, const char*>> cases {
        {"Controller In", "controller"},
        {"Controller Out", "controller"},
        {"Controller Input", "controller"},
        {"Controller Output", "controller"},
        {"Controller MIDI 1", "controller midi 1"},
        {"  Pads MIDI 1  ", "pads midi 1"},
        {"Mixer In Out", "mixer"},
        {"Plugin", "plugin"},
        {"In", "in"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (MidiController::normaliseDeviceName (name), juce::String (expected)) << name;
}

TEST (ControllerPairing, prefersTheSameNameThenTheSameNormalisedNameAndCachesAFailedSearch)
{
    ControllerRig rig;
    rig.devices.addInput ("Controller In", "in-a");
    rig.devices.addInput ("Controller MIDI 1", "in-b");
    rig.devices.addInput ("Deck", "in-c");
    rig.devices.addInput ("Lonely", "in-d");
    // A near miss for "Controller MIDI 1": only the port number differs, and it must not be
    // chosen.
    rig.devices.addOutput ("Controller MIDI 2", "out-x");
    rig.devices.addOutput ("controller out", "out-a");
    rig.devices.addOutput ("CONTROLLER MIDI 1", "out-b");
    // Both this port and the next normalise to "deck". The exact name is added second, so it can't
    // win by order alone.
    rig.devices.addOutput ("deck out", "out-c-normalised");
    rig.devices.addOutput ("Deck", "out-c-exact");
    auto& midi = rig.create();

    rig.devices.clearSent();
    const std::vector<std::pair<const char*, const char*>> pairs {
        {"in-a", "out-a"}, {"in-b", "out-b"}, {"in-c", "out-c-exact"}};
    for (const auto& [input, output] : pairs)
    {
        auto* port = midi.outputFor (input);
        ASSERT_NE (port, nullptr) << input;
        port->send (juce::MidiMessage (0xb0, 1, 2));
        EXPECT_EQ (rig.devices.sentTo (output).size(), 1u) << input << " pairs with " << output;
    }

    EXPECT_EQ (midi.outputFor ("in-d"), nullptr);
    EXPECT_EQ (midi.outputFor ("unknown"), nullptr);
    // Added without announcing a list change, so nothing prompts a new search before openInputs().
    rig.devices.addOutput ("Lonely", "out-d");
    EXPECT_EQ (midi.outputFor ("in-d"), nullptr) << "the failed search is kept";
    midi.openInputs();
    EXPECT_NE (midi.outputFor ("in-d"), nullptr) << "until the inputs are reopened";
}
} // namespace
