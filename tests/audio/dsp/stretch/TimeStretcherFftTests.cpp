// The time-stretcher's transform checked against a plain DFT computed in double precision.
#include "audio/dsp/stretch/TimeStretcherFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using tarnwick::TimeStretcher;

namespace
{
// Uniform samples from -1 to 1. The fixed seed repeats the same signal on each run, so a failure
// can be reproduced.
std::vector<float> randomSignal (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values ((size_t) length);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

// X[k] = Σ t[n] e^(−2πi (k + ½) n / N), k < N / 2.
std::vector<std::complex<double>> naiveHalfBandDft (const std::vector<float>& time)
{
    // Half the bands are enough for real input, since band N - 1 - k is the complex conjugate of
    // band k. With N = 24, bands 12 to 23 would only mirror bands 11 to 0.
    const auto n = (int) time.size();
    std::vector<std::complex<double>> bands ((size_t) n / 2);
    for (int k = 0; k < n / 2; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
        {
            // Reduce the phase index first so the angle stays small and exact.
            const long long phase = ((long long) (2 * k + 1) * i) % (2LL * n);
            // 2π (k + ½) i / n equals π (2k + 1) i / n, which repeats once (2k + 1) i grows by 2n.
            // With n = 24, k = 11 and i = 23 the product 529 reduces modulo 48 to 1, so the angle
            // is just -π / 24.
            const double angle = -std::numbers::pi * (double) phase / (double) n;
            sum += (double) time[(size_t) i] * std::complex<double> (std::cos (angle), std::sin (angle));
        }
        bands[(size_t) k] = sum;
    }
    return bands;
}

// Reference for complexTransform: whole-numbered bands without the half-band offset, and no
// scaling in either direction.
std::vector<std::complex<double>> naiveComplexDft (const std::vector<float>& re, const std::vector<float>& im,
                                                   bool inverseSign)
{
    const auto m = (int) re.size();
    std::vector<std::complex<double>> result ((size_t) m);
    const double sign = inverseSign ? 1.0 : -1.0;
    for (int k = 0; k < m; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < m; ++i)
        {
            // Here the angle repeats every m steps, so the product is reduced modulo m. With m =
            // 20, k = 5 and i = 7, 35 becomes 15, three quarters of a turn.
            const double angle = sign * 2.0 * std::numbers::pi * (double) (((long long) k * i) % m) / (double) m;
            sum += std::complex<double> (re[(size_t) i], im[(size_t) i]) *
                   std::complex<double> (std::cos (angle), std::sin (angle));
        }
        result[(size_t) k] = sum;
    }
    return result;
}

// Root of the error energy over the reference energy, which makes one limit usable for every size
// and signal level. It is a figure for the whole spectrum, so an error in a single band is weighed
// against all of them. The expected values must not all be zero, or the division has no meaningful
// result.
template <typename Actual>
double relativeError (const std::vector<std::complex<double>>& expected, Actual&& actualAt)
{
    double errorSum = 0.0, referenceSum = 0.0;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        // std::norm gives the squared magnitude, which is why the root is taken only once, at the
        // end.
        errorSum += std::norm (actualAt (k) - expected[k]);
        referenceSum += std::norm (expected[k]);
    }
    return std::sqrt (errorSum / referenceSum);
}

// fftSize is N, the count of real samples; the band arrays hold half as many. The text only labels
// failures.
struct FftCase
{
    int fftSize;
    const char* useCase;
};

// 6144 serves 44.1 and 48 kHz (N / 2 = 1024 × 3), 12288 serves 88.2 and 96 kHz (2048 × 3), 5120
// has a factor of 5 (2560 = 512 × 5), 2048 is a plain power of two (14 kHz) and 24 the smallest
// mixed size.
const FftCase fftCases[] = {{6144, "44.1 and 48 kHz"},
                            {12288, "88.2 and 96 kHz"},
                            {5120, "factor of five"},
                            {2048, "power of two"},
                            {24, "tiny mixed radix"}};
} // namespace

TEST (TimeStretcherFft, ForwardMatchesANaiveHalfBandDftForEverySizeInUse)
{
    for (const auto& c : fftCases)
    {
        SCOPED_TRACE (c.useCase);
        TimeStretcher::Fft fft;
        fft.prepare (c.fftSize);
        // A fatal check, because forward writes through bare pointers into arrays sized for N / 2
        // bands.
        ASSERT_EQ (fft.bandCount(), c.fftSize / 2);

        const auto time = randomSignal (c.fftSize, (unsigned) c.fftSize);
        std::vector<float> re ((size_t) c.fftSize / 2), im ((size_t) c.fftSize / 2);
        fft.forward (time.data(), re.data(), im.data());

        const auto expected = naiveHalfBandDft (time);
        const double error = relativeError (expected, [&] (size_t k) { return std::complex<double> (re[k], im[k]); });
        EXPECT_LT (error, 1e-4) << "size " << c.fftSize;
    }
}

// Neither direction may divide by N, so the round trip has a gain of N: with N = 24 a sample of
// 0.5 must come back as 12. Code that uses the pair has to take that factor out itself.
TEST (TimeStretcherFft, InverseOfForwardReturnsNTimesTheInput)
{
    for (const auto& c : fftCases)
    {
        SCOPED_TRACE (c.useCase);
        TimeStretcher::Fft fft;
        fft.prepare (c.fftSize);
        // The offset of 7 gives this test other signals than the forward test, which seeds with
        // the size alone.
        const auto time = randomSignal (c.fftSize, 7u + (unsigned) c.fftSize);
        std::vector<float> re ((size_t) c.fftSize / 2), im ((size_t) c.fftSize / 2), back ((size_t) c.fftSize);
        fft.forward (time.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), back.data());

        double errorSum = 0.0, referenceSum = 0.0;
        for (size_t i = 0; i < time.size(); ++i)
        {
            const double expected = (double) c.fftSize * time[i];
            errorSum += (back[i] - expected) * (back[i] - expected);
            referenceSum += expected * expected;
        }
        EXPECT_LT (std::sqrt (errorSum / referenceSum), 1e-4) << "size " << c.fftSize;
    }
}

TEST (TimeStretcherFft, InverseMatchesTheTwiceRealPartSumOfTheBands)
{
    // t[n] = 2 Re Σ X[k] e^(+2πi (k + ½) n / N), for arbitrary bands (not only a forward result).
    const int n = 192;
    TimeStretcher::Fft fft;
    fft.prepare (n);
    const auto re = randomSignal (n / 2, 11u);
    const auto im = randomSignal (n / 2, 12u);
    std::vector<float> time ((size_t) n);
    fft.inverse (re.data(), im.data(), time.data());

    double errorSum = 0.0, referenceSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double expected = 0.0;
        for (int k = 0; k < n / 2; ++k)
        {
            const double angle = std::numbers::pi * (double) (((long long) (2 * k + 1) * i) % (2LL * n)) / n;
            // This is the real part of (re + i im)(cos + i sin). The factor 2 stands for the
            // mirrored upper half of the spectrum, whose terms are the conjugates of these. At i =
            // 0 every angle is zero and the sum is simply twice the sum of re.
            expected += 2.0 * (re[(size_t) k] * std::cos (angle) - im[(size_t) k] * std::sin (angle));
        }
        errorSum += (time[(size_t) i] - expected) * (time[(size_t) i] - expected);
        referenceSum += expected * expected;
    }
    EXPECT_LT (std::sqrt (errorSum / referenceSum), 1e-4);
}

TEST (TimeStretcherFft, ComplexTransformMatchesANaiveDftInBothDirections)
{
    // The last two sizes give complex lengths of 20 and 6, small cases with a factor of 5 and of
    // 3.
    for (const int fftSize : {6144, 12288, 5120, 2048, 40, 12})
    {
        TimeStretcher::Fft fft;
        fft.prepare (fftSize);
        const int m = fftSize / 2;
        for (const bool inverseSign : {false, true})
        {
            // The flag adds 0 or 1 to the seed, so each direction gets its own data: for m = 6, re
            // uses seeds 6 and 7, im 18 and 19.
            auto re = randomSignal (m, (unsigned) (m + inverseSign));
            auto im = randomSignal (m, (unsigned) (3 * m + inverseSign));
            // The reference has to be computed first, since complexTransform overwrites re and im
            // with its result.
            const auto expected = naiveComplexDft (re, im, inverseSign);
            fft.complexTransform (re.data(), im.data(), inverseSign);
            const double error =
                relativeError (expected, [&] (size_t k) { return std::complex<double> (re[k], im[k]); });
            EXPECT_LT (error, 1e-4) << "complex size " << m << (inverseSign ? " inverse" : " forward");
        }
    }
}
