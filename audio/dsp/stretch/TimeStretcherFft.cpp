/*
 * Turns N real samples into N / 2 half-band-centred complex bands and back through one complex FFT
 * of half that size, M = N / 2. prepare must run first: it factors M into a list of passes and
 * fills the tables that the transforms then read. Forward packs and twists the samples, runs the
 * passes, and separates the even and odd halves by pairing each band with its mirror; inverse
 * undoes those stages in reverse order. Both directions share one set of forward-sign tables,
 * conjugated where needed. The work and spare buffers are overwritten by the transforms, so one
 * instance can't serve two transforms at the same time.
 */
#include "audio/dsp/stretch/TimeStretcherFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// e^(−2πi index / size) for the forward sign, computed in double.
void appendForwardTwiddle (std::vector<float>& real, std::vector<float>& imag, long long index, long long size)
{
    // Each entry is computed from its own index instead of by repeated multiplication, so rounding
    // errors do not build up along a table.
    const double angle = -twoPi * (double) index / (double) size;
    real.push_back ((float) std::cos (angle));
    imag.push_back ((float) std::sin (angle));
}

// (a + ib) × w, with w conjugated for the inverse sign.
template <bool inverseSign>
inline void multiplyByTwiddle (float& re, float& im, float wRe, float wIm) noexcept
{
    // wIm is a by-value copy, so flipping its sign leaves the shared table untouched.
    if constexpr (inverseSign)
        wIm = -wIm;
    // The new real part waits in r because the imaginary part still needs the old re.
    const float r = re * wRe - im * wIm;
    im = re * wIm + im * wRe;
    re = r;
}

// Multiplies (re, im) by −i for the forward sign and by +i for the inverse sign.
template <bool inverseSign>
inline void rotateQuarter (float& re, float& im) noexcept
{
    // A quarter turn is a swap and one sign change, so it needs no multiplication; r keeps the old
    // re, which the swap overwrites.
    const float r = re;
    if constexpr (inverseSign)
    {
        re = -im;
        im = r;
    }
    else
    {
        re = im;
        im = -r;
    }
}
} // namespace

// Rebuilds the plan and all tables from scratch, so it may be called again with another size. It
// allocates, which leaves the transforms free to run without allocating.
void TimeStretcher::Fft::prepare (int fftSize)
{
    // A multiple of 4 makes M even, which the mirror pairing in forward and inverse relies on. The
    // lower bound also matters to the halving loop below, since zero would stay even forever.
    jassert (fftSize >= 4 && fftSize % 4 == 0);
    realSize = fftSize;
    complexSize = fftSize / 2;

    // Strips the factors of two from M. For fftSize 48, M is 24, the odd factor ends at 3 and the
    // power-of-two part is 8.
    int oddFactor = complexSize;
    while (oddFactor % 2 == 0)
        oddFactor /= 2;
    jassert (oddFactor == 1 || oddFactor == 3 || oddFactor == 5);
    const int powerOfTwoSize = complexSize / oddFactor;

    passes.clear();
    twiddleReal.clear();
    twiddleImag.clear();

    // Self-sorting decimation in time: data of pass level m holds sub-transform r (of the samples
    // r, r + S, r + 2S, …) at index k × S + r. The first level (m = 1, S = M) is the input itself and
    // the last (m = M, S = 1) is the natural-order result, so no bit reversal is needed.
    int subSize = 1;
    // subSize × stride stays equal to M throughout: each pass multiplies one by its radix and
    // divides the other by it.
    int stride = complexSize;
    auto addPass = [&] (PassKind kind, int radix)
    {
        // Records subSize, stride and the table offset as they stand before this pass; they are
        // advanced only after its twiddles are appended.
        passes.push_back ({kind, subSize, stride, (int) twiddleReal.size()});
        // Twiddles are stored in runs of subSize entries, one run for each input t from 1 up;
        // input 0 needs none because its factor is 1. The passes index the table by this layout.
        // The products are formed in 64 bits so that large sizes do not overflow.
        for (int t = 1; t < radix; ++t)
            for (int k = 0; k < subSize; ++k)
                appendForwardTwiddle (twiddleReal, twiddleImag, (long long) t * k, (long long) radix * subSize);
        subSize *= radix;
        stride /= radix;
    };

    int log2Size = 0;
    while ((1 << log2Size) < powerOfTwoSize)
        ++log2Size;
    // Radix-4 passes consume two factors of two each, so an odd exponent needs a single radix-2
    // pass. For M = 24 the exponent is 3, giving radix 2, 4, then 3, with subSize going 1, 2, 8,
    // 24 and stride 24, 12, 3, 1.
    if (log2Size % 2 == 1)
        addPass (PassKind::radix2, 2);
    while (subSize < powerOfTwoSize)
        addPass (PassKind::radix4, 4);
    if (oddFactor == 3)
        addPass (PassKind::radix3, 3);
    else if (oddFactor == 5)
        addPass (PassKind::radix5, 5);
    // Confirms that the passes multiply up to exactly M and that the last one leaves the result in
    // natural order.
    jassert (subSize == complexSize && stride == 1);

    shiftReal.clear();
    shiftImag.clear();
    // Multiplying packed sample n by this factor moves the FFT's whole-band frequencies up by half
    // a band of the real transform's grid.
    for (int n = 0; n < complexSize; ++n)
        appendForwardTwiddle (shiftReal, shiftImag, n, realSize);

    phiReal.clear();
    phiImag.clear();
    // A quarter of N is enough, because each entry serves band k and its mirror M − 1 − k
    // together.
    for (int k = 0; k <= realSize / 4; ++k)
    {
        // The −π / 2 folds a factor of −i into the table. It cancels the i that the odd samples
        // pick up from being packed as imaginary parts.
        const double angle = -twoPi * (k + 0.5) / realSize - std::numbers::pi / 2.0;
        phiReal.push_back ((float) std::cos (angle));
        phiImag.push_back ((float) std::sin (angle));
    }

    // Sized here for M values each, so that forward and inverse can use them without allocating.
    workReal.assign ((size_t) complexSize, 0.0f);
    workImag.assign ((size_t) complexSize, 0.0f);
    spareReal.assign ((size_t) complexSize, 0.0f);
    spareImag.assign ((size_t) complexSize, 0.0f);
}

// With E and O the transforms of the even and odd samples, the FFT yields Z = E + iO, while the
// wanted band is E plus O turned by its one-sample delay. The input is read completely before any
// band is written.
void TimeStretcher::Fft::forward (const float* time, float* bandsReal, float* bandsImag) noexcept
{
    const int m = complexSize;
    // Pack even and odd samples as one complex sequence, shifted by half a band.
    for (int n = 0; n < m; ++n)
    {
        const float re = time[2 * n];
        const float im = time[2 * n + 1];
        workReal[(size_t) n] = re * shiftReal[(size_t) n] - im * shiftImag[(size_t) n];
        workImag[(size_t) n] = re * shiftImag[(size_t) n] + im * shiftReal[(size_t) n];
    }

    runPasses<false> (workReal.data(), workImag.data());

    for (int k = 0; k < m / 2; ++k)
    {
        // M is even, so k and its mirror are always two different bands, and the loop covers each
        // pair once. For M = 4 the pairs are (0, 3) and (1, 2).
        const int mirror = m - 1 - k;
        const float aRe = workReal[(size_t) k], aIm = workImag[(size_t) k];
        // The samples are real, so the conjugate of the mirror band equals E − iO. Half the sum
        // with band k then gives v = E, and half the difference gives u = iO.
        const float bRe = workReal[(size_t) mirror], bIm = -workImag[(size_t) mirror];
        const float uRe = 0.5f * (aRe - bRe), uIm = 0.5f * (aIm - bIm);
        const float vRe = 0.5f * (aRe + bRe), vIm = 0.5f * (aIm + bIm);
        // φ removes the i from u and applies the odd samples' delay. For N = 4 with only sample 1
        // set to 1, u is i and v is 0, so p = e^(−iπ/4), which is band 0.
        const float pRe = phiReal[(size_t) k] * uRe - phiImag[(size_t) k] * uIm;
        const float pIm = phiReal[(size_t) k] * uIm + phiImag[(size_t) k] * uRe;
        bandsReal[k] = vRe + pRe;
        bandsImag[k] = vIm + pIm;
        // The mirror band is the conjugate of v − p, hence the swapped order in the imaginary
        // part.
        bandsReal[mirror] = vRe - pRe;
        bandsImag[mirror] = pIm - vIm;
    }
}

// Runs the steps of forward backwards, rebuilding Z from the band pairs before the inverse-sign
// passes. The bands are left unchanged.
void TimeStretcher::Fft::inverse (const float* bandsReal, const float* bandsImag, float* time) noexcept
{
    const int m = complexSize;
    for (int k = 0; k < m / 2; ++k)
    {
        const int mirror = m - 1 - k;
        const float aRe = bandsReal[k], aIm = bandsImag[k];
        const float bRe = bandsReal[mirror], bIm = -bandsImag[mirror];
        // Forward's factor ½ is left out here on purpose of scale: these sums are 2E and 2p. That
        // 2 times the M gained in the unnormalised passes gives the overall factor N.
        const float vRe = aRe + bRe, vIm = aIm + bIm;
        const float wRe = aRe - bRe, wIm = aIm - bIm;
        // u = conj(φ) × w
        const float uRe = phiReal[(size_t) k] * wRe + phiImag[(size_t) k] * wIm;
        const float uIm = phiReal[(size_t) k] * wIm - phiImag[(size_t) k] * wRe;
        workReal[(size_t) k] = vRe + uRe;
        workImag[(size_t) k] = vIm + uIm;
        // Writes the conjugate of v − u, the same mirror relation that forward uses to separate
        // the halves.
        workReal[(size_t) mirror] = vRe - uRe;
        workImag[(size_t) mirror] = uIm - vIm;
    }

    runPasses<true> (workReal.data(), workImag.data());

    for (int n = 0; n < m; ++n)
    {
        const float re = workReal[(size_t) n];
        const float im = workImag[(size_t) n];
        // Multiplies by the conjugate of the shift to undo the half-band twist, then unpacks real
        // parts to even samples and imaginary parts to odd ones.
        time[2 * n] = re * shiftReal[(size_t) n] + im * shiftImag[(size_t) n];
        time[2 * n + 1] = im * shiftReal[(size_t) n] - re * shiftImag[(size_t) n];
    }
}

// Both arrays must hold M values. The spare buffers serve as scratch, and the result comes back in
// the caller's arrays.
void TimeStretcher::Fft::complexTransform (float* real, float* imag, bool inverseSign) noexcept
{
    if (inverseSign)
        runPasses<true> (real, imag);
    else
        runPasses<false> (real, imag);
}

template <bool inverseSign>
void TimeStretcher::Fft::runPasses (float* real, float* imag) noexcept
{
    // Each pass reads one buffer and writes the other; the result ends where the caller's data was.
    const float* inRe = real;
    const float* inIm = imag;
    // A pass cannot work in place, since it writes to other indices than it reads. The scratch is
    // the spare pair unless the data already lies there, in which case the work pair is used.
    float* outRe = real == spareReal.data() ? workReal.data() : spareReal.data();
    float* outIm = real == spareReal.data() ? workImag.data() : spareImag.data();
    float* otherRe = real;
    float* otherIm = imag;

    for (const auto& pass : passes)
    {
        switch (pass.kind)
        {
            case PassKind::radix2:
                radix2Pass<inverseSign> (pass, inRe, inIm, outRe, outIm);
                break;
            case PassKind::radix4:
                radix4Pass<inverseSign> (pass, inRe, inIm, outRe, outIm);
                break;
            case PassKind::radix3:
                radix3Pass<inverseSign> (pass, inRe, inIm, outRe, outIm);
                break;
            case PassKind::radix5:
                radix5Pass<inverseSign> (pass, inRe, inIm, outRe, outIm);
                break;
        }
        // The output just written becomes the next input, and the swap makes the buffer just read
        // the next output.
        inRe = outRe;
        inIm = outIm;
        std::swap (outRe, otherRe);
        std::swap (outIm, otherIm);
    }

    // After an odd number of passes the result sits in the scratch buffer and must be copied back.
    // M = 24 takes three passes and copies; M = 20 takes two (radix 4, then 5) and does not.
    if (inRe != real)
    {
        std::copy (inRe, inRe + complexSize, real);
        std::copy (inIm, inIm + complexSize, imag);
    }
}

// Combines sub-transforms r and r + halfStride into one of twice the length. prepare schedules
// this kind only as the first pass, where m is 1 and the twiddle is 1.
template <bool inverseSign>
void TimeStretcher::Fft::radix2Pass (const Pass& pass, const float* inRe, const float* inIm, float* outRe,
                                     float* outIm) const noexcept
{
    const int m = pass.subSize;
    const int halfStride = pass.stride / 2;
    const float* wRe = twiddleReal.data() + pass.twiddleOffset;
    const float* wIm = twiddleImag.data() + pass.twiddleOffset;

    for (int k = 0; k < m; ++k)
    {
        const float* a0Re = inRe + k * pass.stride;
        const float* a0Im = inIm + k * pass.stride;
        const float* a1Re = a0Re + halfStride;
        const float* a1Im = a0Im + halfStride;
        float* y0Re = outRe + k * halfStride;
        float* y0Im = outIm + k * halfStride;
        // The second output of the butterfly belongs m bands higher, and bands now lie halfStride
        // apart instead of stride.
        float* y1Re = outRe + (k + m) * halfStride;
        float* y1Im = outIm + (k + m) * halfStride;
        for (int r = 0; r < halfStride; ++r)
        {
            float bRe = a1Re[r], bIm = a1Im[r];
            multiplyByTwiddle<inverseSign> (bRe, bIm, wRe[k], wIm[k]);
            y0Re[r] = a0Re[r] + bRe;
            y0Im[r] = a0Im[r] + bIm;
            y1Re[r] = a0Re[r] - bRe;
            y1Im[r] = a0Im[r] - bIm;
        }
    }
}

// Merges four sub-transforms, q apart in the input, into bands k, k + m, k + 2m and k + 3m of a
// transform four times as long.
template <bool inverseSign>
void TimeStretcher::Fft::radix4Pass (const Pass& pass, const float* inRe, const float* inIm, float* outRe,
                                     float* outIm) const noexcept
{
    const int m = pass.subSize;
    const int q = pass.stride / 4;
    const float* w1Re = twiddleReal.data() + pass.twiddleOffset;
    const float* w1Im = twiddleImag.data() + pass.twiddleOffset;
    // The three twiddle runs lie back to back, m entries each, in the order prepare appended them.
    const float* w2Re = w1Re + m;
    const float* w2Im = w1Im + m;
    const float* w3Re = w2Re + m;
    const float* w3Im = w2Im + m;

    for (int k = 0; k < m; ++k)
    {
        const int inBase = k * pass.stride;
        const float t1Re = w1Re[k], t1Im = w1Im[k];
        const float t2Re = w2Re[k], t2Im = w2Im[k];
        const float t3Re = w3Re[k], t3Im = w3Im[k];
        for (int r = 0; r < q; ++r)
        {
            const int i0 = inBase + r;
            float a0Re = inRe[i0], a0Im = inIm[i0];
            float a1Re = inRe[i0 + q], a1Im = inIm[i0 + q];
            float a2Re = inRe[i0 + 2 * q], a2Im = inIm[i0 + 2 * q];
            float a3Re = inRe[i0 + 3 * q], a3Im = inIm[i0 + 3 * q];
            multiplyByTwiddle<inverseSign> (a1Re, a1Im, t1Re, t1Im);
            multiplyByTwiddle<inverseSign> (a2Re, a2Im, t2Re, t2Im);
            multiplyByTwiddle<inverseSign> (a3Re, a3Im, t3Re, t3Im);

            const float s02Re = a0Re + a2Re, s02Im = a0Im + a2Im;
            const float d02Re = a0Re - a2Re, d02Im = a0Im - a2Im;
            const float s13Re = a1Re + a3Re, s13Im = a1Im + a3Im;
            float d13Re = a1Re - a3Re, d13Im = a1Im - a3Im;
            // The quarter turn is the only step of the butterfly itself that depends on direction.
            // With twiddled inputs 0, 1, 0, 0 the forward outputs are 1, −i, −1, i.
            rotateQuarter<inverseSign> (d13Re, d13Im);

            outRe[k * q + r] = s02Re + s13Re;
            outIm[k * q + r] = s02Im + s13Im;
            outRe[(k + m) * q + r] = d02Re + d13Re;
            outIm[(k + m) * q + r] = d02Im + d13Im;
            outRe[(k + 2 * m) * q + r] = s02Re - s13Re;
            outIm[(k + 2 * m) * q + r] = s02Im - s13Im;
            outRe[(k + 3 * m) * q + r] = d02Re - d13Re;
            outIm[(k + 3 * m) * q + r] = d02Im - d13Im;
        }
    }
}

// Uses the symmetry of the two non-trivial cube roots of one: they share the real part −½ and have
// opposite imaginary parts. Outputs 1 and 2 therefore share mRe and mIm and differ only in the
// sign of d. Three equal inputs of 1 give s = 2, m = 0, d = 0, so the outputs are 3, 0, 0.
template <bool inverseSign>
void TimeStretcher::Fft::radix3Pass (const Pass& pass, const float* inRe, const float* inIm, float* outRe,
                                     float* outIm) const noexcept
{
    constexpr float half = 0.5f;
    constexpr float sin60 = 0.8660254f;
    const int m = pass.subSize;
    const int q = pass.stride / 3;
    const float* w1Re = twiddleReal.data() + pass.twiddleOffset;
    const float* w1Im = twiddleImag.data() + pass.twiddleOffset;
    const float* w2Re = w1Re + m;
    const float* w2Im = w1Im + m;

    for (int k = 0; k < m; ++k)
    {
        for (int r = 0; r < q; ++r)
        {
            const int i0 = k * pass.stride + r;
            const float a0Re = inRe[i0], a0Im = inIm[i0];
            float a1Re = inRe[i0 + q], a1Im = inIm[i0 + q];
            float a2Re = inRe[i0 + 2 * q], a2Im = inIm[i0 + 2 * q];
            multiplyByTwiddle<inverseSign> (a1Re, a1Im, w1Re[k], w1Im[k]);
            multiplyByTwiddle<inverseSign> (a2Re, a2Im, w2Re[k], w2Im[k]);

            const float sRe = a1Re + a2Re, sIm = a1Im + a2Im;
            const float mRe = a0Re - half * sRe, mIm = a0Im - half * sIm;
            float dRe = sin60 * (a1Re - a2Re), dIm = sin60 * (a1Im - a2Im);
            rotateQuarter<inverseSign> (dRe, dIm);

            outRe[k * q + r] = a0Re + sRe;
            outIm[k * q + r] = a0Im + sIm;
            outRe[(k + m) * q + r] = mRe + dRe;
            outIm[(k + m) * q + r] = mIm + dIm;
            outRe[(k + 2 * m) * q + r] = mRe - dRe;
            outIm[(k + 2 * m) * q + r] = mIm - dIm;
        }
    }
}

// Pairs inputs 1 with 4 and 2 with 3, whose fifth roots are conjugates. The sums then need only
// cosines and the differences only sines.
template <bool inverseSign>
void TimeStretcher::Fft::radix5Pass (const Pass& pass, const float* inRe, const float* inIm, float* outRe,
                                     float* outIm) const noexcept
{
    constexpr float cos72 = 0.309017f;  // cos (2π / 5)
    constexpr float sin72 = 0.9510565f; // sin (2π / 5)
    constexpr float cos36 = 0.809017f;  // cos (π / 5)
    constexpr float sin36 = 0.5877852f; // sin (π / 5)
    const int m = pass.subSize;
    const int q = pass.stride / 5;
    const float* wRe = twiddleReal.data() + pass.twiddleOffset;
    const float* wIm = twiddleImag.data() + pass.twiddleOffset;

    for (int k = 0; k < m; ++k)
    {
        for (int r = 0; r < q; ++r)
        {
            const int i0 = k * pass.stride + r;
            float aRe[5], aIm[5];
            for (int t = 0; t < 5; ++t)
            {
                aRe[t] = inRe[i0 + t * q];
                aIm[t] = inIm[i0 + t * q];
                // Input 0 has no table run, so input t reads run t − 1.
                if (t > 0)
                    multiplyByTwiddle<inverseSign> (aRe[t], aIm[t], wRe[(t - 1) * m + k], wIm[(t - 1) * m + k]);
            }

            const float s1Re = aRe[1] + aRe[4], s1Im = aIm[1] + aIm[4];
            const float d1Re = aRe[1] - aRe[4], d1Im = aIm[1] - aIm[4];
            const float s2Re = aRe[2] + aRe[3], s2Im = aIm[2] + aIm[3];
            const float d2Re = aRe[2] - aRe[3], d2Im = aIm[2] - aIm[3];

            // cos (4π / 5) = −cos (π / 5) and sin (4π / 5) = sin (π / 5).
            const float b1Re = aRe[0] + cos72 * s1Re - cos36 * s2Re;
            const float b1Im = aIm[0] + cos72 * s1Im - cos36 * s2Im;
            const float b2Re = aRe[0] - cos36 * s1Re + cos72 * s2Re;
            const float b2Im = aIm[0] - cos36 * s1Im + cos72 * s2Im;
            // e1 and e2 collect the sine terms for outputs 1 and 2. The minus in e2 comes from
            // input 2 turning by 8π / 5 there, whose sine is −sin (2π / 5).
            float e1Re = sin72 * d1Re + sin36 * d2Re, e1Im = sin72 * d1Im + sin36 * d2Im;
            float e2Re = sin36 * d1Re - sin72 * d2Re, e2Im = sin36 * d1Im - sin72 * d2Im;
            rotateQuarter<inverseSign> (e1Re, e1Im);
            rotateQuarter<inverseSign> (e2Re, e2Im);

            outRe[k * q + r] = aRe[0] + s1Re + s2Re;
            outIm[k * q + r] = aIm[0] + s1Im + s2Im;
            outRe[(k + m) * q + r] = b1Re + e1Re;
            outIm[(k + m) * q + r] = b1Im + e1Im;
            // Outputs 4 and 3 reuse the terms of 1 and 2 with the sine part negated, because their
            // roots are the conjugates.
            outRe[(k + 4 * m) * q + r] = b1Re - e1Re;
            outIm[(k + 4 * m) * q + r] = b1Im - e1Im;
            outRe[(k + 2 * m) * q + r] = b2Re + e2Re;
            outIm[(k + 2 * m) * q + r] = b2Im + e2Im;
            outRe[(k + 3 * m) * q + r] = b2Re - e2Re;
            outIm[(k + 3 * m) * q + r] = b2Im - e2Im;
        }
    }
}
} // namespace tarnwick
