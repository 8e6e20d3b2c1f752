#include "AnalysisSignals.h"
#include "model/analysis/TempoDetection.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::analysis
{
namespace
{
constexpr double hopSeconds = onsetHopSamples / analysisSampleRate;

bool isMultipleOf (double value, double step)
{
    const double steps = value / step;
    return std::abs (steps - std::round (steps)) < 1.0e-6;
}

struct BeatCase
{
    double bpm;
    double firstBeatSeconds;
};

class TempoOfNoiseBursts : public testing::TestWithParam<BeatCase>
{
};

TEST_P (TempoOfNoiseBursts, findsTheTempoAndTheFirstBeatWithinOneHopOnTheirGrids)
{
    const auto [bpm, firstBeat] = GetParam();
    const auto audio = test::makeNoiseBurstBeats (bpm, 30.0, firstBeat);

    const auto estimate = estimateTempo (audio, 78.0, 180.0);

    ASSERT_TRUE (estimate.has_value());
    EXPECT_NEAR (estimate->bpm, bpm, 0.05);
    EXPECT_NEAR (estimate->firstBeat, firstBeat, hopSeconds);
    EXPECT_TRUE (isMultipleOf (estimate->bpm, 0.01)) << estimate->bpm;
    EXPECT_TRUE (isMultipleOf (estimate->firstBeat, hopSeconds)) << estimate->firstBeat;
}

INSTANTIATE_TEST_SUITE_P (DanceTempi, TempoOfNoiseBursts,
                          testing::Values (BeatCase {90.0, 0.0}, BeatCase {90.0, 0.4213}, BeatCase {100.0, 0.137},
                                           BeatCase {100.0, 0.5}, BeatCase {120.0, 0.25}, BeatCase {120.0, 0.0071},
                                           BeatCase {128.0, 0.0}, BeatCase {128.0, 0.3311}, BeatCase {140.0, 0.1},
                                           BeatCase {140.0, 0.4}, BeatCase {174.0, 0.05}, BeatCase {174.0, 0.2987}));

TEST (TempoDetection, placesTheFirstBeatWithinOneHopForEveryPhaseOfTheBeat)
{
    for (const double bpm : {90.0, 100.0, 120.0, 128.0, 140.0, 174.0})
    {
        const double beatSeconds = 60.0 / bpm;
        for (int step = 0; step < 8; ++step)
        {
            const double firstBeat = beatSeconds * (step + 0.37) / 8.0;
            const auto estimate =
                estimateTempo (test::makeNoiseBurstBeats (bpm, 20.0, firstBeat, 0.8f, 100 + step), 78.0, 180.0);
            ASSERT_TRUE (estimate.has_value());
            EXPECT_NEAR (estimate->bpm, bpm, 0.05) << "first beat " << firstBeat;
            EXPECT_NEAR (estimate->firstBeat, firstBeat, hopSeconds) << bpm << " BPM";
        }
    }
}

TEST (TempoDetection, findsTheTempoOfTonalClicksAndOfQuietBursts)
{
    const auto clicks = test::makeClicks (126.0, 20.0, analysisSampleRate, 0.2, 1);
    MonoAudio tonal;
    tonal.samples.assign (clicks.getReadPointer (0), clicks.getReadPointer (0) + clicks.getNumSamples());
    const auto tonalEstimate = estimateTempo (tonal, 78.0, 180.0);
    ASSERT_TRUE (tonalEstimate.has_value());
    EXPECT_NEAR (tonalEstimate->bpm, 126.0, 0.05);
    // A narrow-band 1 kHz click shows in fewer bins, so its onset peaks a little later than a broadband one.
    EXPECT_NEAR (tonalEstimate->firstBeat, 0.2, 2.0 * hopSeconds) << tonalEstimate->firstBeat;

    const auto quietEstimate = estimateTempo (test::makeNoiseBurstBeats (118.0, 20.0, 0.3, 0.01f), 78.0, 180.0);
    ASSERT_TRUE (quietEstimate.has_value());
    EXPECT_NEAR (quietEstimate->bpm, 118.0, 0.05);
    EXPECT_NEAR (quietEstimate->firstBeat, 0.3, hopSeconds);
}

TEST (TempoDetection, keepsTheBeatWhenQuieterOffBeatsDoubleTheOnsets)
{
    for (const double bpm : {90.0, 128.0, 140.0, 174.0})
    {
        auto audio = test::makeNoiseBurstBeats (bpm, 30.0, 0.2, 0.8f);
        const auto offBeats = test::makeNoiseBurstBeats (bpm, 30.0, 0.2 + 30.0 / bpm, 0.25f, 99);
        for (size_t i = 0; i < audio.samples.size(); ++i)
            audio.samples[i] += offBeats.samples[i];

        const auto estimate = estimateTempo (audio, 78.0, 180.0);
        ASSERT_TRUE (estimate.has_value());
        EXPECT_NEAR (estimate->bpm, bpm, 0.05);
        EXPECT_NEAR (estimate->firstBeat, 0.2, hopSeconds) << bpm << " BPM";
    }
}

TEST (TempoDetection, needsSixtyFiveEnvelopeFramesForATempo)
{
    auto noise = test::makeNoiseBurstBeats (170.0, 1.0, 0.0);
    for (auto& sample : noise.samples)
        sample = 0.0f;
    juce::Random random (3);
    for (auto& sample : noise.samples)
        sample = 0.5f * (2.0f * random.nextFloat() - 1.0f);

    noise.samples.resize (17408);
    EXPECT_EQ (onsetEnvelope (noise).size(), 65u);
    EXPECT_TRUE (estimateTempo (noise, 78.0, 180.0).has_value());

    noise.samples.resize (17407);
    EXPECT_EQ (onsetEnvelope (noise).size(), 64u);
    EXPECT_FALSE (estimateTempo (noise, 78.0, 180.0).has_value());
}

TEST (TempoDetection, hasAnEnvelopeOnlyFromTwoWholeFrames)
{
    MonoAudio audio;
    for (const auto& [length, frames] : {std::pair {0, 0}, {1023, 0}, {1024, 0}, {1279, 0}, {1280, 2}, {1536, 3}})
    {
        audio.samples.assign ((size_t) length, 0.25f);
        EXPECT_EQ (onsetEnvelope (audio).size(), (size_t) frames) << length << " samples";
    }
}

TEST (TempoDetection, givesSilenceNoTempo)
{
    MonoAudio silence;
    silence.samples.assign ((size_t) (30 * analysisSampleRate), 0.0f);
    EXPECT_FALSE (estimateTempo (silence, 78.0, 180.0).has_value());

    // A constant level has no onsets either.
    silence.samples.assign ((size_t) (10 * analysisSampleRate), 0.3f);
    EXPECT_FALSE (estimateTempo (silence, 78.0, 180.0).has_value());
}
TEST (TempoDetection, keepsTheTempoOfBeatsAtTheSixteenBitStepButNotOfRoundingResidue)
{
    const auto step16 = (float) std::pow (10.0, -96.0 / 20.0);
    const auto quiet = estimateTempo (test::makeNoiseBurstBeats (122.0, 10.0, 0.1, step16), 78.0, 180.0);
    ASSERT_TRUE (quiet.has_value());
    EXPECT_NEAR (quiet->bpm, 122.0, 0.05);

    const auto residue = (float) std::pow (2.0, -24.0);
    EXPECT_FALSE (estimateTempo (test::makeNoiseBurstBeats (122.0, 10.0, 0.1, residue), 78.0, 180.0).has_value());
}

} // namespace
} // namespace tarnwick::analysis
