// A two-pole, two-zero filter section for the decks' EQ and filter and the mix's filter lane, designed by the
// usual audio-EQ cookbook formulas and run in double precision (transposed direct form II), with its state kept
// per channel.
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

namespace tarnwick
{
class Biquad final
{
public:
    static constexpr int maxChannels = 2;

    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; // already divided by a0
    };

    // Designs; w0 = 2π f / sampleRate, A = 10^(dB / 40).
    static Coefficients lowPass (double sampleRate, double frequencyHz, double q) noexcept;
    static Coefficients highPass (double sampleRate, double frequencyHz, double q) noexcept;
    static Coefficients peaking (double sampleRate, double frequencyHz, double bandwidthOctaves,
                                 double gainDb) noexcept;
    /** Shelf slope 1. */
    static Coefficients lowShelf (double sampleRate, double frequencyHz, double gainDb) noexcept;
    static Coefficients highShelf (double sampleRate, double frequencyHz, double gainDb) noexcept;

    void setCoefficients (const Coefficients& newCoefficients) noexcept { coefficients = newCoefficients; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    /** The section needs no buffers: preparing it only clears its state. */
    void prepare (const juce::dsp::ProcessSpec&) noexcept { reset(); }
    void reset() noexcept { state = {}; }

    double processSample (int channel, double x) noexcept
    {
        auto& [s1, s2] = state[(std::size_t) channel];
        const auto y = coefficients.b0 * x + s1;
        s1 = coefficients.b1 * x - coefficients.a1 * y + s2;
        s2 = coefficients.b2 * x - coefficients.a2 * y;
        return y;
    }

    /** In place; the signal is rounded to single precision only on the way out. */
    void process (int channel, float* samples, int numSamples) noexcept;

    /** The magnitude response in dB at a frequency, for tests and displays. */
    static double magnitudeDb (const Coefficients& coefficients, double sampleRate, double frequencyHz) noexcept;

private:
    Coefficients coefficients;
    std::array<std::array<double, 2>, maxChannels> state {};
};
} // namespace tarnwick
