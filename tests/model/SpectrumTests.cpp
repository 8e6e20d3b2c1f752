#include "AnalysisSignals.h"
#include "model/analysis/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::analysis
{
namespace
{
TEST (Spectrum, readsAFullScaleSineAtABinCentreAsHalfTheFrameSize)
{
    // Bin 32 of a 1024 frame; the periodic Hann window halves the peak of the unnormalised transform,
    // and the one-sided doubling restores it to N / 2.
    const auto sine = test::makeMonoSine (32.0 * 44100.0 / 1024.0, 0.1, 1.0f);
    Spectrum spectrum (1024);
    std::vector<float> magnitudes;
    spectrum.magnitudes (sine.samples, 0, magnitudes);
    ASSERT_EQ (magnitudes.size(), 512u);
    EXPECT_NEAR (magnitudes[32], 512.0f, 0.5f);
    EXPECT_NEAR (magnitudes[31], 256.0f, 0.5f);
    EXPECT_LT (magnitudes[40], 1.0e-2f);
}

TEST (Spectrum, treatsSamplesPastTheEndAsSilence)
{
    MonoAudio dc;
    dc.samples.assign (100, 1.0f);
    Spectrum spectrum (1024);
    std::vector<float> magnitudes (3, 9.0f);
    spectrum.magnitudes (dc.samples, 100, magnitudes);
    EXPECT_EQ (*std::max_element (magnitudes.begin(), magnitudes.end()), 0.0f);

    spectrum.magnitudes (dc.samples, 0, magnitudes);
    EXPECT_GT (magnitudes[0], 0.0f); // the 100 windowed samples at the frame's start
}
} // namespace
} // namespace tarnwick::analysis
