// Track objects of the library file: what is written when, and how any value reads back.
#include "LibraryTestSupport.h"
#include "model/JsonWriter.h"
#include "model/TrackJson.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Lists the property names in the order they were added, which is what lets a test pin the key
// order. The value must hold an object, since the pointer is used without a check.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}

// Text that does not parse gives a void value, which reads as a default Track. A typo in a test's
// JSON therefore looks like missing fields, not like an error.
Track readTrack (const char* jsonText)
{
    return trackFromJson (juce::JSON::parse (juce::String (juce::CharPointer_UTF8 (jsonText))));
}
} // namespace

TEST (TrackJson, EveryStoredFieldSurvivesWritingAndReading)
{
    // Going through text, not just the object tree, also covers number formatting and string
    // escaping.
    const auto track = fullTrack (3);
    const auto text = toJsonText (trackToJson (track));
    expectSameTrack (trackFromJson (juce::JSON::parse (text)), track);
}

TEST (TrackJson, KeysComeInTheirFixedOrderAndOptionalOnesOnlyWhenSet)
{
    EXPECT_EQ (keysOf (trackToJson (fullTrack (1))).joinIntoString (","),
               "id,title,artist,artistFromFileName,path,duration,bpm,firstBeat,detectedFirstBeat,cuePoint,key,energy,"
               "analysis,stemStatus,addedAt,album,albumArtist,label,isrc,genre,composer,comment,license,sourceURL,year,"
               "hotCues,hotCueNames,analysedFile");

    // A default track shows which keys are unconditional: firstBeat, energy and hotCues are
    // written even when untouched, while bpm, cuePoint and the descriptive texts such as album are
    // left out.
    EXPECT_EQ (keysOf (trackToJson (Track {})).joinIntoString (","),
               "id,title,artist,artistFromFileName,path,duration,firstBeat,key,energy,analysis,stemStatus,addedAt,"
               "hotCues");

    // One name in the last slot is enough to write the whole array. The seven slots before it are
    // filled with empty strings, so "Drop" keeps index 7 when read back.
    Track onlyLastName;
    onlyLastName.hotCueNames[7] = "Drop";
    const auto object = trackToJson (onlyLastName);
    ASSERT_TRUE (object["hotCueNames"].isArray());
    EXPECT_EQ (object["hotCueNames"].size(), 8);
    EXPECT_EQ (object["hotCueNames"][0].toString(), "");
    EXPECT_EQ (object["hotCueNames"][7].toString(), "Drop");
    EXPECT_EQ (object["hotCues"].size(), 8);
    // An unset cue holds its place as a void value; skipping it would move later cues to lower
    // slots.
    EXPECT_TRUE (object["hotCues"][0].isVoid());
}

TEST (TrackJson, AnArtistsOriginIsReadAsStoredOrElseFromWhatTheFileNameGives)
{
    struct Case
    {
        const char* json;
        bool fromFileName;
    };
    // For "01 - Nova Reed - Afterglow.mp3" both "Nova Reed" and "01" count as coming from the file
    // name, but "Ivo Marsh" does not. An empty artist never matches in these cases, even where the
    // file name offers one.
    const Case cases[] = {
        // Stored: what was written, whatever the names say.
        {R"({"artist": "Nova Reed", "artistFromFileName": false, "path": "/m/Nova Reed - Afterglow.mp3"})", false},
        {R"({"artist": "Ivo Marsh", "artistFromFileName": true, "path": "/m/Nova Reed - Afterglow.mp3"})", true},
        // Not stored: an artist the file name gives, today or as the track number of earlier imports.
        {R"({"artist": "Nova Reed", "path": "/m/01 - Nova Reed - Afterglow.mp3"})", true},
        {R"({"artist": "01", "path": "/m/01 - Nova Reed - Afterglow.mp3"})", true},
        {R"({"artist": "Unknown artist", "path": "/m/Afterglow.mp3"})", true},
        {R"({"artist": "Unknown artist", "path": "/m/01 - Afterglow.mp3"})", true},
        {R"({"artist": "Kilo Harbour", "path": "/m/A1 - Kilo Harbour - Cinder.mp3"})", true},
        {R"({"artist": "A1", "path": "/m/A1 - Kilo Harbour - Cinder.mp3"})", true},
        {R"({"artist": "Nova Reed", "path": "/m/01. Nova Reed - Afterglow.mp3"})", true},
        {R"({"artist": "01. Nova Reed", "path": "/m/01. Nova Reed - Afterglow.mp3"})", true},
        {R"({"artist": "Ivo Marsh", "path": "/m/01 - Nova Reed - Afterglow.mp3"})", false},
        {R"({"artist": "", "path": "/m/Nova Reed - Afterglow.mp3"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (readTrack (c.json).artistFromFileName, c.fromFileName) << c.json;
}

TEST (TrackJson, WorkInProgressIsStoredAsNotStarted)
{
    struct Case
    {
        AnalysisStatus analysis;
        StemStatus stems;
        const char* storedAnalysis;
        const char* storedStems;
    };
    // The first row is the one that changes: a running analysis or split falls back to its
    // starting state, because a stored "analyzing" would describe work that no longer runs after a
    // reload. Finished and failed states are kept.
    for (const auto& c : {Case {AnalysisStatus::analyzing, StemStatus::splitting, "pending", "notSplit"},
                          Case {AnalysisStatus::pending, StemStatus::notSplit, "pending", "notSplit"},
                          Case {AnalysisStatus::done, StemStatus::ready, "done", "ready"},
                          Case {AnalysisStatus::failed, StemStatus::failed, "failed", "failed"}})
    {
        Track track;
        track.analysis = c.analysis;
        track.stemStatus = c.stems;
        // Both fields are filled in so that their absence below shows they are never stored, not
        // merely skipped when unset.
        track.stemProgress = 0.5;
        track.stemCount = 4;
        const auto object = trackToJson (track);
        EXPECT_EQ (object["analysis"].toString(), c.storedAnalysis);
        EXPECT_EQ (object["stemStatus"].toString(), c.storedStems);
        EXPECT_FALSE (object.hasProperty ("stemProgress"));
        EXPECT_FALSE (object.hasProperty ("stemCount"));
    }
}

TEST (TrackJson, AnyInputReadsAsTheStatedDefaultsWithoutFailing)
{
    // Each case pairs a JSON text with its own check, since the cases look at different fields.
    struct Case
    {
        const char* name;
        const char* json;
        std::function<void (const Track&)> check;
    };
    const Case cases[] = {
        {"an array instead of an object", "[1, 2, 3]", [] (const Track& t) { expectSameTrack (t, Track {}); }},
        {"an empty object", "{}",
         [] (const Track& t)
         {
             // Energy is the one number here whose default is not zero. The next case stores 0 and
             // expects 0, so a reader must test whether the key exists, not whether its value is
             // non-zero.
             EXPECT_EQ (t.energy, 0.5);
             EXPECT_FALSE (t.bpm);
             EXPECT_EQ (t.analysis, AnalysisStatus::pending);
             EXPECT_EQ (t.addedAt.toMilliseconds(), 0);
         }},
        {"energy 0 stays 0", "{\"energy\": 0}", [] (const Track& t) { EXPECT_EQ (t.energy, 0.0); }},
        {"null tempo is no tempo", "{\"bpm\": null}", [] (const Track& t) { EXPECT_FALSE (t.bpm); }},
        {"a tempo as text converts", "{\"bpm\": \"128.5\"}", [] (const Track& t) { EXPECT_EQ (t.bpm, 128.5); }},
        {"null cue point is set to 0", "{\"cuePoint\": null, \"detectedFirstBeat\": null}",
         [] (const Track& t)
         {
             // Null is treated differently by field: a null bpm leaves the tempo unset, but here a
             // present key with null yields the value 0.
             EXPECT_EQ (t.cuePoint, 0.0);
             EXPECT_EQ (t.detectedFirstBeat, 0.0);
         }},
        {"wrong letter case is pending", "{\"analysis\": \"Done\", \"stemStatus\": \"READY\"}",
         [] (const Track& t)
         {
             // Status words match exactly, including case, and anything unmatched falls back to
             // the starting state.
             EXPECT_EQ (t.analysis, AnalysisStatus::pending);
             EXPECT_EQ (t.stemStatus, StemStatus::notSplit);
         }},
        {"analyzing is pending", "{\"analysis\": \"analyzing\", \"stemStatus\": \"splitting\"}",
         [] (const Track& t)
         {
             EXPECT_EQ (t.analysis, AnalysisStatus::pending);
             EXPECT_EQ (t.stemStatus, StemStatus::notSplit);
         }},
        {"statuses as numbers are unknown keys", "{\"analysis\": 2, \"stemStatus\": 2}",
         [] (const Track& t) { EXPECT_EQ (t.analysis, AnalysisStatus::pending); }},
        {"ten hot cues set the first eight", "{\"hotCues\": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]}",
         [] (const Track& t)
         {
             // Entries 8 and 9 are dropped. The first cue is a set cue at time 0, which is not the
             // same as an empty slot.
             for (size_t i = 0; i < 8; ++i)
                 EXPECT_EQ (t.hotCues[i], static_cast<double> (i));
         }},
        {"three hot cues with a null", "{\"hotCues\": [1.5, null, 3]}",
         [] (const Track& t)
         {
             // The null leaves slot 1 empty and 3 stays in slot 2; slots past the end of a short
             // array stay empty too.
             EXPECT_EQ (t.hotCues[0], 1.5);
             EXPECT_FALSE (t.hotCues[1]);
             EXPECT_EQ (t.hotCues[2], 3.0);
             for (size_t i = 3; i < 8; ++i)
                 EXPECT_FALSE (t.hotCues[i]);
         }},
        {"hot cues that are no array", "{\"hotCues\": {\"0\": 1}, \"hotCueNames\": \"Drop\"}",
         [] (const Track& t)
         {
             // An object with the key "0" is not taken for an array, and a plain text does not
             // become the first name.
             for (size_t i = 0; i < 8; ++i)
             {
                 EXPECT_FALSE (t.hotCues[i]);
                 EXPECT_EQ (t.hotCueNames[i], "");
             }
         }},
        {"short and long name arrays", "{\"hotCueNames\": [\"A\", 2, null, \"D\", \"E\", \"F\", \"G\", \"H\", \"I\"]}",
         [] (const Track& t)
         {
             // Names are converted one by one: the number 2 becomes "2" and null becomes empty.
             // The ninth entry, "I", has no slot, so "H" is the last one kept.
             EXPECT_EQ (t.hotCueNames[0], "A");
             EXPECT_EQ (t.hotCueNames[1], "2");
             EXPECT_EQ (t.hotCueNames[2], "");
             EXPECT_EQ (t.hotCueNames[7], "H");
         }},
        {"wrong types convert",
         "{\"id\": 42, \"title\": true, \"duration\": \"61.5\", \"year\": \"1999b\", \"key\": [1]}",
         [] (const Track& t)
         {
             // Conversion follows juce::var: true turns into "1", and "1999b" gives its leading
             // digits, 1999. An array has no text form here, so the key stays empty.
             EXPECT_EQ (t.id, "42");
             EXPECT_EQ (t.title, "1");
             EXPECT_EQ (t.duration, 61.5);
             EXPECT_EQ (t.year, 1999);
             EXPECT_EQ (t.key, "");
         }},
        {"numbers beyond an int clamp", "{\"year\": 1e20}", [] (const Track& t) { EXPECT_EQ (t.year, 2147483647); }},
        {"not-a-number texts take the default", "{\"energy\": \"nan\", \"duration\": \"inf\", \"bpm\": \"-inf\"}",
         [] (const Track& t)
         {
             // These texts would convert to values that are not finite, so each field falls back:
             // energy to 0.5, duration to 0. The tempo becomes 0 here, whereas null leaves it
             // unset.
             EXPECT_EQ (t.energy, 0.5);
             EXPECT_EQ (t.duration, 0.0);
             EXPECT_EQ (t.bpm, 0.0);
         }},
        {"unreadable time is time 0", "{\"addedAt\": \"soon\"}",
         [] (const Track& t) { EXPECT_EQ (t.addedAt.toMilliseconds(), 0); }},
        {"unknown keys are ignored", "{\"id\": \"X\", \"rating\": 5}", [] (const Track& t) { EXPECT_EQ (t.id, "X"); }},
    };

    for (const auto& c : cases)
    {
        // The checks run inside lambdas, so the trace adds the case name to any failure message.
        SCOPED_TRACE (c.name);
        c.check (readTrack (c.json));
    }
    // A void value is also what a failed parse returns, so an unreadable track object ends up as a
    // default track.
    expectSameTrack (trackFromJson (juce::var()), Track {});
    expectSameTrack (trackFromJson (juce::var ("text")), Track {});
}
