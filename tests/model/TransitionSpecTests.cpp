// The transition presets: default lengths, the constructor, the exact curves of every preset for every
// stem and side, and the rule that two basslines never sound together.
#include "model/TransitionSpec.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using Point = GainCurve::Point;

namespace
{
// The six real presets, for tests that loop over them. A new preset has to be added here and to
// presetTable(), or those tests pass without covering it.
const TransitionPreset allPresets[] = {TransitionPreset::blend,    TransitionPreset::bassSwap,
                                       TransitionPreset::vocalOut, TransitionPreset::drumSwap,
                                       TransitionPreset::echoOut,  TransitionPreset::cut};
// The order matters: the tests use an index into this array to pick the expected shape from
// PresetRow, whose arrays list the stems in the same order.
const Stem presetStems[] = {Stem::vocals, Stem::drums, Stem::bass, Stem::other};

/** One shape written out independently of the code under test: its points and its value at x. */
struct Shape
{
    const char* name;
    std::vector<Point> points;
    std::function<double (double)> valueAt;
};

Shape fadeOut()
{
    return {"fade-out", {{0, 1}, {1, 0}}, [] (double x) { return 1.0 - x; }};
}
Shape fadeIn()
{
    return {"fade-in", {{0, 0}, {1, 1}}, [] (double x) { return x; }};
}
// Two points at the same position make a jump. The value exactly at v is already the one after the
// jump, as x < v is strict: with v = 0.5 the result is 1 at 0.49 and 0 at 0.5.
Shape stepOut (double v)
{
    return {"step-out", {{0, 1}, {v, 1}, {v, 0}, {1, 0}}, [v] (double x) { return x < v ? 1.0 : 0.0; }};
}
// The mirror image of stepOut(): for the same v one of the two is 0 at every position, v itself
// included, which is what lets a pair of them hand over the bass without overlap.
Shape stepIn (double v)
{
    return {"step-in", {{0, 0}, {v, 0}, {v, 1}, {1, 1}}, [v] (double x) { return x < v ? 0.0 : 1.0; }};
}
// Falls four times as fast as a plain fade and stays silent from 0.25 on; at 0.125 it is 1 - 4 *
// 0.125 = 0.5.
Shape quickFadeOut()
{
    return {"quick fade-out", {{0, 1}, {0.25, 0}, {1, 0}}, [] (double x) { return x < 0.25 ? 1.0 - 4.0 * x : 0.0; }};
}
// Holds full level for the first half, then falls to 0 over the second; at 0.75 it is 2 * (1 -
// 0.75) = 0.5.
Shape lateFadeOut()
{
    return {"late fade-out", {{0, 1}, {0.5, 1}, {1, 0}}, [] (double x) { return x < 0.5 ? 1.0 : 2.0 * (1.0 - x); }};
}

struct PresetRow
{
    TransitionPreset preset;
    Shape outgoing[4]; // vocals, drums, bass, other
    Shape incoming[4];
};

std::vector<PresetRow> presetTable()
{
    return {
        {TransitionPreset::blend,
         {fadeOut(), fadeOut(), stepOut (0.5), fadeOut()},
         {fadeIn(), fadeIn(), stepIn (0.5), fadeIn()}},
        {TransitionPreset::bassSwap,
         {fadeOut(), lateFadeOut(), stepOut (0.5), fadeOut()},
         {stepIn (0.5), fadeIn(), stepIn (0.5), fadeIn()}},
        {TransitionPreset::vocalOut,
         {quickFadeOut(), fadeOut(), stepOut (0.5), fadeOut()},
         {stepIn (0.75), fadeIn(), stepIn (0.5), fadeIn()}},
        {TransitionPreset::drumSwap,
         {fadeOut(), stepOut (0.5), stepOut (0.5), fadeOut()},
         {fadeIn(), stepIn (0.5), stepIn (0.5), fadeIn()}},
        {TransitionPreset::echoOut,
         {quickFadeOut(), quickFadeOut(), quickFadeOut(), quickFadeOut()},
         {stepIn (0.25), stepIn (0.25), stepIn (0.25), stepIn (0.25)}},
        {TransitionPreset::cut,
         {stepOut (0.5), stepOut (0.5), stepOut (0.5), stepOut (0.5)},
         {stepIn (0.5), stepIn (0.5), stepIn (0.5), stepIn (0.5)}},
    };
}
} // namespace

// The values 6 and -1 are just outside the six presets and get 16 bars. The static function and
// the constructor are checked side by side, so that the two can't drift apart.
TEST (TransitionSpec, EachPresetHasItsDefaultLength)
{
    struct Row
    {
        TransitionPreset preset;
        int bars;
    };
    for (const auto& row :
         {Row {TransitionPreset::blend, 16}, Row {TransitionPreset::bassSwap, 16}, Row {TransitionPreset::vocalOut, 8},
          Row {TransitionPreset::drumSwap, 8}, Row {TransitionPreset::echoOut, 4}, Row {TransitionPreset::cut, 1},
          Row {static_cast<TransitionPreset> (6), 16}, Row {static_cast<TransitionPreset> (-1), 16}})
    {
        SCOPED_TRACE (static_cast<int> (row.preset));
        EXPECT_EQ (TransitionSpec::defaultBars (row.preset), row.bars);
        EXPECT_EQ (TransitionSpec (row.preset).bars, row.bars);
    }
}

TEST (TransitionSpec, ConstructorTakesTheGivenLengthOrThePresetsDefault)
{
    const TransitionSpec cut (TransitionPreset::cut, std::nullopt, TempoMode::ramp);
    EXPECT_EQ (cut.bars, 1);
    EXPECT_EQ (cut.tempoMode, TempoMode::ramp);

    // A given length wins over the preset's own: 12 bars here, although echoOut defaults to 4.
    const TransitionSpec echo (TransitionPreset::echoOut, 12, TempoMode::hold);
    EXPECT_EQ (echo.preset, TransitionPreset::echoOut);
    EXPECT_EQ (echo.bars, 12);
    EXPECT_EQ (echo.tempoMode, TempoMode::hold);
    EXPECT_FALSE (echo.isCustom);

    EXPECT_EQ (TransitionSpec (TransitionPreset::blend, -3).bars, -3); // the length isn't checked here
}

// Default construction and defaultTransition() must agree in the whole value, curves included, not
// only in the fields checked one by one.
TEST (TransitionSpec, DefaultTransitionIsASixteenBarBassSwapThatRamps)
{
    const TransitionSpec spec;
    EXPECT_EQ (spec.preset, TransitionPreset::bassSwap);
    EXPECT_EQ (spec.bars, 16);
    EXPECT_EQ (spec.tempoMode, TempoMode::ramp);
    EXPECT_FALSE (spec.isCustom);
    EXPECT_EQ (spec, TransitionSpec (TransitionPreset::bassSwap, 16, TempoMode::ramp));
    EXPECT_EQ (TransitionSpec::defaultTransition(), spec);
    EXPECT_EQ (spec.outgoing.size(), 4u);
}

// The curves are compared twice: their points exactly, then their values at chosen positions. The
// points alone would not show how valueAt() resolves a jump or interpolates between two points.
TEST (TransitionSpec, EveryPresetGivesTheTabledCurveForEveryStemAndSide)
{
    // The positions lie on and close to 0.25, 0.5 and 0.75, where the shapes bend or jump, so a
    // comparison with the wrong strictness at a jump is noticed.
    const double positions[] = {0.0, 0.1, 0.125, 0.24, 0.25, 0.3, 0.49, 0.5, 0.51, 0.74, 0.75, 0.9, 1.0};
    for (const auto& row : presetTable())
    {
        const TransitionSpec spec (row.preset);
        ASSERT_EQ (spec.outgoing.size(), 4u);
        ASSERT_EQ (spec.incoming.size(), 4u);
        for (size_t s = 0; s < 4; ++s)
        {
            const auto stem = presetStems[s];
            // Both sides run through the same checks: each tuple ties the side's name to its curve
            // map and to the expected shape at the stem's index.
            for (const auto& [side, curves, shape] : {std::tuple {"outgoing", &spec.outgoing, &row.outgoing[s]},
                                                      std::tuple {"incoming", &spec.incoming, &row.incoming[s]}})
            {
                SCOPED_TRACE (transitionPresetKey (row.preset) + " " + stemKey (stem) + " " + side + " " + shape->name);
                // Asserted first because at() throws when the stem has no curve.
                ASSERT_EQ (curves->count (stem), 1u);
                const auto& curve = curves->at (stem);
                EXPECT_EQ (curve.points, shape->points);
                for (const auto x : positions)
                    EXPECT_NEAR (curve.valueAt (x), shape->valueAt (x), 1e-12) << "x " << x;
            }
        }
    }
}

// The product of the two gains is 0 only if at least one of them is exactly 0, so no tolerance is
// allowed. This covers echoOut too, whose outgoing bass fades instead of stepping.
TEST (TransitionSpec, OutgoingAndIncomingBassNeverSoundTogether)
{
    for (const auto preset : allPresets)
    {
        SCOPED_TRACE (transitionPresetKey (preset));
        const TransitionSpec spec (preset);
        const auto& out = spec.outgoing.at (Stem::bass);
        const auto& in = spec.incoming.at (Stem::bass);
        // Steps of 1/10000 hit the breakpoints themselves: 2500 / 10000.0 is exactly 0.25. ASSERT
        // ends the test at the first overlap, which avoids thousands of failure messages.
        for (int i = 0; i <= 10000; ++i)
        {
            const auto x = i / 10000.0;
            ASSERT_EQ (out.valueAt (x) * in.valueAt (x), 0.0) << "x " << x;
        }
        // The grid can't reach the last value before a breakpoint. std::nextafter gives the
        // closest double below 0.25 and 0.5, where an outgoing bass may still sound while the
        // incoming one must be silent.
        for (const auto x : {0.25, 0.5, 0.75, std::nextafter (0.25, 0.0), std::nextafter (0.5, 0.0)})
            ASSERT_EQ (out.valueAt (x) * in.valueAt (x), 0.0) << "x " << x;
    }
}

// Spells out the handover positions as plain numbers, independent of the table. In bassSwap the
// old drums are still at full level at 0.5, when the new vocals enter; in vocalOut the old vocals
// are gone at 0.25 and the new ones wait until 0.75.
TEST (TransitionSpec, EdgeCasesOfBassSwapAndVocalOut)
{
    const TransitionSpec bassSwap (TransitionPreset::bassSwap);
    EXPECT_EQ (bassSwap.incoming.at (Stem::vocals).valueAt (0.49), 0.0);
    EXPECT_EQ (bassSwap.incoming.at (Stem::vocals).valueAt (0.5), 1.0);
    EXPECT_EQ (bassSwap.outgoing.at (Stem::drums).valueAt (0.5), 1.0);
    EXPECT_DOUBLE_EQ (bassSwap.outgoing.at (Stem::drums).valueAt (0.75), 0.5);

    const TransitionSpec vocalOut (TransitionPreset::vocalOut);
    EXPECT_DOUBLE_EQ (vocalOut.outgoing.at (Stem::vocals).valueAt (0.125), 0.5);
    EXPECT_EQ (vocalOut.outgoing.at (Stem::vocals).valueAt (0.25), 0.0);
    EXPECT_EQ (vocalOut.incoming.at (Stem::vocals).valueAt (0.7499), 0.0);
    EXPECT_EQ (vocalOut.incoming.at (Stem::vocals).valueAt (0.75), 1.0);
}

TEST (TransitionSpec, UnknownPresetHasNoCurvesAndSixteenBars)
{
    const TransitionSpec spec (static_cast<TransitionPreset> (42));
    EXPECT_EQ (spec.bars, 16);
    EXPECT_TRUE (spec.outgoing.empty());
    EXPECT_TRUE (spec.incoming.empty());

    // The maps start with an entry each, so finding them empty afterwards proves that
    // presetCurves() clears what it is given, even for a value that is no preset.
    std::map<Stem, GainCurve> out {{Stem::guitar, GainCurve()}}, in {{Stem::piano, GainCurve()}};
    TransitionSpec::presetCurves (static_cast<TransitionPreset> (-1), out, in);
    EXPECT_TRUE (out.empty());
    EXPECT_TRUE (in.empty());
}

// Guitar and piano get no curve of their own, and curveForStem() then falls back to the one for
// other. The comparison is between addresses: the result has to be that very map entry, not an
// equal copy.
TEST (TransitionSpec, PresetsNeverWriteGuitarOrPianoSoTheyFollowOther)
{
    for (const auto preset : allPresets)
    {
        // The leftover entries must disappear; had presetCurves() only added its stems, guitar and
        // piano would keep these curves and no longer follow other.
        std::map<Stem, GainCurve> out {{Stem::guitar, GainCurve (std::vector<Point> {})}},
            in {{Stem::piano, GainCurve (std::vector<Point> {})}};
        TransitionSpec::presetCurves (preset, out, in);
        for (const auto* curves : {&out, &in})
        {
            EXPECT_EQ (curves->count (Stem::guitar), 0u);
            EXPECT_EQ (curves->count (Stem::piano), 0u);
            EXPECT_EQ (curveForStem (*curves, Stem::guitar), &curves->at (Stem::other));
            EXPECT_EQ (curveForStem (*curves, Stem::piano), &curves->at (Stem::other));
        }
    }
}

TEST (TransitionSpec, ResetCurvesRestoresThePresetAndClearsCustom)
{
    for (const auto preset : allPresets)
    {
        SCOPED_TRACE (transitionPresetKey (preset));
        TransitionSpec spec (preset, 7, TempoMode::instant);
        // Copied before the edits, so it holds the untouched curves together with the 7 bars and
        // the instant tempo mode that the reset must preserve.
        const auto fresh = spec;

        // Three kinds of edit are undone: a changed curve, a missing one and one for a stem that
        // presets don't write.
        spec.outgoing[Stem::vocals].addAutomationPoint (0.3, 0.1, 0.0);
        spec.incoming.erase (Stem::bass);
        spec.incoming[Stem::guitar] = GainCurve ({{0, 0.2}});
        spec.isCustom = true;
        // Makes sure that the edits really changed the value; otherwise the equality after the
        // reset would prove nothing.
        ASSERT_NE (spec, fresh);

        spec.resetCurves();
        EXPECT_EQ (spec, fresh);
        EXPECT_FALSE (spec.isCustom);
        EXPECT_EQ (spec.bars, 7);
        EXPECT_EQ (spec.tempoMode, TempoMode::instant);
    }
}
