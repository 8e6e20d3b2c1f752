#include "midi/ControllerMapping.h"
#include "midi/DeckActions.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace tarnwick::midi;
using tarnwick::test::cueA;
using tarnwick::test::jogA;
using tarnwick::test::pitchA;
using tarnwick::test::playA;

Binding bind (ControlKind kind, int channel, int number, Action action, Encoding encoding = Encoding::absolute,
              bool invert = false)
{
    return {{kind, channel, number}, action, encoding, invert};
}

struct ResolveCase
{
    const char* what;
    Action action;
    ControlKind kind;
    Encoding encoding;
    bool invert;
    int value;
    std::optional<Phase> phase; // none: no command
    double expected = 0.0;
};

class ResolveTable : public ::testing::TestWithParam<ResolveCase>
{
};

TEST_P (ResolveTable, turnsAMessageIntoTheCommandItsActionStyleAsksFor)
{
    const auto& c = GetParam();
    Mapping mapping;
    mapping.add (bind (c.kind, 3, c.kind == ControlKind::pitchBend ? 0 : 20, c.action, c.encoding, c.invert));

    const auto command = mapping.resolve ({c.kind, 3, c.kind == ControlKind::pitchBend ? 0 : 20, c.value});
    if (!c.phase)
    {
        EXPECT_FALSE (command.has_value()) << c.what;
        return;
    }
    ASSERT_TRUE (command.has_value()) << c.what;
    EXPECT_EQ (command->action, c.action) << c.what;
    EXPECT_EQ (command->phase, *c.phase) << c.what;
    EXPECT_DOUBLE_EQ (command->value, c.expected) << c.what;
}

using K = ControlKind;
using E = Encoding;
using P = Phase;

INSTANTIATE_TEST_SUITE_P (
    StyleKindInvertValue, ResolveTable,
    ::testing::Values (
        // Buttons: any value above 0 presses, whatever the control; invert changes nothing.
        ResolveCase {"button cc 0", playA, K::cc, E::absolute, false, 0, P::release},
        ResolveCase {"button cc 1", playA, K::cc, E::absolute, false, 1, P::press},
        ResolveCase {"button cc 127", playA, K::cc, E::absolute, false, 127, P::press},
        ResolveCase {"button cc 0 inverted", playA, K::cc, E::absolute, true, 0, P::release},
        ResolveCase {"button cc 127 inverted", playA, K::cc, E::absolute, true, 127, P::press},
        ResolveCase {"button note on", playA, K::note, E::absolute, false, 100, P::press},
        ResolveCase {"button note off", playA, K::note, E::absolute, false, 0, P::release},
        ResolveCase {"button pitch bend 0", playA, K::pitchBend, E::absolute, false, 0, P::release},
        ResolveCase {"button pitch bend 8192", playA, K::pitchBend, E::absolute, false, 8192, P::press},
        // Continuous: the position 0..1.
        ResolveCase {"fader cc 0", pitchA, K::cc, E::absolute, false, 0, P::absolute, 0.0},
        ResolveCase {"fader cc 127", pitchA, K::cc, E::absolute, false, 127, P::absolute, 1.0},
        ResolveCase {"fader cc 64", pitchA, K::cc, E::absolute, false, 64, P::absolute, 64.0 / 127.0},
        ResolveCase {"fader cc 127 inverted", pitchA, K::cc, E::absolute, true, 127, P::absolute, 0.0},
        ResolveCase {"fader cc 0 inverted", pitchA, K::cc, E::absolute, true, 0, P::absolute, 1.0},
        ResolveCase {"fader pitch bend 8192", pitchA, K::pitchBend, E::absolute, false, 8192, P::absolute,
                     8192.0 / 16383.0},
        ResolveCase {"fader pitch bend 16383 inverted", pitchA, K::pitchBend, E::absolute, true, 16383, P::absolute,
                     0.0},
        ResolveCase {"fader note on", pitchA, K::note, E::absolute, false, 90, P::absolute, 1.0},
        ResolveCase {"fader note off", pitchA, K::note, E::absolute, false, 0, P::absolute, 0.0},
        ResolveCase {"fader note on inverted", pitchA, K::note, E::absolute, true, 90, P::absolute, 0.0},
        ResolveCase {"fader note off inverted", pitchA, K::note, E::absolute, true, 0, P::absolute, 1.0},
        // Relative from a note: one step per press, nothing on release.
        ResolveCase {"jog note on", jogA, K::note, E::absolute, false, 1, P::relative, 1.0},
        ResolveCase {"jog note on inverted", jogA, K::note, E::absolute, true, 1, P::relative, -1.0},
        ResolveCase {"jog note off", jogA, K::note, E::absolute, false, 0, std::nullopt},
        // Relative, absolute encoding: (v / max - 0.5) * 16, never 0 at the centre.
        ResolveCase {"jog absolute cc 0", jogA, K::cc, E::absolute, false, 0, P::relative, -8.0},
        ResolveCase {"jog absolute cc 127", jogA, K::cc, E::absolute, false, 127, P::relative, 8.0},
        ResolveCase {"jog absolute cc 64", jogA, K::cc, E::absolute, false, 64, P::relative,
                     (64.0 / 127.0 - 0.5) * 16.0},
        ResolveCase {"jog absolute cc 127 inverted", jogA, K::cc, E::absolute, true, 127, P::relative, -8.0},
        ResolveCase {"jog absolute pitch bend 8192", jogA, K::pitchBend, E::absolute, false, 8192, P::relative,
                     (8192.0 / 16383.0 - 0.5) * 16.0},
        // Two's complement: small numbers up, 128 - n down.
        ResolveCase {"jog twos cc 1", jogA, K::cc, E::relativeTwosComplement, false, 1, P::relative, 1.0},
        ResolveCase {"jog twos cc 63", jogA, K::cc, E::relativeTwosComplement, false, 63, P::relative, 63.0},
        ResolveCase {"jog twos cc 64", jogA, K::cc, E::relativeTwosComplement, false, 64, P::relative, -64.0},
        ResolveCase {"jog twos cc 127", jogA, K::cc, E::relativeTwosComplement, false, 127, P::relative, -1.0},
        ResolveCase {"jog twos cc 0", jogA, K::cc, E::relativeTwosComplement, false, 0, std::nullopt},
        ResolveCase {"jog twos cc 1 inverted", jogA, K::cc, E::relativeTwosComplement, true, 1, P::relative, -1.0},
        ResolveCase {"jog twos pitch bend 16383 (unclamped)", jogA, K::pitchBend, E::relativeTwosComplement, false,
                     16383, P::relative, 16255.0},
        // Offset 64: the centre is no step.
        ResolveCase {"jog offset64 cc 64", jogA, K::cc, E::relativeOffset64, false, 64, std::nullopt},
        ResolveCase {"jog offset64 cc 65", jogA, K::cc, E::relativeOffset64, false, 65, P::relative, 1.0},
        ResolveCase {"jog offset64 cc 0", jogA, K::cc, E::relativeOffset64, false, 0, P::relative, -64.0},
        ResolveCase {"jog offset64 cc 127", jogA, K::cc, E::relativeOffset64, false, 127, P::relative, 63.0},
        ResolveCase {"jog offset64 cc 63 inverted", jogA, K::cc, E::relativeOffset64, true, 63, P::relative, 1.0},
        ResolveCase {"jog offset64 pitch bend 8192", jogA, K::pitchBend, E::relativeOffset64, false, 8192, P::relative,
                     8128.0},
        // A stored encoding outside the enumeration reads as no step.
        ResolveCase {"jog unknown encoding", jogA, K::cc, static_cast<E> (7), false, 100, std::nullopt}));

TEST (ControllerMapping, resolvesNothingForAnUnboundControl)
{
    Mapping mapping;
    EXPECT_FALSE (mapping.resolve ({K::note, 0, 36, 127}));

    mapping.add (bind (K::note, 0, 36, playA));
    EXPECT_FALSE (mapping.resolve ({K::note, 1, 36, 127})) << "another channel";
    EXPECT_FALSE (mapping.resolve ({K::note, 0, 37, 127})) << "another number";
    EXPECT_FALSE (mapping.resolve ({K::cc, 0, 36, 127})) << "another kind";
    EXPECT_TRUE (mapping.resolve ({K::note, 0, 36, 127}));
}

TEST (ControllerMapping, addTakesTheControlAndTheActionAwayFromTheirOldBindings)
{
    Mapping mapping;
    mapping.add (bind (K::note, 0, 36, playA));
    mapping.add (bind (K::note, 0, 40, {ActionType::sync, 0, 0}));
    mapping.add (bind (K::cc, 0, 20, cueA));

    const auto replacement = bind (K::cc, 0, 20, playA);
    mapping.add (replacement);

    ASSERT_EQ (mapping.bindings.size(), 2u);
    EXPECT_EQ (mapping.bindings[0].action, (Action {ActionType::sync, 0, 0})) << "the others keep their order";
    EXPECT_EQ (mapping.bindings[1], replacement) << "the new binding comes last";

    mapping.add (bind (K::cc, 0, 20, playA, Encoding::relativeOffset64, true));
    ASSERT_EQ (mapping.bindings.size(), 2u) << "an equal control and action are replaced, not doubled";
    EXPECT_TRUE (mapping.bindings[1].invert);
}

TEST (ControllerMapping, actionsAreDistinguishedByDeckAndParameter)
{
    Mapping mapping;
    mapping.add (bind (K::note, 0, 1, {ActionType::hotCue, 0, 2}));
    mapping.add (bind (K::note, 0, 2, {ActionType::hotCue, 1, 2}));
    mapping.add (bind (K::note, 0, 3, {ActionType::hotCue, 1, 3}));
    EXPECT_EQ (mapping.bindings.size(), 3u);
}

TEST (ControllerMapping, namesActionsAndDescribesControlsAndMessages)
{
    const std::vector<std::pair<Action, const char*>> names {
        {playA, "Play / Pause"},
        {{ActionType::keyLock, 1, 0}, "Key lock"},
        {{ActionType::jog, 0, 0}, "Jog wheel"},
        {{ActionType::hotCue, 0, 2}, "Hot cue 3"},
        {{ActionType::hotCue, 0, 7}, "Hot cue 8"},
        {{ActionType::loop, 0, 1}, "Loop 1 beat"},
        {{ActionType::loop, 0, 8}, "Loop 8 beats"},
        {{ActionType::loop, 0, 16}, "Loop 16 beats"},
        {{ActionType::stem, 0, 0}, "Stem: Vocals"},
        {{ActionType::stem, 0, 3}, "Stem: Other"},
        {{ActionType::stem, 0, 9}, "Stem: Piano"},
        {{ActionType::stem, 0, -4}, "Stem: Vocals"},
        {{ActionType::effect, 0, 1}, "Effect: Reverb"},
        {{ActionType::effect, 0, 5}, "Effect: Crush"},
        {{ActionType::volume, 0, 0}, "Channel fader"},
        {{ActionType::load, 1, 0}, "Load selected track"},
        {{ActionType::headphoneVolume, 0, 0}, "Headphone level"},
        {{ActionType::browse, 0, 0}, "Browse (encoder)"},
        {{ActionType::soundPad, 0, 5}, "Sound pad 6"},
        {{static_cast<ActionType> (25), 0, 0}, ""},
    };
    for (const auto& [action, name] : names)
        EXPECT_EQ (displayName (action), juce::String (name)) << name;

    const auto dot = juce::String::fromUTF8 ("\xc2\xb7");
    EXPECT_EQ (describeControl ({K::note, 0, 36}), "Note 36 " + dot + " ch 1");
    EXPECT_EQ (describeControl ({K::cc, 9, 7}), "CC 7 " + dot + " ch 10");
    EXPECT_EQ (describeControl ({K::pitchBend, 15, 0}), "Pitch bend " + dot + " ch 16");
    EXPECT_EQ (describeMessage ({K::cc, 0, 7, 64}), "CC 7 " + dot + " ch 1 = 64");
    EXPECT_EQ (describeMessage ({K::note, 9, 36, 100}), "Note 36 " + dot + " ch 10 on");
    EXPECT_EQ (describeMessage ({K::note, 9, 36, 0}), "Note 36 " + dot + " ch 10 off");
    EXPECT_EQ (describeMessage ({K::pitchBend, 0, 0, 8192}), "Pitch bend " + dot + " ch 1 = 8192");
}

TEST (ControllerMapping, listsADecksThirtyTwoActionsAndTheMixersTwelveInPageOrder)
{
    using T = ActionType;
    const std::vector<std::pair<T, int>> expected {
        {T::play, 0},   {T::cue, 0},         {T::sync, 0},         {T::keyLock, 0}, {T::pitch, 0},  {T::jog, 0},
        {T::hotCue, 0}, {T::hotCue, 1},      {T::hotCue, 2},       {T::hotCue, 3},  {T::loop, 1},   {T::loop, 2},
        {T::loop, 4},   {T::loop, 8},        {T::loop, 16},        {T::stem, 0},    {T::stem, 1},   {T::stem, 2},
        {T::stem, 4},   {T::stem, 5},        {T::stem, 3},         {T::eqHigh, 0},  {T::eqMid, 0},  {T::eqLow, 0},
        {T::filter, 0}, {T::volume, 0},      {T::headphoneCue, 0}, {T::load, 0},    {T::effect, 0}, {T::effect, 1},
        {T::effect, 2}, {T::effectAmount, 0}};

    const auto actions = deckActions (1);
    ASSERT_EQ (actions.size(), 32u);
    for (size_t i = 0; i < actions.size(); ++i)
        EXPECT_EQ (actions[i], (Action {expected[i].first, 1, expected[i].second})) << "entry " << i;

    const auto mixer = mixerActions();
    ASSERT_EQ (mixer.size(), 12u);
    EXPECT_EQ (mixer[3], (Action {T::browse, 0, 0}));
    for (int pad = 0; pad < 6; ++pad)
        EXPECT_EQ (mixer[(size_t) (6 + pad)], (Action {T::soundPad, 0, pad}));
}

TEST (ControllerMapping, theStyleBelongsToTheActionType)
{
    int counts[3] = {};
    for (int type = 0; type < actionTypeCount; ++type)
        ++counts[(int) controlStyle ({static_cast<ActionType> (type), 0, 0})];
    EXPECT_EQ (counts[(int) ControlStyle::button], 13);
    EXPECT_EQ (counts[(int) ControlStyle::continuous], 10);
    EXPECT_EQ (counts[(int) ControlStyle::relative], 2);
    EXPECT_EQ (controlStyle ({ActionType::browse, 0, 0}), ControlStyle::relative);
    EXPECT_EQ (controlStyle ({ActionType::effectAmount, 1, 0}), ControlStyle::continuous);
}
} // namespace
