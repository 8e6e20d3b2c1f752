#include "midi/MappingJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
using namespace tarnwick::midi;

TEST (MappingJson, writesTheEmptyMappingAsFourCrLfLines)
{
    EXPECT_EQ (Mapping {}.toJson(), "{\r\n  \"bindings\": [],\r\n  \"name\": \"My controller\"\r\n}");
}

TEST (MappingJson, writesAHotCueBindingExactlyAsTheFileFormatShowsIt)
{
    Mapping mapping;
    mapping.add ({{ControlKind::note, 0, 36}, {ActionType::hotCue, 0, 2}, Encoding::absolute, false});

    const char* expected = "{\r\n"
                           "  \"bindings\": [\r\n"
                           "    {\r\n"
                           "      \"action\": {\r\n"
                           "        \"hotCue\": {\r\n"
                           "          \"deck\": 0,\r\n"
                           "          \"slot\": 2\r\n"
                           "        }\r\n"
                           "      },\r\n"
                           "      \"control\": {\r\n"
                           "        \"channel\": 0,\r\n"
                           "        \"kind\": \"note\",\r\n"
                           "        \"number\": 36\r\n"
                           "      },\r\n"
                           "      \"encoding\": \"absolute\",\r\n"
                           "      \"invert\": false\r\n"
                           "    }\r\n"
                           "  ],\r\n"
                           "  \"name\": \"My controller\"\r\n"
                           "}";
    EXPECT_EQ (mapping.toJson(), expected);
}

TEST (MappingJson, writesEachActionTypesParametersInAlphabeticalOrder)
{
    const std::vector<std::pair<Action, const char*>> cases {
        {{ActionType::play, 1, 0}, R"({"play": {"deck": 1}})"},
        {{ActionType::loop, 1, 16}, R"({"loop": {"beats": 16, "deck": 1}})"},
        {{ActionType::stem, 0, 9}, R"({"stem": {"_1": "piano", "deck": 0}})"},
        {{ActionType::stem, 1, 3}, R"({"stem": {"_1": "other", "deck": 1}})"},
        {{ActionType::effect, 0, 2}, R"({"effect": {"_1": "crush", "deck": 0}})"},
        {{ActionType::soundPad, 0, 4}, R"({"soundPad": {"_0": 4}})"},
        {{ActionType::browseDown, 0, 0}, R"({"browseDown": {}})"},
        {{ActionType::effectAmount, 0, 0}, R"({"effectAmount": {"deck": 0}})"},
    };
    for (const auto& [action, expected] : cases)
    {
        const auto json = actionToJson (action);
        EXPECT_EQ (juce::JSON::toString (json, true), juce::String (expected));
        if (action.type != ActionType::stem || action.param <= 5)
        {
            EXPECT_EQ (actionFromJson (json), std::optional<Action> (action)) << expected;
        }
    }
}

/** What reading one binding element gives: the binding, or none when it is skipped. */
struct BindingCase
{
    const char* element;
    std::optional<Binding> expected;
};

std::optional<Binding> readOneBinding (const juce::String& element)
{
    const auto mapping = Mapping::fromJson (R"({"bindings": [)" + element + R"(], "name": "t"})");
    if (!mapping)
        return Binding {{ControlKind::note, -1, -1}, {}, {}, {}}; // marks "the document was rejected"
    if (mapping->bindings.empty())
        return std::nullopt;
    return mapping->bindings.front();
}

Binding note (int channel, int number, Action action = {ActionType::play, 0, 0})
{
    return {{ControlKind::note, channel, number}, action, Encoding::absolute, false};
}

Binding withAction (Action action)
{
    return note (0, 1, action);
}

constexpr auto intMax = std::numeric_limits<int>::max();

class MalformedBindingTable : public ::testing::TestWithParam<BindingCase>
{
};

TEST_P (MalformedBindingTable, isClampedOrSkippedWithoutRejectingTheDocument)
{
    const auto& c = GetParam();
    EXPECT_EQ (readOneBinding (c.element), c.expected) << c.element;
}

#define CONTROL(body) R"({"action": {"play": {"deck": 0}}, "control": {)" body R"(}})"
#define BINDING_WITH_ACTION(body) R"({"action": )" body R"(, "control": {"kind": "note", "number": 1}})"

INSTANTIATE_TEST_SUITE_P (
    ReadingBindings, MalformedBindingTable,
    ::testing::Values (
        BindingCase {CONTROL (R"("kind": "note", "channel": 2, "number": 40)"), note (2, 40)},
        BindingCase {CONTROL (R"("kind": "Note", "number": 40)"), std::nullopt},
        BindingCase {CONTROL (R"("kind": 0, "number": 40)"), std::nullopt},
        BindingCase {CONTROL (R"("number": 40)"), std::nullopt},
        BindingCase {R"({"action": {"play": {"deck": 0}}, "control": [1, 2]})", std::nullopt},
        BindingCase {R"("not an object")", std::nullopt}, BindingCase {R"(17)", std::nullopt},
        // Numbers are clamped as numbers, whatever their size.
        BindingCase {CONTROL (R"("kind": "note", "channel": 16)"), note (15, 0)},
        BindingCase {CONTROL (R"("kind": "note", "channel": -3)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "channel": 1e300)"), note (15, 0)},
        BindingCase {CONTROL (R"("kind": "note", "channel": -1e300)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": 300)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": 12.9)"), note (0, 12)},
        BindingCase {CONTROL (R"("kind": "note", "number": -0.9)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": 1e300)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": -1e300)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": 1e999)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": 99999999999999999999999)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": -99999999999999999999999)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": 12345678901234567890.5)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": 1e99999999999999)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": 5e-99999999999999)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": 4294967336)"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": "40abc")"), note (0, 40)},
        BindingCase {CONTROL (R"("kind": "note", "number": "99999999999999999999999")"), note (0, 127)},
        BindingCase {CONTROL (R"("kind": "note", "number": true)"), note (0, 1)},
        BindingCase {CONTROL (R"("kind": "note", "number": null)"), note (0, 0)},
        BindingCase {CONTROL (R"("kind": "note", "number": [5])"), note (0, 0)},
        // Actions.
        BindingCase {BINDING_WITH_ACTION (R"({"hotCue": {"deck": 5, "slot": 9}})"),
                     withAction ({ActionType::hotCue, 1, 7})},
        BindingCase {BINDING_WITH_ACTION (R"({"hotCue": {"deck": -1e300, "slot": 1e300}})"),
                     withAction ({ActionType::hotCue, 0, 7})},
        BindingCase {BINDING_WITH_ACTION (R"({"hotCue": {"slot": 2}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"hotCue": {"deck": null}})"), withAction ({ActionType::hotCue, 0, 0})},
        BindingCase {BINDING_WITH_ACTION (R"({"hotCue": 3})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"loop": {"beats": 0, "deck": 1}})"),
                     withAction ({ActionType::loop, 1, 1})},
        BindingCase {BINDING_WITH_ACTION (R"({"loop": {"beats": 64, "deck": 1}})"),
                     withAction ({ActionType::loop, 1, 64})},
        BindingCase {BINDING_WITH_ACTION (R"({"loop": {"beats": 1e300, "deck": 0}})"),
                     withAction ({ActionType::loop, 0, intMax})},
        BindingCase {BINDING_WITH_ACTION (R"({"loop": {"beats": -1e300, "deck": 0}})"),
                     withAction ({ActionType::loop, 0, 1})},
        BindingCase {BINDING_WITH_ACTION (R"({"stem": {"_1": "Vocals", "deck": 0}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"stem": {"_1": "piano", "deck": 1}})"),
                     withAction ({ActionType::stem, 1, 5})},
        BindingCase {BINDING_WITH_ACTION (R"({"stem": {"_1": 2, "deck": 1}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"effect": {"_1": "flanger", "deck": 0}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"effect": {"_1": "reverb", "deck": 1}})"),
                     withAction ({ActionType::effect, 1, 1})},
        BindingCase {BINDING_WITH_ACTION (R"({"soundPad": 3})"), withAction ({ActionType::soundPad, 0, 0})},
        BindingCase {BINDING_WITH_ACTION (R"({"soundPad": {"_0": 7}})"), withAction ({ActionType::soundPad, 0, 5})},
        BindingCase {BINDING_WITH_ACTION (R"({"soundPad": {"_0": -1e300}})"),
                     withAction ({ActionType::soundPad, 0, 0})},
        BindingCase {BINDING_WITH_ACTION (R"({"crossfader": 1})"), withAction ({ActionType::crossfader, 0, 0})},
        BindingCase {BINDING_WITH_ACTION (R"({"browse": {"deck": 1}})"), withAction ({ActionType::browse, 0, 0})},
        BindingCase {BINDING_WITH_ACTION (R"({"play": {"deck": 1}, "cue": {"deck": 1}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"Play": {"deck": 1}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({"scratch": {"deck": 1}})"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"(["play"])"), std::nullopt},
        BindingCase {BINDING_WITH_ACTION (R"({})"), std::nullopt},
        // Encoding and invert.
        BindingCase {
            R"({"action": {"jog": {"deck": 0}}, "control": {"kind": "cc", "number": 1}, "encoding": "relativeOffset64", "invert": true})",
            Binding {{ControlKind::cc, 0, 1}, {ActionType::jog, 0, 0}, Encoding::relativeOffset64, true}},
        BindingCase {
            R"({"action": {"jog": {"deck": 0}}, "control": {"kind": "cc", "number": 1}, "encoding": "relativeTwosComplement", "invert": 1})",
            Binding {{ControlKind::cc, 0, 1}, {ActionType::jog, 0, 0}, Encoding::relativeTwosComplement, true}},
        BindingCase {
            R"({"action": {"jog": {"deck": 0}}, "control": {"kind": "cc", "number": 1}, "encoding": "RelativeOffset64"})",
            Binding {{ControlKind::cc, 0, 1}, {ActionType::jog, 0, 0}, Encoding::absolute, false}},
        BindingCase {
            R"({"action": {"jog": {"deck": 0}}, "control": {"kind": "pitchBend", "number": 1}, "encoding": 2})",
            Binding {{ControlKind::pitchBend, 0, 1}, {ActionType::jog, 0, 0}, Encoding::absolute, false}}));

TEST (MappingJson, rejectsDocumentsThatAreNotMappings)
{
    const char* notMappings[] = {
        "",
        "not JSON",
        "{",
        "{}",
        "[]",
        R"({"bindings": {}})",
        R"({"bindings": 3, "name": "x"})",
        R"({"name": "x"})",
        "[{\"bindings\": []}]",
        "\"bindings\"",
    };
    for (const char* text : notMappings)
        EXPECT_FALSE (Mapping::fromJson (text).has_value()) << text;

    // Nesting deep enough to exhaust the parser's stack is refused before it is parsed.
    const auto deep = juce::String::repeatedString ("[", 500000);
    EXPECT_FALSE (Mapping::fromJson (R"({"bindings": [], "x": )" + deep).has_value());
}

TEST (MappingJson, readsAnEmptyBindingListAsAnEmptyMappingWithTheNameAsText)
{
    const auto unnamed = Mapping::fromJson (R"({"bindings": []})");
    ASSERT_TRUE (unnamed.has_value());
    EXPECT_TRUE (unnamed->bindings.empty());
    EXPECT_EQ (unnamed->name, "");

    const auto numbered = Mapping::fromJson (R"({"bindings": [], "name": 5})");
    ASSERT_TRUE (numbered.has_value());
    EXPECT_EQ (numbered->name, "5");

    const auto skippedAll = Mapping::fromJson (R"({"bindings": [1, "x", null], "name": "Deck"})");
    ASSERT_TRUE (skippedAll.has_value());
    EXPECT_TRUE (skippedAll->bindings.empty());
    EXPECT_EQ (skippedAll->name, "Deck");
}

TEST (MappingJson, keepsOnlyTheLaterOfTwoBindingsOnOneControlOrForOneAction)
{
    const auto mapping = Mapping::fromJson (R"({"bindings": [
        {"action": {"play": {"deck": 0}}, "control": {"kind": "note", "number": 1}},
        {"action": {"cue": {"deck": 0}}, "control": {"kind": "note", "number": 1}},
        {"action": {"sync": {"deck": 0}}, "control": {"kind": "note", "number": 2}},
        {"action": {"sync": {"deck": 0}}, "control": {"kind": "note", "number": 3}}]})");
    ASSERT_TRUE (mapping.has_value());
    ASSERT_EQ (mapping->bindings.size(), 2u);
    EXPECT_EQ (mapping->bindings[0], note (0, 1, {ActionType::cue, 0, 0}));
    EXPECT_EQ (mapping->bindings[1], note (0, 3, {ActionType::sync, 0, 0}));
}

Action randomAction (juce::Random& random)
{
    const auto type = static_cast<ActionType> (random.nextInt (actionTypeCount));
    Action action {type, random.nextInt (2), 0};
    switch (type)
    {
        case ActionType::hotCue:
            action.param = random.nextInt (8);
            break;
        case ActionType::loop:
            action.param = random.nextBool() ? 1 << random.nextInt (5) : 1 + random.nextInt (1000);
            break;
        case ActionType::stem:
            action.param = random.nextInt (6);
            break;
        case ActionType::effect:
            action.param = random.nextInt (3);
            break;
        case ActionType::soundPad:
            action.param = random.nextInt (6);
            break;
        default:
            break;
    }
    if (static_cast<int> (type) >= static_cast<int> (ActionType::crossfader))
        action.deck = 0;
    return action;
}

juce::String randomName (juce::Random& random)
{
    const char* pieces[] = {
        "My controller",    "DJ \"Pro\"", "back\\slash",        "line\nbreak", "tab\t", "\xc3\xa9t\xc3\xa9",
        "\xf0\x9f\x8e\x9b", "",           "{\"bindings\": []}", "\x01"};
    juce::String name;
    for (int i = random.nextInt (4); i > 0; --i)
        name += juce::String::fromUTF8 (pieces[random.nextInt (10)]);
    return name;
}

TEST (MappingJson, readsBackEveryRandomlyBuiltMappingAsItWasWritten)
{
    juce::Random random (31);
    for (int round = 0; round < 300; ++round)
    {
        Mapping mapping;
        mapping.name = randomName (random);
        for (int i = random.nextInt (40); i > 0; --i)
        {
            const auto kind = static_cast<ControlKind> (random.nextInt (3));
            mapping.add ({{kind, random.nextInt (16), kind == ControlKind::pitchBend ? 0 : random.nextInt (128)},
                          randomAction (random),
                          static_cast<Encoding> (random.nextInt (3)),
                          random.nextBool()});
        }

        const auto text = mapping.toJson();
        const auto read = Mapping::fromJson (text);
        ASSERT_TRUE (read.has_value()) << text;
        EXPECT_EQ (*read, mapping) << text;
        EXPECT_EQ (read->toJson(), text);
    }
}
} // namespace
