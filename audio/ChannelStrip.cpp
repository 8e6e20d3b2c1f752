/*
 * Scales stereo chunks in place and meters the result; the gains arrive through atomics, while
 * lastGain and peak carry over from one process call to the next.
 */
#include "audio/ChannelStrip.h"

#include <cmath>

namespace tarnwick
{
float ChannelStrip::peakDecayFor (int numFrames) noexcept
{
    // Two chunks of 512 frames (about 0.922 each) fall as far as one of 1024.
    return std::pow (0.85f, (float) numFrames / 1024.0f);
}

void ChannelStrip::process (float* left, float* right, int numFrames, float peakDecay) noexcept
{
    if (numFrames <= 0)
        return;

    const auto target = channelVolume.load() * crossfaderGain.load();
    const auto step = (target - lastGain) / (float) numFrames;
    float chunkPeak = 0.0f;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        // From 0 to 1 over four frames this gives 0, 0.25, 0.5 and 0.75; the next chunk starts at
        // 1.
        const auto gain = lastGain + step * (float) frame;
        left[frame] *= gain;
        right[frame] *= gain;
        chunkPeak = juce::jmax (chunkPeak, std::abs (left[frame]), std::abs (right[frame]));
    }

    lastGain = target;
    peak = juce::jmax (peak * peakDecay, chunkPeak);
    peakLevel.store (peak);
}

CrossfaderGains crossfaderGainsAt (double position) noexcept
{
    const auto x = (float) juce::jlimit (-1.0, 1.0, position);
    const auto theta = (x + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
    const auto root2 = juce::MathConstants<float>::sqrt2;
    // jlimit also keeps cos (π/2), which is a tiny negative number in floats, at exactly 0.
    return {juce::jlimit (0.0f, 1.0f, root2 * std::cos (theta)), juce::jlimit (0.0f, 1.0f, root2 * std::sin (theta))};
}
} // namespace tarnwick
