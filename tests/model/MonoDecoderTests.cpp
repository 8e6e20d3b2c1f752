#include "AnalysisSignals.h"
#include "LyingHeaderFiles.h"
#include "model/DataFolder.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TrackSignalAnalysis.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
// NaN and infinite samples are in no recording: a file that holds them, even a few among good ones, is damaged and
// its analysis fails instead of measuring what is left.
TEST (MonoDecoder, refusesAFloatFileHoldingAFewNaNOrInfiniteSamplesAmongGoodOnes)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    for (const auto frame : {1000, 100000})
    {
        for (const auto bad : {nan, infinity, -infinity})
        {
            SCOPED_TRACE (testing::Message() << bad << " at frame " << frame);
            const auto file = tempAudio ("damaged float.wav");
            auto audio = test::makeSine (441.0, 4.0, 44100.0, 2, 0.5f);
            audio.setSample (1, frame, bad);
            ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::wav, 32));
            const auto written = test::readAudioFile (file);
            ASSERT_TRUE (written.has_value());
            ASSERT_FALSE (std::isfinite (written->getSample (1, frame))) << "the file holds the bad sample";

            EXPECT_FALSE (decodeMono (file, 44100.0).has_value());
            file.deleteFile();
        }
    }
}

TEST (MonoDecoder, refusesHeadersThatClaimMoreThanTheFileHolds)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const auto noise = test::makeNoise (2.0, 44100.0, 1, 0.3f);
    const Case cases[] = {
        // More than any codec could pack into the file's bytes: refused before anything is decoded.
        {"an 84-byte RF64 claiming 432 hours", test::rf64ClaimingHours (432.0)},
        {"a tiny FLAC claiming 2^31 samples",
         test::flacClaiming (test::makeSine (440.0, 0.005, 44100.0, 1), std::uint64_t {1} << 31, "Lying")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tempAudio (juce::String (c.name).contains ("RF64") ? "lying.wav" : "lying.flac");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_FALSE (decodeMono (file, 44100.0).has_value());
    }

    // Within what its bytes could hold: as long as its last frame says, whatever the header claims.
    const auto file = tempAudio ("lying.flac");
    const auto bytes = test::flacClaiming (noise, std::uint64_t {1} << 30, "Lying");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto decoded = decodeMono (file, 44100.0);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->samples.size(), (size_t) noise.getNumSamples());
}

TEST (MonoDecoder, keepsTheFilesOwnSilenceAfterItsLastByteWasRead)
{
    // A FLAC of a quarter of a second of noise and a minute of digital silence is small enough for the
    // decoder to read all of it at once, long before the silence has been decoded.
    auto audio = test::makeNoise (60.25, 44100.0, 1, 0.3f);
    audio.clear (11025, audio.getNumSamples() - 11025);
    const auto file = tempAudio ("quiet ending.flac");
    ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::flac, 16));
    ASSERT_LT (file.getSize(), 32768);

    const auto decoded = decodeMono (file, 44100.0);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->samples.size(), (size_t) audio.getNumSamples());
}

TEST (MonoDecoder, stopsBetweenBlocksWhenAsked)
{
    const auto file = tempAudio ("long.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeNoise (20.0, 48000.0, 1, 0.3f), 48000.0));

    int questions = 0;
    EXPECT_FALSE (decodeMono (file, 44100.0, [&] { return ++questions == 3; }).has_value());
    EXPECT_EQ (questions, 3);

    // While resampling, too.
    const auto blocks = (20 * 48000 + 65535) / 65536;
    questions = 0;
    EXPECT_FALSE (decodeMono (file, 44100.0, [&] { return ++questions > blocks; }).has_value());
    EXPECT_GT (questions, blocks);
}
TEST (TrackSignalAnalysis, stopsAtOnceWhereverInItsPassesItIsAsked)
{
    const auto signal = test::makeNoiseBurstBeats (128.0, 60.0, 0.1);

    int questions = 0;
    ASSERT_TRUE (analyse (signal, [&] { return ++questions < 0; }).has_value());
    ASSERT_GT (questions, 100) << "the long passes ask along the way, not only between passes";

    // Stops that land early and late in the passes, and at the last question.
    for (const int stopAt : {questions / 8, 3 * questions / 8, 5 * questions / 8, 7 * questions / 8, questions})
    {
        int asked = 0;
        const auto result = analyse (signal, [&] { return ++asked >= stopAt; });
        EXPECT_FALSE (result.has_value()) << "stopped at question " << stopAt;
        // No work after the stop: at most the pass around the one that stopped asks once more on its way out.
        EXPECT_LE (asked, stopAt + 1) << "stopped at question " << stopAt;
    }
}
} // namespace
} // namespace tarnwick::analysis
