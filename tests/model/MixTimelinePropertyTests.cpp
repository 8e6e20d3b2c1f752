// Properties of the mix timeline over many generated mixes: the conversions invert each other within and
// beyond the time table and are continuous at its ends, every query stays finite however broken the stored
// values are, and no query allocates.
#include "model/MixTimeline.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace tarnwick;

namespace
{
using Source = MixTimeline::Source;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

// pick() draws an index into these arrays, so reordering them changes which mixes a seed produces.
const Stem allStems[] = {Stem::vocals, Stem::drums, Stem::bass, Stem::other, Stem::guitar, Stem::piano};
const AutomationLane allLanes[] = {AutomationLane::volume, AutomationLane::pan,    AutomationLane::filter,
                                   AutomationLane::echo,   AutomationLane::reverb, AutomationLane::crush};

// Holds the inputs and not the finished timeline, so a test can still alter the sources;
// QueriesAllocateNothing forces curves and followTempo in this way before it calls timeline().
struct GeneratedMix
{
    std::vector<Source> sources;
    double masterBpm = 124.0;
    bool followTempo = false;

    MixTimeline timeline() const { return MixTimeline (sources, masterBpm, followTempo); }
};

/** Mixes from a fixed seed, so a failure names a mix that can be built again. */
class MixGenerator
{
public:
    // The engine's numbers are fixed by the C++ standard but those of the distributions are not,
    // so a seed gives the same mixes again only with the same standard library.
    explicit MixGenerator (std::uint64_t seed)
        : random (seed)
    {
    }

    /** What the library and the editor produce: usable tempi, lengths, transitions, offsets and curves. */
    GeneratedMix ordinary()
    {
        GeneratedMix mix;
        mix.masterBpm = uniform (70.0, 180.0);
        mix.followTempo = chance (0.5);
        const auto count = integer (0, 10);
        for (int i = 0; i < count; ++i)
        {
            Source s;
            s.trackId = "entry-" + std::to_string (i);
            // One track in five is short: 0.5 s at 120 BPM is a quarter of a bar, so tracks
            // without a single whole bar can turn up too.
            s.duration = chance (0.2) ? uniform (0.5, 20.0) : uniform (20.0, 900.0);
            if (chance (0.85))
                s.bpm = uniform (60.0, 180.0);
            s.firstBeat = chance (0.1) ? uniform (-1.0, 0.0) : uniform (0.0, 3.0);
            if (chance (0.8))
            {
                std::optional<int> bars;
                if (chance (0.7))
                    bars = pick ({1, 2, 4, 8, 16, 32});
                s.transition = TransitionSpec (static_cast<TransitionPreset> (integer (0, 5)), bars,
                                               static_cast<TempoMode> (integer (0, 2)));
            }
            s.offsetBars = integer (-40, 40);
            // Levels up to 1.5 go past full level, which the timeline plays as 1.
            if (chance (0.3))
                s.stemGains[pick (allStems)] = uniform (0.0, 1.5);
            if (chance (0.3))
                s.stemAutomation[pick (allStems)] =
                    GainCurve::sanitised (points (uniform (0.0, 100.0), uniform (0.0, 1.0)));
            if (chance (0.3))
                s.automation[pick (allLanes)] =
                    GainCurve::sanitised (points (uniform (0.0, 100.0), uniform (0.0, 1.0)));
            mix.sources.push_back (std::move (s));
        }
        return mix;
    }

    /** What a hand-edited or damaged library file could hold. */
    GeneratedMix hostile()
    {
        GeneratedMix mix;
        // Apart from 124 these are zero, negative, non-finite or absurd, and the timeline has to
        // end up with a usable master tempo for each.
        mix.masterBpm = pick ({0.0, -1.0, nan, inf, -inf, 1.0e-300, 1.0e300, 124.0});
        mix.followTempo = chance (0.5);
        const auto count = integer (0, 5);
        for (int i = 0; i < count; ++i)
        {
            Source s;
            s.trackId = "entry-" + std::to_string (i);
            // The huge duration is drawn rarely because it is costly: it is cut at a day, which at
            // 120 BPM still makes 43,200 bars or 691,200 sixteenths of table.
            s.duration = chance (0.05) ? 1.0e300 : pick ({nan, inf, -inf, -5.0, 0.0, 1.0e-300, 3.0, 180.0});
            if (chance (0.9))
                s.bpm = chance (0.05) ? 999.0
                                      : pick ({0.0, -120.0, nan, inf, -inf, 1.0e-300, 5.0e-324, 1.0e300, 0.5, 128.0});
            s.firstBeat = pick ({nan, inf, -inf, -1.0e300, 1.0e300, -3.0, 0.4});
            if (chance (0.8))
            {
                TransitionSpec spec (
                    pick ({TransitionPreset::cut, TransitionPreset::echoOut, static_cast<TransitionPreset> (42)}),
                    pick ({0, -4, intMin, intMax, 1, 16}),
                    pick ({TempoMode::ramp, TempoMode::hold, static_cast<TempoMode> (-1)}));
                // Set after construction, so the broken curves replace whatever the preset put
                // there.
                spec.outgoing[pick (allStems)] = hostileCurve();
                spec.incoming[pick (allStems)] = hostileCurve();
                s.transition = spec;
            }
            // The extremes catch careless arithmetic: adding 1 to intMax or negating intMin
            // overflows an int, which is undefined behaviour.
            s.offsetBars = pick ({intMin, intMax, 0, -3});
            // 1.0e308 is itself finite, but times a curve value of 1.0e308 it overflows to
            // infinity, so a finite level and a finite curve can still give an infinite product.
            for (const auto stem : allStems)
                if (chance (0.3))
                    s.stemGains[stem] = pick ({nan, inf, -inf, 1.0e308, -1.0e308, 0.5});
            if (chance (0.5))
                s.stemAutomation[pick (allStems)] = hostileCurve();
            if (chance (0.5))
                s.automation[pick (allLanes)] = hostileCurve();
            mix.sources.push_back (std::move (s));
        }
        return mix;
    }

    double uniform (double from, double to) { return std::uniform_real_distribution<double> (from, to) (random); }

private:
    // Both ends can be drawn, unlike in uniform(), which leaves out its upper end. The range must
    // not be reversed.
    int integer (int from, int to) { return std::uniform_int_distribution<int> (from, to) (random); }
    bool chance (double p) { return std::bernoulli_distribution (p) (random); }

    template <typename T>
    T pick (std::initializer_list<T> values)
    {
        // Needs at least one value, since an empty list would ask integer() for the range 0 to -1.
        return *(values.begin() + integer (0, static_cast<int> (values.size()) - 1));
    }
    template <typename T, size_t n>
    T pick (const T (&values)[n])
    {
        return values[(size_t) integer (0, static_cast<int> (n) - 1)];
    }

    std::vector<GainCurve::Point> points (double maxX, double gain)
    {
        std::vector<GainCurve::Point> result;
        // The count, 0 to 5, is drawn once. About half the points share the gain passed in, which
        // gives curves with level stretches beside sloping ones; their bars are not sorted here.
        for (int i = integer (0, 5); i > 0; --i)
            result.push_back ({uniform (0.0, maxX), chance (0.5) ? gain : uniform (0.0, 1.0)});
        return result;
    }

    // Points in no particular order, some not numbers, some at the ends of the double range.
    GainCurve hostileCurve()
    {
        // Uses the plain constructor where ordinary() uses sanitised(), so nothing in this
        // generator tidies the points first.
        std::vector<GainCurve::Point> result;
        for (int i = integer (0, 5); i > 0; --i)
            result.push_back (
                {pick ({nan, inf, -inf, 0.0, 3.0, 1.0e308, -1.0e308}), pick ({nan, inf, 1.0e308, -1.0e308, 0.5})});
        return GainCurve (std::move (result));
    }

    // The helpers all advance this one stream, and so does the sampling in barsAcrossAndBeyond, so
    // an added or removed draw changes the mixes generated after it.
    std::mt19937_64 random;
};

double tableEndBar (const MixTimeline& timeline)
{
    // A table of n values spans n - 1 sixteenths: 481 values from bar 0 end at bar 30. The table
    // must not be empty, or size() - 1 would wrap round to a huge number.
    return timeline.startBar + static_cast<double> (timeline.sixteenthSeconds.size() - 1) / 16.0;
}

/** Bars across the table, at its ends and up to 1000 bars beyond either end. */
std::vector<double> barsAcrossAndBeyond (const MixTimeline& timeline, MixGenerator& generator)
{
    const auto first = timeline.startBar;
    const auto last = tableEndBar (timeline);
    std::vector<double> bars {first, last, first - 1000.0, last + 1000.0, 0.0, timeline.endBar()};
    // Steps of 1/16 bar fall on the table's own grid and just outside it, while those of 1/64 also
    // fall between two table values, where a conversion has to interpolate or extend.
    for (int k = -3; k <= 3; ++k)
    {
        bars.push_back (first + k / 16.0);
        bars.push_back (last + k / 16.0);
        bars.push_back (first + k / 64.0);
        bars.push_back (last + k / 64.0);
    }
    for (const auto& placement : timeline.placements)
        bars.push_back (placement.entryBar);
    // Dividing by 2.0 keeps the half: a 5-bar transition is sampled 2.5 bars in, not 2.
    for (const auto& transition : timeline.transitions)
        bars.push_back (transition.startBar + transition.bars / 2.0);
    for (int i = 0; i < 200; ++i)
        bars.push_back (generator.uniform (first - 64.0, last + 64.0));
    for (int i = 0; i < 20; ++i)
        bars.push_back (generator.uniform (first - 1000.0, last + 1000.0));
    return bars;
}

void expectConversionsInvertAndConnect (const MixTimeline& timeline, MixGenerator& generator)
{
    auto bars = barsAcrossAndBeyond (timeline, generator);
    for (const auto bar : bars)
    {
        // A failed ASSERT leaves only this function, so the callers ask HasFatalFailure() before
        // they go on to the next mix.
        ASSERT_NEAR (timeline.secondsToBars (timeline.barsToSeconds (bar)), bar, 1.0e-9) << "bar " << bar;
        const auto seconds = timeline.barsToSeconds (bar);
        ASSERT_NEAR (timeline.barsToSeconds (timeline.secondsToBars (seconds)), seconds, 1.0e-9) << "s " << seconds;
    }

    // Time only moves forward.
    std::sort (bars.begin(), bars.end());
    for (size_t i = 1; i < bars.size(); ++i)
    {
        // The samples contain duplicates, such as the first bar, which is listed directly and
        // again at k = 0. Pairs that close are skipped because their seconds may be equal.
        if (bars[i] > bars[i - 1] + 1.0e-6)
        {
            ASSERT_LT (timeline.barsToSeconds (bars[i - 1]), timeline.barsToSeconds (bars[i])) << "bar " << bars[i];
        }
    }

    // No jump where the table begins or ends, in either direction.
    constexpr double step = 1.0e-9;
    // The two probes are 2.0e-9 bars apart, about 3.9e-9 s at 124 BPM, so ordinary progress stays
    // far below the limit and only a real jump exceeds it.
    for (const auto bar : {timeline.startBar, tableEndBar (timeline)})
        ASSERT_NEAR (timeline.barsToSeconds (bar - step), timeline.barsToSeconds (bar + step), 1.0e-6) << "bar " << bar;
    for (const auto seconds : {0.0, timeline.sixteenthSeconds.back()})
        ASSERT_NEAR (timeline.secondsToBars (seconds - step), timeline.secondsToBars (seconds + step), 1.0e-6)
            << "seconds " << seconds;
}
} // namespace

//==============================================================================================================
TEST (MixTimelineProperties, ConversionsInvertEachOtherAcrossAndBeyondTheTableAndJoinAtItsEnds)
{
    MixGenerator generator (20240601);
    for (int mixIndex = 0; mixIndex < 400; ++mixIndex)
    {
        SCOPED_TRACE ("generated mix " + std::to_string (mixIndex));
        const auto timeline = generator.ordinary().timeline();
        expectConversionsInvertAndConnect (timeline, generator);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST (MixTimelineProperties, EveryQueryIsFiniteWhateverTheStoredValues)
{
    MixGenerator generator (1337);
    // std::isfinite is overloaded and can't be handed to std::all_of by name, hence the lambda.
    const auto isFinite = [] (double v) { return std::isfinite (v); };
    for (int mixIndex = 0; mixIndex < 300; ++mixIndex)
    {
        SCOPED_TRACE ("hostile mix " + std::to_string (mixIndex));
        const auto timeline = generator.hostile().timeline();

        ASSERT_TRUE (MixTimeline::isUsableTempo (timeline.masterBPM));
        // Has to hold before the steps below, which call back() on the table and subtract 1 from
        // its size. Even a mix without sources has two values.
        ASSERT_GE (timeline.sixteenthSeconds.size(), 2u);
        ASSERT_TRUE (std::all_of (timeline.sixteenthSeconds.begin(), timeline.sixteenthSeconds.end(), isFinite));
        ASSERT_TRUE (isFinite (timeline.startBar));
        ASSERT_TRUE (isFinite (timeline.endBar()));
        for (const auto& placement : timeline.placements)
        {
            ASSERT_TRUE (isFinite (placement.startBar) && isFinite (placement.lengthBars) &&
                         isFinite (placement.entryBar) && isFinite (placement.firstBeat));
            ASSERT_TRUE (MixTimeline::isUsableTempo (placement.trackBpm));
        }
        for (const auto& transition : timeline.transitions)
        {
            ASSERT_TRUE (isFinite (transition.startBar));
            ASSERT_GE (transition.bars, 1);
            // The length is stored twice, and both copies must show the length the layout settled
            // on, not the stored one.
            ASSERT_EQ (transition.bars, transition.spec.bars);
        }
        const auto starts = timeline.entryStartSeconds();
        ASSERT_TRUE (std::all_of (starts.begin(), starts.end(), isFinite));

        auto bars = barsAcrossAndBeyond (timeline, generator);
        // Added for the finiteness checks alone. Near 1.0e9 neighbouring doubles are about 1.2e-7
        // apart, so the round trip could not meet its tolerance of 1.0e-9;
        // expectConversionsInvertAndConnect draws its own list without these bars.
        for (const auto far : {-1.0e9, -1.0e6, 1.0e6, 1.0e9})
            bars.push_back (far);
        for (const auto bar : bars)
        {
            ASSERT_TRUE (isFinite (timeline.tempoAt (bar))) << "bar " << bar;
            const auto seconds = timeline.barsToSeconds (bar);
            ASSERT_TRUE (isFinite (seconds)) << "bar " << bar;
            ASSERT_TRUE (isFinite (timeline.secondsToBars (seconds))) << "bar " << bar;
            ASSERT_TRUE (isFinite (timeline.secondsToBars (bar))) << "seconds " << bar;
            for (int p = 0; p < static_cast<int> (timeline.placements.size()); ++p)
            {
                ASSERT_TRUE (isFinite (timeline.playbackRatioAt (p, bar))) << "bar " << bar;
                for (const auto stem : allStems)
                    ASSERT_TRUE (isFinite (timeline.stemGainAt (p, stem, bar))) << "bar " << bar;
                for (const auto lane : allLanes)
                    ASSERT_TRUE (isFinite (timeline.automationAt (p, lane, bar))) << "bar " << bar;
            }
        }
        expectConversionsInvertAndConnect (timeline, generator);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST (MixTimelineProperties, QueriesAllocateNothing)
{
    MixGenerator generator (7);
    auto mix = generator.ordinary();
    // Draws again until there are four sources, so that the indices 1 and 2 used below exist.
    while (mix.sources.size() < 4)
        mix = generator.ordinary();
    mix.followTempo = true;
    // Forced rather than left to chance, so the lookups of stem curves, lane curves and static
    // levels have entries to find while allocations are counted.
    mix.sources[1].stemAutomation[Stem::bass] = GainCurve ({{0.0, 0.2}, {40.0, 1.0}});
    mix.sources[1].automation[AutomationLane::pan] = GainCurve ({{0.0, 0.1}, {40.0, 0.9}});
    mix.sources[2].stemGains[Stem::piano] = 0.5;
    const auto timeline = mix.timeline();
    const auto placements = static_cast<int> (timeline.placements.size());
    const auto first = timeline.startBar - 4.0;
    const auto last = tableEndBar (timeline) + 4.0;

    // Adding up the results keeps the queries from being optimised away, and the sum is checked at
    // the end.
    double sum = 0.0;
    // Starts counting here, after the mix and its timeline are built, because building them
    // allocates. Whatever is added between this line and the check of the count must not allocate.
    const tarnwick::test::ScopedAllocationCounter counter;
    // The step of 0.37 bars is 5.92 sixteenths, so the samples drift through the table's steps
    // instead of meeting the same point of each.
    for (auto bar = first; bar < last; bar += 0.37)
    {
        sum += timeline.tempoAt (bar) + timeline.secondsToBars (timeline.barsToSeconds (bar)) + timeline.endBar();
        for (int p = 0; p < placements; ++p)
        {
            sum += timeline.playbackRatioAt (p, bar);
            for (const auto stem : allStems)
                sum += timeline.stemGainAt (p, stem, bar);
            for (const auto lane : allLanes)
                sum += timeline.automationAt (p, lane, bar);
        }
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}
