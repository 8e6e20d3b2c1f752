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

static_assert (StemSpectrogram::outerPaddingAfter == 1620);
static_assert (StemSpectrogram::paddedLength == (framePositionCount + 3) * StemSpectrogram::frameHop);
static_assert (StemSpectrogram::paddedLength == 351232);
} // namespace

StemSpectrogram::StemSpectrogram()
    : window (fftSize)
    , windowEnvelope (paddedLength, 0.0f)
    , transformBuffer (2 * fftSize, 0.0f)
    , paddedSignal (paddedLength, 0.0f)
    , overlapAddBuffer (paddedLength, 0.0f)
{
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = static_cast<float> (
            0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / static_cast<double> (fftSize)));

    for (int position = 0; position < framePositionCount; ++position)
    {
        auto* envelope = windowEnvelope.data() + position * frameHop;
        for (int j = 0; j < fftSize; ++j)
            envelope[j] += window[(size_t) j] * window[(size_t) j];
    }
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
    float* buffer = transformBuffer.data();

    for (int frame = 0; frame < frameCount; ++frame)
    {
        const float* frameStart = padded + (frame + firstFramePosition) * frameHop;
        for (int j = 0; j < fftSize; ++j)
            buffer[j] = frameStart[j] * window[(size_t) j];
        std::fill (buffer + fftSize, buffer + 2 * fftSize, 0.0f);

        fft.performRealOnlyForwardTransform (buffer, true);

        for (int bin = 0; bin < binCount; ++bin)
        {
            const auto index = static_cast<std::size_t> (bin * frameCount + frame);
            real[index] = buffer[2 * bin] * forwardScale;
            imaginary[index] = buffer[2 * bin + 1] * forwardScale;
        }
        imaginary[frame] = 0.0f; // bin 0 is real
    }
}

void StemSpectrogram::inverse (const float* spec, std::size_t realPlaneOffset, std::size_t imaginaryPlaneOffset,
                               float* output)
{
    std::fill (overlapAddBuffer.begin(), overlapAddBuffer.end(), 0.0f);

    const float* real = spec + realPlaneOffset;
    const float* imaginary = spec + imaginaryPlaneOffset;
    float* buffer = transformBuffer.data();

    for (int frame = 0; frame < frameCount; ++frame)
    {
        for (int bin = 0; bin < binCount; ++bin)
        {
            const auto index = static_cast<std::size_t> (bin * frameCount + frame);
            buffer[2 * bin] = real[index];
            buffer[2 * bin + 1] = imaginary[index];
        }
        buffer[1] = 0.0f;
        std::fill (buffer + 2 * binCount, buffer + 2 * fftSize, 0.0f);

        fft.performRealOnlyInverseTransform (buffer); // includes the factor 1 / fftSize

        float* overlap = overlapAddBuffer.data() + (frame + firstFramePosition) * frameHop;
        for (int j = 0; j < fftSize; ++j)
            overlap[j] += inverseScale * buffer[j] * window[(size_t) j];
    }

    const float* overlap = overlapAddBuffer.data() + segmentOffsetInPadded;
    const float* envelope = windowEnvelope.data() + segmentOffsetInPadded;
    for (int i = 0; i < segmentLength; ++i)
        output[i] = envelope[i] > envelopeThreshold ? overlap[i] / envelope[i] : 0.0f;
}
