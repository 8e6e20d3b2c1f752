#include "model/DataFolder.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TrackSignalAnalysis.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::analysis
{
namespace
{
// Each test has a fresh data folder of its own.
juce::File tempAudio (const juce::String& name)
{
    return dataFolder().getChildFile (name);
}

struct LengthCase
{
    std::int64_t inputLength;
    double sourceRate;
    std::int64_t expectedLength;
};

class ResampledLengths : public testing::TestWithParam<LengthCase>
{
};

TEST_P (ResampledLengths, areExactInIntegers)
{
    const auto [length, rate, expected] = GetParam();
    EXPECT_EQ (resampledLength (length, rate, 44100.0), expected);
}

INSTANTIATE_TEST_SUITE_P (Rates, ResampledLengths,
                          testing::Values (LengthCase {48000, 48000.0, 44100}, LengthCase {22050, 22050.0, 44100},
                                           LengthCase {96000, 96000.0, 44100}, LengthCase {1, 48000.0, 0},
                                           LengthCase {48001, 48000.0, 44100}, LengthCase {160, 16000.0, 441},
                                           // beyond 32-bit sample counts: 20 hours at 48 kHz
                                           LengthCase {3456000000LL, 48000.0, 3175200000LL},
                                           LengthCase {0, 48000.0, 0}));

TEST (MonoDecoder, averagesTheChannelsAndKeepsARateWithinHalfAHertz)
{
    const auto file = tempAudio ("near.wav");
    auto audio = test::makeSine (441.0, 1.0, 44100.3, 2, 0.5f);
    audio.applyGain (1, 0, audio.getNumSamples(), 0.5f); // right channel at half level
    ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.3, test::FixtureFormat::wav, 24));

    const auto decoded = decodeMono (file, 44100.0);
    file.deleteFile();
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->sampleRate, 44100.0);
    ASSERT_EQ (decoded->samples.size(), (size_t) audio.getNumSamples());
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR (decoded->samples[(size_t) i], 0.75f * audio.getSample (0, i), 1.0e-5f);
}

TEST (MonoDecoder, resamplesToTheExactLengthKeepingPitchAndTiming)
{
    const auto file = tempAudio ("48k.wav");
    const auto audio = test::makeSine (1000.0, 1.0, 48000.0, 1, 0.5f);
    ASSERT_TRUE (test::writeAudioFile (file, audio, 48000.0, test::FixtureFormat::wav, 24));
    const auto decoded = decodeMono (file, 44100.0);
    file.deleteFile();
    ASSERT_TRUE (decoded.has_value());
    ASSERT_EQ (decoded->samples.size(), 44100u);

    juce::AudioBuffer<float> buffer (1, 44100);
    buffer.copyFrom (0, 0, decoded->samples.data(), 44100);
    EXPECT_NEAR (test::peakFrequencyHz (buffer, 44100.0, 0, 2000, 32768), 1000.0, 1.0);
    EXPECT_NEAR (test::rms (buffer, 0, 2000, 40000), 0.5 / std::sqrt (2.0), 0.01);

    // The interpolator's delay is taken out: the phase at 0.5 s matches the source's.
    const double expectedAtHalfSecond = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * 0.5);
    EXPECT_NEAR (decoded->samples[22050], expectedAtHalfSecond, 0.05);
    EXPECT_NEAR (decoded->samples[22061],
                 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * 22061 / 44100.0), 0.05);
}

TEST (MonoDecoder, hasNothingForAFileNoFormatCanOpen)
{
    const auto text = tempAudio ("not audio.mp3");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));
    EXPECT_FALSE (decodeMono (text, 44100.0).has_value());
    text.deleteFile();
    EXPECT_FALSE (decodeMono (tempAudio ("missing.wav"), 44100.0).has_value());
}

TEST (TrackSignalAnalysis, givesCancellingChannelsNoTempoNoKeyAndNoEnergy)
{
    const auto file = tempAudio ("cancelled.wav");
    auto audio = test::makeNoise (5.0, 44100.0, 2, 0.5f);
    audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
    audio.applyGain (1, 0, audio.getNumSamples(), -1.0f);
    ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::wav, 24));

    const auto decoded = decodeMono (file, 44100.0);
    file.deleteFile();
    ASSERT_TRUE (decoded.has_value());
    float loudest = 0.0f;
    for (const auto sample : decoded->samples)
        loudest = std::max (loudest, std::abs (sample));
    EXPECT_LT (loudest, 1.0e-7f); // the reader leaves rounding residue of the 24-bit step
    const auto result = analyse (*decoded);
    EXPECT_NEAR (result.duration, 5.0, 1.0e-9);
    EXPECT_FALSE (result.tempo.has_value());
    EXPECT_FALSE (result.key.has_value());
    EXPECT_EQ (result.energy, 0.0);
    EXPECT_EQ (result.waveform.low.size(), 250u);
}
} // namespace
} // namespace tarnwick::analysis
