#include "stems/StemSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <mutex>

namespace
{
// Frames sit at positions 2..337 of the centre-padded signal; positions 0, 1, 338 and 339 hold no
// frame but still count in the window envelope, exactly as the network's training transform did.
constexpr int firstFramePosition = 2;
constexpr int framePositionCount = StemSpectrogram::frameCount + 4;
constexpr int onceReflectedLength =
    StemSpectrogram::outerPaddingBefore + StemSpectrogram::segmentLength + StemSpectrogram::outerPaddingAfter;
constexpr int segmentOffsetInPadded = StemSpectrogram::centrePadding + StemSpectrogram::outerPaddingBefore;

// Both scales are exactly 1/64 and 64, the square root of the transform size.
const float forwardScale = static_cast<float> (1.0 / std::sqrt (static_cast<double> (StemSpectrogram::fftSize)));
const float inverseScale = static_cast<float> (std::sqrt (static_cast<double> (StemSpectrogram::fftSize)));

// FFTW's planner is shared by every transform in the process, and the framework plans on whichever
// thread builds an FFT, under a lock of its own that the plans below can't take: so the planner is made
// safe for threads once, before main runs any thread.
[[maybe_unused]] const bool plannerIsThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();

static_assert (StemSpectrogram::outerPaddingAfter == 1620);
static_assert (StemSpectrogram::segmentLength % 4 == 0);

// A loop of a fixed length over arrays that don't overlap, which the compiler turns into vector code.
void divideWholeSegment (float* __restrict output, const float* __restrict overlap, const float* __restrict envelope)
{
    for (int i = 0; i < StemSpectrogram::segmentLength; ++i)
        output[i] = overlap[i] / envelope[i];
}
static_assert (StemSpectrogram::paddedLength == (framePositionCount + 3) * StemSpectrogram::frameHop);
static_assert (StemSpectrogram::paddedLength == 351232);
} // namespace

int StemSpectrogram::withMeasuredPlans (int order)
{
    // The framework asks FFTW for quick plans. For the 14 × 336 transforms of a six-stem segment it pays to
    // measure the fastest plan once per process (about a second) and leave it in FFTW's wisdom, which the
    // quick planner then uses: the transforms run about twice as fast.
    static std::once_flag once;
    std::call_once (once,
                    [order]
                    {
                        // In place, like the framework's; FFTW's own allocation, like its plans'.
                        const int size = 1 << order;
                        float* buffer = fftwf_alloc_real (2 * static_cast<std::size_t> (size));
                        auto* bins = reinterpret_cast<fftwf_complex*> (buffer);
                        constexpr unsigned flags = FFTW_MEASURE | FFTW_UNALIGNED;
                        fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (size, buffer, bins, flags));
                        fftwf_destroy_plan (fftwf_plan_dft_c2r_1d (size, bins, buffer, flags));
                        fftwf_free (buffer);
                    });
    return order;
}

StemSpectrogram::StemSpectrogram()
    : window (fftSize)
    , scaledWindow (fftSize)
    , windowEnvelope (paddedLength, 0.0f)
    , frameSpectra (std::make_unique_for_overwrite<float[]> (static_cast<std::size_t> (frameCount) * frameStride))
    , paddedSignal (paddedLength, 0.0f)
    , overlapAddBuffer (paddedLength, 0.0f)
{
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = static_cast<float> (
            0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / static_cast<double> (fftSize)));

    // Scaling by 64 is exact, so this gives the same products as scaling the frame and then windowing it.
    for (int i = 0; i < fftSize; ++i)
        scaledWindow[(size_t) i] = inverseScale * window[(size_t) i];

    for (int position = 0; position < framePositionCount; ++position)
    {
        auto* envelope = windowEnvelope.data() + position * frameHop;
        for (int j = 0; j < fftSize; ++j)
            envelope[j] += window[(size_t) j] * window[(size_t) j];
    }

    const auto* segmentEnvelope = windowEnvelope.data() + segmentOffsetInPadded;
    envelopeCoversSegment = std::all_of (segmentEnvelope, segmentEnvelope + segmentLength,
                                         [] (float value) { return value > envelopeThreshold; });
}

void StemSpectrogram::forward (const float* segmentChannel, float* spec, std::size_t realPlaneOffset,
                               std::size_t imaginaryPlaneOffset)
{
    // Reflect-pad the segment by 1536 before and 1620 after, then the result by 2048 on each side;
    // reflection never repeats the edge sample.
    float* padded = paddedSignal.data();
    std::copy (segmentChannel, segmentChannel + segmentLength, padded + segmentOffsetInPadded);

    for (int i = 0; i < outerPaddingBefore; ++i)
        padded[centrePadding + i] = segmentChannel[outerPaddingBefore - i];
    for (int j = 0; j < outerPaddingAfter; ++j)
        padded[segmentOffsetInPadded + segmentLength + j] = segmentChannel[segmentLength - 2 - j];

    const float* once = padded + centrePadding;
    for (int i = 0; i < centrePadding; ++i)
        padded[i] = once[centrePadding - i];
    for (int j = 0; j < centrePadding; ++j)
        padded[centrePadding + onceReflectedLength + j] = once[onceReflectedLength - 2 - j];

    float* real = spec + realPlaneOffset;
    float* imaginary = spec + imaginaryPlaneOffset;

    // One spectrum per frame first, then written out to the bin-major planes a few rows at a time, so
    // that each row is written in order.
    for (int frame = 0; frame < frameCount; ++frame)
    {
        // Only the first half of the buffer is input; the transform uses the rest as it likes.
        float* buffer = frameSpectra.get() + static_cast<std::size_t> (frame) * frameStride;
        const float* frameStart = padded + (frame + firstFramePosition) * frameHop;
        juce::FloatVectorOperations::multiply (buffer, frameStart, window.data(), fftSize);
        fft.performRealOnlyForwardTransform (buffer, true);
    }

    for (int firstBin = 0; firstBin < binCount; firstBin += binsPerTile)
    {
        float* realRows = real + static_cast<std::size_t> (firstBin) * frameCount;
        float* imaginaryRows = imaginary + static_cast<std::size_t> (firstBin) * frameCount;
        for (int frame = 0; frame < frameCount; ++frame)
        {
            const float* bins = frameSpectra.get() + static_cast<std::size_t> (frame) * frameStride + 2 * firstBin;
            for (int j = 0; j < binsPerTile; ++j)
            {
                realRows[j * frameCount + frame] = bins[2 * j] * forwardScale;
                imaginaryRows[j * frameCount + frame] = bins[2 * j + 1] * forwardScale;
            }
        }
    }
    std::fill (imaginary, imaginary + frameCount, 0.0f); // bin 0 is real
}

void StemSpectrogram::inverse (const float* spec, std::size_t realPlaneOffset, std::size_t imaginaryPlaneOffset,
                               float* output)
{
    std::fill (overlapAddBuffer.begin(), overlapAddBuffer.end(), 0.0f);

    const float* real = spec + realPlaneOffset;
    const float* imaginary = spec + imaginaryPlaneOffset;

    // The planes are bin-major and come fresh from the network, so they are read once, in order, a few
    // rows at a time, and turned into one complex spectrum per frame.
    for (int firstBin = 0; firstBin < binCount; firstBin += binsPerTile)
    {
        const float* realRows = real + static_cast<std::size_t> (firstBin) * frameCount;
        const float* imaginaryRows = imaginary + static_cast<std::size_t> (firstBin) * frameCount;
        for (int frame = 0; frame < frameCount; ++frame)
        {
            float* bins = frameSpectra.get() + static_cast<std::size_t> (frame) * frameStride + 2 * firstBin;
            for (int j = 0; j < binsPerTile; ++j)
            {
                bins[2 * j] = realRows[j * frameCount + frame];
                bins[2 * j + 1] = imaginaryRows[j * frameCount + frame];
            }
        }
    }

    for (int frame = 0; frame < frameCount; ++frame)
    {
        // The inverse reads bins 0 to fftSize / 2 only; the Nyquist bin is dropped.
        float* buffer = frameSpectra.get() + static_cast<std::size_t> (frame) * frameStride;
        buffer[1] = 0.0f;
        buffer[2 * binCount] = 0.0f;
        buffer[2 * binCount + 1] = 0.0f;

        fft.performRealOnlyInverseTransform (buffer); // includes the factor 1 / fftSize

        float* overlap = overlapAddBuffer.data() + (frame + firstFramePosition) * frameHop;
        juce::FloatVectorOperations::addWithMultiply (overlap, buffer, scaledWindow.data(), fftSize);
    }

    const float* overlap = overlapAddBuffer.data() + segmentOffsetInPadded;
    const float* envelope = windowEnvelope.data() + segmentOffsetInPadded;
    if (envelopeCoversSegment)
        divideWholeSegment (output, overlap, envelope);
    else
        for (int i = 0; i < segmentLength; ++i)
            output[i] = envelope[i] > envelopeThreshold ? overlap[i] / envelope[i] : 0.0f;
}
