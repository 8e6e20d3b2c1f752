// Stored keys, labels and parsing of the mix enumerations: every row, the out-of-range fallback and the
// texts the parsers must refuse.
#include "model/MixEnums.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
// Checks the texts that stand for stems, transition presets, tempo modes and automation lanes, in
// both directions. Tables pair each value with its key, and where there is one its label or
// default value; the key must then parse back to the same value. The cast helper turns plain
// integers into enum values no table holds, to reach the fallback texts. The writing side always
// answers with some text, while the parsers answer nullopt to anything but an exact key.
template <typename Enum>
Enum outOfRange (int value)
{
    return static_cast<Enum> (value);
}
} // namespace

TEST (MixEnums, EveryStemHasItsKeyAndLabelAndParsesBackFromItsKey)
{
    struct Row
    {
        Stem stem;
        const char* key;
        const char* label;
    };
    // Key and label are separate texts, and one can't be made from the other: "vocals" is shown as
    // "Vox".
    const Row rows[] = {{Stem::vocals, "vocals", "Vox"},    {Stem::drums, "drums", "Drums"},
                        {Stem::bass, "bass", "Bass"},       {Stem::other, "other", "Other"},
                        {Stem::guitar, "guitar", "Guitar"}, {Stem::piano, "piano", "Piano"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        EXPECT_EQ (stemKey (row.stem), row.key);
        EXPECT_EQ (stemLabel (row.stem), row.label);
        // The parser returns an optional, and an empty one never equals a value, so a refused key
        // fails here as well as a wrong match.
        EXPECT_EQ (parseStem (row.key), row.stem);
    }
}

TEST (MixEnums, EveryPresetHasItsKeyAndLabelAndParsesBackFromItsKey)
{
    struct Row
    {
        TransitionPreset preset;
        const char* key;
        const char* label;
    };
    // Keys are in camel case and labels in words, as in "bassSwap" and "Bass swap". Only the key
    // may be stored, since the label doesn't parse.
    const Row rows[] = {
        {TransitionPreset::blend, "blend", "Blend"},           {TransitionPreset::bassSwap, "bassSwap", "Bass swap"},
        {TransitionPreset::vocalOut, "vocalOut", "Vocal out"}, {TransitionPreset::drumSwap, "drumSwap", "Drum swap"},
        {TransitionPreset::echoOut, "echoOut", "Echo out"},    {TransitionPreset::cut, "cut", "Cut"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        EXPECT_EQ (transitionPresetKey (row.preset), row.key);
        EXPECT_EQ (transitionPresetLabel (row.preset), row.label);
        EXPECT_EQ (parseTransitionPreset (row.key), row.preset);
    }
}

TEST (MixEnums, EveryTempoModeHasItsKeyAndParsesBackFromIt)
{
    struct Row
    {
        TempoMode mode;
        const char* key;
    };
    const Row rows[] = {{TempoMode::ramp, "ramp"}, {TempoMode::instant, "instant"}, {TempoMode::hold, "hold"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        EXPECT_EQ (tempoModeKey (row.mode), row.key);
        EXPECT_EQ (parseTempoMode (row.key), row.mode);
    }
}

TEST (MixEnums, EveryLaneHasItsKeyLabelAndDefaultValueAndParsesBackFromItsKey)
{
    struct Row
    {
        AutomationLane lane;
        const char* key;
        const char* label;
        double defaultValue;
    };
    // The default is the value at which a lane changes nothing: full level for volume, the middle
    // for pan and filter, and zero for the three effects.
    const Row rows[] = {
        {AutomationLane::volume, "volume", "Volume", 1.0}, {AutomationLane::pan, "pan", "Pan", 0.5},
        {AutomationLane::filter, "filter", "Filter", 0.5}, {AutomationLane::echo, "echo", "Echo", 0.0},
        {AutomationLane::reverb, "reverb", "Reverb", 0.0}, {AutomationLane::crush, "crush", "Crush", 0.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        EXPECT_EQ (automationLaneKey (row.lane), row.key);
        EXPECT_EQ (automationLaneLabel (row.lane), row.label);
        EXPECT_EQ (defaultLaneValue (row.lane), row.defaultValue);
        EXPECT_EQ (parseAutomationLane (row.key), row.lane);
    }
}

TEST (MixEnums, ValuesOutOfRangeGetTheFallbackTexts)
{
    // The values lie on both sides of the range: -1 below it, and 6 as the first one past the six
    // rows of stems, presets and lanes.
    for (const int value : {-1, 6, 7, 1000})
    {
        SCOPED_TRACE (value);
        EXPECT_EQ (stemKey (outOfRange<Stem> (value)), "other");
        EXPECT_EQ (stemLabel (outOfRange<Stem> (value)), "Other");
        EXPECT_EQ (transitionPresetKey (outOfRange<TransitionPreset> (value)), "bassSwap");
        EXPECT_EQ (transitionPresetLabel (outOfRange<TransitionPreset> (value)), "Bass swap");
        EXPECT_EQ (tempoModeKey (outOfRange<TempoMode> (value)), "ramp");
        EXPECT_EQ (automationLaneKey (outOfRange<AutomationLane> (value)), "volume");
        EXPECT_EQ (automationLaneLabel (outOfRange<AutomationLane> (value)), "Volume");
        // The fallbacks for a lane don't match each other: its key and label are those of volume,
        // but its default value is 0 and not volume's 1.
        EXPECT_EQ (defaultLaneValue (outOfRange<AutomationLane> (value)), 0.0);
    }
    // There are only three tempo modes, so 3 is their first value out of range, which the loop
    // above doesn't try.
    EXPECT_EQ (tempoModeKey (outOfRange<TempoMode> (3)), "ramp");
}

TEST (MixEnums, ParsingIsExactAndCaseSensitive)
{
    // The explicit length keeps the NUL and the "x" behind it. Built without it, the string would
    // end at the NUL and be the valid key "bass".
    const std::string withNul ("bass\0x", 6);
    for (const std::string& text :
         std::vector<std::string> {"", "Vocals", "VOCALS", " vocals", "vocals ", "Vox", "vocal", withNul})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseStem (text).has_value());
    }
    // "Bass swap" and "Cut" are labels, and the others differ from the key by case or a trailing
    // space. Nothing is trimmed or folded before comparing.
    for (const std::string text : {"", "Bass swap", "bassswap", "BassSwap", "bassSwap ", "Cut"})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseTransitionPreset (text).has_value());
    }
    for (const std::string text : {"", "Ramp", "HOLD", "instant\n", "linear"})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseTempoMode (text).has_value());
    }
    for (const std::string text : {"", "Volume", "gain", " pan", "crush\t"})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseAutomationLane (text).has_value());
    }
    // One accepted key shows that the parser doesn't simply refuse everything.
    EXPECT_EQ (parseTempoMode ("hold"), TempoMode::hold);
}

TEST (MixEnums, StemsForCountListsFourStemsBelowSixAndPutsOtherLastFromSix)
{
    const std::vector<Stem> four {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
    // Guitar and piano go in before "other", so the six-stem list isn't the four-stem list with
    // two added at its end.
    const std::vector<Stem> six {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    struct Row
    {
        int count;
        // A reference is enough, as both lists are declared before the rows and outlive them.
        const std::vector<Stem>& expected;
    };
    // Any count below 6, even 0 or -1, gives the four stems, and any count from 6 up gives six.
    // The count picks a list; it isn't the list's length.
    for (const auto& row :
         {Row {-1, four}, Row {0, four}, Row {4, four}, Row {5, four}, Row {6, six}, Row {7, six}, Row {100, six}})
    {
        SCOPED_TRACE (row.count);
        EXPECT_EQ (stemsForCount (row.count), row.expected);
    }
}

TEST (MixEnums, ReturnedTextsAreSharedConstants)
{
    // Equal addresses show that each call returns a reference to the same string, so a caller may
    // keep the reference without copying the text.
    EXPECT_EQ (&stemKey (Stem::bass), &stemKey (Stem::bass));
    EXPECT_EQ (&automationLaneLabel (AutomationLane::pan), &automationLaneLabel (AutomationLane::pan));
}
