// Generated drum tracks with a known beat grid, for checking where the analysis puts the first beat: house
// with off-beat open hats (with and without a click on the kick, with a breakdown without kick, after
// silence), kicks with closed hats on eighths and sixteenths, breakbeats with syncopated kicks, half-time.
// Each track is rendered at its source rate and brought to the analysis rate as decoding does. Used by the
// tempo tests and by bench_FirstBeatAccuracy, which prints the same table with its figures.
#pragma once

#include "model/analysis/MonoAudio.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TempoDetection.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnwick::test
{
enum class Groove
{
    houseOpenHats,       // kick on every beat, open hat on the off-beats, bass on eighths
    houseClickedKick,    // the same with a sharp click on the kick
    houseBreakdown,      // house with a third of its bars without kick (hats and bass go on)
    houseAfterSilence,   // house that starts on a kick after seconds of silence
    closedHatEighths,    // kick on every beat, closed hats on eighths, clap on 2 and 4, off-beat bass
    closedHatSixteenths, // kick on every beat, accented closed hats on sixteenths, clap on 2 and 4
    breakbeat,           // syncopated kicks, snare on 2 and 4 with ghost notes, hats on eighths
    halfTime,            // kick on 1 and a syncopated one, snare on 3, hats on eighths, some off-beat open hats
};

inline const char* grooveName (Groove groove)
{
    switch (groove)
    {
        case Groove::houseOpenHats:
            return "house, open hats";
        case Groove::houseClickedKick:
            return "house, clicked kick";
        case Groove::houseBreakdown:
            return "house, breakdown";
        case Groove::houseAfterSilence:
            return "house after silence";
        case Groove::closedHatEighths:
            return "closed hats, 8ths";
        case Groove::closedHatSixteenths:
            return "closed hats, 16ths";
        case Groove::breakbeat:
            return "breakbeat";
        case Groove::halfTime:
            return "half-time";
    }
    return "";
}

/** Grooves whose kick falls on every beat (except in a breakdown): there the grid belongs on the kick. */
inline bool kicksOnEveryBeat (Groove groove)
{
    return groove != Groove::breakbeat && groove != Groove::halfTime;
}

struct BeatPatternTrack
{
    Groove groove;
    double bpm;
    double sourceSampleRate;        // Hz, before the track is brought to the analysis rate
    int seed;                       // sounds, swing, loudness and where in the bar the file starts
    double analysedBpm;             // the tempo the analysis finds, recorded; choosing the beat's phase never moves it
    int wholeSpectrumFirstBeatHops; // the first beat, in hops, when the whole spectrum's envelope alone chose the
                                    // phase: recorded, to compare with
};

struct RenderedBeatPattern
{
    analysis::MonoAudio audio; // at the analysis rate
    double firstBeatSeconds;   // the first beat of the pattern in the file (a kick where the groove has one there)
    double beatSeconds;
};

/** How far `firstBeatSeconds` lies after the nearest beat of the pattern's grid, in seconds (negative: before
    it): the grid may start on any beat, before or after the first one heard. */
inline double offsetFromBeatGrid (const RenderedBeatPattern& track, double firstBeatSeconds)
{
    const double beats = (firstBeatSeconds - track.firstBeatSeconds) / track.beatSeconds;
    return (beats - std::round (beats)) * track.beatSeconds;
}

inline double wholeSpectrumFirstBeatSeconds (const BeatPatternTrack& track)
{
    return track.wholeSpectrumFirstBeatHops * analysis::onsetHopSamples / analysis::analysisSampleRate;
}

inline constexpr double beatPatternSeconds = 16.0;

namespace corpus
{
constexpr int stepsPerBar = 16;
using Steps = const char*; // one character per sixteenth: 'X' accented, 'x' normal, 'g' ghost, '.' rest

struct Pattern
{
    Steps kick, openHat, closedHat, snare, bass;
};

inline Pattern patternOf (Groove groove, int variant)
{
    constexpr Steps four = "x...x...x...x...";
    constexpr Steps none = "................";
    constexpr Steps eighths = "x.x.x.x.x.x.x.x.";
    constexpr Steps offBeats = "..x...x...x...x.";
    constexpr Steps twoAndFour = "....X.......X...";
    switch (groove)
    {
        case Groove::houseOpenHats:
        case Groove::houseClickedKick:
        case Groove::houseBreakdown:
        case Groove::houseAfterSilence:
            return {four, offBeats, variant % 2 == 0 ? none : "x.g.x.g.x.g.x.g.", none, eighths};
        case Groove::closedHatEighths:
            return {four, none, eighths, twoAndFour, offBeats};
        case Groove::closedHatSixteenths:
            return {four, variant % 3 == 0 ? "..........x....." : none, "Xxgxxxgxxxgxxxgx", twoAndFour,
                    variant % 2 == 0 ? eighths : offBeats};
        case Groove::breakbeat:
            if (variant % 2 == 0)
                return {"x.x.......xx....", none, eighths, "....X..g.g..X..g", "x.........x....."};
            return {"x......x..x.....", none, "xgx.xgx.xgx.xgx.", "....X.......X..g", "x......x..x....."};
        case Groove::halfTime:
            return {"x.........x.....", variant % 2 == 0 ? none : "......x.......x.", eighths, "........X.......",
                    "x.........x....."};
    }
    return {none, none, none, none, none};
}

inline float velocityOf (char step)
{
    return step == 'X' ? 1.0f : step == 'x' ? 0.8f : step == 'g' ? 0.35f : 0.0f;
}

/** Adds one sound at `startSample` (which may lie before the file's start) into `out`. */
template <typename SampleAt>
void addSound (std::vector<float>& out, std::int64_t startSample, std::int64_t lengthSamples, SampleAt&& sampleAt)
{
    const auto size = (std::int64_t) out.size();
    for (std::int64_t i = 0; i < lengthSamples && startSample + i < size; ++i)
    {
        const float value = sampleAt (i); // called for every sample, so filters and phases run on
        if (startSample + i >= 0)
            out[(size_t) (startSample + i)] += value;
    }
}

// Decaying sounds keep their envelope as a running product: a factor per sample, no exp per sample.
inline double decayPerSample (double seconds, double rate)
{
    return std::exp (-1.0 / (seconds * rate));
}

struct Sounds
{
    double rate;
    juce::Random& random;
    double kickStartHz, kickEndHz, kickSweepSeconds, kickDecaySeconds;
    float kickLevel, clickLevel, openHatLevel, closedHatLevel, snareLevel, bassLevel;
    double openHatDecaySeconds;

    float noise() { return 2.0f * random.nextFloat() - 1.0f; }

    // A sine whose pitch falls from kickStartHz to kickEndHz, with a 1 ms attack.
    void kick (std::vector<float>& out, std::int64_t start, float velocity)
    {
        const double twoPiOverRate = juce::MathConstants<double>::twoPi / rate;
        const double sweepFactor = decayPerSample (kickSweepSeconds, rate);
        const double levelFactor = decayPerSample (kickDecaySeconds, rate);
        double phase = 0.0, sweep = 1.0, level = kickLevel * velocity;
        addSound (out, start, (std::int64_t) (0.45 * rate),
                  [&] (std::int64_t i)
                  {
                      phase += twoPiOverRate * (kickEndHz + (kickStartHz - kickEndHz) * sweep);
                      const double attack = std::min (1.0, (double) i / (0.001 * rate));
                      const auto value = (float) (level * attack * std::sin (phase));
                      sweep *= sweepFactor;
                      level *= levelFactor;
                      return value;
                  });
        if (clickLevel > 0.0f)
        {
            const double clickFactor = decayPerSample (0.0006, rate);
            double click = clickLevel * velocity;
            addSound (out, start, (std::int64_t) (0.004 * rate),
                      [&] (std::int64_t)
                      {
                          const auto value = (float) click * noise();
                          click *= clickFactor;
                          return value;
                      });
        }
    }

    // Noise through two one-pole high-passes at about 7 kHz, decaying.
    void hat (std::vector<float>& out, std::int64_t start, float level, double decaySeconds)
    {
        const auto coefficient = (float) std::exp (-juce::MathConstants<double>::twoPi * 7000.0 / rate);
        const double factor = decayPerSample (decaySeconds, rate);
        double envelope = level;
        float x1 = 0.0f, y1 = 0.0f, y2 = 0.0f, z1 = 0.0f;
        addSound (out, start, (std::int64_t) (5.0 * decaySeconds * rate),
                  [&] (std::int64_t)
                  {
                      const float x = noise();
                      y1 = coefficient * (y1 + x - x1);
                      x1 = x;
                      y2 = coefficient * (y2 + y1 - z1);
                      z1 = y1;
                      const auto value = (float) envelope * y2;
                      envelope *= factor;
                      return value;
                  });
    }

    // A 190 Hz body under band-limited noise.
    void snare (std::vector<float>& out, std::int64_t start, float velocity)
    {
        const auto highPass = (float) std::exp (-juce::MathConstants<double>::twoPi * 700.0 / rate);
        const auto lowPass = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 9000.0 / rate));
        const double noiseFactor = decayPerSample (0.07, rate), bodyFactor = decayPerSample (0.04, rate);
        const double bodyStep = juce::MathConstants<double>::twoPi * 190.0 / rate;
        double noiseLevel = snareLevel * velocity, bodyLevel = 0.6 * snareLevel * velocity;
        float x1 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        addSound (out, start, (std::int64_t) (0.3 * rate),
                  [&] (std::int64_t i)
                  {
                      const float x = noise();
                      y1 = highPass * (y1 + x - x1);
                      x1 = x;
                      y2 += lowPass * (y1 - y2);
                      const double attack = std::min (1.0, (double) i / (0.0005 * rate));
                      const auto value =
                          (float) (noiseLevel * y2 + attack * bodyLevel * std::sin (bodyStep * (double) i));
                      noiseLevel *= noiseFactor;
                      bodyLevel *= bodyFactor;
                      return value;
                  });
    }

    // A bass note of three harmonics with a 4 ms attack, released over the last fifth of its length.
    void bass (std::vector<float>& out, std::int64_t start, std::int64_t length, double hz, float velocity)
    {
        const double step = juce::MathConstants<double>::twoPi * hz / rate;
        addSound (out, start, length,
                  [&] (std::int64_t i)
                  {
                      const double s = std::sin (step * (double) i), c = std::cos (step * (double) i);
                      const double attack = std::min (1.0, (double) i / (0.004 * rate));
                      const double release = std::min (1.0, 5.0 * (double) (length - i) / (double) length);
                      // sin w + sin 2w / 2 + sin 3w / 3, the second and third from the first
                      return (float) (bassLevel * velocity * attack * release *
                                      (s + s * c + 0.33 * s * (3.0 - 4.0 * s * s)));
                  });
    }
};
} // namespace corpus

/** The track's audio at the analysis rate, with its grid. Deterministic for a given track. */
inline RenderedBeatPattern renderBeatPattern (const BeatPatternTrack& track)
{
    using namespace corpus;
    const double rate = track.sourceSampleRate;
    juce::Random random (track.seed);
    const auto between = [&] (double low, double high) { return low + (high - low) * random.nextDouble(); };

    Sounds sounds {rate,
                   random,
                   between (110.0, 180.0),
                   between (42.0, 60.0),
                   between (0.012, 0.04),
                   between (0.12, 0.3),
                   (float) between (0.55, 0.85),
                   track.groove == Groove::houseClickedKick ? (float) between (0.25, 0.5) : 0.0f,
                   (float) between (0.15, 0.35),
                   (float) between (0.08, 0.2),
                   (float) between (0.3, 0.55),
                   (float) between (0.12, 0.3),
                   between (0.06, 0.2)};
    const int variant = random.nextInt (6);
    const double swing = random.nextBool() ? between (0.05, 0.2) : 0.0; // of a sixteenth, on the odd ones
    const double jitterSeconds = random.nextBool() ? between (0.0005, 0.003) : 0.0;
    const bool humanised = random.nextBool();
    constexpr std::array<double, 4> bassNotesHz {41.2, 49.0, 55.0, 65.41};

    const double beatSeconds = 60.0 / track.bpm;
    const double stepSeconds = beatSeconds / 4.0;
    // Where the pattern's first downbeat lies: after silence, or before the file's start by part of a bar.
    const double downbeatSeconds =
        track.groove == Groove::houseAfterSilence ? between (1.0, 4.0) : -between (0.0, 4.0 * beatSeconds);

    std::vector<float> samples ((size_t) std::llround (beatPatternSeconds * rate), 0.0f);
    const auto pattern = patternOf (track.groove, variant);
    const int bars = (int) std::ceil ((beatPatternSeconds - downbeatSeconds) / (4.0 * beatSeconds)) + 1;
    for (int bar = 0; bar < bars; ++bar)
    {
        const bool breakdown = track.groove == Groove::houseBreakdown && bar % 6 >= 3 && bar % 6 < 5;
        for (int step = 0; step < stepsPerBar; ++step)
        {
            const double swingSeconds = step % 2 == 1 ? swing * stepSeconds : 0.0;
            const double stepTime = downbeatSeconds + (bar * stepsPerBar + step) * stepSeconds;
            const auto at = [&] (bool exact)
            {
                const double jitter = exact ? 0.0 : between (-jitterSeconds, jitterSeconds);
                return (std::int64_t) std::llround ((stepTime + swingSeconds + jitter) * rate);
            };
            const auto velocity = [&] (char symbol)
            { return velocityOf (symbol) * (humanised ? (float) between (0.85, 1.0) : 1.0f); };

            if (pattern.kick[step] != '.' && !breakdown)
                sounds.kick (samples, at (true), velocity (pattern.kick[step]));
            if (pattern.openHat[step] != '.')
                sounds.hat (samples, at (false), sounds.openHatLevel * velocity (pattern.openHat[step]),
                            sounds.openHatDecaySeconds);
            if (pattern.closedHat[step] != '.')
                sounds.hat (samples, at (false), sounds.closedHatLevel * velocity (pattern.closedHat[step]),
                            between (0.01, 0.025));
            if (pattern.snare[step] != '.')
                sounds.snare (samples, at (false), velocity (pattern.snare[step]));
            if (pattern.bass[step] != '.')
            {
                int nextBass = step + 1;
                while (nextBass < stepsPerBar && pattern.bass[nextBass] == '.')
                    ++nextBass;
                const auto length = (std::int64_t) ((nextBass - step) * stepSeconds * 0.9 * rate);
                const double hz = bassNotesHz[(size_t) ((bar / 2 + step / 8) % (int) bassNotesHz.size())];
                sounds.bass (samples, at (false), length, hz, velocity (pattern.bass[step]));
            }
        }
    }
    if (track.groove == Groove::houseAfterSilence)
        std::fill (samples.begin(), samples.begin() + (std::ptrdiff_t) std::llround (downbeatSeconds * rate), 0.0f);

    RenderedBeatPattern rendered;
    rendered.audio.sampleRate = analysis::analysisSampleRate;
    rendered.audio.samples = rate == analysis::analysisSampleRate
                                 ? std::move (samples)
                                 : analysis::resample (samples, rate, analysis::analysisSampleRate);
    rendered.beatSeconds = beatSeconds;
    rendered.firstBeatSeconds = downbeatSeconds >= 0.0
                                    ? downbeatSeconds
                                    : downbeatSeconds + std::ceil (-downbeatSeconds / beatSeconds) * beatSeconds;
    return rendered;
}

/** The corpus: every groove at tempi from 90 to 175 BPM, from 44.1 and 48 kHz sources. */
inline const std::vector<BeatPatternTrack>& beatPatternCorpus()
{
    static const std::vector<BeatPatternTrack> tracks {
        {Groove::houseOpenHats, 100.0, 44100.0, 1, 100.00, 61},
        {Groove::houseOpenHats, 112.0, 48000.0, 2, 112.00, 81},
        {Groove::houseOpenHats, 118.0, 44100.0, 3, 117.99, 65},
        {Groove::houseOpenHats, 120.0, 44100.0, 4, 120.00, 49},
        {Groove::houseOpenHats, 122.0, 44100.0, 5, 121.99, 68},
        {Groove::houseOpenHats, 124.0, 44100.0, 6, 124.00, 6},
        {Groove::houseOpenHats, 125.0, 44100.0, 7, 125.00, 25},
        {Groove::houseOpenHats, 126.0, 44100.0, 8, 126.05, 49},
        {Groove::houseOpenHats, 128.0, 44100.0, 9, 128.00, 54},
        {Groove::houseOpenHats, 130.0, 44100.0, 10, 130.01, 12},
        {Groove::houseClickedKick, 118.0, 44100.0, 11, 117.99, 38},
        {Groove::houseClickedKick, 123.0, 48000.0, 12, 123.04, 59},
        {Groove::houseClickedKick, 124.0, 44100.0, 13, 124.00, 81},
        {Groove::houseClickedKick, 126.0, 44100.0, 14, 126.05, 22},
        {Groove::houseClickedKick, 128.0, 44100.0, 15, 128.00, 42},
        {Groove::houseClickedKick, 132.0, 44100.0, 16, 131.99, 62},
        {Groove::houseBreakdown, 120.0, 44100.0, 17, 120.00, 19},
        {Groove::houseBreakdown, 124.0, 48000.0, 18, 124.00, 4},
        {Groove::houseBreakdown, 126.0, 44100.0, 19, 126.04, 59},
        {Groove::houseBreakdown, 128.0, 44100.0, 20, 128.00, 1},
        {Groove::houseBreakdown, 135.0, 44100.0, 21, 135.00, 22},
        {Groove::houseBreakdown, 140.0, 44100.0, 22, 139.99, 24},
        {Groove::houseAfterSilence, 110.0, 44100.0, 23, 109.96, 55},
        {Groove::houseAfterSilence, 122.0, 48000.0, 24, 122.00, 35},
        {Groove::houseAfterSilence, 124.0, 44100.0, 25, 124.00, 82},
        {Groove::houseAfterSilence, 127.0, 44100.0, 26, 126.98, 78},
        {Groove::houseAfterSilence, 130.0, 44100.0, 27, 130.01, 59},
        {Groove::houseAfterSilence, 138.0, 44100.0, 28, 137.98, 32},
        {Groove::closedHatEighths, 90.0, 44100.0, 29, 90.00, 64},
        {Groove::closedHatEighths, 98.0, 48000.0, 30, 98.00, 37},
        {Groove::closedHatEighths, 105.0, 44100.0, 31, 105.00, 62},
        {Groove::closedHatEighths, 115.0, 44100.0, 32, 115.00, 83},
        {Groove::closedHatEighths, 128.0, 44100.0, 33, 128.00, 17},
        {Groove::closedHatEighths, 175.0, 44100.0, 34, 87.50, 29},
        {Groove::closedHatSixteenths, 125.0, 44100.0, 35, 125.00, 38},
        {Groove::closedHatSixteenths, 135.0, 48000.0, 36, 135.00, 56},
        {Groove::closedHatSixteenths, 140.0, 44100.0, 37, 139.99, 9},
        {Groove::closedHatSixteenths, 145.0, 44100.0, 38, 145.02, 45},
        {Groove::closedHatSixteenths, 150.0, 44100.0, 39, 149.99, 63},
        {Groove::closedHatSixteenths, 165.0, 44100.0, 40, 82.50, 13},
        {Groove::breakbeat, 90.0, 44100.0, 41, 89.99, 56},
        {Groove::breakbeat, 95.0, 48000.0, 42, 95.00, 24},
        {Groove::breakbeat, 100.0, 44100.0, 43, 100.00, 4},
        {Groove::breakbeat, 110.0, 44100.0, 44, 109.96, 32},
        {Groove::breakbeat, 130.0, 44100.0, 45, 130.01, 14},
        {Groove::breakbeat, 170.0, 44100.0, 46, 85.00, 27},
        {Groove::breakbeat, 174.0, 44100.0, 47, 87.00, 19},
        {Groove::halfTime, 140.0, 44100.0, 48, 139.99, 11},
        {Groove::halfTime, 150.0, 48000.0, 49, 149.98, 67},
        {Groove::halfTime, 160.0, 44100.0, 50, 80.00, 101},
        {Groove::halfTime, 170.0, 44100.0, 51, 170.00, 21},
        {Groove::halfTime, 174.0, 44100.0, 52, 87.00, 7},
    };
    return tracks;
}
} // namespace tarnwick::test
