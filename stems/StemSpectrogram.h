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
    std::vector<float> window;         // periodic Hann window
    std::vector<float> scaledWindow;   // the window times the inverse scale
    std::vector<float> windowEnvelope; // sum of squared windows over every frame position
    // Frames are transformed a block at a time. Each transform buffer holds 2 * fftSize floats, as the
    // real-only transforms need, and starts a little past a power of two from the previous one, so that
    // the block's buffers don't all fall into the same cache sets.
    static constexpr int framesPerBlock = 16;
    static constexpr std::size_t blockStride = 2 * fftSize + 64;
    static_assert (frameCount % framesPerBlock == 0);

    std::vector<float> blockBuffer;      // framesPerBlock transform buffers, blockStride floats apart
    std::vector<float> paddedSignal;     // the reflect-padded input of the last forward transform
    std::vector<float> overlapAddBuffer; // paddedLength samples
    bool envelopeCoversSegment = false;  // the envelope is above its threshold all over the segment

    JUCE_DECLARE_NON_COPYABLE (StemSpectrogram)
};
