// The real-input transform of the time-stretcher: N real samples to N / 2 complex bands centred on
// the half-band frequencies (k + ½) / N, and back. Built on a mixed-radix complex FFT (radix 2 and 4
// with one final radix-3 or radix-5 pass) that keeps real and imaginary parts in separate arrays.
#pragma once

#include "audio/dsp/TimeStretcher.h"

#include <vector>

namespace tarnwick
{
class TimeStretcher::Fft final
{
public:
    Fft() = default;

    /** Sets up for `fftSize` real samples; allocates all tables and work buffers. fftSize must be a
        multiple of 4 whose half is a power of two times 1, 3 or 5. */
    void prepare (int fftSize);

    int size() const noexcept { return realSize; }
    int bandCount() const noexcept { return complexSize; }

    /** X[k] = Σ t[n] e^(−2πi (k + ½) n / N) for k < N / 2, unnormalised. Reads `size()` samples. */
    void forward (const float* time, float* bandsReal, float* bandsImag) noexcept;

    /** t[n] = 2 Re Σ X[k] e^(+2πi (k + ½) n / N), so inverse (forward (t)) = N × t. */
    void inverse (const float* bandsReal, const float* bandsImag, float* time) noexcept;

    /** The complex FFT of size N / 2 on split data, in place; `inverseSign` uses e^(+2πi kn / M).
        Unnormalised. Exposed for tests. */
    void complexTransform (float* real, float* imag, bool inverseSign) noexcept;

private:
    enum class PassKind
    {
        radix2,
        radix4,
        radix3,
        radix5
    };

    // One self-sorting pass: combines sub-transforms of size `subSize` taken at stride `stride` into
    // transforms of size subSize × radix. Twiddles start at `twiddleOffset` in the tables.
    struct Pass
    {
        PassKind kind;
        int subSize;
        int stride;
        int twiddleOffset;
    };

    template <bool inverseSign>
    void runPasses (float* real, float* imag) noexcept;

    template <bool inverseSign>
    void radix2Pass (const Pass&, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;
    template <bool inverseSign>
    void radix4Pass (const Pass&, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;
    template <bool inverseSign>
    void radix3Pass (const Pass&, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;
    template <bool inverseSign>
    void radix5Pass (const Pass&, const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;

    int realSize = 0;
    int complexSize = 0;
    std::vector<Pass> passes;
    // Forward-sign twiddles of all passes; the inverse uses their conjugates.
    std::vector<float> twiddleReal, twiddleImag;
    // e^(−2πi n / N) for n < N / 2, and φ_k = e^(i(−2π (k + ½) / N − π / 2)) for k ≤ N / 4.
    std::vector<float> shiftReal, shiftImag, phiReal, phiImag;
    std::vector<float> workReal, workImag, spareReal, spareImag;
};
} // namespace tarnwick
