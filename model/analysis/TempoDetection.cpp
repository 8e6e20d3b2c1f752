#include "model/analysis/TempoDetection.h"

#include "model/analysis/Spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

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

// Bands of the onset spectrum (bins 43 Hz apart at 44100 Hz) where the drums that carry the beat sit: a kick's
// body and pitch drop (about 40 to 190 Hz), and a snare's or clap's body and crack, below most of a hi-hat's
// energy (about 190 Hz to 4.3 kHz).
constexpr size_t firstKickBin = 1;
constexpr size_t lastKickBin = 4;
constexpr size_t lastSnareBin = 100;

// Each flux value becomes its excess over the mean of the last 16 frames (itself included), so steady loudness
// doesn't read as onsets. In place: an envelope of a long track is megabytes.
std::vector<float> aboveLocalMean (std::vector<float> flux)
{
    std::array<float, meanFrames> recent {};
    double runningSum = 0.0;
    for (std::int64_t j = 0; j < (std::int64_t) flux.size(); ++j)
    {
        const float value = flux[(size_t) j];
        auto& oldest = recent[(size_t) (j % meanFrames)];
        runningSum += value;
        if (j >= meanFrames)
            runningSum -= oldest;
        oldest = value;
        const auto mean = runningSum / (double) std::min<std::int64_t> (j + 1, meanFrames);
        flux[(size_t) j] = std::max (0.0f, value - (float) mean);
    }
    return flux;
}

struct OnsetEnvelopes
{
    std::vector<float> wholeSpectrum; // log-compressed flux of every bin: the tempo's envelope
    // The mean log rise per bin of every bin plus that of the kick bins: a kick's first touch shows here as
    // strongly as a hat's, and with the whole spectrum's lead.
    std::vector<float> kickOnset;
    std::vector<float> kickEnergy;  // rise of the kick bins' magnitudes
    std::vector<float> snareEnergy; // rise of the snare bins' magnitudes
};

// Every envelope from one pass of spectra; all empty when the signal is too short or `shouldStop` answered
// true.
OnsetEnvelopes onsetEnvelopes (const MonoAudio& signal, const StopQuery& shouldStop)
{
    const auto length = (std::int64_t) signal.samples.size();
    if (length < onsetFrameSize)
        return {};
    const auto frames = (length - onsetFrameSize) / onsetHopSamples + 1;
    if (frames < 2)
        return {};

    Spectrum spectrum (onsetFrameSize);
    std::vector<float> magnitudes, previousMagnitudes;
    std::vector<float> previous ((size_t) onsetFrameSize / 2, 0.0f);
    std::vector<float> current ((size_t) onsetFrameSize / 2, 0.0f);
    std::vector<float> flux ((size_t) frames, 0.0f);
    std::vector<float> kickOnsetFlux ((size_t) frames, 0.0f);
    std::vector<float> kickEnergyFlux ((size_t) frames, 0.0f);
    std::vector<float> snareEnergyFlux ((size_t) frames, 0.0f);
    const auto rise = [] (const std::vector<float>& now, const std::vector<float>& before, size_t first, size_t last)
    {
        float sum = 0.0f;
        for (size_t k = first; k <= last; ++k)
            sum += std::max (0.0f, now[k] - before[k]);
        return sum;
    };

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (i % framesBetweenStopQuestions == 0 && stopRequested (shouldStop))
            return {};
        spectrum.magnitudes (signal.samples, i * onsetHopSamples, magnitudes);
        for (size_t k = 0; k < current.size(); ++k)
            current[k] = std::log (1.0f + 100.0f * magnitudes[k]);
        if (i > 0)
        {
            const auto whole = rise (current, previous, 0, current.size() - 1);
            flux[(size_t) i] = whole;
            kickOnsetFlux[(size_t) i] =
                whole / (float) current.size() +
                rise (current, previous, firstKickBin, lastKickBin) / (float) (lastKickBin - firstKickBin + 1);
            kickEnergyFlux[(size_t) i] = rise (magnitudes, previousMagnitudes, firstKickBin, lastKickBin);
            snareEnergyFlux[(size_t) i] = rise (magnitudes, previousMagnitudes, lastKickBin + 1, lastSnareBin);
        }
        std::swap (previous, current);
        std::swap (previousMagnitudes, magnitudes);
    }
    return {aboveLocalMean (std::move (flux)), aboveLocalMean (std::move (kickOnsetFlux)),
            aboveLocalMean (std::move (kickEnergyFlux)), aboveLocalMean (std::move (snareEnergyFlux))};
}

// For each whole frame φ of one beat period: the sum of the envelope over the grid φ, φ + P, φ + 2P …, read
// onsetLeadHops frames earlier, where the envelope shows an onset at φ.
std::vector<double> beatGridSums (const std::vector<float>& envelope, double period)
{
    const auto frames = (std::int64_t) envelope.size();
    std::vector<double> sums ((size_t) std::ceil (period));
    for (size_t phase = 0; phase < sums.size(); ++phase)
        for (double position = (double) phase; (std::int64_t) position - onsetLeadHops < frames; position += period)
            if (const auto frame = (std::int64_t) position - onsetLeadHops; frame >= 0)
                sums[phase] += envelope[(size_t) frame];
    return sums;
}

// The phase with the largest score within `reach` frames of `centre` (wrapping around the beat); the first
// wins on ties.
template <typename Score>
int strongestPhaseNear (double centre, int reach, int phases, Score&& score)
{
    int best = -1;
    for (int step = -reach; step <= reach; ++step)
    {
        const int phase = (int) ((std::lround (centre) + step) % phases + phases) % phases;
        if (best < 0 || score (phase) > score (best))
            best = phase;
    }
    return best;
}

// A band's grid sums count only when onsets repeat with the beat: its strongest phase gathers at least this
// many times the mean over all phases. Kicks and snares on the beat give about 4 to 35; steady noise in the
// band about 2 over 16 s of audio, and less over longer tracks.
constexpr double leastPeakToMeanOfABeat = 3.0;

// Hi-hats fill hundreds of bins and a kick a few, so in the whole spectrum's envelope off-beat hats outweigh
// the kick and the phase chosen there can sit half a beat off it. The kick's and the snare's bands, in plain
// magnitudes so the loudest hits count most, decide between that phase and the one half a beat away: each
// band whose onsets repeat with the beat scores a phase by its grid sum as a share of its strongest, and the
// half with the larger total wins. Only two phases compete, so kicks syncopated by a sixteenth never pull
// the grid; a snare on 2 and 4 keeps the beat of a breakbeat whose kicks fall on off-beats. A band without
// such onsets takes no part, so without kick or snare the whole spectrum's phase stays. Returns the phase
// half a beat away when it wins.
std::optional<int> drumsHalfABeatAway (const OnsetEnvelopes& envelopes, int wholeSpectrumPhase, double period,
                                       int reach)
{
    std::vector<std::vector<double>> bandShares;
    for (const auto* band : {&envelopes.kickEnergy, &envelopes.snareEnergy})
    {
        auto sums = beatGridSums (*band, period);
        const double strongest = *std::max_element (sums.begin(), sums.end());
        const double mean = std::accumulate (sums.begin(), sums.end(), 0.0) / (double) sums.size();
        if (strongest <= 0.0 || strongest < leastPeakToMeanOfABeat * mean)
            continue;
        for (auto& sum : sums)
            sum /= strongest;
        bandShares.push_back (std::move (sums));
    }
    if (bandShares.empty())
        return std::nullopt;

    const auto phases = (int) bandShares.front().size();
    const auto drums = [&] (int phase)
    {
        double score = 0.0;
        for (const auto& shares : bandShares)
            score += shares[(size_t) phase];
        return score;
    };
    const int onTheWholeSpectrumsBeat = strongestPhaseNear (wholeSpectrumPhase, reach, phases, drums);
    const int halfABeatAway = strongestPhaseNear (wholeSpectrumPhase + 0.5 * period, reach, phases, drums);
    if (drums (halfABeatAway) > drums (onTheWholeSpectrumsBeat))
        return halfABeatAway;
    return std::nullopt;
}
} // namespace

std::vector<float> onsetEnvelope (const MonoAudio& signal, const StopQuery& shouldStop)
{
    return onsetEnvelopes (signal, shouldStop).wholeSpectrum;
}

std::optional<TempoEstimate> estimateTempo (const MonoAudio& signal, double lowestBpm, double highestBpm,
                                            const StopQuery& shouldStop)
{
    if (signal.sampleRate <= 0.0 || lowestBpm <= 0.0 || highestBpm < lowestBpm)
        return std::nullopt;
    const auto envelopes = onsetEnvelopes (signal, shouldStop);
    const auto& envelope = envelopes.wholeSpectrum;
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
    // the envelope shows an onset at frame b onsetLeadHops earlier. The kick and the snare may then move it
    // half a beat, where the envelope with the kick's onsets places it.
    const double period = framesPerMinute / estimate.bpm;
    auto sums = beatGridSums (envelope, period);
    const auto phases = (int) sums.size();
    auto bestPhase = (int) (std::max_element (sums.begin(), sums.end()) - sums.begin());
    // Hats played a little early or late against the kick: a quarter of a sixteenth either way.
    const int reach = std::max (1, (int) (period / 16.0));
    if (const auto drumsPhase = drumsHalfABeatAway (envelopes, bestPhase, period, reach))
    {
        sums = beatGridSums (envelopes.kickOnset, period);
        bestPhase = strongestPhaseNear (*drumsPhase, reach, phases, [&] (int phase) { return sums[(size_t) phase]; });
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
