// The short-time Fourier transform pair that the separation network was trained with: one segment
// channel in, four planes of 2048 bins by 336 frames out, and back. The signal path owns one per
// separation; it is not shared between threads.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

class StemSpectrogram final
{
public:
    static constexpr int segmentLength = 343980; // 7.8 s at 44100 Hz, the network's input length
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int frameHop = 1024;
    static constexpr int frameCount = 336; // whole hops covering a segment: 336 * 1024 = 344064
    static constexpr int binCount = 2048;  // the Nyquist bin is dropped
    static constexpr int planeSize = binCount * frameCount;
    static constexpr int outerPaddingBefore = 1536;
    static constexpr int outerPaddingAfter = frameCount * frameHop - segmentLength + outerPaddingBefore;
    static constexpr int centrePadding = fftSize / 2;
    static constexpr int paddedLength = segmentLength + outerPaddingBefore + outerPaddingAfter + 2 * centrePadding;
    static constexpr float envelopeThreshold = 1.0e-11f;

    StemSpectrogram();

    /** Transforms one channel of segmentLength samples into the real and imaginary planes that start
        at the given offsets of `spec`; a value of bin b and frame t lands at b * frameCount + t. */
    void forward (const float* segmentChannel, float* spec, std::size_t realPlaneOffset,
                  std::size_t imaginaryPlaneOffset);

    /** Turns the two planes at the given offsets back into segmentLength samples. */
    void inverse (const float* spec, std::size_t realPlaneOffset, std::size_t imaginaryPlaneOffset, float* output);

private:
    juce::dsp::FFT fft {fftOrder};
    std::vector<float> window;           // periodic Hann window
    std::vector<float> windowEnvelope;   // sum of squared windows over every frame position
    std::vector<float> transformBuffer;  // 2 * fftSize, as the real-only transforms need
    std::vector<float> paddedSignal;     // the reflect-padded input of the last forward transform
    std::vector<float> overlapAddBuffer; // paddedLength samples

    JUCE_DECLARE_NON_COPYABLE (StemSpectrogram)
};
