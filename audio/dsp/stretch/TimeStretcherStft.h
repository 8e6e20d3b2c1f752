// The frame machinery of the time-stretcher: the per-channel input history, the Kaiser analysis
// and synthesis windows, the transform of one input frame into a spectrum and the overlap-add of a
// spectrum into the output sums, normalised by a running sum of window products.
#pragma once

#include "audio/dsp/TimeStretcher.h"
#include "audio/dsp/stretch/TimeStretcherFft.h"

#include <vector>

namespace tarnwick
{
class TimeStretcher::Stft final
{
public:
    /** C rings of (L + h + 1) samples with one shared write position (the next index to write). */
    struct InputHistory
    {
        std::vector<float> samples;
        int writePos = 0;
    };

    /** C output sums of L samples, one window-sum ring of L samples and the next position to read. */
    struct OutputSums
    {
        std::vector<float> sums;
        std::vector<float> windowSum;
        int readPos = 0;
    };

    Stft() = default;

    /** Sizes every buffer and the transform (allocates). Call setWindows and clear afterwards. */
    void prepare (int channels, int blockLength, int interval, int fftSize);

    // --- Setup -----------------------------------------------------------------------------------
    /** Computes the normalised Kaiser windows for frames `hop` samples apart and their peaks. */
    void setWindows (int hop);
    /** Empties every buffer and primes the window-sum ring with `weight` × the window products of
        frames that were never added, so that output rises softly after a clear. */
    void clear (float weight) noexcept;

    // --- Input -----------------------------------------------------------------------------------
    /** Copies samples into the channel's history ring at the write position, wrapping. The caller
        advances the shared write position once for all channels. */
    void pushInput (int channel, int count, const float* samples) noexcept;
    void advanceWritePosition (int count) noexcept;
    void takeInputSnapshot() noexcept;
    /** Windows the frame ending `offset` samples before the newest sample of the input snapshot and
        transforms it into the channel's spectrum, with the window's peak at time 0. */
    void transformInput (int channel, int offset) noexcept;

    // --- Output ----------------------------------------------------------------------------------
    /** Inverse-transforms the channel's spectrum and adds it, windowed, into the live output sums
        from the read position; channel 0 first adds the window products to the window-sum ring. */
    void overlapAdd (int channel) noexcept;
    void accumulateWindowSum() noexcept;
    /** For `count` positions from the live read position: sums 0, window sum 1e-30; advances. */
    void skipOutput (int count) noexcept;
    /** Adds samples[i] × windowSum into the live output sum at (read position + i) mod L. */
    void addToOutput (int channel, int count, const float* samples) noexcept;
    void takeOutputSnapshot() noexcept;

    /** Reads one output sample per channel (sum / window sum), then empties that position. */
    template <typename Writer>
    void readOutputSample (OutputSums& from, Writer&& write) noexcept
    {
        const auto pos = (size_t) from.readPos;
        const float windowSum = from.windowSum[pos];
        for (int c = 0; c < channels; ++c)
        {
            auto& sum = from.sums[(size_t) c * (size_t) blockLength + pos];
            write (c, sum / windowSum);
            sum = 0.0f;
        }
        from.windowSum[pos] = minimumWindowSum;
        from.readPos = from.readPos + 1 == blockLength ? 0 : from.readPos + 1;
    }

    // --- State -----------------------------------------------------------------------------------
    InputHistory input, inputSnapshot;
    OutputSums output, outputSnapshot;

    float* spectrumReal (int channel) noexcept { return spectraReal.data() + (size_t) channel * (size_t) bands; }
    float* spectrumImag (int channel) noexcept { return spectraImag.data() + (size_t) channel * (size_t) bands; }

    const std::vector<float>& getAnalysisWindow() const noexcept { return analysisWindow; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }
    int getAnalysisPeak() const noexcept { return analysisPeak; }
    int getSynthesisPeak() const noexcept { return synthesisPeak; }
    int getRingLength() const noexcept { return ringLength; }
    Fft& getFft() noexcept { return fft; }

    /** The Kaiser β for frames of L samples taken every h samples, from r = L / h. */
    static double kaiserBeta (double blockOverInterval) noexcept;
    /** The modified Bessel function I0 by its power series, stopped once a term is ≤ 1e-4. */
    static double besselI0 (double x) noexcept;

    static constexpr float minimumWindowSum = 1e-30f;

private:
    int channels = 0;
    int blockLength = 0;
    int interval = 0;
    int fftSize = 0;
    int bands = 0;
    int ringLength = 0;

    Fft fft;
    std::vector<float> spectraReal, spectraImag;
    std::vector<float> timeBuffer;
    std::vector<float> analysisWindow, synthesisWindow;
    int analysisPeak = 0;
    int synthesisPeak = 0;
};
} // namespace tarnwick
