// A musical key and its place on the Camelot wheel, the notation in which tracks store and show their
// keys ("8A"). Used by the analysis, the key display, sync and the automatic track order.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwick
{
struct MusicalKey
{
    int pitchClass = 0; // tonic, 0 = C … 11 = B
    bool minor = false;

    /** C major. */
    MusicalKey() = default;

    /** Any pitch class is taken into 0..11, so -1 is B. */
    MusicalKey (int pitchClassOfTonic, bool isMinor);

    bool operator== (const MusicalKey&) const = default;

    /** The wheel number 1..12: C major and A minor are 8, G major and E minor 9. */
    int camelotNumber() const;

    /** The wheel number followed by "A" for minor or "B" for major: "8A", "12B". */
    juce::String camelotCode() const;

    /** Reads a Camelot code such as "8A" or "12b"; none for anything that is not one. Inverts camelotCode. */
    static std::optional<MusicalKey> fromCamelot (const juce::String& code);

    /** The tonic's note name, with "m" for minor: "Am", "F#", "Eb". */
    juce::String name() const;

    /** Steps around the wheel (0..6), plus one when the modes differ. */
    int distance (const MusicalKey& other) const;

    /** Same mode at most one step apart, or the relative major or minor. */
    bool isCompatibleWith (const MusicalKey& other) const;
};
} // namespace tarnwick
