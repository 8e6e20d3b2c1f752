// Integrated loudness (K-weighted, gated over 400 ms blocks) and sample peak of a stereo signal. The mix
// export feeds it every rendered block and reads both at the end to choose its gain; the background export
// measures the written file with it again. A plain value object for one measurement, used by one thread.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick
{
class LoudnessMeter final
{
public:
    /** Designs the K-weighting for the rate; starts with no measurement. */
    explicit LoudnessMeter (double sampleRate);

    /** Feeds numSamples frames of channels[0] (left) and channels[1] (right). Where the caller cuts its
        blocks makes no difference. Allocates only one value per completed 100 ms. */
    void process (const float* const* channels, int numSamples);

    /** LUFS, or negative infinity for silence or less than 400 ms of audio. Leaves the meter unchanged. */
    double integratedLoudness() const;

    /** The largest absolute sample value of either channel so far. */
    float peak = 0.0f;

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct ChannelFilter
    {
        Biquad shelf, highPass;
    };

    ChannelFilter filters[2];
    int subBlockLength = 0;
    std::vector<double> subBlockPowers;
    double runningSum = 0.0;
    int runningCount = 0;
};
} // namespace tarnwick
