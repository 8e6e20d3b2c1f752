// bench-links: tarnwick_model
// Not a timing benchmark but a check program: analyses the generated drum-pattern corpus and prints, per track
// and per groove, how far the first beat lies from the nearest beat of the pattern (the kick where the groove
// has one on every beat; negative when before it), beside the first beat recorded in the corpus from the
// analysis that chose the phase by the whole spectrum alone; the share within 12 ms of each; and whether the
// tempo is the one recorded.
// Usage: bench_FirstBeatAccuracy [seed offset]. A seed offset renders other sounds, swing and starts for the
// same table, tracks the analysis was not tuned on; for those nothing recorded is compared.
#include "model/analysis/TempoDetection.h"
#include "tests/model/BeatPatternCorpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
constexpr double toleranceMs = 12.0;

struct Tally
{
    int tracks = 0, onTheBeatBefore = 0, onTheBeat = 0, sameTempo = 0;
    std::vector<double> errorsMs;

    void add (double errorMs, double recordedErrorMs, bool sameTempoAsRecorded)
    {
        ++tracks;
        onTheBeat += errorMs <= toleranceMs ? 1 : 0;
        onTheBeatBefore += recordedErrorMs <= toleranceMs ? 1 : 0;
        sameTempo += sameTempoAsRecorded ? 1 : 0;
        errorsMs.push_back (errorMs);
    }

    void print (const char* name, bool withRecorded)
    {
        std::sort (errorsMs.begin(), errorsMs.end());
        const auto share = [this] (int count) { return 100.0 * count / std::max (1, tracks); };
        if (withRecorded)
            std::printf ("%-28s %6d %5d %4.0f%% %5d %4.0f%% %9.2f %9.2f %6d\n", name, tracks, onTheBeatBefore,
                         share (onTheBeatBefore), onTheBeat, share (onTheBeat), errorsMs[errorsMs.size() / 2],
                         errorsMs.back(), sameTempo);
        else
            std::printf ("%-28s %6d %5s %5s %5d %4.0f%% %9.2f %9.2f %6s\n", name, tracks, "-", "-", onTheBeat,
                         share (onTheBeat), errorsMs[errorsMs.size() / 2], errorsMs.back(), "-");
    }
};
} // namespace

int main (int argc, char** argv)
{
    using namespace tarnwick;
    const int seedOffset = argc > 1 ? std::atoi (argv[1]) : 0;
    const bool withRecorded = seedOffset == 0;

    std::map<test::Groove, Tally> byGroove;
    Tally kickOnTheBeat, others;
    std::printf ("%-22s %6s %5s %9s %9s %8s %11s %8s\n", "groove", "bpm", "kHz", "found bpm", "recorded", "beat s",
                 "recorded ms", "now ms");
    for (auto track : test::beatPatternCorpus())
    {
        track.seed += seedOffset;
        const auto rendered = test::renderBeatPattern (track);
        const auto estimate = analysis::estimateTempo (rendered.audio, 78.0, 180.0);
        const double foundBpm = estimate ? estimate->bpm : 0.0;
        const double firstBeat = estimate ? estimate->firstBeat : 0.0;
        const double offsetMs = 1000.0 * test::offsetFromBeatGrid (rendered, firstBeat);
        const double recordedOffsetMs =
            1000.0 * test::offsetFromBeatGrid (rendered, test::wholeSpectrumFirstBeatSeconds (track));
        if (withRecorded)
            std::printf ("%-22s %6.1f %5.1f %9.2f %9.2f %8.4f %11.2f %8.2f%s\n", test::grooveName (track.groove),
                         track.bpm, track.sourceSampleRate / 1000.0, foundBpm, track.analysedBpm, firstBeat,
                         recordedOffsetMs, offsetMs, foundBpm == track.analysedBpm ? "" : "  tempo differs");
        else
            std::printf ("%-22s %6.1f %5.1f %9.2f %9s %8.4f %11s %8.2f\n", test::grooveName (track.groove), track.bpm,
                         track.sourceSampleRate / 1000.0, foundBpm, "-", firstBeat, "-", offsetMs);

        for (auto* tally : {&byGroove[track.groove], test::kicksOnEveryBeat (track.groove) ? &kickOnTheBeat : &others})
            tally->add (std::abs (offsetMs), std::abs (recordedOffsetMs), foundBpm == track.analysedBpm);
    }

    std::printf ("\nwithin 12 ms of a beat: recorded (before) and now\n");
    std::printf ("%-28s %6s %11s %11s %9s %9s %6s\n", "groove", "tracks", "recorded", "now", "median ms", "worst ms",
                 "tempo=");
    for (auto& [groove, tally] : byGroove)
        tally.print (test::grooveName (groove), withRecorded);
    kickOnTheBeat.print ("all with a kick on the beat", withRecorded);
    others.print ("all others", withRecorded);
    return 0;
}
