// "library.json" read by the fast parser gives the records the framework's parser gave, for ordinary and
// hostile files and for a large library; and saves on the writer's thread write exactly the old bytes,
// in order, with the newest winning.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/Identifiers.h"
#include "model/JsonValues.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "model/LibraryFileReading.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The reader as it was with the framework's parser: a scan that refuses deep nesting, then the parser,
// then the readers of juce::var values.
LibraryFileContents readWithFrameworkParser (juce::String text)
{
    // The problem texts set in this function are short markers. expectSameContents compares only
    // whether a problem exists, so they need not match the wording of the reader under test.
    LibraryFileContents contents;
    // Blank text counts as an empty library, not as damage: the problem stays empty and both lists
    // have no elements.
    if (text.trim().isEmpty())
        return contents;
    if (text[0] == 0xFEFF)
        text = text.substring (1);

    // The scan has to come before the parser, which recurses once per nested value. A text of a
    // million open brackets is turned away here and never reaches that recursion.
    int depth = 0;
    bool inString = false;
    // Going byte by byte is enough, since no byte of a multi-byte UTF-8 character can equal a
    // quote, a backslash or a bracket.
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (inString)
        {
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. The check for zero keeps a trailing backslash from stepping over the
            // terminator and reading on past the text.
            if (*c == '\\' && c[1] != 0)
                ++c;
            else if (*c == '"')
                inString = false;
        }
        else if (*c == '"')
            inString = true;
        else if (*c == '[' || *c == '{')
        {
            // The count goes up before the comparison, so level 256 passes and level 257 is
            // refused. The outer object is level 1: with 255 arrays under "tracks" the depth
            // reaches 256, and with 256 arrays it reaches 257.
            if (++depth > 256)
            {
                contents.problem = "too deep";
                return contents;
            }
        }
        else if (*c == ']' || *c == '}')
            --depth;
    }

    juce::var document;
    if (juce::JSON::parse (text, document).failed())
        contents.problem = "not JSON";
    else if (document.getDynamicObject() == nullptr)
        contents.problem = "no object";
    // These two problems end the reading with both lists empty. The problems found further down
    // don't, so a file can carry a problem and still give tracks and mixes.
    if (contents.problem.isNotEmpty())
        return contents;

    // A newer version is noted but the lists are read all the same. The value goes through
    // toNumber, so a version written as text is compared as a number too, and 1.5 already counts
    // as newer than 1.
    if (json::hasProperty (document, "version") && json::toNumber (json::property (document, "version")) > 1)
        contents.problem = "newer version";
    // Every element becomes a track, whatever its type, so [5, null, "x", [], {}] gives five. A
    // missing key is no problem, but a key whose value is not an array is one, null included. A
    // version problem found earlier is not overwritten.
    if (const auto* tracks = document["tracks"].getArray())
        for (const auto& track : *tracks)
            contents.tracks.push_back (trackFromJson (track));
    else if (json::hasProperty (document, "tracks") && contents.problem.isEmpty())
        contents.problem = "tracks are no list";
    // Mixes are read even when the tracks were no list, and the first problem found is the one
    // that stays.
    if (const auto* mixes = document["mixes"].getArray())
        for (const auto& mix : *mixes)
            contents.mixes.push_back (mixFromJson (mix));
    else if (json::hasProperty (document, "mixes") && contents.problem.isEmpty())
        contents.problem = "mixes are no list";
    return contents;
}

// Compares problems by presence alone, because the two readers word them differently. A failed
// ASSERT leaves this function but not the calling test, so a caller that goes on to index the
// lists has to check their sizes itself.
void expectSameContents (const LibraryFileContents& actual, const LibraryFileContents& expected)
{
    EXPECT_EQ (actual.problem.isEmpty(), expected.problem.isEmpty()) << actual.problem << " / " << expected.problem;
    // The sizes must agree before the loop runs, since it indexes both lists by the expected
    // length.
    ASSERT_EQ (actual.tracks.size(), expected.tracks.size());
    for (size_t i = 0; i < expected.tracks.size(); ++i)
        expectSameTrack (actual.tracks[i], expected.tracks[i]);
    ASSERT_EQ (actual.mixes.size(), expected.mixes.size());
    for (size_t i = 0; i < expected.mixes.size(); ++i)
        expectSameMix (actual.mixes[i], expected.mixes[i]);
}

// Non-ASCII literals have to go through this function: the plain juce::String constructor for char
// pointers expects ASCII, while CharPointer_UTF8 states the encoding.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Wraps one track in an otherwise ordinary version 1 document, so that a difference between the
// readers comes from the object given. The text is inserted as it stands and may be broken JSON or
// no object at all.
juce::String withTrack (const juce::String& object)
{
    return "{\"version\": 1, \"tracks\": [" + object + "], \"mixes\": []}";
}

juce::String withMix (const juce::String& object)
{
    return "{\"version\": 1, \"tracks\": [], \"mixes\": [" + object + "]}";
}

// A library of the size DJs keep, with every kind of field.
struct LargeLibrary
{
    std::vector<Track> tracks;
    std::vector<Mix> mixes;

    LargeLibrary()
    {
        // The fixed seed makes the durations, tempos and energies the same on each run, so a
        // failure that depends on one of these numbers can be repeated.
        juce::Random random (7);
        for (int i = 0; i < 10000; ++i)
        {
            auto track = fullTrack (i);
            track.id = newId();
            // nextDouble gives values from 0 up to but not including 1, so durations run from 60
            // to 660 and the tempos below from 70 to 180, mostly with long fractions that put the
            // number parsing to work.
            track.duration = 60.0 + random.nextDouble() * 600.0;
            track.bpm = 70.0 + random.nextDouble() * 110.0;
            track.energy = random.nextDouble();
            // Every third track has no cue point and every seventh has blank hot cue names. Tracks
            // 0, 21, 42 and so on have both, so the two optional parts occur together as well as
            // apart.
            if (i % 3 == 0)
                track.cuePoint.reset();
            if (i % 7 == 0)
                track.hotCueNames.fill ({});
            tracks.push_back (std::move (track));
        }
        // Mix m refers to tracks m and m + 1, so mix 0 uses tracks 0 and 1, and mix 39 uses tracks
        // 39 and 40. This has to follow the track loop, which replaces the ids, and needs at least
        // 41 tracks.
        for (int m = 0; m < 40; ++m)
            mixes.push_back (fullMix ("MIX-" + juce::String (m), {tracks[(size_t) m].id, tracks[(size_t) m + 1].id}));
    }
};

const LargeLibrary& largeLibrary()
{
    // Built on the first call and then shared by the tests that use it, since making 10000 tracks
    // takes time. It is const, so one test can't change what another sees.
    static const LargeLibrary library;
    return library;
}
} // namespace

TEST (LibraryFileReader, ReadsEveryFileAsTheFrameworksParserDid)
{
    const juce::String ordinary = withTrack ("{\"id\": \"A\", \"analysis\": \"done\"}");
    // The text ends in a comma and a space, so another key must follow wherever it is inserted.
    juce::String manyKeys; // 40 keys of no meaning
    for (int i = 0; i < 40; ++i)
        manyKeys << "\"k" << i << "\": " << i << ", ";
    // The expected result is not written down here: each text goes through both readers and the
    // old one decides. The "cut short" text keeps 40 characters, which end just after the first
    // letter of the key "analysis", so its string is never closed.
    const std::pair<const char*, juce::String> cases[] = {
        // Documents
        {"empty text", ""},
        {"white space", " \r\n\t"},
        {"a library", ordinary},
        {"after a byte-order mark", utf8 ("\xef\xbb\xbf") + ordinary},
        {"version 2", "{\"version\": 2, \"tracks\": [{\"id\": \"A\"}], \"mixes\": []}"},
        {"version 1.5", "{\"version\": 1.5}"},
        {"version as text", "{\"version\": \"7\", \"tracks\": [{}]}"},
        {"no version", "{\"tracks\": [], \"mixes\": []}"},
        {"no tracks key", "{\"version\": 1, \"mixes\": [{}]}"},
        {"an array", "[{\"id\": \"A\"}]"},
        {"not JSON", "tracks: A"},
        {"cut short", ordinary.substring (0, 40)},
        {"tracks that are no list", "{\"tracks\": {\"A\": {}}, \"mixes\": []}"},
        {"tracks that are null", "{\"tracks\": null}"},
        {"mixes that are no list", "{\"tracks\": [], \"mixes\": 3}"},
        {"every element is a track", "{\"tracks\": [5, null, \"x\", [], {}]}"},
        {"nested a million deep", juce::String::repeatedString ("[", 1000000)},
        {"nested 256 deep and closed",
         "{\"tracks\": " + juce::String::repeatedString ("[", 255) + juce::String::repeatedString ("]", 255) + "}"},
        {"nested 257 deep and closed",
         "{\"tracks\": " + juce::String::repeatedString ("[", 256) + juce::String::repeatedString ("]", 256) + "}"},
        {"brackets inside texts don't nest",
         withTrack ("{\"title\": \"" + juce::String::repeatedString ("[", 300) + "\"}")},
        {"duplicate keys: the last wins",
         "{\"tracks\": [], \"tracks\": [{\"id\": \"A\", \"id\": \"B\", \"bpm\": 1, \"bpm\": null}]}"},
        // Track objects
        {"energy 0", withTrack ("{\"energy\": 0}")},
        {"bpm null", withTrack ("{\"bpm\": null}")},
        {"bpm as text", withTrack ("{\"bpm\": \"128.5\"}")},
        {"null cue point", withTrack ("{\"cuePoint\": null, \"detectedFirstBeat\": null}")},
        {"statuses in other letter case", withTrack ("{\"analysis\": \"Done\", \"stemStatus\": \"READY\"}")},
        {"work in progress", withTrack ("{\"analysis\": \"analyzing\", \"stemStatus\": \"splitting\"}")},
        {"statuses as numbers", withTrack ("{\"analysis\": 2, \"stemStatus\": 2}")},
        {"ten hot cues", withTrack ("{\"hotCues\": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]}")},
        {"three hot cues with a null", withTrack ("{\"hotCues\": [1.5, null, 3]}")},
        {"hot cues that are no array", withTrack ("{\"hotCues\": {\"0\": 1}, \"hotCueNames\": \"Drop\"}")},
        {"short and long names",
         withTrack ("{\"hotCueNames\": [\"A\", 2, null, \"D\", \"E\", \"F\", \"G\", \"H\", \"I\"]}")},
        {"wrong types",
         withTrack ("{\"id\": 42, \"title\": true, \"duration\": \"61.5\", \"year\": \"1999b\", \"key\": [1], "
                    "\"artist\": 1.25, \"path\": {}, \"album\": false, \"genre\": null}")},
        {"numbers beyond an int", withTrack ("{\"year\": 1e20, \"duration\": 2147483648, \"bpm\": -2147483649}")},
        {"integers at the edges",
         withTrack (
             "{\"year\": -2147483648, \"title\": 2147483647, \"artist\": -2147483648, \"label\": 9223372036854775807, "
             "\"energy\": -0}")},
#ifndef __SANITIZE_ADDRESS__
        // The framework's parser overflows a signed integer on these (undefined behaviour, which the sanitizer
        // build stops at); what it gave in an ordinary build is what the new reader must give.
        {"integers past 64 bits", withTrack ("{\"isrc\": 9223372036854775808, \"comment\": 18446744073709551615}")},
#endif
        {"numbers as text",
         withTrack ("{\"energy\": \"nan\", \"duration\": \"inf\", \"bpm\": \"-inf\", \"year\": \" 12x\"}")},
        {"doubles as text", withTrack ("{\"title\": 0.1, \"artist\": 1e-7, \"path\": 123456789.125, \"key\": 1e300}")},
        {"unreadable time", withTrack ("{\"addedAt\": \"soon\"}")},
        {"unknown keys", withTrack ("{\"id\": \"X\", \"rating\": 5}")},
        {"more keys than most objects hold, the last of a key after them",
         withTrack ("{\"id\": \"X\", \"title\": \"T\", " + manyKeys + "\"id\": \"Y\", \"bpm\": 120}")},
        {"escapes", withTrack ("{\"title\": \"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u20ac\\ud83d\\ude00\"}")},
        {"UTF-8 text", withTrack (utf8 ("{\"title\": \"Caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb5\"}"))},
        // Mix objects
        {"only an id", withMix ("{\"id\": \"M\"}")},
        {"a mix that is an array", withMix ("[1]")},
        {"tempo 0", withMix ("{\"masterBPM\": 0}")},
        {"entries that are no array", withMix ("{\"entries\": {\"a\": 1}}")},
        {"every element is an entry", withMix ("{\"entries\": [1, null, \"x\", {}]}")},
        {"a missing transition", withMix ("{\"entries\": [{\"id\": \"E\", \"track\": \"T\"}]}")},
        {"a transition that is no object", withMix ("{\"entries\": [{\"transition\": [1]}]}")},
        {"cut without bars", withMix ("{\"entries\": [{\"transition\": {\"preset\": \"cut\"}}]}")},
        {"cut with bars", withMix ("{\"entries\": [{\"transition\": {\"preset\": \"cut\", \"bars\": 4}}]}")},
        {"unknown preset and mode",
         withMix ("{\"entries\": [{\"transition\": {\"preset\": \"Cut\", \"tempoMode\": \"glide\"}}]}")},
        {"a one-point curve", withMix ("{\"entries\": [{\"transition\": {\"outgoing\": {\"vocals\": {\"points\": "
                                       "[{\"x\": 0.3, \"gain\": 2}]}}}}]}")},
        {"unsorted points",
         withMix (
             "{\"entries\": [{\"transition\": {\"incoming\": {\"bass\": {\"points\": [{\"x\": 0.9, \"gain\": 0.1}, "
             "{\"x\": 0.2, \"gain\": 1.5}]}}}}]}")},
        {"sides that are no objects",
         withMix (
             "{\"entries\": [{\"transition\": {\"outgoing\": 5, \"incoming\": {\"Vocals\": {}, \"drums\": 7}}}]}")},
        {"duplicate curves: the last wins",
         withMix ("{\"entries\": [{\"automation\": {\"volume\": {\"points\": [{\"bar\": 1, \"gain\": 0.5}]}, "
                  "\"volume\": {\"points\": []}}, \"stemGains\": {\"bass\": 0.1, \"bass\": 0.7}}]}")},
        {"automation",
         withMix (
             "{\"entries\": [{\"stemAutomation\": {\"drums\": {\"points\": [{\"bar\": 8, \"gain\": 3}, {\"bar\": -2, "
             "\"gain\": -1}]}, \"kazoo\": {\"points\": [{\"bar\": 1, \"gain\": 1}]}, \"bass\": {\"points\": []}}}]}")},
        {"stem gains", withMix ("{\"entries\": [{\"stemGains\": {\"vocals\": 1.7, \"Drums\": 0.2}}]}")},
        {"more stem gains than most objects hold",
         withMix ("{\"entries\": [{\"stemGains\": {\"bass\": 0.3, " + manyKeys + "\"vocals\": 0.4, \"bass\": 0.6}}]}")},
        {"wrong types in a mix",
         withMix ("{\"name\": 7, \"followTempo\": \"true\", \"entries\": [{\"offsetBars\": \"3\"}]}")},
        {"booleans from numbers and containers", withMix ("{\"followTempo\": 2, \"entries\": [{\"transition\": "
                                                          "{\"isCustom\": [0]}}, {\"transition\": {\"isCustom\": "
                                                          "\"yes\"}}]}")},
        {"points that are no objects",
         withMix ("{\"entries\": [{\"automation\": {\"echo\": {\"points\": [1, \"x\"]}}}]}")},
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        // A new case needs only a name and a text, but it must be one on which both readers agree.
        // Texts that the old parser took and the new one refuses belong in the test for lenient
        // parsing.
        expectSameContents (readLibraryText (text), readWithFrameworkParser (text));
    }
}

TEST (LibraryFileReader, ReadsBytesAsTheFrameworksTextDecodingDid)
{
    // The accented letter is written as an escape, so the document itself is pure ASCII. The
    // UTF-16 bytes below therefore carry the same characters and differ in encoding alone.
    const juce::String ordinary = withTrack ("{\"id\": \"A\", \"title\": \"Caf\\u00e9\"}");
    const auto expected = readWithFrameworkParser (ordinary);

    // Saved as UTF-16 by an editor, with its byte-order mark.
    juce::MemoryOutputStream utf16;
    // FF FE marks little-endian UTF-16. The mark is written by hand, and the third argument of
    // writeText is false so that it isn't written twice.
    utf16.writeByte (static_cast<char> (0xff));
    utf16.writeByte (static_cast<char> (0xfe));
    utf16.writeText (ordinary, true, false, nullptr);
    expectSameContents (readLibraryBytes (utf16.getData(), utf16.getDataSize()), expected);

    // Zeros after the document, as a crash may leave at the end of a file: the text ends at the first.
    juce::MemoryOutputStream zeros;
    zeros << ordinary;
    zeros.writeRepeatedByte (0, 4096);
    expectSameContents (readLibraryBytes (zeros.getData(), zeros.getDataSize()),
                        readWithFrameworkParser (juce::String::fromUTF8 (static_cast<const char*> (zeros.getData()),
                                                                         static_cast<int> (zeros.getDataSize()))));
    // Both readers giving an empty result would satisfy the comparison above, so this line makes
    // sure that the track before the zeros was really read.
    EXPECT_EQ (readLibraryBytes (zeros.getData(), zeros.getDataSize()).tracks.size(), 1u);

    // A Latin-1 byte in a title: no UTF-8, but the library still reads as the framework decoded it.
    const char latin1[] = "{\"tracks\": [{\"id\": \"A\", \"title\": \"Caf\xe9\"}]}";
    // The size leaves out the literal's closing zero, so the reader gets just the bytes a file
    // would hold.
    const auto fromBytes = readLibraryBytes (latin1, sizeof (latin1) - 1);
    expectSameContents (fromBytes, readWithFrameworkParser (juce::String::fromUTF8 (latin1)));
    // The size has to be asserted here as well, because a failed ASSERT inside expectSameContents
    // does not stop this test before it indexes the first track.
    ASSERT_EQ (fromBytes.tracks.size(), 1u);
    EXPECT_EQ (fromBytes.tracks[0].id, "A");
}

TEST (LibraryFileReader, TextsOnlyTheFrameworksLenientParserTookAreKeptAside)
{
    // Not JSON, though the framework's parser read them: they now read as unreadable files, which the
    // library keeps as a copy before it saves over them.
    const char* const cases[] = {
        "{\"tracks\": [{\"id\": 'A'}]}",        "{\"tracks\": [{\"energy\": 1e999}]}",
        "{\"tracks\": [{\"year\": 012}]}",      "{\"tracks\": [{\"title\": \"tab\there\"}]}",
        "{\"tracks\": [{\"title\": \"\\x\"}]}", "{\"tracks\": []} and more",
    };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        const auto contents = readLibraryText (text);
        // Such a text must give a problem and no tracks. A partial result would be hard to tell
        // from a smaller library.
        EXPECT_TRUE (contents.problem.isNotEmpty());
        EXPECT_TRUE (contents.tracks.empty());
        // Guards the table itself: a text that the old parser also refused would pass the two
        // checks above without showing any difference between the parsers.
        EXPECT_TRUE (readWithFrameworkParser (text).problem.isEmpty()) << "the framework's parser took it";
    }
}

TEST (LibraryFileReader, EachDamageIsNamedAndWhatCanBeReadIsRead)
{
    struct Case
    {
        const char* name;
        juce::String text;
        // The exact wording expected, or an empty text when the file reads without a problem.
        const char* problem;
        // The counts are checked next to the problem, since a file with a problem may still give
        // its lists: one of version 2 yields its tracks and mixes.
        size_t tracks;
        size_t mixes;
    };
    // The caller has to add the levels around it. Under "tracks" the outer object is one more, so
    // deep (255) makes 256 levels; under "hotCues" in a track there are three more, so deep (253)
    // does.
    const auto deep = [] (int levels) // `levels` arrays, one inside the other, closed again
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    // The innermost {} is a level of its own, hence levels - 1 wrappers: for 3 levels the text is
    // {"a": {"a": {}}}. In a mix, the outer object and the list add two, so 254 makes 256.
    const auto deepObject = [] (int levels)
    {
        return juce::String::repeatedString ("{\"a\": ", levels - 1) + "{}" +
               juce::String::repeatedString ("}", levels - 1);
    };
    // When several things are wrong, one problem is reported in a fixed order, not in the order of
    // the text: a newer version comes before "tracks", and "tracks" before "mixes", even if
    // "mixes" stands first. With duplicate keys, only the last value counts for both the problem
    // and the list. Nesting that is too deep and invalid JSON leave both lists empty, even if good
    // tracks came before the damage.
    const Case cases[] = {
        // What is no library
        {"an array", "[{\"id\": \"A\"}]", "it holds no JSON object", 0, 0},
        {"a number", "12", "it holds no JSON object", 0, 0},
        {"null", "null", "it holds no JSON object", 0, 0},
        {"a newer version", "{\"version\": 2, \"tracks\": [{}], \"mixes\": [{}]}", "it was written as version 2", 1, 1},
        {"a newer version as text", "{\"version\": \"7\"}", "it was written as version 7", 0, 0},
        {"a newer version before tracks that are no list", "{\"version\": 3, \"tracks\": 1}",
         "it was written as version 3", 0, 0},
        {"tracks that are no list", "{\"tracks\": {}, \"mixes\": [{}]}", "its \"tracks\" is not a list", 0, 1},
        {"mixes that are no list", "{\"tracks\": [{}], \"mixes\": \"x\"}", "its \"mixes\" is not a list", 1, 0},
        {"tracks and mixes that are no lists", "{\"mixes\": 1, \"tracks\": 2}", "its \"tracks\" is not a list", 0, 0},
        // Duplicate keys: the last one wins, wherever the others stand
        {"tracks that are a list at last", "{\"tracks\": 5, \"mixes\": [], \"tracks\": [{}, {}]}", "", 2, 0},
        {"tracks that are no list at last", "{\"tracks\": [{}, {}], \"tracks\": 5}", "its \"tracks\" is not a list", 0,
         0},
        {"the last of two track lists", "{\"tracks\": [{}, {}, {}], \"version\": 1, \"tracks\": [{}]}", "", 1, 0},
        {"an older version at last", "{\"version\": 2, \"tracks\": [{}], \"version\": 1}", "", 1, 0},
        {"a newer version at last", "{\"version\": 1, \"version\": 4}", "it was written as version 4", 0, 0},
        // Keys and values as JSON may write them
        {"keys with escapes", "{\"tr\\u0061cks\": [{}, {}], \"mixe\\u0073\": [{}], \"versio\\u006e\": 2}",
         "it was written as version 2", 2, 1},
        {"unknown keys of any kind", "{\"x\": {\"tracks\": [1]}, \"tracks\": [{}], \"y\": [[], {}], \"z\": null}", "",
         1, 0},
        {"no white space", "{\"version\":1,\"tracks\":[{},5,null,[],\"x\"],\"mixes\":[{},[]]}", "", 5, 2},
        {"white space everywhere", " \t\r\n{ \"tracks\" \n:\t[ {} \r\n, {} ] ,\n\"mixes\" : [ ] } \r\n", "", 2, 0},
        {"empty lists", "{\"tracks\": [], \"mixes\": []}", "", 0, 0},
        {"an empty object", "{}", "", 0, 0},
        // Nesting: the document may nest 256 levels, counted from its outer object wherever they are
        {"256 levels in the track list", "{\"tracks\": " + deep (255) + "}", "", 1, 0},
        {"257 levels in the track list", "{\"tracks\": " + deep (256) + "}", "it nests deeper than 256 levels", 0, 0},
        {"256 levels in a track", "{\"tracks\": [{\"hotCues\": " + deep (253) + "}]}", "", 1, 0},
        {"257 levels in a track", "{\"tracks\": [{\"hotCues\": " + deep (254) + "}]}",
         "it nests deeper than 256 levels", 0, 0},
        {"256 levels of objects in a mix", "{\"mixes\": [" + deepObject (254) + "]}", "", 0, 1},
        {"257 levels of objects in a mix", "{\"mixes\": [" + deepObject (255) + "]}", "it nests deeper than 256 levels",
         0, 0},
        {"256 levels under an unknown key", "{\"tracks\": [{}], \"x\": " + deep (255) + "}", "", 1, 0},
        {"257 levels under an unknown key", "{\"tracks\": [{}], \"x\": " + deep (256) + "}",
         "it nests deeper than 256 levels", 0, 0},
        // Damage the parser names: nothing is read
        {"cut short in a track", "{\"tracks\": [{}, {\"id\": \"A",
         "it is not valid JSON (A string is opened, but never closed.)", 0, 0},
        {"cut short between tracks", "{\"tracks\": [{}, {}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"no comma between tracks", "{\"tracks\": [{} {}]}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"a comma after the last track", "{\"tracks\": [{},]}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"a comma after the last key", "{\"tracks\": [{}],}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"text after the document", "{\"tracks\": [{}]} {}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"a bad number in a track", "{\"tracks\": [{}, {\"bpm\": 12.}]}",
         "it is not valid JSON (Problem while parsing a number)", 0, 0},
        {"a bad word after the tracks", "{\"tracks\": [{}], \"x\": nul}",
         "it is not valid JSON (Problem while parsing an atom starting with the letter 'n')", 0, 0},
        {"a key that is no text", "{\"tracks\": [{}], 5: 1}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
        {"a bad escape in a key", "{\"tr\\acks\": [{}]}", "it is not valid JSON (Problem while parsing a string)", 0,
         0},
        {"a control character in a key", "{\"tr\tacks\": [{}]}",
         "it is not valid JSON (Within strings, some characters must be escaped, we found unescaped characters)", 0, 0},
        {"a vertical tab between tracks", "{\"tracks\": [{},\v{}]}",
         "it is not valid JSON (The JSON document has an improper structure: missing or superfluous commas, braces, "
         "missing keys, etc.)",
         0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = readLibraryText (c.text);
        // The whole text is compared here, parser message included, so rewording a problem or
        // changing the JSON library's messages means changing this table.
        EXPECT_EQ (contents.problem, c.problem);
        EXPECT_EQ (contents.tracks.size(), c.tracks);
        EXPECT_EQ (contents.mixes.size(), c.mixes);
    }
}

TEST (LibraryFileReader, ReadingValueByValueGivesWhatTheWholeDocumentGivesOrLeavesItToTheWholeDocument)
{
    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    // A document made by libraryFileBytes stands in the table beside the hand-written ones, so the
    // layout that saves produce is known to take the value-by-value way.
    const auto writersBytes = libraryFileBytes ({fullTrack (1), fullTrack (2)}, {fullMix ("M", {"TRACK-1"})});
    const auto writersText =
        juce::String::fromUTF8 (static_cast<const char*> (writersBytes.getData()), (int) writersBytes.getSize());
    struct Case
    {
        const char* name;
        juce::String text;
        // True if the value-by-value reader must give a result itself, problems such as a newer
        // version included. False if it must return nothing and leave the text to the reader of
        // the whole document.
        bool readValueByValue;
    };
    // False does not mean that the text is invalid: a key with an escape is good JSON, but it is
    // left to the whole-document reader. The limit of 256 levels is met in two places: the outer
    // object, the list and deep (254) make 256 under "tracks", and the outer object and deep (255)
    // make 256 under "x".
    const Case cases[] = {
        {"a library", withTrack ("{\"id\": \"A\", \"title\": \"x\"}"), true},
        {"the writer's library", writersText, true},
        {"every kind of element", "{\"tracks\": [5, -1.5e3, null, true, \"x\", [], {}, [[1]]], \"mixes\": [false, {}]}",
         true},
        {"texts holding brackets, quotes and escapes",
         withTrack ("{\"title\": \"]}[{\\\"\\\\\", \"artist\": \"\\\\\", \"path\": \"\\\\\\\"]\"}"), true},
        {"a text ending in an escaped backslash before a bracket", "{\"tracks\": [\"a\\\\\", {\"id\": \"]\"}]}", true},
        {"values of every kind under other keys",
         "{\"a\": 1, \"b\": \"x\", \"c\": [1, {}], \"d\": {\"tracks\": [1]}, \"e\": null, \"tracks\": [{}]}", true},
        {"duplicate keys",
         "{\"tracks\": [{}], \"mixes\": 1, \"tracks\": 2, \"mixes\": [{}], \"version\": 9, \"version\": 1}", true},
        {"a newer version as text", "{\"version\": \"2x\", \"tracks\": [{}]}", true},
        {"tracks that are no list", "{\"tracks\": {\"0\": {}}, \"mixes\": [{}]}", true},
        {"an empty object", " {\r\n} ", true},
        {"256 levels", "{\"tracks\": [" + deep (254) + "], \"x\": " + deep (255) + "}", true},
        // Left to the whole document
        {"257 levels in a track", "{\"tracks\": [" + deep (255) + "]}", false},
        {"257 levels under another key", "{\"x\": " + deep (256) + "}", false},
        {"escapes in a key", "{\"tr\\u0061cks\": [{}]}", false},
        {"text beyond ASCII in a key", utf8 ("{\"caf\xc3\xa9\": 1, \"tracks\": [{}]}"), false},
        {"a vertical tab", "{\"tracks\": [{}]\v}", false},
        {"an array", "[{}]", false},
        {"a number", "1", false},
        {"not closed", "{\"tracks\": [{}", false},
        {"a text not closed", "{\"tracks\": [\"abc", false},
        {"a text ending in a backslash", "{\"tracks\": [\"abc\\", false},
        {"no comma", "{\"tracks\": [{} {}]}", false},
        {"a comma too many", "{\"tracks\": [{},], \"mixes\": []}", false},
        {"a colon in a list", "{\"tracks\": [1: 2]}", false},
        {"a word cut short", "{\"tracks\": [tru]}", false},
        {"a number run into a text", "{\"tracks\": [1\"x\"]}", false},
        {"a damaged track", "{\"tracks\": [{\"id\": 'A'}]}", false},
        {"text after the document", "{\"tracks\": []} x", false},
    };
    // Bytes that are no UTF-8, as they are in a file.
    const char latin1[] = "{\"tracks\": [{\"title\": \"Caf\xe9\"}]}";
    // Kept as std::string, because a juce::String holds decoded text and could not carry a lone
    // Latin-1 byte through unchanged.
    const std::pair<const char*, std::string> byteCases[] = {{"a Latin-1 byte", latin1}};
    const auto check = [] (const std::string& bytes, bool readValueByValue)
    {
        // simdjson may read a little past the end of its input, and padded_string supplies the
        // spare bytes that this needs. Passing the std::string's own buffer would break that
        // precondition.
        const simdjson::padded_string text (bytes);
        const auto valueByValue = libraryreading::readValueByValue (text.data(), text.size());
        simdjson::error_code error;
        const auto whole = libraryreading::readWholeDocument (text.data(), text.size(), error);
        EXPECT_EQ (valueByValue.has_value(), readValueByValue);
        // Returning nothing is a valid answer, but a result that is given must equal that of the
        // whole document. A reader that guessed on a damaged text would be caught by the check
        // above.
        if (valueByValue)
        {
            // expectSameContents only looks at whether both have a problem, so the wording is
            // compared separately here.
            EXPECT_EQ (valueByValue->problem, whole.problem);
            expectSameContents (*valueByValue, whole);
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check (c.text.toStdString(), c.readValueByValue);
    }
    for (const auto& [name, bytes] : byteCases)
    {
        SCOPED_TRACE (name);
        check (bytes, false);
    }
}

TEST (LibraryFileReader, AFileReadAWindowAtATimeReadsAsItsTextWhereverTheWindowsEnd)
{
    // About 400 KB: the first window ends inside it. Text put in front moves that end across every kind of
    // text a track holds (keys, texts with escapes, numbers, words, white space, brackets).
    std::vector<Track> tracks;
    for (int i = 0; i < 300; ++i)
    {
        auto track = fullTrack (i);
        // The quotes and backslash have to be escaped in the file, and the brackets stand inside a
        // text. A window that ends among them tests that the reader keeps its place within a
        // string.
        track.title = "Title \"" + juce::String (i) + "\" \\ [x]";
        tracks.push_back (std::move (track));
    }
    const auto bytes = libraryFileBytes (tracks, {fullMix ("M", {"TRACK-1", "TRACK-2"})});
    // The length is passed along, so the string holds exactly the writer's bytes and doesn't
    // depend on a closing zero.
    const std::string document (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // The file is reused for all the reads below and is deleted when this object goes out of
    // scope.
    const juce::TemporaryFile file (".json");
    // Replaces the file's content and reads it through the stream overload of readValueByValue.
    // The stream is local, so it is closed again before the next call replaces the file.
    const auto readFile = [&] (const std::string& text)
    {
        (void) file.getFile().replaceWithData (text.data(), text.size());
        juce::FileInputStream in (file.getFile());
        return libraryreading::readValueByValue (in);
    };
    const auto expected = readLibraryBytes (document.data(), document.size());
    // Makes sure that the reference result is complete. Otherwise the comparisons in the loop
    // could agree on a library that was cut short.
    ASSERT_EQ (expected.tracks.size(), tracks.size());

    // Shifts run from 0 to 1596 in steps of 7, which makes 229 files. Each step moves a window's
    // end 7 bytes towards the start of the document, so the ends fall at many places inside the
    // tracks' text.
    for (size_t shift = 0; shift < 1600; shift += 7)
    {
        SCOPED_TRACE (shift);
        // Spaces before the document are legal JSON white space, so they move its bytes without
        // changing what it says.
        const auto read = readFile (std::string (shift, ' ') + document);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->problem, "");
        // The lists are compared as a plain condition, so a failure doesn't print 300 tracks into
        // the log.
        EXPECT_TRUE (read->tracks == expected.tracks);
        EXPECT_TRUE (read->mixes == expected.mixes);
    }

    struct Case
    {
        const char* name;
        std::string text;
        // True if the stream reader must give a result itself. False if it must return nothing, in
        // which case readLibraryFile still has to read the file as its bytes read.
        bool readAWindowAtATime;
    };
    // At 700000 characters this one value is longer than the whole 400 KB document above, so no
    // single window holds it and the reader has to cope with a text that spans windows.
    const std::string largeValue = "\"" + std::string (700000, 'x') + "\"";
    // A zero ends the text, which gives two opposite cases: after a complete document the zeros
    // and the garbage behind them are ignored, while a zero at byte 300000 leaves a document that
    // is cut short, and the stream reader gives up.
    const Case cases[] = {
        {"a value larger than a window", "{\"notes\": " + largeValue + ", \"tracks\": [{\"id\": \"A\"}]}", true},
        {"a key and a value larger than a window",
         "{\"tracks\": [{\"id\": \"A\", \"comment\": " + largeValue + "}], \"mixes\": []}", true},
        {"a byte-order mark", "\xef\xbb\xbf" + document, true},
        {"zeros after the document", document + std::string (5000, '\0') + "garbage", true},
        {"a zero inside the document", document.substr (0, 300000) + std::string (1, '\0') + document.substr (300000),
         false},
        {"UTF-16", "\xff\xfe{\0}\0", false},
        {"an empty file", "", false},
        {"white space only", " \r\n\v ", false},
        {"cut short", document.substr (0, 300000), false},
        {"a Latin-1 byte", "{\"tracks\": [{\"title\": \"Caf\xe9\"}]}", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = readFile (c.text);
        // Checks which way the file was read. The comparisons below check the result, which has to
        // be the same either way.
        EXPECT_EQ (read.has_value(), c.readAWindowAtATime);
        // However it was read, the file reads as its bytes do.
        const auto fromFile = readLibraryFile (file.getFile());
        // This result is the reference for both readings of the file: readLibraryFile, which picks
        // up what readFile has just written, and the stream reader if it gave a result.
        const auto fromBytes = readLibraryBytes (c.text.data(), c.text.size());
        EXPECT_EQ (fromFile.problem, fromBytes.problem);
        expectSameContents (fromFile, fromBytes);
        if (read)
            expectSameContents (*read, fromBytes);
    }
}

TEST (LibraryFileReader, ALargeLibraryWrittenByTheWriterReadsBackAsItWas)
{
    const auto& library = largeLibrary();
    const auto bytes = libraryFileBytes (library.tracks, library.mixes);
    // The old reader takes text, so the same bytes are decoded once for it, while the new reader
    // gets them raw.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    const auto contents = readLibraryBytes (bytes.getData(), bytes.getSize());
    // The result is held against two references: the old parser's reading here, and the records in
    // memory below. The second also notices a field that the writer lost, which both readers would
    // miss alike.
    expectSameContents (contents, readWithFrameworkParser (text));
    ASSERT_EQ (contents.tracks.size(), library.tracks.size());
    for (size_t i = 0; i < library.tracks.size(); ++i)
        expectSameTrack (contents.tracks[i], library.tracks[i]);
    ASSERT_EQ (contents.mixes.size(), library.mixes.size());
    for (size_t i = 0; i < library.mixes.size(); ++i)
        expectSameMix (contents.mixes[i], library.mixes[i]);
}

TEST (LibraryFileWriting, ASaveOnTheWritersThreadWritesExactlyTheWritersBytes)
{
    const auto& large = largeLibrary();
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    // The lists are copied, since the large library is shared with another test and const.
    library.tracks = large.tracks;
    library.mixes = large.mixes;
    library.save();
    // save hands the writing to another thread, so the file may be read only after this wait.
    // Without it the comparison could meet the file before the save has landed.
    library.waitUntilSaved();

    // The bytes are compared as a plain condition, because EXPECT_EQ would print both buffers of a
    // 10000-track library on a failure.
    EXPECT_TRUE (fileBytes (Library::libraryFile()) == libraryFileBytes (large.tracks, large.mixes));
}

TEST (LibraryFileWriting, SavesLandInOrderTheNewestWinsAndDestructionWaitsForTheLast)
{
    // Declared outside the block so that it outlives the library, whose destruction is part of
    // what is tested.
    std::vector<Track> last;
    {
        Library library (std::make_shared<ScriptedTrackAnalyser>());
        // Each save has one track more than the one before, from 1 up to 20, so the number of
        // tracks in the file tells which save was written last. An older save that landed late
        // would leave fewer than 20.
        for (int i = 0; i < 20; ++i)
        {
            library.tracks.push_back (fullTrack (i));
            library.save();
        }
        // Copied while the library still exists; it holds the state that the twentieth save was
        // given.
        last = library.tracks;
    } // no wait: the destructor waits for the last save

    // The file must be read after the block has closed, since the end of the library's life is the
    // only thing here that waits for the pending saves.
    const auto saved = readLibraryFile (Library::libraryFile());
    EXPECT_TRUE (saved.problem.isEmpty());
    // The count shows that the newest save won, and it has to be right before the loop below
    // indexes the saved tracks.
    ASSERT_EQ (saved.tracks.size(), last.size());
    for (size_t i = 0; i < last.size(); ++i)
        expectSameTrack (saved.tracks[i], last[i]);
}
