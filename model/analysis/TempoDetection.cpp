#include "model/analysis/TempoDetection.h"

#include "model/analysis/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnwick::analysis
{
namespace
{
constexpr int fewestEnvelopeFrames = 65;
constexpr int harmonicsScored = 16;
constexpr int meanFrames = 16;

// Autocorrelation of the envelope, normalised by the number of products at each lag.
// Empty when `shouldStop` answered true.
std::vector<float> autocorrelation (const std::vector<float>& envelope, int lagCount, const StopQuery& shouldStop)
{
    const auto frames = (int) envelope.size();
    std::vector<float> acf ((size_t) lagCount, 0.0f);
    const float* e = envelope.data();
    // Each lag walks the whole envelope, so the question comes far more often than per frame elsewhere.
    constexpr int lagsBetweenStopQuestions = 16;
    for (int lag = 0; lag < lagCount; ++lag)
    {
        if (lag % lagsBetweenStopQuestions == 0 && stopRequested (shouldStop))
            return {};
        float sum = 0.0f;
        const int products = frames - lag;
        for (int j = 0; j < products; ++j)
            sum += e[lag + j] * e[j];
        acf[(size_t) lag] = sum / (float) std::max (1, products);
    }
    return acf;
}

// Mean of the autocorrelation at the first 16 multiples of the beat period, each moved by `offsetBeats`
// (interpolated between lags).
double meanAcfOnBeatGrid (const std::vector<float>& acf, double framesPerMinute, double bpm, double offsetBeats)
{
    const auto lagCount = (int) acf.size();
    double sum = 0.0;
    int terms = 0;
    for (int n = 1; n <= harmonicsScored; ++n)
    {
        const double lag = (n + offsetBeats) * framesPerMinute / bpm;
        const auto index = (int) lag;
        if (index + 1 >= lagCount)
            break;
        const double fraction = lag - index;
        sum += acf[(size_t) index] * (1.0 - fraction) + acf[(size_t) index + 1] * fraction;
        ++terms;
    }
    return terms > 0 ? sum / terms : 0.0;
}

// How strongly the onsets repeat at the beat's first 16 multiples.
double harmonicScore (const std::vector<float>& acf, double framesPerMinute, double bpm)
{
    return meanAcfOnBeatGrid (acf, framesPerMinute, bpm, 0.0);
}

// The same halfway between them: the off-beats.
double offBeatScore (const std::vector<float>& acf, double framesPerMinute, double bpm)
{
    return meanAcfOnBeatGrid (acf, framesPerMinute, bpm, -0.5);
}

// The off-beats must reach this share of the beats' score before they count as a metre's second beat.
constexpr double offBeatShareOfAMetre = 0.5;

// A two-beat metre with quieter off-beats can win the coarse search at 2/3 of its tempo: that slower grid
// falls on an onset at every multiple (beat or off-beat alike) and the prior favours it. The tempo at 3/2
// of the winner (or at 2/3, the same slip the other way) takes over only when it scores at least as well
// without the prior and its own off-beats hold onsets; the true tempo's 2/3 has none at its off-beats.
double correctedForOffBeats (const std::vector<float>& acf, double framesPerMinute, double coarseBpm, double lowestBpm,
                             double highestBpm)
{
    double bestBpm = coarseBpm;
    double bestScore = harmonicScore (acf, framesPerMinute, coarseBpm);
    for (const double ratio : {1.5, 2.0 / 3.0})
    {
        const double candidate = coarseBpm * ratio;
        if (candidate < lowestBpm || candidate > highestBpm)
            continue;
        const double score = harmonicScore (acf, framesPerMinute, candidate);
        if (score > 0.0 && score >= bestScore &&
            offBeatScore (acf, framesPerMinute, candidate) >= offBeatShareOfAMetre * score)
        {
            bestBpm = candidate;
            bestScore = score;
        }
    }
    return bestBpm;
}

// A log-normal preference for tempi near 128 BPM, one octave wide, which settles half/double-time doubt.
double tempoPrior (double bpm)
{
    const double octaves = std::log2 (bpm / 128.0);
    return std::exp (-0.5 * octaves * octaves);
}
} // namespace

std::vector<float> onsetEnvelope (const MonoAudio& signal, const StopQuery& shouldStop)
{
    const auto length = (std::int64_t) signal.samples.size();
    if (length < onsetFrameSize)
        return {};
    const auto frames = (length - onsetFrameSize) / onsetHopSamples + 1;
    if (frames < 2)
        return {};

    Spectrum spectrum (onsetFrameSize);
    std::vector<float> magnitudes;
    std::vector<float> previous ((size_t) onsetFrameSize / 2, 0.0f);
    std::vector<float> current ((size_t) onsetFrameSize / 2, 0.0f);
    std::vector<float> flux ((size_t) frames, 0.0f);

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (i % framesBetweenStopQuestions == 0 && stopRequested (shouldStop))
            return {};
        spectrum.magnitudes (signal.samples, i * onsetHopSamples, magnitudes);
        for (size_t k = 0; k < current.size(); ++k)
            current[k] = std::log (1.0f + 100.0f * magnitudes[k]);
        if (i > 0)
        {
            float rise = 0.0f;
            for (size_t k = 0; k < current.size(); ++k)
                rise += std::max (0.0f, current[k] - previous[k]);
            flux[(size_t) i] = rise;
        }
        std::swap (previous, current);
    }

    // Subtract the mean of the last 16 frames so steady loudness doesn't read as onsets.
    std::vector<float> envelope ((size_t) frames);
    double runningSum = 0.0;
    for (std::int64_t j = 0; j < frames; ++j)
    {
        runningSum += flux[(size_t) j];
        if (j >= meanFrames)
            runningSum -= flux[(size_t) (j - meanFrames)];
        const auto mean = runningSum / (double) std::min<std::int64_t> (j + 1, meanFrames);
        envelope[(size_t) j] = std::max (0.0f, flux[(size_t) j] - (float) mean);
    }
    return envelope;
}

std::optional<TempoEstimate> estimateTempo (const MonoAudio& signal, double lowestBpm, double highestBpm,
                                            const StopQuery& shouldStop)
{
    if (signal.sampleRate <= 0.0 || lowestBpm <= 0.0 || highestBpm < lowestBpm)
        return std::nullopt;
    const auto envelope = onsetEnvelope (signal, shouldStop);
    const auto frames = (int) std::min<size_t> (envelope.size(), (size_t) std::numeric_limits<int>::max());
    if (frames < fewestEnvelopeFrames)
        return std::nullopt;

    const double framesPerSecond = signal.sampleRate / onsetHopSamples;
    const double framesPerMinute = 60.0 * framesPerSecond;

    // Enough lags for the 17th multiple of the slowest beat.
    const int lagCount = std::max (1, std::min (frames - 1, 2 + (int) (17.0 * framesPerMinute / lowestBpm)) + 1);
    const auto acf = autocorrelation (envelope, lagCount, shouldStop);
    if (acf.empty())
        return std::nullopt;

    double coarseBpm = lowestBpm;
    double bestWeighted = -1.0;
    for (double bpm = lowestBpm; bpm <= highestBpm; bpm += 0.5)
    {
        const double weighted = harmonicScore (acf, framesPerMinute, bpm) * tempoPrior (bpm);
        if (weighted > bestWeighted)
        {
            bestWeighted = weighted;
            coarseBpm = bpm;
        }
    }

    coarseBpm = correctedForOffBeats (acf, framesPerMinute, coarseBpm, lowestBpm, highestBpm);

    double fineBpm = coarseBpm;
    double bestScore = -1.0;
    for (double bpm = coarseBpm - 1.0; bpm <= coarseBpm + 1.0; bpm += 0.01)
    {
        const double score = harmonicScore (acf, framesPerMinute, bpm);
        if (score > bestScore)
        {
            bestScore = score;
            fineBpm = bpm;
        }
    }

    // No onsets anywhere: a tempo here would be invented, and it would drive sync and mix layout.
    if (bestScore < smallestTempoScore)
        return std::nullopt;

    TempoEstimate estimate;
    estimate.bpm = std::round (fineBpm * 100.0) / 100.0;

    // The beat frame b (the onset's own time) whose grid b, b + P, b + 2P … gathers the most onset energy;
    // the envelope shows an onset at frame b onsetLeadHops earlier.
    const double period = framesPerMinute / estimate.bpm;
    const int phases = (int) std::ceil (period);
    const auto gridSum = [&] (int phase)
    {
        double sum = 0.0;
        for (double position = phase; (std::int64_t) position - onsetLeadHops < frames; position += period)
            if (const auto frame = (std::int64_t) position - onsetLeadHops; frame >= 0)
                sum += envelope[(size_t) frame];
        return sum;
    };
    std::vector<double> sums ((size_t) phases);
    int bestPhase = 0;
    for (int phase = 0; phase < phases; ++phase)
    {
        sums[(size_t) phase] = gridSum (phase);
        if (sums[(size_t) phase] > sums[(size_t) bestPhase])
            bestPhase = phase;
    }

    // The grid's beats fall between frames; a parabola through the best phase and its neighbours (which
    // wrap around the beat) places the beat to a fraction of a hop before it is put back on the hop grid.
    const double before = sums[(size_t) ((bestPhase + phases - 1) % phases)];
    const double best = sums[(size_t) bestPhase];
    const double after = sums[(size_t) ((bestPhase + 1) % phases)];
    const double curvature = before - 2.0 * best + after;
    const double offset = curvature < 0.0 ? std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    auto beatPosition = bestPhase + offset + onsetSubHopLag;
    if (beatPosition >= period)
        beatPosition -= period; // the beat before lies inside the file
    const auto beatFrame = std::max (0L, std::lround (beatPosition));
    estimate.firstBeat = (double) beatFrame / framesPerSecond;
    return estimate;
}
} // namespace tarnwick::analysis
