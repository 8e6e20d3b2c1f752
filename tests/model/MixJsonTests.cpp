// Mix objects of the library file: conditional keys, and how any value reads back.
#include "LibraryTestSupport.h"
#include "model/JsonWriter.h"
#include "model/MixJson.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            keys.add (property.name.toString());
    return keys;
}

Mix readMix (const char* jsonText)
{
    return mixFromJson (juce::JSON::parse (juce::String (juce::CharPointer_UTF8 (jsonText))));
}

std::map<Stem, GainCurve> presetOutgoing (TransitionPreset preset)
{
    return TransitionSpec (preset).outgoing;
}
} // namespace

TEST (MixJson, MixesWithCustomCurvesAndAutomationSurviveWritingAndReading)
{
    const auto mix = fullMix ("MIX-1", {"A", "B", "C"});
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
    EXPECT_EQ (keysOf (entry["transition"]["incoming"]).joinIntoString (","), "vocals,drums,bass,other,guitar");
    EXPECT_EQ (keysOf (entry["stemGains"]).joinIntoString (","), "drums,piano");
    EXPECT_EQ (keysOf (entry["automation"]).joinIntoString (","), "filter,crush");
    EXPECT_EQ (keysOf (entry["automation"]["filter"]["points"][0]).joinIntoString (","), "bar,gain");
    EXPECT_EQ (keysOf (entry["transition"]["outgoing"]["vocals"]["points"][0]).joinIntoString (","), "x,gain");

    MixEntry bare;
    bare.stemAutomation[Stem::bass].points.clear(); // only an empty curve: no key at all
    bare.automation[AutomationLane::pan].points.clear();
    EXPECT_EQ (keysOf (mixEntryToJson (bare)).joinIntoString (","), "id,track,transition,offsetBars");

    MixEntry mixedCurves;
    mixedCurves.stemAutomation[Stem::bass].points.clear();
    mixedCurves.stemAutomation[Stem::vocals] = GainCurve ({{1.0, 0.5}});
    EXPECT_EQ (keysOf (mixEntryToJson (mixedCurves)["stemAutomation"]).joinIntoString (","), "vocals");

    TransitionSpec emptied;
    emptied.outgoing[Stem::drums].points.clear(); // transition maps keep empty curves as "points": []
    const auto drums = transitionToJson (emptied)["outgoing"]["drums"]["points"];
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
             ASSERT_EQ (m.entries.size(), 1u);
             EXPECT_EQ (m.entries[0].trackId, "T");
             EXPECT_TRUE (firstTransition (m) == TransitionSpec::defaultTransition());
         }},
        {"a transition that is no object is the default", "{\"entries\": [{\"transition\": [1]}]}",
         [=] (const Mix& m) { EXPECT_TRUE (firstTransition (m) == TransitionSpec::defaultTransition()); }},
        {"cut without bars has the cut length", "{\"entries\": [{\"transition\": {\"preset\": \"cut\"}}]}",
         [=] (const Mix& m)
         {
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
             EXPECT_EQ (firstTransition (m).preset, TransitionPreset::bassSwap);
             EXPECT_EQ (firstTransition (m).bars, 16);
             EXPECT_EQ (firstTransition (m).tempoMode, TempoMode::ramp);
         }},
        {"a one-point curve is unity and replaces the whole side",
         "{\"entries\": [{\"transition\": {\"outgoing\": {\"vocals\": {\"points\": [{\"x\": 0.3, \"gain\": 2}]}}}}]}",
         [=] (const Mix& m)
         {
             const auto& outgoing = firstTransition (m).outgoing;
             ASSERT_EQ (outgoing.size(), 1u);
             EXPECT_TRUE (outgoing.at (Stem::vocals) == GainCurve());
         }},
        {"unsorted transition points are sorted, not clamped",
         "{\"entries\": [{\"transition\": {\"incoming\": {\"bass\": {\"points\": [{\"x\": 0.8, \"gain\": 0}, "
         "{\"x\": 0.2, \"gain\": 1.5}]}}}}]}",
         [=] (const Mix& m)
         {
             const auto& bass = firstTransition (m).incoming.at (Stem::bass);
             EXPECT_TRUE (bass == GainCurve ({{0.2, 1.5}, {0.8, 0.0}}));
         }},
        {"a side that is no object has no curves",
         "{\"entries\": [{\"transition\": {\"outgoing\": 5, \"incoming\": {\"Vocals\": {}, \"drums\": 7}}}]}",
         [=] (const Mix& m)
         {
             EXPECT_TRUE (firstTransition (m).outgoing.empty());
             ASSERT_EQ (firstTransition (m).incoming.size(), 1u); // "drums" with no points: unity
             EXPECT_TRUE (firstTransition (m).incoming.at (Stem::drums) == GainCurve());
         }},
        {"automation is sanitised",
         "{\"entries\": [{\"automation\": {\"pan\": {\"points\": [{\"bar\": 2, \"gain\": 0.5}, {\"bar\": -1, \"gain\": "
         "1.5}]}}}]}",
         [] (const Mix& m) {
             EXPECT_TRUE (m.entries[0].automation.at (AutomationLane::pan) == GainCurve ({{0.0, 1.0}, {2.0, 0.5}}));
         }},
        {"out-of-range automation clamps, empty curves and unknown names drop",
         "{\"entries\": [{\"stemAutomation\": {\"vocals\": {\"points\": [{\"bar\": 1, \"gain\": -3}]}, "
         "\"drums\": {\"points\": []}, \"kazoo\": {\"points\": [{\"bar\": 1, \"gain\": 1}]}}, "
         "\"automation\": {\"Volume\": {\"points\": [{\"bar\": 1}]}}}]}",
         [] (const Mix& m)
         {
             const auto& entry = m.entries[0];
             ASSERT_EQ (entry.stemAutomation.size(), 1u);
             EXPECT_TRUE (entry.stemAutomation.at (Stem::vocals) == GainCurve ({{1.0, 0.0}}));
             EXPECT_TRUE (entry.automation.empty());
         }},
        {"stem gains keep known names unclamped", "{\"entries\": [{\"stemGains\": {\"vocals\": 1.7, \"Drums\": 0.2}}]}",
         [] (const Mix& m)
         {
             ASSERT_EQ (m.entries[0].stemGains.size(), 1u);
             EXPECT_EQ (m.entries[0].stemGains.at (Stem::vocals), 1.7);
         }},
        {"wrong types convert", "{\"name\": 7, \"followTempo\": \"true\", \"entries\": [{\"offsetBars\": \"3\"}]}",
         [] (const Mix& m)
         {
             EXPECT_EQ (m.name, "7");
             EXPECT_TRUE (m.followTempo);
             EXPECT_EQ (m.entries[0].offsetBars, 3);
         }},
        {"points that are no objects read as 0",
         "{\"entries\": [{\"automation\": {\"echo\": {\"points\": [1, \"x\"]}}}]}",
         [] (const Mix& m) {
             EXPECT_TRUE (m.entries[0].automation.at (AutomationLane::echo) == GainCurve ({{0.0, 0.0}, {0.0, 0.0}}));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readMix (c.json));
    }
}
