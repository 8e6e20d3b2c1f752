// How long a 40-entry mix takes to lay out, and what one timeline query costs (the renderer asks several per
// audio chunk). Tracks of 5 to 7 minutes between 118 and 130 BPM with automation on some entries.
// bench-links: tarnwick_model
#include "model/MixTimeline.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace tarnwick;

namespace
{
constexpr int entryCount = 40;

// Both random engines here have fixed seeds, so every call in a run returns the same 40 sources,
// and the build benchmark and the query benchmarks work on the same mix.
std::vector<MixTimeline::Source> fortyEntries()
{
    std::mt19937 random (40);
    std::uniform_real_distribution<double> seconds (300.0, 420.0), bpm (118.0, 130.0), firstBeat (0.0, 0.5);
    const TransitionPreset presets[] = {TransitionPreset::blend,    TransitionPreset::bassSwap,
                                        TransitionPreset::vocalOut, TransitionPreset::drumSwap,
                                        TransitionPreset::echoOut,  TransitionPreset::cut};
    std::vector<MixTimeline::Source> sources;
    for (int i = 0; i < entryCount; ++i)
    {
        MixTimeline::Source source;
        source.trackId = "ENTRY-" + std::to_string (i);
        source.duration = seconds (random);
        source.bpm = bpm (random);
        source.firstBeat = firstBeat (random);
        // The last entry has no successor and keeps the default transition. For the others, i = 7
        // gives presets[1], bassSwap, with tempo mode 1; since 3 divides 6, a preset meets the
        // same mode each time it comes round.
        if (i + 1 < entryCount)
            source.transition = TransitionSpec (presets[i % 6], std::nullopt, static_cast<TempoMode> (i % 3));
        // Cycles through -2 to 2 bars: entry 0 gets -2, entry 4 gets 2, entry 5 starts again at
        // -2.
        source.offsetBars = i % 5 - 2;
        // Entries 0, 3, 6 and so on up to 39 carry curves. Entry 21 is among them, which
        // stemGainAt and automationAt rely on to have a curve to evaluate.
        if (i % 3 == 0)
        {
            source.stemGains[Stem::vocals] = 0.8;
            source.stemAutomation[Stem::bass] = GainCurve ({{0.0, 0.5}, {32.0, 1.0}, {96.0, 0.7}});
            source.automation[AutomationLane::filter] = GainCurve ({{8.0, 0.5}, {16.0, 0.9}, {24.0, 0.5}});
        }
        sources.push_back (std::move (source));
    }
    return sources;
}

// Built on the first call and then shared; the query benchmarks fetch it before their timed loops,
// so construction is not counted.
const MixTimeline& followedTimeline()
{
    static const MixTimeline timeline (fortyEntries(), 124.0, true);
    return timeline;
}

/** Bars spread over the whole mix, visited in a scattered order so no query repeats the previous one. */
const std::vector<double>& queryBars()
{
    static const std::vector<double> bars = []
    {
        const auto& timeline = followedTimeline();
        std::mt19937 random (7);
        std::uniform_real_distribution<double> bar (timeline.startBar, timeline.endBar());
        // The size must stay a power of two, because the query loops wrap their index with a mask
        // of size - 1.
        std::vector<double> result (4096);
        for (auto& b : result)
            b = bar (random);
        return result;
    }();
    return bars;
}

// The query bars converted in the same order, ahead of timing, so secondsToBars visits the
// positions barsToSeconds does and pays only for the inverse.
const std::vector<double>& querySeconds()
{
    static const std::vector<double> seconds = []
    {
        std::vector<double> result;
        for (const auto bar : queryBars())
            result.push_back (followedTimeline().barsToSeconds (bar));
        return result;
    }();
    return seconds;
}

void buildTimeline (benchmark::State& state)
{
    const auto sources = fortyEntries();
    const auto followTempo = state.range (0) != 0;
    for (auto _ : state)
    {
        MixTimeline timeline (sources, 124.0, followTempo);
        benchmark::DoNotOptimize (timeline.sixteenthSeconds.data());
    }
    // Builds one more timeline after the timed loop, just to report its size.
    state.counters["sixteenths"] =
        static_cast<double> (MixTimeline (sources, 124.0, followTempo).sixteenthSeconds.size());
}
BENCHMARK (buildTimeline)->ArgName ("followTempo")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

template <typename Query>
void runQuery (benchmark::State& state, Query query)
{
    const auto& timeline = followedTimeline();
    const auto& bars = queryBars();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (query (timeline, bars[i]));
        // Wraps without a division: at i = 4095, 4096 & 4095 is 0.
        i = (i + 1) & (bars.size() - 1);
    }
}

void tempoAt (benchmark::State& state)
{
    runQuery (state, [] (const MixTimeline& t, double bar) { return t.tempoAt (bar); });
}
void barsToSeconds (benchmark::State& state)
{
    runQuery (state, [] (const MixTimeline& t, double bar) { return t.barsToSeconds (bar); });
}
// Has its own loop because runQuery passes bars, while this query needs seconds.
void secondsToBars (benchmark::State& state)
{
    const auto& timeline = followedTimeline();
    const auto& seconds = querySeconds();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (timeline.secondsToBars (seconds[i]));
        i = (i + 1) & (seconds.size() - 1);
    }
}
// Entry 20 is queried at bars drawn from the whole mix, not just from its own span.
void playbackRatioAt (benchmark::State& state)
{
    runQuery (state, [] (const MixTimeline& t, double bar) { return t.playbackRatioAt (20, bar); });
}
void stemGainAt (benchmark::State& state)
{
    runQuery (state, [] (const MixTimeline& t, double bar) { return t.stemGainAt (21, Stem::bass, bar); });
}
void automationAt (benchmark::State& state)
{
    runQuery (state,
              [] (const MixTimeline& t, double bar) { return t.automationAt (21, AutomationLane::filter, bar); });
}
BENCHMARK (tempoAt);
BENCHMARK (barsToSeconds);
BENCHMARK (secondsToBars);
BENCHMARK (playbackRatioAt);
BENCHMARK (stemGainAt);
BENCHMARK (automationAt);
} // namespace

BENCHMARK_MAIN();
