/*
 * Checks detectKey, chroma and correlation on synthetic audio whose answers are known. The
 * parameterised suite turns chord progressions into sound and compares the Camelot code of the
 * detected key. The plain tests cover treble above the analysed band, silence, very quiet input,
 * loudness and the correlation formula. Chroma values are indexed by pitch class with C as 0, the
 * MIDI note modulo 12, so A is 9.
 */
#include "AnalysisSignals.h"
#include "model/analysis/KeyDetection.h"

#include <gtest/gtest.h>

namespace tarnwick::analysis
{
namespace
{
// MIDI notes: 57 = A3, 60 = C4.
struct ProgressionCase
{
    const char* name;
    std::vector<std::vector<int>> chords;
    const char* camelot;
};

class KeyOfProgressions : public testing::TestWithParam<ProgressionCase>
{
};

TEST_P (KeyOfProgressions, reportsTheKeyInCamelotCode)
{
    const auto& progression = GetParam();
    const auto key = detectKey (test::makeChordProgression (progression.chords, 1.0));
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (key->camelotCode(), juce::String (progression.camelot))
        << progression.name << " read as " << key->name();
}

INSTANTIATE_TEST_SUITE_P (
    KnownKeys, KeyOfProgressions,
    testing::Values (
        // i - iv - V - i with the leading tone
        ProgressionCase {"A minor", {{57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}, {45, 57, 60, 64}}, "8A"},
        // I - IV - V - I
        ProgressionCase {"C major", {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67}, {48, 60, 64, 67}}, "8B"},
        ProgressionCase {"G major", {{43, 55, 59, 62}, {48, 60, 64, 67}, {50, 54, 57, 62}, {43, 55, 59, 62}}, "9B"},
        ProgressionCase {"E minor", {{52, 55, 59, 64}, {45, 57, 60, 64}, {47, 54, 59, 63}, {40, 55, 59, 64}}, "9A"},
        ProgressionCase {"F# minor", {{54, 57, 61, 66}, {47, 59, 62, 66}, {49, 53, 56, 61}, {42, 57, 61, 66}}, "11A"},
        ProgressionCase {"Eb major", {{51, 55, 58, 63}, {56, 60, 63, 68}, {46, 50, 53, 58}, {51, 55, 58, 63}}, "5B"}),
    [] (const auto& testCase)
    {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "F#
        // minor" becomes "FSharpminor". The names must also stay distinct after this step.
        const juce::String name (testCase.param.name);
        return name.replace ("#", "Sharp").removeCharacters (" ").toStdString();
    });

TEST (KeyDetection, ignoresEverythingAboveItsBand)
{
    const auto progression = test::makeChordProgression ({{57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}}, 1.0);
    auto withTreble = progression;
    // Loud tones of other keys between 2.1 and 8 kHz.
    for (const double frequency : {2100.0, 2960.0, 4186.0, 7040.0})
    {
        // The tone has to last at least as long as the progression, because the loop below indexes
        // it by the progression's sample count. Three chords of 1.0 fit the 3.0 here; a fourth
        // chord would need a longer tone.
        const auto tone = test::makeMonoSine (frequency, 3.0, 0.3f);
        for (size_t i = 0; i < withTreble.samples.size(); ++i)
            withTreble.samples[i] += tone.samples[i];
    }

    const auto plain = chroma (progression);
    const auto treble = chroma (withTreble);
    // The tolerance is a thousandth of the plain value, and the tiny absolute term keeps it above
    // zero for a pitch class that holds almost nothing.
    for (size_t pitchClass = 0; pitchClass < 12; ++pitchClass)
        EXPECT_NEAR (treble[pitchClass], plain[pitchClass], 1.0e-3 * plain[pitchClass] + 1.0e-9) << pitchClass;
    EXPECT_EQ (detectKey (withTreble), detectKey (progression));
}

TEST (KeyDetection, hasNoKeyForSilence)
{
    MonoAudio silence;
    silence.samples.assign (44100, 0.0f);
    EXPECT_FALSE (detectKey (silence).has_value());

    // A short signal still has its first frame taken, zero-padded.
    EXPECT_TRUE (detectKey (test::makeMonoSine (440.0, 0.05, 0.5f)).has_value());
}

TEST (KeyDetection, hearsAKeyAt120DecibelsBelowFullScaleButNotRoundingResidue)
{
    const std::vector<std::vector<int>> aMinor {{57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}, {45, 57, 60, 64}};
    const auto quiet = detectKey (test::makeChordProgression (aMinor, 1.0, 1.0e-6f));
    ASSERT_TRUE (quiet.has_value());
    EXPECT_EQ (quiet->camelotCode(), "8A");

    // 2^-24 is about 6e-8, some 144 dB below full scale and about 17 times weaker than the chords
    // that still gave a key above.
    EXPECT_FALSE (detectKey (test::makeChordProgression (aMinor, 1.0, (float) std::pow (2.0, -24.0))).has_value());
}

TEST (KeyDetection, givesEachFrameTheSameWeightWhateverItsLoudness)
{
    auto quiet = test::makeMonoSine (440.0, 1.0, 0.5f);
    const auto loud = chroma (quiet);
    for (auto& sample : quiet.samples)
        sample *= 0.001f;
    const auto soft = chroma (quiet);
    for (size_t pitchClass = 0; pitchClass < 12; ++pitchClass)
        EXPECT_NEAR (soft[pitchClass], loud[pitchClass], 1.0e-3);
    // 440 Hz is MIDI note 69, and 69 modulo 12 is 9. That class must hold over nine tenths of the
    // sum of itself, both neighbours and class 0.
    EXPECT_GT (loud[9], 0.9 * (loud[0] + loud[9] + loud[8] + loud[10]));
}

TEST (KeyDetection, correlatesLikePearson)
{
    const Chroma rising {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Chroma falling {}, doubled {}, flat {};
    for (size_t i = 0; i < 12; ++i)
    {
        falling[i] = 11.0 - (double) i;
        doubled[i] = 2.0 * rising[i] + 5.0;
        flat[i] = 3.0;
    }
    EXPECT_NEAR (correlation (rising, doubled), 1.0, 1.0e-12);
    EXPECT_NEAR (correlation (rising, falling), -1.0, 1.0e-12);
    // A flat vector has no variance, so Pearson's formula would divide zero by zero; the result
    // must be exactly 0, not NaN.
    EXPECT_EQ (correlation (rising, flat), 0.0);
}

} // namespace
} // namespace tarnwick::analysis
