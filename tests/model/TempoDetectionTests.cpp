/*
 * Synthetic audio with a known tempo and first beat goes through estimateTempo, and the estimate
 * is compared with the values the audio was made from. The signals run from single noise bursts
 * through tonal clicks, added off-beats and near-silence to the rendered grooves of a corpus, for
 * which analyseCorpus gathers counts and report lines that two tests judge. Random material is
 * drawn with fixed seeds or recorded track data, so a failing case can be repeated. A missing
 * tempo is an empty optional, so it is checked before the estimate is read.
 */
#include "AnalysisSignals.h"
#include "BeatPatternCorpus.h"
#include "model/analysis/TempoDetection.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace tarnwick::analysis
{
namespace
{
constexpr double hopSeconds = onsetHopSamples / analysisSampleRate;

// Divides and measures the distance to the nearest whole number of steps, because neither 0.01 nor
// a hop has an exact binary value. The tolerance is a millionth of a step, not of the value:
// 124.37 in steps of 0.01 gives about 12437 and passes, 124.375 gives 12437.5 and fails. NaN fails
// too, as the comparison is then false.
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

    // ASSERT leaves the test here, so the dereferences below never touch an empty optional.
    ASSERT_TRUE (estimate.has_value());
    EXPECT_NEAR (estimate->bpm, bpm, 0.05);
    EXPECT_NEAR (estimate->firstBeat, firstBeat, hopSeconds);
    // Being near the true tempo isn't enough: the estimate must also sit on the 0.01 BPM grid, and
    // the first beat on a whole number of hops.
    EXPECT_TRUE (isMultipleOf (estimate->bpm, 0.01)) << estimate->bpm;
    EXPECT_TRUE (isMultipleOf (estimate->firstBeat, hopSeconds)) << estimate->firstBeat;
}

// Each first beat lies inside the first beat period, for example 0.2987 s at 174 BPM, where a beat
// lasts 0.345 s. That makes it the earliest beat of the grid, so the test can compare it directly
// and needn't allow for whole beats of difference.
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
            // Steps through the beat in eighths, shifted by 0.37 of an eighth so that no phase
            // falls on the start of the beat or on an even division of it. At 120 BPM the first
            // beats run from 0.023 s to 0.461 s, 62.5 ms apart.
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
    // The two pointers span exactly the first channel, which is copied into the vector that
    // estimateTempo reads.
    tonal.samples.assign (clicks.getReadPointer (0), clicks.getReadPointer (0) + clicks.getNumSamples());
    const auto tonalEstimate = estimateTempo (tonal, 78.0, 180.0);
    ASSERT_TRUE (tonalEstimate.has_value());
    EXPECT_NEAR (tonalEstimate->bpm, 126.0, 0.05);
    // A narrow-band 1 kHz click shows in fewer bins, so its onset peaks a little later than a broadband one.
    EXPECT_NEAR (tonalEstimate->firstBeat, 0.2, 2.0 * hopSeconds) << tonalEstimate->firstBeat;

    // A level of 0.01 is about 38 dB below the 0.8 that other tests pass, so the result can't
    // depend on an absolute loudness in this range.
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
        // 30 / bpm is half a beat, so these bursts fall midway between the main ones: at 128 BPM
        // they start at 0.434 s against 0.2 s. At 0.25 against 0.8 they are about 10 dB quieter,
        // which is the only thing that tells beat from off-beat. At 90 BPM the doubled onset rate
        // is 180 per minute, equal to the upper value passed to estimateTempo.
        const auto offBeats = test::makeNoiseBurstBeats (bpm, 30.0, 0.2 + 30.0 / bpm, 0.25f, 99);
        // Indexes both signals by the length of the first, which holds because both are made with
        // the same tempo and duration.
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
    // Only the length of this buffer is used, since its samples are cleared and then replaced by
    // noise. It has to hold at least 17408 samples, or the first resize would append silence
    // instead of cutting.
    auto noise = test::makeNoiseBurstBeats (170.0, 1.0, 0.0);
    for (auto& sample : noise.samples)
        sample = 0.0f;
    juce::Random random (3);
    // Maps the generator's 0 to 1 onto -0.5 to 0.5, giving noise without a constant offset.
    for (auto& sample : noise.samples)
        sample = 0.5f * (2.0f * random.nextFloat() - 1.0f);

    // A frame is 1024 samples and each further one starts 256 later, so 1024 + 64 * 256 = 17408
    // samples hold exactly 65 frames.
    noise.samples.resize (17408);
    EXPECT_EQ (onsetEnvelope (noise).size(), 65u);
    EXPECT_TRUE (estimateTempo (noise, 78.0, 180.0).has_value());

    // One sample less leaves the last frame incomplete, so 64 remain. The cut keeps the same
    // noise, so the length alone decides between a tempo and none.
    noise.samples.resize (17407);
    EXPECT_EQ (onsetEnvelope (noise).size(), 64u);
    EXPECT_FALSE (estimateTempo (noise, 78.0, 180.0).has_value());
}

TEST (TempoDetection, hasAnEnvelopeOnlyFromTwoWholeFrames)
{
    MonoAudio audio;
    // From 1280 samples the count is 1 + (length - 1024) / 256, rounded down: 1280 gives 2 and
    // 1536 gives 3. A single whole frame, from 1024 to 1279 samples, gives an empty envelope and
    // not one entry, because an onset needs an earlier frame to compare with.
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
    // About 1.6e-5, close to one part in 65536.
    const auto step16 = (float) std::pow (10.0, -96.0 / 20.0);
    const auto quiet = estimateTempo (test::makeNoiseBurstBeats (122.0, 10.0, 0.1, step16), 78.0, 180.0);
    ASSERT_TRUE (quiet.has_value());
    EXPECT_NEAR (quiet->bpm, 122.0, 0.05);

    // About 6.0e-8, some 48 dB below the level above. Any silence threshold in the analysis has to
    // lie between these two.
    const auto residue = (float) std::pow (2.0, -24.0);
    EXPECT_FALSE (estimateTempo (test::makeNoiseBurstBeats (122.0, 10.0, 0.1, residue), 78.0, 180.0).has_value());
}

// Bursts of an 8 kHz tone on every beat over a steady rumble of low-passed noise: nothing repeats with the beat
// in the kick's or the snare's band, so the whole spectrum's phase stands (within two hops, as a narrow-band
// onset peaks a little later).
TEST (TempoDetection, keepsTheGridOnTheOnsetsWhenNeitherKickNorSnareBandHasAny)
{
    for (const double bpm : {96.0, 118.0, 124.0, 133.0, 140.0, 171.0})
    {
        const double firstBeat = 0.137;
        MonoAudio audio;
        audio.samples.assign ((size_t) (16.0 * analysisSampleRate), 0.0f);
        // Seeded by the tempo, so each tempo has its own rumble and the same one on every run.
        juce::Random random ((juce::int64) bpm);
        float rumble = 0.0f;
        for (auto& sample : audio.samples)
        {
            // A one-pole low-pass: each sample moves the state 2 % of the way towards a new random
            // value between -1 and 1. The state must carry over from sample to sample, or the
            // noise would be broadband and reach the higher bands.
            rumble += 0.02f * (2.0f * random.nextFloat() - 1.0f - rumble);
            sample = 2.0f * rumble;
        }
        for (double beat = firstBeat; beat < 16.0; beat += 60.0 / bpm)
        {
            // Each beat is rounded to a sample on its own, so the rounding doesn't add up along
            // the track.
            const auto start = (size_t) std::lround (beat * analysisSampleRate);
            // The envelope falls to about 0.0013 of its start after 2000 samples, so ending there
            // makes no audible edge. The second condition cuts the last burst at the end of the
            // buffer.
            for (size_t i = 0; i < 2000 && start + i < audio.samples.size(); ++i)
                audio.samples[start + i] +=
                    0.3f *
                    (float) (std::exp (-(double) i / 300.0) *
                             std::sin (juce::MathConstants<double>::twoPi * 8000.0 * (double) i / analysisSampleRate));
        }

        const auto estimate = estimateTempo (audio, 78.0, 180.0);
        ASSERT_TRUE (estimate.has_value());
        EXPECT_NEAR (estimate->bpm, bpm, 0.05);
        // Counts the distance in beats and then looks only at its fractional part, so a grid that
        // starts a whole beat later still passes. The tolerance is converted the same way: two
        // hops at 118 BPM are about 0.023 beats.
        const double beats = (estimate->firstBeat - firstBeat) * bpm / 60.0;
        EXPECT_NEAR (beats, std::round (beats), 2.0 * hopSeconds * bpm / 60.0) << bpm << " BPM";
    }
}

// The generated grooves of the corpus, analysed. The first beat counts as on the beat within 12 ms of any beat
// of the pattern (on the kick where every beat has one), the grid being free to start on any beat. Each track's
// tempo must be the one recorded in the corpus: choosing the phase never moves it.
struct GrooveResults
{
    // Counts only tracks that got a tempo; the others are reported as failures on their own.
    int tracks = 0;
    int onTheBeat = 0;
    int onTheBeatWithTheWholeSpectrumAlone = 0; // with the first beat recorded in the corpus
    std::string misses;
    std::string lost; // on the beat with the recorded first beat, off it now
};

// Analyses the tracks of one kind and judges each first beat twice against the same rendered
// pattern: the one estimated now and the one recorded in the corpus. Returns a value, so it can't
// use the ASSERT macros, which need a void function.
GrooveResults analyseCorpus (bool withKickOnEveryBeat)
{
    constexpr double toleranceSeconds = 0.012;
    GrooveResults results;
    for (const auto& track : test::beatPatternCorpus())
    {
        if (test::kicksOnEveryBeat (track.groove) != withKickOnEveryBeat)
            continue;
        const auto rendered = test::renderBeatPattern (track);
        const auto estimate = estimateTempo (rendered.audio, 78.0, 180.0);
        std::ostringstream name;
        name << test::grooveName (track.groove) << " at " << track.bpm << " BPM (seed " << track.seed << ")";
        if (!estimate.has_value())
        {
            // Records the failure and goes on, so one track without a tempo doesn't hide the
            // results of the rest.
            ADD_FAILURE() << name.str() << ": no tempo";
            continue;
        }
        // Compared without a tolerance, as a choice of phase must leave the tempo identical to the
        // last bit.
        EXPECT_EQ (estimate->bpm, track.analysedBpm) << name.str();
        EXPECT_TRUE (isMultipleOf (estimate->firstBeat, hopSeconds)) << name.str();

        ++results.tracks;
        const double offset = test::offsetFromBeatGrid (rendered, estimate->firstBeat);
        const bool onTheBeat = std::abs (offset) <= toleranceSeconds;
        const bool wasOnTheBeat =
            std::abs (test::offsetFromBeatGrid (rendered, test::wholeSpectrumFirstBeatSeconds (track))) <=
            toleranceSeconds;
        results.onTheBeat += onTheBeat ? 1 : 0;
        results.onTheBeatWithTheWholeSpectrumAlone += wasOnTheBeat ? 1 : 0;
        const auto line = name.str() + ": " + std::to_string (1000.0 * offset) + " ms off\n";
        if (!onTheBeat)
            results.misses += line;
        // A track that was off the beat before and still is counts as a miss but not as lost.
        if (wasOnTheBeat && !onTheBeat)
            results.lost += line;
    }
    return results;
}

TEST (TempoDetection, putsTheFirstBeatOnTheKickNotOnTheOffBeatHatsOfGeneratedGrooves)
{
    const auto results = analyseCorpus (true);
    // Without this an empty selection would pass, since 95 % of 0 tracks is 0.
    ASSERT_GT (results.tracks, 0);
    // Rounded up, so the share never drops below 95 %: of 30 tracks 29 must be on the beat.
    EXPECT_GE (results.onTheBeat, (int) std::ceil (0.95 * results.tracks)) << results.misses;
}

TEST (TempoDetection, keepsTheFirstBeatOfBreakbeatsAndHalfTimeGroovesOnTheBeatWhereItWas)
{
    const auto results = analyseCorpus (false);
    ASSERT_GT (results.tracks, 0);
    // Compared as text so that a failure prints the tracks concerned. This is stricter than the
    // count below, where a track gained could make up for one lost.
    EXPECT_EQ (results.lost, "");
    EXPECT_GE (results.onTheBeat, results.onTheBeatWithTheWholeSpectrumAlone);
}

} // namespace
} // namespace tarnwick::analysis
