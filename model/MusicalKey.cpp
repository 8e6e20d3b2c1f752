/*
 * Converts between pitch classes and Camelot wheel codes and measures how far apart two keys lie.
 * Wheel numbers are computed from the tonic on each call rather than stored, and both comparisons
 * work on those numbers. Parsing a code runs the same arithmetic backwards.
 */
#include "model/MusicalKey.h"

#include <algorithm>
#include <cstdlib>

namespace tarnwick
{
namespace
{
int wrapPitchClass (int value)
{
    // % keeps the sign of its left side, so -3 gives -3, then 9; the second % brings 12 and above
    // back into range.
    return ((value % 12) + 12) % 12;
}

/** Reads the text like atoi: leading white space, an optional sign, digits up to the first non-digit;
    no digits read as 0. Stops growing once the number is past any wheel position. */
int leadingInteger (juce::String::CharPointerType text, int length)
{
    int remaining = length;
    while (remaining > 0 && juce::CharacterFunctions::isWhitespace (*text))
    {
        ++text;
        --remaining;
    }

    bool negative = false;
    if (remaining > 0 && (*text == '+' || *text == '-'))
    {
        negative = *text == '-';
        ++text;
        --remaining;
    }

    // The cap keeps a long run of digits from overflowing int, and 1000 still fails the caller's
    // 1..12 check.
    int value = 0;
    for (; remaining > 0 && *text >= '0' && *text <= '9'; ++text, --remaining)
        value = std::min (1000, value * 10 + (int) (*text - '0'));

    return negative ? -value : value;
}

const char* const noteNames[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
} // namespace

MusicalKey::MusicalKey (int pitchClassOfTonic, bool isMinor)
    : pitchClass (wrapPitchClass (pitchClassOfTonic))
    , minor (isMinor)
{
}

int MusicalKey::camelotNumber() const
{
    // A minor key sits at the number of its relative major, three semitones up.
    const auto major = minor ? wrapPitchClass (pitchClass + 3) : wrapPitchClass (pitchClass);
    // A fifth is seven semitones, so multiplying by 7 counts fifths from C: G is 7, 49 % 12 = 1,
    // number 9.
    return ((major * 7) % 12 + 7) % 12 + 1;
}

juce::String MusicalKey::camelotCode() const
{
    return juce::String (camelotNumber()) + (minor ? "A" : "B");
}

std::optional<MusicalKey> MusicalKey::fromCamelot (const juce::String& code)
{
    const auto length = code.length();
    if (length < 2)
        return std::nullopt;

    // The last character is held back for the mode letter.
    const auto number = leadingInteger (code.getCharPointer(), length - 1);
    if (number < 1 || number > 12)
        return std::nullopt;

    // Undoes the offset of 8, since +4 equals -8 modulo 12; 7 is its own inverse there, so 9 gives
    // 1, then 7, G.
    const auto wheel = (number + 4) % 12;
    const auto majorTonic = (7 * wheel) % 12;
    const auto letter = code.getLastCharacter();
    if (letter == 'B' || letter == 'b')
        return MusicalKey (majorTonic, false);
    if (letter == 'A' || letter == 'a')
        return MusicalKey (majorTonic - 3, true);
    return std::nullopt;
}

juce::String MusicalKey::name() const
{
    // Wrapped again because pitchClass is public and may be set outside 0..11.
    return juce::String (noteNames[wrapPitchClass (pitchClass)]) + (minor ? "m" : "");
}

int MusicalKey::distance (const MusicalKey& other) const
{
    const auto steps = std::abs (camelotNumber() - other.camelotNumber());
    // Takes the shorter way round: 12 and 1 differ by 11 but are one step apart.
    const auto wheelSteps = std::min (steps, 12 - steps);
    return wheelSteps + (minor != other.minor ? 1 : 0);
}

bool MusicalKey::isCompatibleWith (const MusicalKey& other) const
{
    const auto steps = std::abs (camelotNumber() - other.camelotNumber());
    const auto wheelSteps = std::min (steps, 12 - steps);
    return minor == other.minor ? wheelSteps <= 1 : wheelSteps == 0;
}
} // namespace tarnwick
