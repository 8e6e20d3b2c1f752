// The magnitude spectrum of fixed-size Hann-windowed frames of a signal, used by the onset envelope
// (1024-sample frames) and the chroma (8192). Built once per pass and reused for every frame.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

namespace tarnwick::analysis
{
class Spectrum final
{
public:
    /** `frameSize` must be a power of two. */
    explicit Spectrum (int frameSize);

    int size() const noexcept { return frameSize; }

    /** The frameSize / 2 magnitudes of the frame starting at `firstSample` (unnormalised forward transform,
        one-sided, so a full-scale sine at a bin centre reads about frameSize / 2). Samples past the end of
        the signal count as zero. Element 0 joins the DC and Nyquist bins. */
    void magnitudes (const std::vector<float>& signal, std::int64_t firstSample, std::vector<float>& out);

private:
    int frameSize;
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<float> work; // frameSize complex values, interleaved
};
} // namespace tarnwick::analysis
