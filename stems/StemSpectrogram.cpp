#include "stems/StemSpectrogram.h"

#include <algorithm>
#include <cmath>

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

constexpr int prefetchDistance = 8; // bins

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

StemSpectrogram::StemSpectrogram()
    : window (fftSize)
    , scaledWindow (fftSize)
    , windowEnvelope (paddedLength, 0.0f)
    , blockBuffer (static_cast<std::size_t> (framesPerBlock) * blockStride, 0.0f)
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

    // The planes are bin-major, so frames are transformed a block at a time and written out with the
    // block's frames side by side: one cache line per bin instead of one per value.
    for (int firstFrame = 0; firstFrame < frameCount; firstFrame += framesPerBlock)
    {
        for (int k = 0; k < framesPerBlock; ++k)
        {
            // Only the first half of the buffer is input; the transform uses the rest as it likes.
            float* buffer = blockBuffer.data() + static_cast<std::size_t> (k) * blockStride;
            const float* frameStart = padded + (firstFrame + k + firstFramePosition) * frameHop;
            juce::FloatVectorOperations::multiply (buffer, frameStart, window.data(), fftSize);

            fft.performRealOnlyForwardTransform (buffer, true);
        }

        for (int bin = 0; bin < binCount; ++bin)
        {
            const auto first = static_cast<std::size_t> (bin * frameCount + firstFrame);
            for (int k = 0; k < framesPerBlock; ++k)
            {
                const float* buffer = blockBuffer.data() + static_cast<std::size_t> (k) * blockStride;
                real[first + (std::size_t) k] = buffer[2 * bin] * forwardScale;
                imaginary[first + (std::size_t) k] = buffer[2 * bin + 1] * forwardScale;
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

    for (int firstFrame = 0; firstFrame < frameCount; firstFrame += framesPerBlock)
    {
        for (int bin = 0; bin < binCount; ++bin)
        {
            const auto first = static_cast<std::size_t> (bin * frameCount + firstFrame);
            // Rows lie far apart, and each is read once: ask for a later row early.
            if (bin + prefetchDistance < binCount)
            {
                __builtin_prefetch (real + first + prefetchDistance * frameCount);
                __builtin_prefetch (imaginary + first + prefetchDistance * frameCount);
            }
            for (int k = 0; k < framesPerBlock; ++k)
            {
                float* buffer = blockBuffer.data() + static_cast<std::size_t> (k) * blockStride;
                buffer[2 * bin] = real[first + (std::size_t) k];
                buffer[2 * bin + 1] = imaginary[first + (std::size_t) k];
            }
        }

        for (int k = 0; k < framesPerBlock; ++k)
        {
            // The inverse reads bins 0 to fftSize / 2 only; the Nyquist bin is dropped.
            float* buffer = blockBuffer.data() + static_cast<std::size_t> (k) * blockStride;
            buffer[1] = 0.0f;
            buffer[2 * binCount] = 0.0f;
            buffer[2 * binCount + 1] = 0.0f;

            fft.performRealOnlyInverseTransform (buffer); // includes the factor 1 / fftSize

            float* overlap = overlapAddBuffer.data() + (firstFrame + k + firstFramePosition) * frameHop;
            juce::FloatVectorOperations::addWithMultiply (overlap, buffer, scaledWindow.data(), fftSize);
        }
    }

    const float* overlap = overlapAddBuffer.data() + segmentOffsetInPadded;
    const float* envelope = windowEnvelope.data() + segmentOffsetInPadded;
    if (envelopeCoversSegment)
        divideWholeSegment (output, overlap, envelope);
    else
        for (int i = 0; i < segmentLength; ++i)
            output[i] = envelope[i] > envelopeThreshold ? overlap[i] / envelope[i] : 0.0f;
}
