// Keys on the Camelot wheel: all 24 codes and names, parsing with its rejects, distance and compatibility.
#include "model/MusicalKey.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
// One expected row: the pitch class counts semitones up from C as 0, so 9 is A, and the mode picks
// the letter of the code, A for minor and B for major.
struct KeyRow
{
    int pitchClass;
    bool minor;
    const char* code;
    const char* name;
};

// Majors first, then minors, each in wheel order. A step up in fifths adds 7 to the pitch class
// modulo 12 and 1 to the number, so E (4, 12B) is followed by B (11, 1B), where the number wraps.
// The distance test below also walks this table, so a lost row would thin out its pairs too.
const KeyRow allKeys[] = {
    {0, false, "8B", "C"},   {7, false, "9B", "G"},  {2, false, "10B", "D"},  {9, false, "11B", "A"},
    {4, false, "12B", "E"},  {11, false, "1B", "B"}, {6, false, "2B", "F#"},  {1, false, "3B", "C#"},
    {8, false, "4B", "Ab"},  {3, false, "5B", "Eb"}, {10, false, "6B", "Bb"}, {5, false, "7B", "F"},
    {9, true, "8A", "Am"},   {4, true, "9A", "Em"},  {11, true, "10A", "Bm"}, {6, true, "11A", "F#m"},
    {1, true, "12A", "C#m"}, {8, true, "1A", "Abm"}, {3, true, "2A", "Ebm"},  {10, true, "3A", "Bbm"},
    {5, true, "4A", "Fm"},   {0, true, "5A", "Cm"},  {7, true, "6A", "Gm"},   {2, true, "7A", "Dm"},
};

// Only for codes known to parse: value() throws on an empty result, so a mistyped code in a row
// fails its test instead of comparing some other key.
MusicalKey key (const char* code)
{
    return MusicalKey::fromCamelot (code).value();
}
} // namespace

TEST (MusicalKey, AllTwentyFourKeysHaveTheirCodeAndNameAndRoundTrip)
{
    // A set drops duplicates, so 24 entries at the end prove that no two rows share a code.
    std::set<juce::String> codes;
    for (const auto& row : allKeys)
    {
        SCOPED_TRACE (row.code);
        const MusicalKey k (row.pitchClass, row.minor);
        EXPECT_EQ (k.camelotCode(), row.code);
        EXPECT_EQ (k.name(), row.name);
        // getIntValue stops at the first character that isn't a digit, so "10B" gives 10.
        EXPECT_EQ (k.camelotNumber(), juce::String (row.code).getIntValue());
        EXPECT_EQ (MusicalKey::fromCamelot (k.camelotCode()), k);
        EXPECT_EQ (MusicalKey::fromCamelot (k.camelotCode().toLowerCase()), k);
        codes.insert (row.code);
    }
    EXPECT_EQ (codes.size(), 24u);
}

TEST (MusicalKey, PitchClassIsNormalisedIntoOneOctave)
{
    // Negative values are the reason for this table: C++ leaves -13 % 12 at -1, while the pitch
    // class has to come out as 11.
    struct Row
    {
        int given;
        int expected;
    };
    for (const auto& row :
         {Row {0, 0}, Row {11, 11}, Row {12, 0}, Row {25, 1}, Row {-1, 11}, Row {-13, 11}, Row {-24, 0}})
        EXPECT_EQ (MusicalKey (row.given, true).pitchClass, row.expected) << row.given;
}

TEST (MusicalKey, ParsesCamelotCodesAndRejectsEverythingElse)
{
    struct Row
    {
        const char* text;
        std::optional<MusicalKey> expected;
    };
    // Blanks, a zero or a plus may lead, but the last character must be the letter, so " 8A"
    // parses and "8A " doesn't. The twenty-digit number must be rejected, not overflow into 1 to
    // 12.
    const Row rows[] = {
        {"8A", MusicalKey (9, true)},
        {"8b", MusicalKey (0, false)},
        {"12A", MusicalKey (1, true)},
        {"1B", MusicalKey (11, false)},
        {" 8A", MusicalKey (9, true)},
        {"\t 8A", MusicalKey (9, true)},
        {"08A", MusicalKey (9, true)},
        {"+8A", MusicalKey (9, true)},
        {"8a", MusicalKey (9, true)},
        {"8 A", MusicalKey (9, true)}, // digits stop at the blank; the letter is the last character
        {"0A", std::nullopt},
        {"13B", std::nullopt},
        {"A", std::nullopt},
        {"8C", std::nullopt},
        {"", std::nullopt},
        {"8", std::nullopt},
        {"-8A", std::nullopt},
        {"AB", std::nullopt},
        {"8A ", std::nullopt},
        {"99999999999999999999A", std::nullopt},
        {"8m", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ (MusicalKey::fromCamelot (row.text), row.expected) << '"' << row.text << '"';
}

TEST (MusicalKey, DistanceCountsWheelStepsPlusOneForAModeChange)
{
    struct Row
    {
        const char* a;
        const char* b;
        int distance;
        bool compatible;
    };
    // Steps go the shorter way round: 12A to 1A is 1, 8A to 2A is 6, and 8A to 2B adds 1 for the
    // mode, making 7. In these rows the compatible pairs are exactly those at distance 0 or 1.
    const Row rows[] = {
        {"8A", "8A", 0, true},   {"8A", "8B", 1, true},  {"8A", "9A", 1, true},  {"8A", "9B", 2, false},
        {"12A", "1A", 1, true},  {"1B", "12B", 1, true}, {"8A", "2A", 6, false}, {"8A", "2B", 7, false},
        {"8B", "10B", 2, false}, {"3A", "3B", 1, true},  {"8A", "7B", 2, false}, {"11A", "1A", 2, false},
    };
    // Both directions are checked, since neither result may depend on which key is asked.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.a) + " " + row.b);
        EXPECT_EQ (key (row.a).distance (key (row.b)), row.distance);
        EXPECT_EQ (key (row.b).distance (key (row.a)), row.distance);
        EXPECT_EQ (key (row.a).isCompatibleWith (key (row.b)), row.compatible);
        EXPECT_EQ (key (row.b).isCompatibleWith (key (row.a)), row.compatible);
    }
}

TEST (MusicalKey, DistanceStaysWithinZeroToSevenForEveryPair)
{
    for (const auto& a : allKeys)
        for (const auto& b : allKeys)
        {
            const auto d = MusicalKey (a.pitchClass, a.minor).distance (MusicalKey (b.pitchClass, b.minor));
            EXPECT_GE (d, 0);
            EXPECT_LE (d, 7);
            // Zero is kept for identical keys: a relative pair such as C and Am shares the number
            // 8 but is still 1 apart.
            EXPECT_EQ (d == 0, a.pitchClass == b.pitchClass && a.minor == b.minor);
        }
}
