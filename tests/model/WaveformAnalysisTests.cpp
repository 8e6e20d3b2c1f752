/*
 * Checks the two results drawn from mono audio: one energy number for the whole signal, and a
 * waveform with a low, a mid and a high value per block of samples. Generated sines and silence
 * serve as input, so the expected values follow from arithmetic instead of from recorded files.
 * The energy cases feed known levels in and compare with a linear decibel scale limited to 0 to 1.
 * The waveform cases check block counts, the band a frequency lands in and the change of level
 * over time.
 */
#include "AnalysisSignals.h"
#include "model/analysis/WaveformAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnwick::analysis
{
namespace
{
float largest (const std::vector<float>& band)
{
    return band.empty() ? 0.0f : *std::max_element (band.begin(), band.end());
}

// Takes its own copy because nth_element reorders the values. With an even count it gives the
// upper of the two middle values. The band must not be empty, as there would be no element to
// return.
float median (std::vector<float> band)
{
    std::nth_element (band.begin(), band.begin() + (long) band.size() / 2, band.end());
    return band[band.size() / 2];
}

struct EnergyCase
{
    float amplitude;
    double expectedEnergy;
};

class EnergyOfSines : public testing::TestWithParam<EnergyCase>
{
};

// Example: a peak of -18 dB has an RMS of -21.01 dBFS, and (30 - 21.01) / 24 is about 0.375. The
// factor sqrt(2) in two of the cases cancels the 3.01 dB, so their RMS is exactly -6 and -18 dBFS.
// A full-scale sine would come to 1.12 and is held at 1; a peak of -30 dB would fall below 0 and
// is held there.
TEST_P (EnergyOfSines, mapsTheLevelLinearlyInDecibels)
{
    const auto [amplitude, expected] = GetParam();
    EXPECT_NEAR (energy (test::makeMonoSine (1000.0, 1.0, amplitude)), expected, 0.002);
}

// A sine's RMS is its peak − 3.01 dB; energy = (RMS dBFS + 30) / 24.
INSTANTIATE_TEST_SUITE_P (
    Levels, EnergyOfSines,
    testing::Values (EnergyCase {1.0f, 1.0},
                     EnergyCase {(float) std::pow (10.0, -18.0 / 20.0), (30.0 - 18.0 - 3.0103) / 24.0},
                     EnergyCase {(float) std::pow (10.0, -30.0 / 20.0), 0.0},
                     EnergyCase {(float) (std::sqrt (2.0) * std::pow (10.0, -6.0 / 20.0)), 1.0},
                     EnergyCase {(float) (std::sqrt (2.0) * std::pow (10.0, -18.0 / 20.0)), 0.5}));

TEST (Energy, isZeroForSilenceAndForNothing)
{
    MonoAudio audio;
    EXPECT_EQ (energy (audio), 0.0);
    audio.samples.assign (44100, 0.0f);
    EXPECT_EQ (energy (audio), 0.0);
}

// At 50 points per second a block is 44100 / 50 = 882 samples.
TEST (Waveform, needsOneWholeBlockOf882Samples)
{
    auto audio = test::makeMonoSine (440.0, 1.0, 0.5f);

    audio.samples.resize (881);
    const auto tooShort = computeWaveform (audio, 50.0);
    EXPECT_TRUE (tooShort.low.empty() && tooShort.mid.empty() && tooShort.high.empty());
    // With no complete block the requested 50 is not reported; the rate is 1.0 instead.
    EXPECT_EQ (tooShort.pointsPerSecond, 1.0);

    audio.samples.resize (882);
    const auto onePoint = computeWaveform (audio, 50.0);
    ASSERT_EQ (onePoint.low.size(), 1u);
    ASSERT_EQ (onePoint.mid.size(), 1u);
    ASSERT_EQ (onePoint.high.size(), 1u);
    EXPECT_EQ (onePoint.pointsPerSecond, 50.0);
    // The sine's amplitude is only 0.5, yet the largest value is 1: the points are scaled, not raw
    // levels.
    EXPECT_EQ (std::max ({onePoint.low[0], onePoint.mid[0], onePoint.high[0]}), 1.0f);

    // 3527 samples hold three whole blocks; the remaining 881 are dropped instead of giving a
    // partial point.
    audio.samples.resize (882 * 3 + 881);
    EXPECT_EQ (computeWaveform (audio, 50.0).low.size(), 3u);
}

TEST (Waveform, ofSilenceIsAllZero)
{
    MonoAudio silence;
    silence.samples.assign (44100, 0.0f);
    const auto waveform = computeWaveform (silence, 50.0);
    ASSERT_EQ (waveform.low.size(), 50u);
    for (const auto* band : {&waveform.low, &waveform.mid, &waveform.high})
        EXPECT_EQ (largest (*band), 0.0f);
}

struct BandCase
{
    double frequencyHz;
    int dominantBand; // 0 low, 1 mid, 2 high
};

class WaveformBands : public testing::TestWithParam<BandCase>
{
};

TEST_P (WaveformBands, putsASineInItsOwnBand)
{
    const auto [frequency, dominant] = GetParam();
    const auto waveform = computeWaveform (test::makeMonoSine (frequency, 2.0, 0.5f), 50.0);
    ASSERT_EQ (waveform.low.size(), 100u);
    // The median keeps a few outlying points, such as those at the sudden start of the sine, from
    // deciding the comparison.
    const float bands[] = {median (waveform.low), median (waveform.mid), median (waveform.high)};
    for (int band = 0; band < 3; ++band)
    {
        if (band != dominant)
        {
            EXPECT_GT (bands[dominant], 2.0f * bands[band]) << frequency << " Hz, band " << band;
        }
    }
    for (const auto* values : {&waveform.low, &waveform.mid, &waveform.high})
        for (const auto value : *values)
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Sines, WaveformBands,
                          testing::Values (BandCase {50.0, 0}, BandCase {100.0, 0}, BandCase {800.0, 1},
                                           BandCase {8000.0, 2}));

TEST (Waveform, followsTheLoudnessOfTheSignalOverTime)
{
    auto audio = test::makeMonoSine (1000.0, 2.0, 0.8f);
    for (size_t i = audio.samples.size() / 2; i < audio.samples.size(); ++i)
        audio.samples[i] *= 0.25f; // -12 dB in the second second
    const auto waveform = computeWaveform (audio, 50.0);
    ASSERT_EQ (waveform.mid.size(), 100u);
    // Points 25 and 75 lie half a second into each half, away from the change of level. Dividing
    // them cancels the common scaling, so only the factor 0.25 remains.
    EXPECT_NEAR (waveform.mid[75] / waveform.mid[25], 0.25f, 0.01f);
}
} // namespace
} // namespace tarnwick::analysis
