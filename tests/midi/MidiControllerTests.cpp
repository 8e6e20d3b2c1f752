/*
 * Sends MIDI messages to a controller on fake devices and checks the parsed values, commands,
 * learned bindings and opened inputs that result. The fixture lists one input and one output, and
 * builds the controller only when a test first asks for it, so a test can still add or break
 * devices beforehand. Messages go in through the rig, which records commands and change
 * broadcasts; the tests read those records next to the controller's own mapping and learning
 * state. Tests that compare broadcast counts drain the message queue before they take the first
 * count, or an earlier broadcast would be counted as a later one.
 */
#include "ControllerRig.h"
#include "midi/DeckActions.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarnwick::midi;
using tarnwick::test::controlChange;
using tarnwick::test::ControllerRig;
using tarnwick::test::cueA;
using tarnwick::test::jogA;
using tarnwick::test::noteOff;
using tarnwick::test::noteOn;
using tarnwick::test::pitchA;
using tarnwick::test::pitchWheel;
using tarnwick::test::playA;

constexpr Action crossfader {ActionType::crossfader, 0, 0};

/** A rig with one controller input ("in-1") and its output, and the controller built. */
class ControllerOnFakeDevices : public ::testing::Test
{
protected:
    ControllerOnFakeDevices()
    {
        rig.devices.addInput ("Controller In", "in-1");
        rig.devices.addOutput ("Controller Out", "out-1");
    }

    // Creates on the first call and returns the same controller after that, so devices added
    // before the first call are already listed when the inputs are opened.
    MidiController& controller()
    {
        if (rig.controller == nullptr)
            rig.create();
        return *rig.controller;
    }

    ControllerRig rig;
};

TEST (MidiControllerParsing, readsNotesControlChangesAndPitchBendsAndNothingElse)
{
    // Note-offs parse to value 0 whatever their release velocity (64 here), the same as a note-on
    // with velocity zero. Pitch bends have no number, so theirs is 0, and their value keeps the
    // full range from 0 to 16383 with 8192 as the centre. Channels in a parsed message count from
    // 0.
    const std::vector<std::pair<juce::MidiMessage, std::optional<Message>>> cases {
        {noteOn (0, 36, 100), Message {ControlKind::note, 0, 36, 100}},
        {noteOn (9, 36, 0), Message {ControlKind::note, 9, 36, 0}},
        {noteOff (3, 60, 64), Message {ControlKind::note, 3, 60, 0}},
        {controlChange (15, 7, 127), Message {ControlKind::cc, 15, 7, 127}},
        {pitchWheel (1, 16383), Message {ControlKind::pitchBend, 1, 0, 16383}},
        {pitchWheel (0, 8192), Message {ControlKind::pitchBend, 0, 0, 8192}},
        {juce::MidiMessage::aftertouchChange (1, 36, 50), std::nullopt},
        {juce::MidiMessage::channelPressureChange (1, 50), std::nullopt},
        {juce::MidiMessage::programChange (1, 5), std::nullopt},
        {juce::MidiMessage::midiClock(), std::nullopt},
    };
    for (const auto& [midi, expected] : cases)
        EXPECT_EQ (MidiController::parseMessage (midi), expected) << midi.getDescription();
}

TEST_F (ControllerOnFakeDevices, handsOnMessagesFromADeviceThreadInTheOrderTheyCame)
{
    auto& midi = controller();
    midi.mapping.add ({{ControlKind::cc, 0, 8}, crossfader});

    std::vector<juce::MidiMessage> sweep;
    // Each value occurs once, so a swapped, lost or doubled message shows up as a wrong value at
    // its index.
    for (int value = 0; value < 128; ++value)
        sweep.push_back (controlChange (0, 8, value));
    sweep.push_back (controlChange (0, 9, 5)); // unmapped: shown, not handed on
    rig.deliver ("in-1", sweep);

    ASSERT_EQ (rig.commands.size(), 128u);
    for (int value = 0; value < 128; ++value)
    {
        EXPECT_EQ (rig.commands[(size_t) value].phase, Phase::absolute);
        // Absolute values are scaled so that the ends are exact: 0 gives 0.0, 127 gives 1.0, and
        // 64 gives about 0.504.
        EXPECT_DOUBLE_EQ (rig.commands[(size_t) value].value, value / 127.0);
    }
    // The text follows the unmapped message too, and shows channel index 0 as "ch 1".
    EXPECT_EQ (midi.lastMessage, "CC 9 " + juce::String::fromUTF8 ("\xc2\xb7") + " ch 1 = 5");
    EXPECT_GT (rig.changes, 0) << "the last-message text is broadcast";
}

TEST_F (ControllerOnFakeDevices, aNoteOnWithVelocityZeroReleasesTheButton)
{
    controller().mapping.add ({{ControlKind::note, 2, 36}, playA});
    rig.deliver ("in-1", {noteOn (2, 36, 127), noteOn (2, 36, 0)});

    ASSERT_EQ (rig.commands.size(), 2u);
    // A button command carries no velocity: press and release both have the value 0.0, and only
    // the phase tells them apart.
    EXPECT_EQ (rig.commands[0], (Command {playA, Phase::press, 0.0}));
    EXPECT_EQ (rig.commands[1], (Command {playA, Phase::release, 0.0}));
}

TEST_F (ControllerOnFakeDevices, dropsAMessageThatArrivesAfterTheControllerIsGone)
{
    controller().mapping.add ({{ControlKind::note, 0, 36}, playA});
    int handled = 0;
    rig.controller->onCommand = [&handled] (const Command&) { ++handled; };

    // Posted from the device thread, still waiting when the controller is destroyed.
    rig.devices.deliverFromDeviceThread ("in-1", {noteOn (0, 36, 127)});
    // The order matters: draining before the controller is destroyed would deliver the message in
    // the normal way and test nothing.
    rig.destroy();
    ControllerRig::drain();

    EXPECT_EQ (handled, 0);
}

TEST_F (ControllerOnFakeDevices, commandsWithoutAReceiverAreDropped)
{
    controller().mapping.add ({{ControlKind::note, 0, 36}, playA});
    // With both callbacks empty, a mapped press and a light refresh must still run through, and
    // without a light state nothing goes to the output.
    rig.controller->onCommand = nullptr;
    rig.controller->lightState = nullptr;
    rig.deliver ("in-1", {noteOn (0, 36, 127)});
    rig.controller->refreshLights();
    EXPECT_TRUE (rig.devices.sentTo ("out-1").empty());
}

struct LearnCase
{
    Action action;
    juce::MidiMessage message;
    Encoding expected;
};

TEST_F (ControllerOnFakeDevices, learnsTheEncodingFromTheFirstValueOfATurn)
{
    const Action browse {ActionType::browse, 0, 0};
    // For an action that turns, the first control change value picks the encoding: 33 to 95 lie
    // around 64 and mean an offset from 64, while 0 to 32 and 96 to 127 mean two's complement,
    // where 127 is one step back. The rows 32, 33, 95 and 96 pin both borders. Notes, pitch bends
    // and actions that don't turn are absolute whatever the value.
    const std::vector<LearnCase> cases {
        {jogA, controlChange (0, 16, 65), Encoding::relativeOffset64},
        {jogA, controlChange (0, 16, 33), Encoding::relativeOffset64},
        {jogA, controlChange (0, 16, 95), Encoding::relativeOffset64},
        {jogA, controlChange (0, 16, 1), Encoding::relativeTwosComplement},
        {jogA, controlChange (0, 16, 127), Encoding::relativeTwosComplement},
        {jogA, controlChange (0, 16, 32), Encoding::relativeTwosComplement},
        {jogA, controlChange (0, 16, 96), Encoding::relativeTwosComplement},
        {browse, controlChange (0, 16, 0), Encoding::relativeTwosComplement},
        {jogA, noteOn (0, 16, 100), Encoding::absolute},
        {jogA, pitchWheel (0, 8200), Encoding::absolute},
        {pitchA, controlChange (0, 16, 64), Encoding::absolute},
        {playA, controlChange (0, 16, 65), Encoding::absolute},
    };

    auto& midi = controller();
    for (const auto& c : cases)
    {
        // The same action can come twice in a row: the message before has ended learning, so this
        // toggle starts it again instead of cancelling it.
        midi.toggleLearn (c.action);
        ASSERT_TRUE (midi.learning);
        rig.deliver ("in-1", {c.message});

        const auto parsed = *MidiController::parseMessage (c.message);
        EXPECT_FALSE (midi.learning) << displayName (c.action);
        EXPECT_EQ (midi.learnAction, c.action) << "the learn action keeps its value";
        ASSERT_FALSE (midi.mapping.bindings.empty());
        // Looks at the last binding because the mapping carries over from case to case.
        EXPECT_EQ (midi.mapping.bindings.back(), (Binding {parsed.control(), c.action, c.expected, false}))
            << displayName (c.action) << " from " << c.message.getDescription();
        EXPECT_TRUE (rig.commands.empty()) << "a learned message drives nothing";
    }
}

TEST_F (ControllerOnFakeDevices, aNoteOffWhileLearningLearnsAndBroadcastsNothing)
{
    auto& midi = controller();
    midi.toggleLearn (playA);
    // Delivers the broadcast of the toggle itself, so that the count below covers only what the
    // note-off causes.
    ControllerRig::drain();
    const int changesBefore = rig.changes;

    // Letting go of a button that was held when learning began must not bind it; learning waits
    // for the next real press, note 37.
    rig.deliver ("in-1", {noteOff (0, 36)});
    EXPECT_TRUE (midi.learning);
    EXPECT_TRUE (midi.mapping.bindings.empty());
    EXPECT_EQ (rig.changes, changesBefore);

    rig.deliver ("in-1", {noteOn (0, 37, 90)});
    EXPECT_FALSE (midi.learning);
    ASSERT_EQ (midi.mapping.bindings.size(), 1u);
    EXPECT_EQ (midi.mapping.bindings[0].control, (Control {ControlKind::note, 0, 37}));
    EXPECT_GT (rig.changes, changesBefore);
}

TEST_F (ControllerOnFakeDevices, learningTakesTheControlAndTheActionFromTheirOldBindings)
{
    auto& midi = controller();
    midi.mapping.add ({{ControlKind::note, 0, 36}, playA});
    midi.mapping.add ({{ControlKind::cc, 0, 20}, cueA});

    midi.toggleLearn (playA);
    // Control 20 belongs to cue and play has note 36, so this one message replaces both bindings,
    // leaving one control per action and one action per control.
    rig.deliver ("in-1", {controlChange (0, 20, 127)});

    ASSERT_EQ (midi.mapping.bindings.size(), 1u);
    EXPECT_EQ (midi.mapping.bindings[0], (Binding {{ControlKind::cc, 0, 20}, playA, Encoding::absolute, false}));
}

TEST_F (ControllerOnFakeDevices, togglingLearnSwitchesBetweenActionsAndOff)
{
    auto& midi = controller();
    midi.toggleLearn (playA);
    midi.toggleLearn (jogA);
    EXPECT_TRUE (midi.learning);
    EXPECT_EQ (midi.learnAction, jogA);

    // A second toggle of the same action cancels and resets the learn action, whereas a finished
    // learn keeps it.
    midi.toggleLearn (jogA);
    EXPECT_FALSE (midi.learning);
    EXPECT_EQ (midi.learnAction, Action {});

    ControllerRig::drain();
    EXPECT_GT (rig.changes, 0);
}

TEST_F (ControllerOnFakeDevices, opensEveryInputButTheNetworkSessionAndSkipsOnesThatFail)
{
    rig.devices.addInput ("Network Session 1", "net-1");
    rig.devices.addInput ("network session 1", "net-2");
    rig.devices.addInput ("Broken", "broken");
    rig.devices.refuseToOpen ("broken");
    rig.devices.addInput ("Pads", "pads");

    auto& midi = controller();
    // The network session is matched with its exact case, so the lower-case name is opened like a
    // normal device. The input that refuses to open is left out of the names and doesn't stop the
    // ones after it.
    EXPECT_EQ (midi.connectedDeviceNames(), juce::StringArray ({"Controller In", "network session 1", "Pads"}));
    EXPECT_EQ (rig.devices.timesOpened ("net-1"), 0);
    EXPECT_TRUE (rig.devices.isStarted ("net-2"));
    EXPECT_TRUE (rig.devices.isStarted ("pads"));
}

TEST_F (ControllerOnFakeDevices, reopensTheInputsAndBroadcastsWhenTheDeviceListChanges)
{
    auto& midi = controller();
    ControllerRig::drain();
    const int changesBefore = rig.changes;

    rig.devices.addInput ("Pads", "pads");
    rig.devices.removeInput ("in-1");
    // Both changes come under one announcement, so a single reopening has to drop the old input
    // and start the new one.
    rig.devices.announceListChange();
    ControllerRig::drain();

    EXPECT_EQ (midi.connectedDeviceNames(), juce::StringArray ({"Pads"}));
    EXPECT_FALSE (rig.devices.isOpen ("in-1"));
    EXPECT_TRUE (rig.devices.isStarted ("pads"));
    EXPECT_GT (rig.changes, changesBefore);

    rig.devices.addInput ("Controller In", "in-1");
    midi.toggleLearn (playA);
    rig.devices.announceListChange();
    // Once when the controller was built and once after the device came back; the announcement in
    // between didn't list it.
    EXPECT_EQ (rig.devices.timesOpened ("in-1"), 2);
    EXPECT_TRUE (midi.learning) << "reopening keeps learning on";
}
} // namespace
