// The built-in effects' parameters as the host's generic editor and the saved state see them: one table per
// effect, the texts of values and the values of typed texts, and values that never leave 0..1 or turn
// non-finite.
#include "BuiltinEffectFixtures.h"

#include <cmath>

namespace tarnwick::test
{
namespace
{
using builtin::EffectKind;

// One parameter's expected face to the host. The three value texts belong to the normalised 0, 1
// and default. Numbers below 10 in size show two decimals and larger ones none, as in the chorus
// delay from "5.00" to "30".
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* label;
    const char* startText;
    const char* endText;
    const char* defaultText;
    double midPlain; // the plain value at the normalised 0.5: √(start·end) on a log range, else the middle
};

// The position of a row is the expected parameter index, so the order of rows is checked as well
// as their content.
struct EffectParameters
{
    EffectKind kind;
    std::vector<ParameterRow> rows;
};

std::vector<EffectParameters> parameterTables()
{
    // The middle of a logarithmic range: for the cutoff √(40 · 18000) ≈ 849 Hz. Ranges that start
    // at 0 or below, such as the sweep rate, can't be logarithmic and give their plain middle
    // instead.
    const auto geometric = [] (double a, double b) { return std::sqrt (a * b); };
    return {
        {EffectKind::phaser,
         {{"rate", "Rate", "Hz", "0.02", "5.00", "0.25", geometric (0.02, 5)},
          {"depth", "Depth", "", "0.00", "1.00", "0.70", 0.5},
          {"centre", "Centre", "Hz", "150", "6000", "1000", geometric (150, 6000)},
          {"feedback", "Feedback", "", "-0.95", "0.95", "0.50", 0.0},
          {"mix", "Mix", "", "0.00", "1.00", "0.50", 0.5}}},
        {EffectKind::flanger,
         {{"rate", "Rate", "Hz", "0.02", "5.00", "0.20", geometric (0.02, 5)},
          {"depth", "Depth", "", "0.00", "1.00", "0.60", 0.5},
          {"delay", "Delay", "ms", "1.00", "5.00", "2.00", 3.0},
          {"feedback", "Feedback", "", "-0.95", "0.95", "0.70", 0.0},
          {"mix", "Mix", "", "0.00", "1.00", "0.50", 0.5}}},
        {EffectKind::chorus,
         {{"rate", "Rate", "Hz", "0.05", "5.00", "0.80", geometric (0.05, 5)},
          {"depth", "Depth", "", "0.00", "1.00", "0.35", 0.5},
          {"delay", "Delay", "ms", "5.00", "30", "10", 17.5},
          {"mix", "Mix", "", "0.00", "1.00", "0.40", 0.5}}},
        {EffectKind::filter,
         {{"mode", "Mode", "", "Low pass", "Band pass", "Low pass", 1.0},
          {"cutoff", "Cutoff", "Hz", "40", "18000", "1200", geometric (40, 18000)},
          {"resonance", "Resonance", "", "0.00", "1.00", "0.60", 0.5},
          {"drive", "Drive", "", "1.00", "8.00", "1.50", 4.5},
          {"sweep", "Sweep rate", "Hz", "0.00", "4.00", "0.00", 2.0},
          {"sweepDepth", "Sweep depth", "oct", "0.00", "4.00", "2.00", 2.0}}},
        {EffectKind::drive,
         {{"drive", "Drive", "dB", "0.00", "36", "12", 18.0},
          {"tone", "Tone", "Hz", "800", "20000", "9000", geometric (800, 20000)},
          {"output", "Output", "dB", "-24", "6.00", "-6.00", -9.0},
          {"mix", "Mix", "", "0.00", "1.00", "1.00", 0.5}}},
        {EffectKind::compressor,
         {{"threshold", "Threshold", "dB", "-60", "0.00", "-18", -30.0},
          {"ratio", "Ratio", ":1", "1.00", "20", "4.00", geometric (1, 20)},
          {"attack", "Attack", "ms", "0.10", "100", "5.00", geometric (0.1, 100)},
          {"release", "Release", "ms", "10", "1000", "120", geometric (10, 1000)},
          {"makeup", "Make-up", "dB", "0.00", "24", "4.00", 12.0}}},
    };
}

// The parameter must really be a hosted one: a failed cast gives null, which is dereferenced at
// once.
juce::HostedAudioProcessorParameter& hosted (juce::AudioProcessorParameter* p)
{
    return *dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
}
} // namespace

TEST (BuiltinEffectParameters, EachEffectHasItsTableOfParametersInOrderWithNamesUnitsRangesAndDefaults)
{
    for (const auto& table : parameterTables())
    {
        const auto effect = makeEffect (table.kind);
        const auto& parameters = effect->getParameters();
        SCOPED_TRACE (builtin::nameFor (table.kind));
        // An assertion, not an expectation, because the loop indexes the effect's list by the
        // table's rows and would run past a shorter list.
        ASSERT_EQ ((size_t) parameters.size(), table.rows.size());

        for (size_t i = 0; i < table.rows.size(); ++i)
        {
            const auto& row = table.rows[i];
            auto& p = hosted (parameters[(int) i]);
            SCOPED_TRACE (row.id);

            EXPECT_EQ (p.getParameterID(), row.id);
            EXPECT_EQ (p.getParameterIndex(), (int) i);
            EXPECT_EQ (p.getName (100), row.name);
            EXPECT_EQ (p.getLabel(), row.label);
            // getText converts a given normalised value without setting it, so both ends can be
            // read and the parameter still stands at its default for the checks that follow.
            EXPECT_EQ (p.getText (0.0f, 100), row.startText);
            EXPECT_EQ (p.getText (1.0f, 100), row.endText);
            EXPECT_EQ (p.getText (p.getDefaultValue(), 100), row.defaultText);
            EXPECT_EQ (p.getValue(), p.getDefaultValue());
            EXPECT_EQ (p.getCurrentValueAsText(), row.defaultText);
            // The mode is left out because its texts are names: a number such as "1.000000"
            // matches none of them and would read as the first choice.
            if (!p.isDiscrete())
            {
                // Goes from text to normalised value, the opposite way to the checks above. The
                // plain middle is written with six decimals, hence the tolerance.
                EXPECT_NEAR (p.getValueForText (juce::String (row.midPlain, 6)), 0.5f, 1.0e-4f);
            }
        }
    }
}

TEST (BuiltinEffectParameters, OnlyTheFilterModeIsDiscreteWithThreeSteps)
{
    for (const auto kind : allKinds)
    {
        const auto effect = makeEffect (kind);
        for (auto* p : effect->getParameters())
        {
            const bool isMode = hosted (p).getParameterID() == "mode";
            EXPECT_EQ (p->isDiscrete(), isMode);
            // 2147483647 is the largest int, the framework's step count for a parameter without
            // steps.
            EXPECT_EQ (p->getNumSteps(), isMode ? 3 : 2147483647);
            const auto expectedChoices =
                isMode ? juce::StringArray {"Low pass", "High pass", "Band pass"} : juce::StringArray();
            EXPECT_EQ (p->getAllValueStrings(), expectedChoices);
            EXPECT_FALSE (p->isBoolean());
            EXPECT_TRUE (p->isAutomatable());
        }
    }
}

// The position is the normalised value times two: 0.25 gives 0.5 and goes down to 0, 0.75 gives
// 1.5 and goes up to 2. Rounding halves upwards would turn 0.25 into "High pass".
TEST (BuiltinEffectParameters, ModeTextRoundsToTheNearestChoiceWithHalvesToEven)
{
    const auto filter = makeEffect (EffectKind::filter);
    const auto& mode = parameter (*filter, "mode");

    struct Case
    {
        float normalised;
        const char* text;
    };

    for (const auto& c :
         {Case {0.0f, "Low pass"}, Case {0.25f, "Low pass"}, Case {0.5f, "High pass"}, Case {0.74f, "High pass"},
          Case {0.75f, "Band pass"}, Case {0.76f, "Band pass"}, Case {1.0f, "Band pass"}})
        EXPECT_EQ (mode.getText (c.normalised, 100), c.text) << c.normalised;
}

TEST (BuiltinEffectParameters, TypedTextsGiveTheirValuesAndAnythingElseReadsAsZero)
{
    const auto filter = makeEffect (EffectKind::filter);
    const auto& mode = parameter (*filter, "mode");
    const auto& cutoff = parameter (*filter, "cutoff");

    // Three choices lie at 0, 0.5 and 1, so the second is exactly 0.5. An unknown text gives 0,
    // the same as "Low pass"; there is no separate sign of an error.
    EXPECT_EQ (mode.getValueForText ("High pass"), 0.5f);
    EXPECT_EQ (mode.getValueForText ("Band pass"), 1.0f);
    EXPECT_EQ (mode.getValueForText ("high pass"), 0.0f); // case-sensitive: reads as "Low pass"
    EXPECT_EQ (mode.getValueForText (" High pass"), 0.0f);

    const auto thousand = cutoff.getValueForText ("1000");
    // A unit after the number is ignored, so a text copied with its label gives the same value.
    EXPECT_EQ (cutoff.getValueForText ("1000 Hz"), thousand);
    EXPECT_EQ (cutoff.getText (thousand, 100), "1000");
    // On the log range 1000 Hz lies at ln(1000/40) / ln(18000/40) ≈ 0.527; on a linear one it
    // would be near 0.05.
    EXPECT_GT (thousand, 0.5f); // above the geometric mean, 849 Hz
    EXPECT_EQ (cutoff.getValueForText ("25000"), 1.0f);
    EXPECT_EQ (cutoff.getValueForText ("-5"), 0.0f);

    // Text without a number reads as 0, which the range clamps to its start; so do the framework's
    // "nan" and "inf", which would otherwise reach the processing.
    for (const auto* text : {"x", "", "nan", "inf", "-inf", "NaN", "1e999"})
    {
        EXPECT_EQ (cutoff.getValueForText (text), 0.0f) << text;
        EXPECT_EQ (parameter (*filter, "resonance").getValueForText (text), 0.0f) << text;
    }

    // The threshold tells a plain 0 from a normalised 0: its range runs from -60 to 0 dB, so an
    // unreadable text lands at the upper end, not the start.
    const auto compressor = makeEffect (EffectKind::compressor);
    EXPECT_NEAR (parameter (*compressor, "threshold").getValueForText ("nan"), 1.0f, 0.0f); // 0 dB is its end
}

TEST (BuiltinEffectParameters, SetValueClampsToZeroToOneAndNeverHoldsANonFiniteValue)
{
    const auto phaser = makeEffect (EffectKind::phaser);
    auto& depth = parameter (*phaser, "depth");

    struct Case
    {
        float given, stored;
    };

    for (const auto& c :
         {Case {1.5f, 1.0f}, Case {-0.2f, 0.0f}, Case {0.3f, 0.3f}, Case {std::numeric_limits<float>::infinity(), 1.0f},
          Case {-std::numeric_limits<float>::infinity(), 0.0f}, Case {std::numeric_limits<float>::quiet_NaN(), 0.0f}})
    {
        // The step to 0.5 makes each case independent and shows that a bad value is replaced, not
        // ignored: NaN must store 0, where a setter that skipped it would leave 0.5.
        depth.setValue (0.5f);
        depth.setValue (c.given);
        EXPECT_EQ (depth.getValue(), c.stored) << c.given;
    }

    // Converting to text must cope with NaN on its own, since the value given here never passes
    // through setValue.
    EXPECT_EQ (depth.getText (std::numeric_limits<float>::quiet_NaN(), 100), "0.00");
}

TEST (BuiltinEffectParameters, LogRangesPutTheGeometricMeanAtTheMiddle)
{
    const auto phaser = makeEffect (EffectKind::phaser);
    const auto& rate = parameter (*phaser, "rate");
    EXPECT_EQ (rate.getText (0.5f, 100), "0.32"); // √0.1 Hz
    // Nine decimals keep the rounding of the text well below the tolerance; the "0.32" shown above
    // would miss the middle.
    EXPECT_NEAR (rate.getValueForText (juce::String (std::sqrt (0.1), 9)), 0.5f, 1.0e-5f);

    const auto compressor = makeEffect (EffectKind::compressor);
    // √(10 · 1000) is exactly 100, where a linear range would show 505.
    EXPECT_EQ (parameter (*compressor, "release").getText (0.5f, 100), "100");
}

TEST (BuiltinEffectParameters, NamesAreCutToTheRequestedLength)
{
    const auto filter = makeEffect (EffectKind::filter);
    const auto& sweep = parameter (*filter, "sweep");
    // The full name has ten characters, so 5 cuts it at the space, 0 leaves nothing and 1000 must
    // not pad it.
    EXPECT_EQ (sweep.getName (5), "Sweep");
    EXPECT_EQ (sweep.getName (0), "");
    EXPECT_EQ (sweep.getName (1000), "Sweep rate");
}
} // namespace tarnwick::test
