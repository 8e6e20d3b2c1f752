// Mix objects of the library file: conditional keys, and how any value reads back.
#include "LibraryTestSupport.h"
#include "model/JsonWriter.h"
#include "model/MixJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Checks how mixes are written to JSON and read back. The writing tests look at the order of keys
// and at which empty parts are left out, using the helper that lists an object's keys and gives an
// empty list for anything else. The reading tests run tables of cases, each with a check or an
// expected number: one table parses JSON text, the other builds values directly. Together they pin
// down that reading doesn't fail but falls back, limits, sorts or drops, depending on the field.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// JUCE's parser gives a void value for text it can't read, and that would read as a mix of
// defaults. A typing error in a case's JSON can therefore look like a fallback.
Mix readMix (const char* jsonText)
{
    return mixFromJson (juce::JSON::parse (juce::String (juce::CharPointer_UTF8 (jsonText))));
}

// The curves a preset brings by itself, to compare with a transition that names the preset but
// stores no curves.
std::map<Stem, GainCurve> presetOutgoing (TransitionPreset preset)
{
    return TransitionSpec (preset).outgoing;
}
} // namespace

TEST (MixJson, MixesWithCustomCurvesAndAutomationSurviveWritingAndReading)
{
    const auto mix = fullMix ("MIX-1", {"A", "B", "C"});
    // Going through text and not just the object tree also covers the number formatting and the
    // parsing, which must give back the same values.
    expectSameMix (mixFromJson (juce::JSON::parse (toJsonText (mixToJson (mix)))), mix);
}

TEST (MixJson, KeysComeInTheirFixedOrderAndEmptyMapsAreLeftOut)
{
    const auto mix = fullMix ("MIX-1", {"A"});
    const auto object = mixToJson (mix);
    EXPECT_EQ (keysOf (object).joinIntoString (","), "id,name,masterBPM,followTempo,createdAt,entries");
    const auto entry = object["entries"][0];
    EXPECT_EQ (keysOf (entry).joinIntoString (","),
               "id,track,transition,offsetBars,stemGains,stemAutomation,automation");
    EXPECT_EQ (keysOf (entry["transition"]).joinIntoString (","), "preset,bars,tempoMode,outgoing,incoming,isCustom");
    // Stems are written in the order of the enumeration and not alphabetically, so "other" comes
    // before "guitar".
    EXPECT_EQ (keysOf (entry["transition"]["incoming"]).joinIntoString (","), "vocals,drums,bass,other,guitar");
    EXPECT_EQ (keysOf (entry["stemGains"]).joinIntoString (","), "drums,piano");
    EXPECT_EQ (keysOf (entry["automation"]).joinIntoString (","), "filter,crush");
    // Automation points store their position as "bar", while the points of transition curves store
    // it as "x". The two aren't interchangeable.
    EXPECT_EQ (keysOf (entry["automation"]["filter"]["points"][0]).joinIntoString (","), "bar,gain");
    EXPECT_EQ (keysOf (entry["transition"]["outgoing"]["vocals"]["points"][0]).joinIntoString (","), "x,gain");

    MixEntry bare;
    // The index operator inserts a curve and clear() takes its points away, so the map itself
    // isn't empty. Leaving the key out therefore takes a look at the curves, not only at the map's
    // size.
    bare.stemAutomation[Stem::bass].points.clear(); // only an empty curve: no key at all
    bare.automation[AutomationLane::pan].points.clear();
    EXPECT_EQ (keysOf (mixEntryToJson (bare)).joinIntoString (","), "id,track,transition,offsetBars");

    // Curves are judged one by one: the empty bass curve is dropped while the vocals beside it are
    // written.
    MixEntry mixedCurves;
    mixedCurves.stemAutomation[Stem::bass].points.clear();
    mixedCurves.stemAutomation[Stem::vocals] = GainCurve ({{1.0, 0.5}});
    EXPECT_EQ (keysOf (mixEntryToJson (mixedCurves)["stemAutomation"]).joinIntoString (","), "vocals");

    TransitionSpec emptied;
    emptied.outgoing[Stem::drums].points.clear(); // transition maps keep empty curves as "points": []
    const auto drums = transitionToJson (emptied)["outgoing"]["drums"]["points"];
    // The type is checked as well, because size() is also 0 for a value that is no array, such as
    // a missing key.
    EXPECT_TRUE (drums.isArray());
    EXPECT_EQ (drums.size(), 0);
}

TEST (MixJson, AnyInputReadsAsTheStatedDefaultsWithoutFailing)
{
    struct Case
    {
        const char* name;
        const char* json;
        std::function<void (const Mix&)> check;
    };
    // Returns a reference, so the fallback is static and outlives the call. Taking front() of an
    // empty list would be undefined.
    const auto firstTransition = [] (const Mix& m) -> const TransitionSpec&
    {
        static const TransitionSpec none;
        return m.entries.empty() ? none : m.entries.front().transition;
    };

    const Case cases[] = {
        {"only an id", "{\"id\": \"M\"}",
         [] (const Mix& m)
         {
             EXPECT_EQ (m.id, "M");
             EXPECT_EQ (m.name, "");
             EXPECT_EQ (m.masterBPM, 124.0);
             EXPECT_FALSE (m.followTempo);
             EXPECT_EQ (m.createdAt.toMilliseconds(), 0);
             EXPECT_TRUE (m.entries.empty());
         }},
        {"an array", "[1]", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); }},
        // Tempi the timeline can't lay out play at 124 BPM, so they read as 124.
        {"tempo 0 reads as the tempo that plays", "{\"masterBPM\": 0}",
         [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); }},
        {"a negative tempo reads as 124", "{\"masterBPM\": -128}",
         [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); }},
        {"a tempo above 1000 reads as 124", "{\"masterBPM\": 1200}",
         [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 124.0); }},
        {"tempo 1 is kept", "{\"masterBPM\": 1}", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 1.0); }},
        {"tempo 87.5 is kept", "{\"masterBPM\": 87.5}", [] (const Mix& m) { EXPECT_EQ (m.masterBPM, 87.5); }},
        {"entries that are no array", "{\"entries\": {\"a\": 1}}",
         [] (const Mix& m) { EXPECT_TRUE (m.entries.empty()); }},
        {"every element is an entry", "{\"entries\": [1, null, \"x\", {}]}",
         [] (const Mix& m) { EXPECT_EQ (m.entries.size(), 4u); }},
        {"a missing transition is the default", "{\"entries\": [{\"id\": \"E\", \"track\": \"T\"}]}",
         [=] (const Mix& m)
         {
             // A failed ASSERT leaves only this lambda, so the remaining cases still run. It
             // guards the element access below it.
             ASSERT_EQ (m.entries.size(), 1u);
             EXPECT_EQ (m.entries[0].trackId, "T");
             EXPECT_TRUE (firstTransition (m) == TransitionSpec::defaultTransition());
         }},
        {"a transition that is no object is the default", "{\"entries\": [{\"transition\": [1]}]}",
         [=] (const Mix& m) { EXPECT_TRUE (firstTransition (m) == TransitionSpec::defaultTransition()); }},
        {"cut without bars has the cut length", "{\"entries\": [{\"transition\": {\"preset\": \"cut\"}}]}",
         [=] (const Mix& m)
         {
             // Without stored bars the length comes from the preset that was read: 1 for a cut,
             // not the 16 of the default transition.
             EXPECT_EQ (firstTransition (m).preset, TransitionPreset::cut);
             EXPECT_EQ (firstTransition (m).bars, 1);
             EXPECT_EQ (firstTransition (m).tempoMode, TempoMode::ramp);
             EXPECT_TRUE (firstTransition (m).outgoing == presetOutgoing (TransitionPreset::cut));
         }},
        {"0 bars read as the preset's length, which is what plays",
         "{\"entries\": [{\"transition\": {\"preset\": \"vocalOut\", \"bars\": 0}}]}",
         [=] (const Mix& m) { EXPECT_EQ (firstTransition (m).bars, 8); }},
        {"negative bars read as the preset's length",
         "{\"entries\": [{\"transition\": {\"preset\": \"echoOut\", \"bars\": -2}}]}",
         [=] (const Mix& m) { EXPECT_EQ (firstTransition (m).bars, 4); }},
        {"cut with bars keeps them", "{\"entries\": [{\"transition\": {\"preset\": \"cut\", \"bars\": 4}}]}",
         [=] (const Mix& m) { EXPECT_EQ (firstTransition (m).bars, 4); }},
        {"unknown preset and tempo mode fall back",
         "{\"entries\": [{\"transition\": {\"preset\": \"Cut\", \"tempoMode\": \"glide\"}}]}",
         [=] (const Mix& m)
         {
             // "Cut" with a capital isn't a key, so the preset falls back to bassSwap, and the
             // missing bars then take that preset's 16.
             EXPECT_EQ (firstTransition (m).preset, TransitionPreset::bassSwap);
             EXPECT_EQ (firstTransition (m).bars, 16);
             EXPECT_EQ (firstTransition (m).tempoMode, TempoMode::ramp);
         }},
        {"a one-point curve is unity and replaces the whole side",
         "{\"entries\": [{\"transition\": {\"outgoing\": {\"vocals\": {\"points\": [{\"x\": 0.3, \"gain\": 2}]}}}}]}",
         [=] (const Mix& m)
         {
             // Storing a side replaces all of the preset's curves on it, so only vocals is left.
             // Its single point isn't enough for a transition curve, so neither the 0.3 nor the
             // gain of 2 survives.
             const auto& outgoing = firstTransition (m).outgoing;
             ASSERT_EQ (outgoing.size(), 1u);
             EXPECT_TRUE (outgoing.at (Stem::vocals) == GainCurve());
         }},
        {"unsorted transition points are sorted",
         "{\"entries\": [{\"transition\": {\"incoming\": {\"bass\": {\"points\": [{\"x\": 0.8, \"gain\": 0}, "
         "{\"x\": 0.2, \"gain\": 0.5}]}}}}]}",
         [=] (const Mix& m)
         {
             // The points are stored as 0.8, 0.2 and come back as 0.2, 0.8, each with its own
             // gain.
             const auto& bass = firstTransition (m).incoming.at (Stem::bass);
             EXPECT_TRUE (bass == GainCurve ({{0.2, 0.5}, {0.8, 0.0}}));
         }},
        {"a side that is no object has no curves",
         "{\"entries\": [{\"transition\": {\"outgoing\": 5, \"incoming\": {\"Vocals\": {}, \"drums\": 7}}}]}",
         [=] (const Mix& m)
         {
             // The number 5 in place of the outgoing side empties it and doesn't bring back the
             // preset's curves. In the incoming side "Vocals" is dropped for its capital letter,
             // while "drums" is a known name and stays.
             EXPECT_TRUE (firstTransition (m).outgoing.empty());
             ASSERT_EQ (firstTransition (m).incoming.size(), 1u); // "drums" with no points: unity
             EXPECT_TRUE (firstTransition (m).incoming.at (Stem::drums) == GainCurve());
         }},
        {"automation is sanitised",
         "{\"entries\": [{\"automation\": {\"pan\": {\"points\": [{\"bar\": 2, \"gain\": 0.5}, {\"bar\": -1, \"gain\": "
         "1.5}]}}}]}",
         [] (const Mix& m) {
             // The point at bar -1 with gain 1.5 is limited to bar 0 and gain 1, and then sorted
             // in front of the one at bar 2.
             EXPECT_TRUE (m.entries[0].automation.at (AutomationLane::pan) == GainCurve ({{0.0, 1.0}, {2.0, 0.5}}));
         }},
        {"out-of-range automation clamps, empty curves and unknown names drop",
         "{\"entries\": [{\"stemAutomation\": {\"vocals\": {\"points\": [{\"bar\": 1, \"gain\": -3}]}, "
         "\"drums\": {\"points\": []}, \"kazoo\": {\"points\": [{\"bar\": 1, \"gain\": 1}]}}, "
         "\"automation\": {\"Volume\": {\"points\": [{\"bar\": 1}]}}}]}",
         [] (const Mix& m)
         {
             const auto& entry = m.entries[0];
             // Of three curves one is left: "drums" has no points and "kazoo" is no stem. The
             // vocals curve keeps its single point, with the gain of -3 raised to 0; unlike a
             // transition curve, automation may have just one.
             ASSERT_EQ (entry.stemAutomation.size(), 1u);
             EXPECT_TRUE (entry.stemAutomation.at (Stem::vocals) == GainCurve ({{1.0, 0.0}}));
             EXPECT_TRUE (entry.automation.empty());
         }},
        {"stem gains keep known names", "{\"entries\": [{\"stemGains\": {\"vocals\": 0.7, \"Drums\": 0.2}}]}",
         [] (const Mix& m)
         {
             ASSERT_EQ (m.entries[0].stemGains.size(), 1u);
             EXPECT_EQ (m.entries[0].stemGains.at (Stem::vocals), 0.7);
         }},
        {"wrong types convert", "{\"name\": 7, \"followTempo\": \"true\", \"entries\": [{\"offsetBars\": \"3\"}]}",
         [] (const Mix& m)
         {
             // Values are converted by JUCE's own rules: the number 7 becomes the text "7", and
             // the texts "true" and "3" become a flag and a number.
             EXPECT_EQ (m.name, "7");
             EXPECT_TRUE (m.followTempo);
             EXPECT_EQ (m.entries[0].offsetBars, 3);
         }},
        // A hand-edited "NaN" is no value at all: read as gain 0 it silenced bars the curve plays at full level.
        {"points whose gain or position is no number are left out",
         "{\"entries\": [{\"automation\": {\"volume\": {\"points\": [{\"bar\": 0, \"gain\": 1}, {\"bar\": 4, "
         "\"gain\": \"NaN\"}, {\"bar\": \"NaN\", \"gain\": 0}, {\"bar\": 8, \"gain\": 1}]}}, "
         "\"stemAutomation\": {\"bass\": {\"points\": [{\"bar\": 2, \"gain\": \"-Infinity\"}]}}, "
         "\"transition\": {\"outgoing\": {\"vocals\": {\"points\": [{\"x\": 0, \"gain\": 1}, {\"x\": 0.5, "
         "\"gain\": \"NaN\"}, {\"x\": 1, \"gain\": 1}]}}}}]}",
         [=] (const Mix& m)
         {
             const auto& entry = m.entries[0];
             // Of the four volume points, the one with no gain at bar 4 and the one with no
             // position are dropped, leaving bars 0 and 8 at full level.
             EXPECT_TRUE (entry.automation.at (AutomationLane::volume) == GainCurve ({{0.0, 1.0}, {8.0, 1.0}}));
             EXPECT_TRUE (entry.stemAutomation.empty()) << "a curve left without points is left out";
             EXPECT_TRUE (firstTransition (m).outgoing.at (Stem::vocals) == GainCurve ({{0.0, 1.0}, {1.0, 1.0}}));
         }},
        {"points that are no objects read as 0",
         "{\"entries\": [{\"automation\": {\"echo\": {\"points\": [1, \"x\"]}}}]}",
         [] (const Mix& m) {
             // An element that is no object has neither bar nor gain, and a missing value reads as
             // 0. So both points stay, at bar 0 with gain 0, whereas a value that is present but
             // not a number drops its point.
             EXPECT_TRUE (m.entries[0].automation.at (AutomationLane::echo) == GainCurve ({{0.0, 0.0}, {0.0, 0.0}}));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The mix is a temporary that lives until the check returns, so the references a check
        // takes into it stay valid.
        c.check (readMix (c.json));
    }
}

// Values the editor can't produce (a hand-edited or damaged file) read as the nearest it can show and play: a
// gain the fader or curve editor can't draw would play inverted or louder than shown, and a transition of
// thousands of millions of bars would stall drawing.
TEST (MixJson, StoredValuesOutOfRangeReadAsTheEditorCanShowAndPlayThem)
{
    // JSON has no way to write infinity or NaN as numbers, so this test builds its values directly
    // and not from text.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

    const auto entryWith = [] (const juce::Identifier& key, juce::var value)
    {
        // The var takes shared ownership of the object through its reference count, so nothing
        // here is deleted by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty (key, std::move (value));
        return mixEntryFromJson (juce::var (object));
    };
    // Wraps the value in a transition and reads it through a whole entry, so it takes the same
    // path as a stored one.
    const auto transitionWith = [&] (const juce::Identifier& key, juce::var value)
    {
        auto* transition = new juce::DynamicObject();
        transition->setProperty (key, std::move (value));
        return entryWith ("transition", juce::var (transition)).transition;
    };
    // Builds one side of a transition with a curve for vocals only. The points are stored
    // unchanged and in the given order, so any limiting or dropping seen later was done by the
    // reader.
    const auto curveOf = [] (std::initializer_list<std::pair<double, double>> points)
    {
        juce::Array<juce::var> array;
        for (const auto& [x, gain] : points)
        {
            auto* point = new juce::DynamicObject();
            point->setProperty ("x", x);
            point->setProperty ("gain", gain);
            array.add (juce::var (point));
        }
        auto* curve = new juce::DynamicObject();
        curve->setProperty ("points", array);
        auto* side = new juce::DynamicObject();
        side->setProperty ("vocals", juce::var (curve));
        return juce::var (side);
    };
    const auto stemGain = [&] (double stored)
    {
        auto* gains = new juce::DynamicObject();
        gains->setProperty ("bass", stored);
        const auto entry = entryWith ("stemGains", juce::var (gains));
        // A gain that was left out counts as 1, the level a stem without a stored gain plays at.
        // The case with NaN therefore asks only how loud the stem plays, not whether an entry was
        // kept.
        return entry.stemGains.contains (Stem::bass) ? entry.stemGains.at (Stem::bass) : 1.0;
    };

    struct Case
    {
        const char* what;
        // The reading is put off until the loop calls it, so a failure inside it is reported under
        // its own case's name.
        std::function<double()> read;
        double expected;
    };
    // Two thousand million still fits an int and only has to be limited to 64. 1e300 doesn't fit,
    // and converting such a double to int is undefined, so it has to be limited while still a
    // double. The pair 65 and 64 marks the exact edge.
    const Case cases[] = {
        {"two thousand million bars read as the longest length",
         [&] { return (double) transitionWith ("bars", 2000000000).bars; }, 64},
        {"65 bars read as 64", [&] { return (double) transitionWith ("bars", 65).bars; }, 64},
        {"64 bars stay", [&] { return (double) transitionWith ("bars", 64).bars; }, 64},
        {"bars of 1e300 read as 64", [&] { return (double) transitionWith ("bars", 1.0e300).bars; }, 64},
        {"an offset of 1e300 bars stays within an int",
         [&] { return (double) entryWith ("offsetBars", 1.0e300).offsetBars; }, MixEntry::largestOffsetBars},
        {"an offset of -2147483648 bars stays within an int",
         [&] { return (double) entryWith ("offsetBars", (juce::int64) -2147483648LL).offsetBars; },
         -MixEntry::largestOffsetBars},
        {"an ordinary offset stays", [&] { return (double) entryWith ("offsetBars", -12).offsetBars; }, -12},
        {"a negative stem gain reads as muted", [&] { return stemGain (-0.5); }, 0},
        {"a stem gain of 3 reads as full", [&] { return stemGain (3.0); }, 1},
        {"a stem gain of 1e300 reads as full", [&] { return stemGain (1.0e300); }, 1},
        {"an infinite stem gain reads as full", [&] { return stemGain (infinity); }, 1},
        {"a stem gain that is no number plays at 1", [&] { return stemGain (notANumber); }, 1},
        {"a curve gain of -0.5 reads as 0",
         [&] {
             // Position 0 is the first point itself, so the result is that point's stored -0.5
             // raised to 0, with no share of the second point's gain.
             return transitionWith ("outgoing", curveOf ({{0.0, -0.5}, {1.0, 0.5}}))
                 .outgoing.at (Stem::vocals)
                 .valueAt (0.0);
         },
         0},
        {"a curve gain of 3 reads as 1",
         [&] {
             return transitionWith ("outgoing", curveOf ({{0.0, 3.0}, {1.0, 0.5}}))
                 .outgoing.at (Stem::vocals)
                 .valueAt (0.0);
         },
         1},
        {"a curve gain of 1e300 reads as 1",
         [&]
         {
             // Here the oversized gain is in the last point, so the curve is read at 1, its end.
             return transitionWith ("incoming", curveOf ({{0.0, 0.0}, {1.0, 1.0e300}}))
                 .incoming.at (Stem::vocals)
                 .valueAt (1.0);
         },
         1},
        {"a curve point beyond the transition's end reads at its end",
         [&] {
             // Positions in a transition run from 0 to 1, so 7 is brought back to 1. The point is
             // moved and not dropped, and keeps its gain.
             return transitionWith ("incoming", curveOf ({{0.0, 0.0}, {7.0, 1.0}}))
                 .incoming.at (Stem::vocals)
                 .points.back()
                 .x;
         },
         1},
        {"a curve point before its start reads at its start",
         [&]
         {
             return transitionWith ("incoming", curveOf ({{-3.0, 0.0}, {1.0, 1.0}}))
                 .incoming.at (Stem::vocals)
                 .points.front()
                 .x;
         },
         0},
        {"a curve point whose gain is no finite number is left out, so the curve keeps its level",
         [&]
         {
             // Between the two points that are left, both at 1, the middle is also 1. An infinite
             // gain drops a curve point, whereas an infinite stem gain is limited to 1.
             return transitionWith ("incoming", curveOf ({{0.0, 1.0}, {0.5, infinity}, {1.0, 1.0}}))
                 .incoming.at (Stem::vocals)
                 .valueAt (0.5);
         },
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Exact comparison is right here: the expected numbers are limits or whole values that a
        // double holds exactly.
        EXPECT_EQ (c.read(), c.expected);
    }
}
