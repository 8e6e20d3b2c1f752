// The six built-in pad sounds, synthesised at the output rate so they never need resampling.
#include "fx/performance/SoundPads.h"

#include <cmath>

namespace tarnwick::pro
{
namespace
{
// Phases in these recipes are counted in cycles, so twoPi comes in only where a sine or cosine is
// taken.
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float builtInPeak = 0.7f;

double frac (double x)
{
    return x - std::floor (x);
}

/** Noise in [-1, 1); the sounds need no fixed noise, so each call seeds from the clock. */
class Noise
{
public:
    Noise()
        : random (juce::Time::getHighResolutionTicks())
    {
    }
    double next() { return random.nextDouble() * 2.0 - 1.0; }

private:
    juce::Random random;
};

// Sums four sawtooths and squashes them with tanh; 440 and 443 Hz beat about three times a second.
// The buffer outlasts the note: at 48 kHz about 26400 frames with 20160 sounding, so a held pad
// repeats the blast after a gap of about 0.13 s.
std::vector<float> airHorn (double fs)
{
    std::vector<float> out ((size_t) (int) (fs * 0.55), 0.0f);
    const auto soundFrames = std::min ((int) out.size(), (int) (fs * 0.42));
    std::array<double, 4> phases {};
    constexpr std::array<double, 4> partialsHz {440.0, 554.4, 659.3, 443.0};

    for (int i = 0; i < soundFrames; ++i)
    {
        const auto t = i / fs;
        const auto vibrato = 1.0 + 0.006 * std::sin (twoPi * 6.0 * t);
        double x = 0.0;

        for (size_t p = 0; p < phases.size(); ++p)
        {
            // Phase is accumulated rather than computed from t, so a changing pitch never makes
            // the waveform jump. The siren, laser, riser and boom depend on this too.
            phases[p] += vibrato * partialsHz[p] / fs;
            x += 2.0 * frac (phases[p]) - 1.0;
        }

        out[(size_t) i] =
            (float) (std::tanh (0.6 * x) * 0.55 * std::min (t / 0.01, 1.0) * std::min ((0.42 - t) / 0.03, 1.0));
    }

    return out;
}

std::vector<float> siren (double fs)
{
    const auto n = (int) (fs * 1.2);
    std::vector<float> out ((size_t) std::max (0, n), 0.0f);
    double phase = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // The raised cosine takes the pitch from 600 Hz up to 1300 Hz at the middle and back, so a
        // looping siren restarts at the pitch it ended on.
        phase += (600.0 + 700.0 * (0.5 - 0.5 * std::cos (twoPi * i / n))) / fs;
        // Triangle wave from the distance to the nearest whole cycle: phase 0 gives -1, 0.25 gives
        // 0 and 0.5 gives 1.
        out[(size_t) i] = (float) ((4.0 * std::abs (phase - std::floor (phase + 0.5)) - 1.0) * 0.45);
    }

    return out;
}

std::vector<float> laser (double fs)
{
    std::vector<float> out ((size_t) std::max (0, (int) (fs * 0.28)), 0.0f);
    const auto n = std::min ((int) out.size(), (int) (fs * 0.2));
    double phase = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // Falls by equal ratios from 2400 Hz towards 144 Hz (2400 × 0.06), passing about 588 Hz
        // halfway.
        phase += 2400.0 * std::pow (0.06, (double) i / n) / fs;
        out[(size_t) i] =
            (float) ((frac (phase) < 0.5 ? 1.0 : -1.0) * 0.35 * (1.0 - (double) i / n) * std::min (i / 40.0, 1.0));
    }

    return out;
}

std::vector<float> riser (double fs)
{
    const auto n = (int) (2.0 * fs);
    std::vector<float> out ((size_t) std::max (0, n), 0.0f);
    Noise noise;
    double phase = 0.0, lowPass = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto x = (double) i / n;
        phase += 200.0 * std::pow (10.0, x) / fs;
        lowPass += std::min ((300.0 + 9000.0 * x * x) / fs, 0.45) * twoPi * (noise.next() - lowPass);
        // Gain grows from 0.15 towards 0.7; the last hundredth, 20 ms, drops to nothing so that
        // the loop doesn't jump from its loudest point to its start.
        out[(size_t) i] = (float) ((0.3 * std::sin (twoPi * phase) + 0.9 * lowPass) * (0.15 + 0.55 * x) *
                                   std::min ((1.0 - x) / 0.01, 1.0));
    }

    return out;
}

std::vector<float> noiseSweep (double fs)
{
    const auto n = (int) (fs * 1.6);
    std::vector<float> out ((size_t) std::max (0, n), 0.0f);
    Noise noise;
    double low = 0.0, band = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto x = (double) i / n;
        // Sweeps from 300 Hz towards 9000 Hz and back. The cap at fs / 6 holds f at 1 or below,
        // where this filter is stable; at 48 kHz it flattens the top to 8000 Hz.
        const auto centreHz = std::min (300.0 * std::pow (30.0, 0.5 - 0.5 * std::cos (twoPi * x)), fs / 6.0);
        const auto f = 2.0 * std::sin (juce::MathConstants<double>::pi * centreHz / fs);
        low += f * band;
        // Needs the low just updated above: with its previous value the filter would be unstable
        // whenever f exceeds 0.5.
        band += f * (noise.next() - low - 0.5 * band);
        out[(size_t) i] = (float) (0.5 * band);
    }

    return out;
}

std::vector<float> boom (double fs)
{
    const auto n = (int) (fs * 1.4);
    std::vector<float> out ((size_t) std::max (0, n), 0.0f);
    double phase = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto t = i / fs;
        phase += (35.0 + 55.0 * std::exp (-3.0 * t)) / fs;
        out[(size_t) i] = (float) (std::tanh (1.8 * std::sin (twoPi * phase)) * 0.75 * std::exp (-1.6 * t) *
                                   std::min (i / 64.0, 1.0));
    }

    return out;
}
} // namespace

std::vector<float> SoundPads::synthesiseRecipe (BuiltInSound sound, double fs)
{
    // Negated so that NaN is refused too. The empty result passes through synthesise, and
    // loadBuiltIn then leaves the pad without a sound.
    if (!(fs > 0.0) || !std::isfinite (fs))
        return {};

    switch (sound)
    {
        case BuiltInSound::airHorn:
            return airHorn (fs);
        case BuiltInSound::siren:
            return siren (fs);
        case BuiltInSound::laser:
            return laser (fs);
        case BuiltInSound::riser:
            return riser (fs);
        case BuiltInSound::noise:
            return noiseSweep (fs);
        case BuiltInSound::boom:
            return boom (fs);
        default:
            return {};
    }
}

std::vector<float> SoundPads::synthesise (BuiltInSound sound, double fs)
{
    auto samples = synthesiseRecipe (sound, fs);
    const auto n = (int) samples.size();

    if (n == 0)
        return samples;

    float loudest = 0.0f;

    for (auto sample : samples)
        loudest = std::max (loudest, std::abs (sample));

    if (loudest > 0.0f)
        for (auto& sample : samples)
            sample = sample * builtInPeak / loudest;

    // 4 ms, 192 frames at 48 kHz, but at most a quarter of the sound, so the two fades can't
    // overlap. Below four samples it is 0 and the loop doesn't run.
    const auto fadeFrames = std::min ((int) (fs * 0.004), n / 4);

    for (int i = 0; i < fadeFrames; ++i)
    {
        // The first and the last sample both get gain 0, so a looping pad wraps from silence to
        // silence.
        const auto gain = (float) i / (float) fadeFrames;
        samples[(size_t) i] *= gain;
        samples[(size_t) (n - 1 - i)] *= gain;
    }

    return samples;
}
} // namespace tarnwick::pro
