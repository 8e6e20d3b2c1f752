// The short-time Fourier transform pair that the separation network was trained with: one segment
// channel in, four planes of 2048 bins by 336 frames out, and back. The signal path owns one per
// separation; it is not shared between threads.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>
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
    static int withMeasuredPlans (int order);

    juce::dsp::FFT fft {withMeasuredPlans (fftOrder)};
    std::vector<float> window;         // periodic Hann window
    std::vector<float> scaledWindow;   // the window times the inverse scale
    std::vector<float> windowEnvelope; // sum of squared windows over every frame position
    // One complex spectrum per frame, the layout the transforms work in; the planes are bin-major and
    // are converted to and from it binsPerTile rows at a time, so that each row is read or written in
    // order. A frame has the 2 * fftSize floats the transforms ask for, but only the first fftSize + 2
    // are ever touched, so the rest never takes up memory.
    static constexpr int binsPerTile = 16;
    static constexpr std::size_t frameStride = 2 * fftSize + 64;
    static_assert (binCount % binsPerTile == 0);
    std::unique_ptr<float[]> frameSpectra;
    std::vector<float> paddedSignal;     // the reflect-padded input of the last forward transform
    std::vector<float> overlapAddBuffer; // paddedLength samples
    bool envelopeCoversSegment = false;  // the envelope is above its threshold all over the segment

    JUCE_DECLARE_NON_COPYABLE (StemSpectrogram)
};
