/*
 * Estimates the musical key of a mono signal. chroma turns each frame's spectrum into energy per
 * pitch class and adds up the frames, each scaled to a total of 1; detectKey compares that sum
 * with a major and a minor profile on each of the twelve tonics and keeps the best match. A stop
 * request makes chroma return zeros, so detectKey ends with no key, just as it does for silence.
 */
#include "model/analysis/KeyDetection.h"

#include "model/analysis/Spectrum.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnwick::analysis
{
namespace
{
// Krumhansl and Kessler's probe-tone ratings, indexed from the tonic.
constexpr Chroma majorProfile {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Chroma minorProfile {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Pitch class of every bin in the band, -1 outside it.
std::vector<int> pitchClassOfBins (double sampleRate)
{
    std::vector<int> classes ((size_t) chromaFrameSize / 2, -1);
    // Starts at 1 because bin 0 lies at 0 Hz, which has no logarithm.
    for (int k = 1; k < chromaFrameSize / 2; ++k)
    {
        const double frequency = k * sampleRate / chromaFrameSize;
        if (frequency < lowestChromaHz || frequency > highestChromaHz)
            continue;
        // Rounds to the nearest semitone: 440 Hz gives 69, and 69 % 12 = 9, which is A when C is
        // 0.
        const auto midiNote = (int) std::lround (12.0 * std::log2 (frequency / 440.0) + 69.0);
        classes[(size_t) k] = ((midiNote % 12) + 12) % 12;
    }
    return classes;
}

Chroma rotated (const Chroma& profile, int tonic)
{
    // Moves the tonic's rating to the place of the tonic: for tonic 9, place 9 takes profile[0]
    // and place 0 takes profile[3], as -9 + 12 = 3.
    Chroma result {};
    for (int j = 0; j < 12; ++j)
        result[(size_t) j] = profile[(size_t) (((j - tonic) % 12 + 12) % 12)];
    return result;
}
} // namespace

Chroma chroma (const MonoAudio& signal, const StopQuery& shouldStop)
{
    Chroma total {};
    if (signal.sampleRate <= 0.0)
        return total;

    const auto classes = pitchClassOfBins (signal.sampleRate);
    Spectrum spectrum (chromaFrameSize);
    std::vector<float> magnitudes;
    const auto length = (std::int64_t) signal.samples.size();

    // Frames of 8192 samples: each is sixteen times the work of an onset frame.
    constexpr int framesBetweenQuestions = framesBetweenStopQuestions / 16;
    std::int64_t frameIndex = 0;
    // The first frame is taken even when the signal is shorter than a frame. After that only full
    // frames count, so a remainder at the end is left out.
    for (std::int64_t start = 0; start == 0 || start + chromaFrameSize <= length; start += chromaHopSamples)
    {
        // The first frame asks too, so a stop requested beforehand costs no spectrum.
        if (frameIndex++ % framesBetweenQuestions == 0 && stopRequested (shouldStop))
            return {};
        spectrum.magnitudes (signal.samples, start, magnitudes);
        Chroma frame {};
        for (size_t k = 1; k < classes.size(); ++k)
            if (classes[k] >= 0)
                frame[(size_t) classes[k]] += (double) magnitudes[k] * (double) magnitudes[k];

        double frameTotal = 0.0;
        for (const auto value : frame)
            frameTotal += value;
        // Dividing by the frame's own total gives loud and soft passages equal weight. Nearly
        // silent frames are skipped, as their noise would count as much as music.
        if (frameTotal > quietestChromaFrameEnergy)
            for (size_t c = 0; c < 12; ++c)
                total[c] += frame[c] / frameTotal;
    }
    return total;
}

double correlation (const Chroma& a, const Chroma& b)
{
    double meanA = 0.0, meanB = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= 12.0;
    meanB /= 12.0;

    double products = 0.0, squaresA = 0.0, squaresB = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        const double x = a[i] - meanA;
        const double y = b[i] - meanB;
        products += x * y;
        squaresA += x * x;
        squaresB += y * y;
    }
    // The lower limit keeps a flat input, whose squares add up to 0, from dividing by zero.
    return products / std::max (1.0e-12, std::sqrt (squaresA * squaresB));
}

std::optional<MusicalKey> detectKey (const MonoAudio& signal, const StopQuery& shouldStop)
{
    const auto pitchClassEnergy = chroma (signal, shouldStop);
    bool anyEnergy = false;
    for (const auto value : pitchClassEnergy)
        anyEnergy = anyEnergy || value > 0.0;
    if (!anyEnergy)
        return std::nullopt;

    MusicalKey best;
    // Lies below -1, the lowest a correlation can be, so the first candidate replaces it. On a tie
    // the earlier one stays: the lower tonic, and major before minor.
    double bestCorrelation = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (const bool minor : {false, true})
        {
            const double r = correlation (pitchClassEnergy, rotated (minor ? minorProfile : majorProfile, tonic));
            if (r > bestCorrelation)
            {
                bestCorrelation = r;
                best = MusicalKey (tonic, minor);
            }
        }
    }
    return best;
}
} // namespace tarnwick::analysis
