/*
 * Cuts windowed frames from a ring of past samples, turns them into spectra and adds
 * inverse-transformed frames into an output ring. prepare sizes the buffers, setWindows comes
 * next, and clear follows because it primes the output from the finished windows. Each frame
 * passes from the input snapshot through transformInput into a channel's spectrum, then through
 * overlapAdd into the live output. All channels share one time buffer, both ring positions and the
 * window sums, so they must advance together.
 */
#include "audio/dsp/stretch/TimeStretcherStft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick
{
void TimeStretcher::Stft::prepare (int channelCount, int newBlockLength, int newInterval, int newFftSize)
{
    jassert (channelCount >= 0 && newInterval > 0 && newBlockLength > newInterval && newFftSize >= newBlockLength);
    channels = channelCount;
    blockLength = newBlockLength;
    interval = newInterval;
    fftSize = newFftSize;
    bands = newFftSize / 2;
    // The interval + 1 spare samples let a frame end that far before the newest one: with a block
    // of 8 and an interval of 2, offsets 0 to 3 find intact history.
    ringLength = blockLength + interval + 1;

    fft.prepare (fftSize);

    const auto channelsSize = (size_t) channels;
    input.samples.assign (channelsSize * (size_t) ringLength, 0.0f);
    inputSnapshot.samples.assign (input.samples.size(), 0.0f);
    output.sums.assign (channelsSize * (size_t) blockLength, 0.0f);
    output.windowSum.assign ((size_t) blockLength, minimumWindowSum);
    outputSnapshot.sums.assign (output.sums.size(), 0.0f);
    outputSnapshot.windowSum.assign (output.windowSum.size(), minimumWindowSum);
    spectraReal.assign (channelsSize * (size_t) bands, 0.0f);
    spectraImag.assign (channelsSize * (size_t) bands, 0.0f);
    timeBuffer.assign ((size_t) std::max (fftSize, blockLength), 0.0f);
    analysisWindow.assign ((size_t) blockLength, 0.0f);
    synthesisWindow.assign ((size_t) blockLength, 0.0f);
}

double TimeStretcher::Stft::kaiserBeta (double blockOverInterval) noexcept
{
    const double r = blockOverInterval;
    double b = 8.0 / ((r + 3.0) * (r + 3.0)) + r + 0.25 * std::max (0.0, 3.0 - r);
    // The floor of 2 keeps the square root's argument from going negative. For r = 4, b is 8/49 +
    // 4 ≈ 4.163 and β ≈ 5.74.
    b = std::max (2.0, b);
    return std::numbers::pi * std::sqrt (b * b / 4.0 - 1.0);
}

double TimeStretcher::Stft::besselI0 (double x) noexcept
{
    double sum = 0.0;
    double term = 1.0;
    for (int k = 1;; ++k)
    {
        sum += term;
        term *= x * x / (4.0 * k * k);
        // The first term at or below 1e-4 is left out of the sum, and the negated test also stops
        // on NaN. For x = 2 the terms 1, 1, 0.25, 0.0278 and 0.0017 give about 2.2795.
        if (!(term > 1e-4))
            break;
    }
    return sum;
}

void TimeStretcher::Stft::setWindows (int hop)
{
    jassert (hop > 0 && hop < blockLength);
    const double beta = kaiserBeta ((double) blockLength / (double) hop);
    const double scale = 1.0 / besselI0 (beta);
    for (int i = 0; i < blockLength; ++i)
    {
        // Puts a = 0 at index blockLength / 2 for both parities: i = 4 of 8, i = 2 of 5.
        const double a = (double) (2 * i + blockLength % 2) / (double) blockLength - 1.0;
        analysisWindow[(size_t) i] = (float) (besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - a * a))) * scale);
    }

    // Scale each set of samples spaced `hop` apart so their squares sum to 1: overlapping frames
    // then add up to a constant window-product sum.
    for (int phase = 0; phase < hop; ++phase)
    {
        double sumOfSquares = 0.0;
        for (int i = phase; i < blockLength; i += hop)
        {
            const float w = analysisWindow[(size_t) i];
            sumOfSquares += (double) (w * w);
        }
        // Samples 0.3 and 0.4 in one set have norm 0.5 and become 0.6 and 0.8, whose squares sum
        // to 1.
        const double norm = std::sqrt (sumOfSquares);
        if (norm > 0.0)
            for (int i = phase; i < blockLength; i += hop)
                analysisWindow[(size_t) i] = (float) ((double) analysisWindow[(size_t) i] / norm);
    }

    synthesisWindow = analysisWindow;

    auto peakOf = [this] (const std::vector<float>& window)
    {
        // Scaling each phase separately can move the maximum, so it is searched for; starting at
        // the centre lets the centre win ties.
        int peak = blockLength / 2;
        for (int i = 0; i < blockLength; ++i)
            if (window[(size_t) i] > window[(size_t) peak])
                peak = i;
        return peak;
    };
    analysisPeak = peakOf (analysisWindow);
    synthesisPeak = peakOf (synthesisWindow);
}

void TimeStretcher::Stft::clear (float weight) noexcept
{
    input.writePos = blockLength;
    output.readPos = 0;
    std::fill (input.samples.begin(), input.samples.end(), 0.0f);
    std::fill (output.sums.begin(), output.sums.end(), 0.0f);
    std::fill (output.windowSum.begin(), output.windowSum.end(), 0.0f);
    std::fill (spectraReal.begin(), spectraReal.end(), 0.0f);
    std::fill (spectraImag.begin(), spectraImag.end(), 0.0f);

    // Each position gets the products that frames starting at 0, −h, −2h, … would have left there.
    accumulateWindowSum();
    // Running downwards adds entries that already hold their own later sums: with a block of 8 and
    // an interval of 2, position 1 collects products 1, 3, 5 and 7.
    for (int i = blockLength - interval - 1; i >= 0; --i)
        output.windowSum[(size_t) i] += output.windowSum[(size_t) (i + interval)];
    for (auto& w : output.windowSum)
        w = w * weight + minimumWindowSum;

    // Leaves the ring as if one interval had been read since the last frame, so the next frame
    // starts at the right overlap.
    skipOutput (interval);
}

// Leaves writePos alone so that every channel starts at the same index; advance it only after all
// have been pushed.
void TimeStretcher::Stft::pushInput (int channel, int count, const float* samples) noexcept
{
    float* ring = input.samples.data() + (size_t) channel * (size_t) ringLength;
    int pos = input.writePos;
    for (int i = 0; i < count; ++i)
    {
        ring[pos] = samples[i];
        if (++pos == ringLength)
            pos = 0;
    }
}

void TimeStretcher::Stft::advanceWritePosition (int count) noexcept
{
    input.writePos = (int) (((long long) input.writePos + count) % ringLength);
}

void TimeStretcher::Stft::takeInputSnapshot() noexcept
{
    std::copy (input.samples.begin(), input.samples.end(), inputSnapshot.samples.begin());
    inputSnapshot.writePos = input.writePos;
}

void TimeStretcher::Stft::takeOutputSnapshot() noexcept
{
    std::copy (output.sums.begin(), output.sums.end(), outputSnapshot.sums.begin());
    std::copy (output.windowSum.begin(), output.windowSum.end(), outputSnapshot.windowSum.begin());
    outputSnapshot.readPos = output.readPos;
}

void TimeStretcher::Stft::transformInput (int channel, int offset) noexcept
{
    const float* ring = inputSnapshot.samples.data() + (size_t) channel * (size_t) ringLength;
    const int peak = analysisPeak;
    // Adding two ring lengths keeps the dividend positive before the remainder. With ring 11,
    // block 8, writePos 3 and offset 1, reading starts at 16 % 11 = 5 and ends at index 1.
    int ringIndex = (inputSnapshot.writePos + 2 * ringLength - blockLength - offset) % ringLength;

    // The half-band transform treats its input as antiperiodic, so the part of the frame before the
    // window's peak wraps to the end of the buffer negated.
    float* time = timeBuffer.data();
    for (int i = 0; i < blockLength; ++i)
    {
        const float v = analysisWindow[(size_t) i] * ring[ringIndex];
        if (++ringIndex == ringLength)
            ringIndex = 0;
        if (i >= peak)
            time[i - peak] = v;
        else
            time[fftSize - peak + i] = -v;
    }
    // Clears what an earlier transform left between the two halves of the frame; the gap is empty
    // when fftSize equals blockLength.
    std::fill (time + (blockLength - peak), time + (fftSize - peak), 0.0f);

    fft.forward (time, spectrumReal (channel), spectrumImag (channel));
}

void TimeStretcher::Stft::overlapAdd (int channel) noexcept
{
    // The window sums serve all channels, so channel 0 must be added exactly once per frame, and
    // readPos must not move until the last channel is done.
    if (channel == 0)
        accumulateWindowSum();

    float* time = timeBuffer.data();
    fft.inverse (spectrumReal (channel), spectrumImag (channel), time);

    float* sums = output.sums.data() + (size_t) channel * (size_t) blockLength;
    const int peak = synthesisPeak;
    int pos = output.readPos;
    for (int i = 0; i < blockLength; ++i)
    {
        // Undoes transformInput's wrap, negating the part before the peak again.
        const float t = i < peak ? -time[fftSize - peak + i] : time[i - peak];
        sums[pos] += synthesisWindow[(size_t) i] * t;
        if (++pos == blockLength)
            pos = 0;
    }
}

void TimeStretcher::Stft::accumulateWindowSum() noexcept
{
    // Reading divides by the window sum, so this factor scales the output down by fftSize.
    const auto n = (float) fftSize;
    int pos = output.readPos;
    for (int i = 0; i < blockLength; ++i)
    {
        output.windowSum[(size_t) pos] += n * analysisWindow[(size_t) i] * synthesisWindow[(size_t) i];
        if (++pos == blockLength)
            pos = 0;
    }
}

void TimeStretcher::Stft::skipOutput (int count) noexcept
{
    int pos = output.readPos;
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < channels; ++c)
            output.sums[(size_t) c * (size_t) blockLength + (size_t) pos] = 0.0f;
        // A tiny non-zero divisor makes an emptied position read as 0 rather than 0 / 0.
        output.windowSum[(size_t) pos] = minimumWindowSum;
        if (++pos == blockLength)
            pos = 0;
    }
    output.readPos = pos;
}

void TimeStretcher::Stft::addToOutput (int channel, int count, const float* samples) noexcept
{
    float* sums = output.sums.data() + (size_t) channel * (size_t) blockLength;
    int pos = output.readPos;
    const int limit = std::min (count, blockLength);
    for (int i = 0; i < limit; ++i)
    {
        // Cancels the division made on reading: 0.5 at a window sum of 2 is stored as 1 and reads
        // back as 0.5, provided no further frame changes that sum first.
        sums[pos] += samples[i] * output.windowSum[(size_t) pos];
        if (++pos == blockLength)
            pos = 0;
    }
}
} // namespace tarnwick
