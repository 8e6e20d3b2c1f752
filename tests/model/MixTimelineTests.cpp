// The mix timeline's layout, tempo, conversions and gains on hand-worked mixes, and how it reads stored
// values that would otherwise make it infinite.
#include "model/MixTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarnwick;

namespace
{
using Source = MixTimeline::Source;

// An absolute limit, used alike for seconds, bars, BPM and gains.
constexpr double tolerance = 1.0e-9;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The arguments follow how often the examples need them, so most calls stop after the tempo.
// Without a transition the optional stays empty, and the timeline then hands over with the default
// one.
Source source (std::string key, double durationSeconds, std::optional<double> bpm, double firstBeatSeconds = 0.0,
               std::optional<TransitionSpec> transition = std::nullopt, int offsetBars = 0)
{
    Source s;
    s.trackId = std::move (key);
    s.duration = durationSeconds;
    s.bpm = bpm;
    s.firstBeat = firstBeatSeconds;
    s.transition = std::move (transition);
    s.offsetBars = offsetBars;
    return s;
}

// Sixteen bars make the quarter points easy to work out: in a transition from bar 84, a quarter is
// bar 88 and the middle bar 92.
TransitionSpec bassSwap16 (TempoMode mode = TempoMode::ramp)
{
    return TransitionSpec (TransitionPreset::bassSwap, 16, mode);
}

// --- The mixes worked through by hand -------------------------------------------------------------------------
MixTimeline empty (bool followTempo = false)
{
    // Passing 124 explicitly goes through the full constructor, which gives a table of two values.
    // A default-constructed timeline has an empty table and is tested separately.
    return MixTimeline ({}, 124.0, followTempo);
}

// 120 BPM, 60 s: 30 bars from bar 0, played at 124.
MixTimeline single()
{
    // A bar at 120 BPM is 2 s, hence 30 bars. The bar count comes from the track's own tempo;
    // played at 124 those bars last 30 × 240 / 124, about 58.1 s.
    return MixTimeline ({source ("A", 60.0, 120.0)}, 124.0, false);
}

// 200 s at 120 BPM with the first beat at 0.5 s: 99.75 playable bars, 99 whole, 49 half; with a 16-bar
// transition the next track enters at 99 − 16 = 83, and the file starts a quarter bar before bar 0.
MixTimeline lateFirstBeat()
{
    // The table begins on a whole bar, so the quarter bar before bar 0 moves its start to bar -1,
    // and seconds are counted from there. The second track's entry at bar 83 is therefore 84 bars
    // in, at 84 × 240 / 124, about 162.6 s.
    return MixTimeline ({source ("A", 200.0, 120.0, 0.5, bassSwap16()), source ("B", 200.0, 120.0)}, 124.0, false);
}

// A 10-bar first track (20 s at 120): half of it is 5 bars, less than the 16-bar transition.
MixTimeline shortFirst (int offsetOfSecond)
{
    // Without an offset the second track enters at bar 5. Offsets are limited so that the entry
    // stays at least one bar inside the first track: +100 becomes +4 and gives bar 9, -100 becomes
    // -4 and gives bar 1.
    return MixTimeline (
        {source ("A", 20.0, 120.0, 0.0, bassSwap16()), source ("B", 200.0, 120.0, 0.0, {}, offsetOfSecond)}, 124.0,
        false);
}

MixTimeline withoutTempo()
{
    // The first beat of 3 s is set on purpose. Without a tempo there is no beat grid, so the
    // timeline must read it as 0; otherwise the file would start 3 × 124 / 240 = 1.55 bars before
    // bar 0.
    return MixTimeline ({source ("A", 60.0, std::nullopt, 3.0)}, 124.0, false);
}

// 120 into 130 BPM: 100 whole bars, so the 16-bar transition runs from bar 84 to bar 100.
MixTimeline followed (TempoMode mode)
{
    // Both tempi are close enough to 124 to be laid out as they are, with no halving or doubling,
    // so the tempo should go from 120 to 130 and the mode alone decides how.
    return MixTimeline ({source ("A", 200.0, 120.0, 0.0, bassSwap16 (mode)), source ("B", 200.0, 130.0)}, 124.0, true);
}

// The same layout at master tempo; the incoming track has six stems and its piano at half level.
MixTimeline bassSwapped()
{
    // The piano has no curve of its own in the transition and takes the one for other. At bar 88
    // that stands at 0.25, and with the static level of 0.5 the piano plays at 0.125; at bar 92 it
    // is 0.5 × 0.5.
    auto incoming = source ("B", 200.0, 128.0);
    incoming.stemGains[Stem::piano] = 0.5;
    return MixTimeline ({source ("A", 200.0, 120.0, 0.0, bassSwap16()), incoming}, 124.0, false);
}

MixTimeline automated()
{
    auto s = source ("A", 60.0, 120.0);
    // Filter curves are drawn from 0 to 1 but play from -1 to 1, so 0.75 becomes 2 × 0.75 - 1 =
    // 0.5. The curve is level, so the result doesn't depend on the bar queried.
    s.automation[AutomationLane::filter] = GainCurve ({{0.0, 0.75}, {30.0, 0.75}});
    return MixTimeline ({s}, 124.0, false);
}

// One row of a table test. The timeline is a function rather than a value, so it is built inside
// checkTable, under the trace that names the row.
struct Example
{
    const char* what;
    std::function<MixTimeline()> timeline;
    // Results of other types become a double here: has_value() gives 0 or 1, and sizes go through
    // count(). That lets one comparison serve all rows.
    std::function<double (const MixTimeline&)> query;
    double expected;
};

double count (size_t n)
{
    return static_cast<double> (n);
}

// Uses EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it. Each row builds
// its own timeline and can't affect another.
void checkTable (const std::vector<Example>& examples)
{
    for (const auto& example : examples)
    {
        SCOPED_TRACE (example.what);
        const auto timeline = example.timeline();
        EXPECT_NEAR (example.query (timeline), example.expected, tolerance);
    }
}
} // namespace

//==============================================================================================================
TEST (MixTimeline, AnswersEveryHandWorkedExample)
{
    // A bar has four beats and so lasts 240 / BPM seconds. At 124 that is about 1.935 s, and a
    // sixteenth of it about 0.121 s.
    const auto sixteenthAt124 = 240.0 / 124.0 / 16.0;
    // The ramp moves by equal ratios, not equal steps. Half-way from 120 to 130 that is about
    // 124.9 where a straight line would give 125, a difference far above the tolerance.
    const auto mid = [] (double from, double to) { return std::sqrt (from * to); };

    checkTable ({
        // No sources.
        {"an empty mix has no placements", [] { return empty(); }, [] (auto& t) { return count (t.placements.size()); },
         0},
        {"an empty mix has no transitions", [] { return empty(); },
         [] (auto& t) { return count (t.transitions.size()); }, 0},
        {"an empty mix has a two-element table", [] { return empty(); },
         [] (auto& t) { return count (t.sixteenthSeconds.size()); }, 2},
        {"an empty mix's table starts at 0", [] { return empty(); }, [] (auto& t) { return t.sixteenthSeconds[0]; }, 0},
        {"an empty mix's table holds one sixteenth at master tempo", [] { return empty(); },
         [] (auto& t) { return t.sixteenthSeconds[1]; }, sixteenthAt124},
        {"an empty mix starts at bar 0", [] { return empty(); }, [] (auto& t) { return t.startBar; }, 0},
        {"an empty mix plays at master tempo before bar 0", [] { return empty(); },
         [] (auto& t) { return t.tempoAt (-3.0); }, 124},
        {"an empty mix plays at master tempo later on", [] { return empty(); },
         [] (auto& t) { return t.tempoAt (50.0); }, 124},
        {"an empty mix following tempo plays at master tempo", [] { return empty (true); },
         [] (auto& t) { return t.tempoAt (5.0); }, 124},
        {"an empty mix ends at bar 0", [] { return empty(); }, [] (auto& t) { return t.endBar(); }, 0},
        {"an empty mix has no entry starts", [] { return empty(); },
         [] (auto& t) { return count (t.entryStartSeconds().size()); }, 0},

        // One 120 BPM, 60 s track at master 124.
        {"a single track's file starts at bar 0", single, [] (auto& t) { return t.placements[0].startBar; }, 0},
        {"a single 60 s track at 120 lasts 30 bars", single, [] (auto& t) { return t.placements[0].lengthBars; }, 30},
        {"a single track enters at bar 0", single, [] (auto& t) { return t.placements[0].entryBar; }, 0},
        {"a single track has no transitions", single, [] (auto& t) { return count (t.transitions.size()); }, 0},
        {"a single track's table covers its 30 bars", single,
         [] (auto& t) { return count (t.sixteenthSeconds.size()); }, 30 * 16 + 1},
        {"a single track plays at master tempo at its start", single, [] (auto& t) { return t.tempoAt (0.0); }, 124},
        {"a single track plays at master tempo at its end", single, [] (auto& t) { return t.tempoAt (29.9); }, 124},
        {"a single track plays at master tempo after its end", single, [] (auto& t) { return t.tempoAt (40.0); }, 124},
        {"bar 1 lies at 240 / 124 s", single, [] (auto& t) { return t.barsToSeconds (1.0); }, 240.0 / 124.0},
        {"240 / 124 s is bar 1", single, [] (auto& t) { return t.secondsToBars (240.0 / 124.0); }, 1},
        {"a single track is matched to master tempo", single,
         [] (auto& t) { return t.placements[0].tempoMatch->ratio; }, 124.0 / 120.0},
        {"a single track's playback ratio matches it to master tempo", single,
         [] (auto& t) { return t.playbackRatioAt (0, 12.0); }, 124.0 / 120.0},

        // A first beat at 0.5 s in a 200 s track at 120, then a 16-bar transition.
        {"the second track enters 16 bars before the first's last whole bar", lateFirstBeat,
         [] (auto& t) { return t.placements[1].entryBar; }, 83},
        {"the transition starts where the second track enters", lateFirstBeat,
         [] (auto& t) { return t.transitions[0].startBar; }, 83},
        {"the transition keeps its 16 bars", lateFirstBeat, [] (auto& t) { return t.transitions[0].bars; }, 16},
        {"the first file starts a quarter bar before its first beat", lateFirstBeat,
         [] (auto& t) { return t.placements[0].startBar; }, -0.25},
        {"the table starts at the whole bar before the first file", lateFirstBeat, [] (auto& t) { return t.startBar; },
         -1},
        {"the first track keeps its first beat", lateFirstBeat, [] (auto& t) { return t.placements[0].firstBeat; },
         0.5},
        {"placements alternate lanes", lateFirstBeat, [] (auto& t) { return t.placements[1].lane; }, 1},
        {"the second entry starts where its transition does", lateFirstBeat,
         [] (auto& t) { return t.entryStartSeconds()[1]; }, 84 * 240.0 / 124.0},
        {"the first entry starts at 0 s", lateFirstBeat, [] (auto& t) { return t.entryStartSeconds()[0]; }, 0},
        {"bars before the table run at master tempo", lateFirstBeat, [] (auto& t) { return t.barsToSeconds (-3.0); },
         -2 * 240.0 / 124.0},
        {"negative seconds run at master tempo", lateFirstBeat, [] (auto& t) { return t.secondsToBars (-10.0); },
         -10 * 124.0 / 240.0 - 1.0},

        // A 10-bar first track and the second entry's offset.
        {"a short track hands over half-way through its whole bars", [] { return shortFirst (0); },
         [] (auto& t) { return t.placements[1].entryBar; }, 5},
        {"a short track's transition ends with it", [] { return shortFirst (0); },
         [] (auto& t) { return t.transitions[0].bars; }, 5},
        {"an offset of +100 is kept as the 4 bars the layout used", [] { return shortFirst (100); },
         [] (auto& t) { return t.transitions[0].offsetBars; }, 4},
        {"an offset of -100 is kept as the -4 bars the layout used", [] { return shortFirst (-100); },
         [] (auto& t) { return t.transitions[0].offsetBars; }, -4},
        {"an offset of +100 stops a bar before the first track's end", [] { return shortFirst (100); },
         [] (auto& t) { return t.placements[1].entryBar; }, 9},
        {"an offset of -100 stops a bar after the first track's entry", [] { return shortFirst (-100); },
         [] (auto& t) { return t.placements[1].entryBar; }, 1},

        // A track without tempo.
        {"a track without tempo plays at master tempo", withoutTempo, [] (auto& t) { return t.placements[0].trackBpm; },
         124},
        {"a track without tempo has its first beat at 0", withoutTempo,
         [] (auto& t) { return t.placements[0].firstBeat; }, 0},
        {"a track without tempo has no tempo match", withoutTempo,
         [] (auto& t) { return t.placements[0].tempoMatch.has_value(); }, 0},
        {"a track without tempo is measured at master tempo", withoutTempo,
         [] (auto& t) { return t.placements[0].lengthBars; }, 60 * 124.0 / 240.0},

        // Following the tracks' tempi from 120 to 130 across bars 84..100.
        {"a ramp starts at the old tempo", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.tempoAt (84.0); }, 120},
        {"a ramp's middle is the geometric mean", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.tempoAt (92.0); }, mid (120, 130)},
        {"a ramp ends at the new tempo", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.tempoAt (100.0); }, 130},
        {"before the transition the first track's tempo plays", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.tempoAt (10.0); }, 120},
        {"hold keeps the old tempo to the transition's end", [] { return followed (TempoMode::hold); },
         [] (auto& t) { return t.tempoAt (99.999); }, 120},
        {"hold gives the new tempo at the transition's end", [] { return followed (TempoMode::hold); },
         [] (auto& t) { return t.tempoAt (100.0); }, 130},
        {"instant keeps the old tempo before the start bar", [] { return followed (TempoMode::instant); },
         [] (auto& t) { return t.tempoAt (83.999); }, 120},
        {"instant gives the new tempo from the start bar", [] { return followed (TempoMode::instant); },
         [] (auto& t) { return t.tempoAt (84.0); }, 130},
        {"a followed track plays at its own speed", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.playbackRatioAt (0, 10.0); }, 1},
        {"an outgoing track follows the ramp", [] { return followed (TempoMode::ramp); },
         [] (auto& t) { return t.playbackRatioAt (0, 92.0); }, mid (120, 130) / 120},

        // Bass swap at bars 84..100: middle at 92, a quarter at 88.
        {"mid-transition the outgoing bass is out", bassSwapped,
         [] (auto& t) { return t.stemGainAt (0, Stem::bass, 92.0); }, 0},
        {"mid-transition the incoming bass is in", bassSwapped,
         [] (auto& t) { return t.stemGainAt (1, Stem::bass, 92.0); }, 1},
        {"at a quarter the outgoing vocals are at 0.75", bassSwapped,
         [] (auto& t) { return t.stemGainAt (0, Stem::vocals, 88.0); }, 0.75},
        {"at a quarter the incoming vocals wait", bassSwapped,
         [] (auto& t) { return t.stemGainAt (1, Stem::vocals, 88.0); }, 0},
        {"an incoming track is silent before its transition", bassSwapped,
         [] (auto& t) { return t.stemGainAt (1, Stem::drums, 80.0); }, 0},
        {"an outgoing track is silent after its transition", bassSwapped,
         [] (auto& t) { return t.stemGainAt (0, Stem::drums, 101.0); }, 0},
        {"an outgoing track plays fully before its transition", bassSwapped,
         [] (auto& t) { return t.stemGainAt (0, Stem::drums, 50.0); }, 1},
        {"incoming piano follows other at half level", bassSwapped,
         [] (auto& t) { return t.stemGainAt (1, Stem::piano, 88.0); }, 0.5 * 0.25},
        {"incoming piano at mid-transition", bassSwapped, [] (auto& t) { return t.stemGainAt (1, Stem::piano, 92.0); },
         0.5 * 0.5},
        {"outgoing guitar follows other", bassSwapped, [] (auto& t) { return t.stemGainAt (0, Stem::guitar, 88.0); },
         0.75},

        // Automation defaults per lane.
        {"pan without a curve is centred", automated,
         [] (auto& t) { return t.automationAt (0, AutomationLane::pan, 3.0); }, 0},
        {"volume without a curve is full", automated,
         [] (auto& t) { return t.automationAt (0, AutomationLane::volume, 3.0); }, 1},
        {"echo without a curve is off", automated,
         [] (auto& t) { return t.automationAt (0, AutomationLane::echo, 3.0); }, 0},
        {"a filter drawn at 0.75 plays at 0.5", automated,
         [] (auto& t) { return t.automationAt (0, AutomationLane::filter, 3.0); }, 0.5},
    });
}

TEST (MixTimeline, PlacementsAndTransitionsCarryTheirSourcesKeysAndMaps)
{
    auto first = source ("entry-1", 200.0, 120.0);
    // Three kinds of setting go on three different keys, so a map that was mixed up or left behind
    // shows up below.
    first.stemGains[Stem::drums] = 0.25;
    first.stemAutomation[Stem::bass] = GainCurve ({{0.0, 0.5}, {8.0, 1.0}});
    first.automation[AutomationLane::reverb] = GainCurve ({{2.0, 0.3}});
    const MixTimeline timeline ({first, source ("entry-2", 200.0, 120.0), source ("entry-3", 200.0, 120.0)}, 124.0,
                                false);

    // These stop the test on a wrong size, because the lines below index both vectors. Three
    // sources give two transitions, and transition i joins placements i and i + 1.
    ASSERT_EQ (timeline.placements.size(), 3u);
    ASSERT_EQ (timeline.transitions.size(), 2u);
    EXPECT_EQ (timeline.placements[2].trackId, "entry-3");
    // Lanes alternate 0, 1, 0, so neighbours that overlap in a transition never share one.
    EXPECT_EQ (timeline.placements[2].lane, 0);
    EXPECT_EQ (timeline.transitions[1].fromTrackId, "entry-2");
    EXPECT_EQ (timeline.transitions[1].toTrackId, "entry-3");
    EXPECT_EQ (timeline.placements[0].stemGains, first.stemGains);
    EXPECT_TRUE (timeline.placements[0].stemAutomation == first.stemAutomation);
    EXPECT_TRUE (timeline.placements[0].automation == first.automation);

    // A source without a transition hands over with the default one.
    EXPECT_TRUE (timeline.transitions[0].spec == TransitionSpec::defaultTransition());

    // Static level × automation (bars from the file's start), here before the transition.
    EXPECT_NEAR (timeline.stemGainAt (0, Stem::drums, 10.0), 0.25, tolerance);
    // The curve climbs from 0.5 to 1.0 over 8 bars, so half-way at bar 4 it stands at 0.75. The
    // first beat is at 0 s, so bars of the mix and bars of the file agree here.
    EXPECT_NEAR (timeline.stemGainAt (0, Stem::bass, 4.0), 0.75, tolerance);
    EXPECT_NEAR (timeline.automationAt (0, AutomationLane::reverb, 1.0), 0.0, tolerance); // before the first point
    // The curve's one point lies at bar 2, and its value holds for the bars after it.
    EXPECT_NEAR (timeline.automationAt (0, AutomationLane::reverb, 5.0), 0.3, tolerance);
}

TEST (MixTimeline, FollowTempoChangesTheSecondsButNotTheBars)
{
    // The first beat at 0.25 s puts the file's start an eighth of a bar before bar 0, so the table
    // starts at bar -1. That is why bar 10 lies 11 bars into it.
    const auto sources = std::vector {source ("A", 200.0, 120.0, 0.25, bassSwap16()), source ("B", 180.0, 128.0)};
    const MixTimeline atMaster (sources, 124.0, false);
    const MixTimeline followed (sources, 124.0, true);

    ASSERT_EQ (followed.placements.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        // Compared exactly, without a tolerance: bars are laid out before any tempo is applied, so
        // following the tempi must not change even the last digit.
        EXPECT_EQ (followed.placements[i].startBar, atMaster.placements[i].startBar);
        EXPECT_EQ (followed.placements[i].lengthBars, atMaster.placements[i].lengthBars);
    }
    EXPECT_EQ (followed.transitions[0].startBar, atMaster.transitions[0].startBar);

    // Bar 10 lies 11 bars after the start bar: at 120 when followed, at 124 otherwise.
    EXPECT_NEAR (followed.barsToSeconds (10.0), 11 * 240.0 / 120.0, tolerance);
    // Bar 10 is well before the handover at bar 83, so just one tempo counts: 11 bars last 22 s at
    // 120 and about 21.3 s at 124.
    EXPECT_NEAR (atMaster.barsToSeconds (10.0), 11 * 240.0 / 124.0, tolerance);
}

TEST (MixTimeline, StaysInvertibleBeyondTheTable)
{
    // The second track (10 s at 130) enters at bar 94 and ends at bar 100.5, inside the table's last bar; both
    // conversions go on beyond the table with its last sixteenth.
    const MixTimeline timeline (
        {source ("A", 201.0, 120.0, 0.0, bassSwap16()), source ("B", 10.0, 130.0, 0.0, std::nullopt, 10)}, 124.0, true);
    // The first track's 201 s are 100.5 bars, 100 of them whole. The 16-bar transition would start
    // at bar 84, and the offset of 10 moves it to 94.
    ASSERT_EQ (timeline.transitions[0].startBar, 94.0);
    // This is where the first track ends. The second track's 10 s at 130 are only about 5.4 bars,
    // so it ends earlier, near bar 99.4.
    ASSERT_EQ (timeline.endBar(), 100.5);
    const auto tableEndBar = timeline.startBar + static_cast<double> (timeline.sixteenthSeconds.size() - 1) / 16.0;
    // Makes sure the example still has what it is for, a mix that ends before its table does. If
    // the layout changed, the checks below could pass without testing that gap.
    ASSERT_LT (timeline.endBar(), tableEndBar);

    for (const auto bar : {tableEndBar, tableEndBar + 0.01, tableEndBar + 1.0, tableEndBar + 100.0, 5000.0})
        EXPECT_NEAR (timeline.secondsToBars (timeline.barsToSeconds (bar)), bar, tolerance) << "bar " << bar;

    const auto lastSeconds = timeline.sixteenthSeconds.back();
    // The two probes are 2.0e-9 s apart, a little over 1.0e-9 bars at 130 BPM, so the limit of
    // 1.0e-8 leaves room for normal progress but not for a jump.
    EXPECT_NEAR (timeline.secondsToBars (lastSeconds + 1.0e-9), timeline.secondsToBars (lastSeconds - 1.0e-9), 1.0e-8);
}

TEST (MixTimeline, DefaultConstructedTimelineConvertsAtMasterTempo)
{
    // This timeline has no table at all, so the conversions can't look up a first or last value
    // and have to work from the master tempo alone, with bar 0 at 0 s.
    const MixTimeline timeline;
    EXPECT_TRUE (timeline.sixteenthSeconds.empty());
    EXPECT_TRUE (timeline.placements.empty());
    EXPECT_EQ (timeline.tempoAt (3.0), 124.0);
    EXPECT_NEAR (timeline.barsToSeconds (2.0), 2 * 240.0 / 124.0, tolerance);
    EXPECT_NEAR (timeline.secondsToBars (240.0 / 124.0), 1.0, tolerance);
    EXPECT_EQ (timeline.endBar(), 0.0);
}

//==============================================================================================================
TEST (MixTimeline, ReadsStoredValuesThatWouldMakeItInfiniteAsTheNearestSensibleOnes)
{
    // Makes a function that builds one 60 s track at 120 BPM and lets the caller spoil a single
    // value of it. Everything else stays ordinary, so a wrong result points at that value.
    const auto oneTrack = [] (std::function<void (Source&)> change, double masterBpm = 124.0)
    {
        // Captures by copy because the returned function runs later, in checkTable, when the
        // arguments of this call are gone; references to them would dangle.
        return [=]
        {
            // A fresh source for every build. Its first beat at 0.5 s puts the file's start at bar
            // -0.25, which shifts curve positions: bar 3 of the mix is 3.25 bars into the file.
            auto s = source ("A", 60.0, 120.0, 0.5);
            change (s);
            return MixTimeline ({s}, masterBpm, false);
        };
    };
    // The first track has 100 whole bars, so a length can be read from where the transition
    // starts: one bar gives bar 99. However long the stored transition is, it gets at most half
    // the track, here 50 bars.
    const auto handover = [] (std::optional<TransitionSpec> transition)
    {
        return [=] {
            // Follows the tempi from 120 to 130, so the tempo at the transition's first bar tells
            // the modes apart: ramp and hold still give 120 there, a change at once gives 130.
            return MixTimeline ({source ("A", 200.0, 120.0, 0.0, transition), source ("B", 200.0, 130.0)}, 124.0, true);
        };
    };
    const auto withTempo = [] (double bpm) { return [=] (Source& s) { s.bpm = bpm; }; };
    const auto unchanged = [] (Source&) {};
    // A tempo that counts as none is replaced by the master tempo, so the rejected values all show
    // up as 124 and not as the 120 the track started with.
    const auto trackBpm = [] (auto& t) { return t.placements[0].trackBpm; };
    // A replaced tempo alone wouldn't show that the track is left unmatched, so the missing tempo
    // match is asked for separately.
    const auto matched = [] (auto& t) { return t.placements[0].tempoMatch.has_value(); };
    const auto master = [] (auto& t) { return t.masterBPM; };
    // A cut's default length is one bar, so a stored length of 0 should come out as 1.
    auto cutOf = [] (int bars) { return TransitionSpec (TransitionPreset::cut, bars); };

    checkTable ({
        {"a track tempo of 0 counts as none", oneTrack (withTempo (0.0)), trackBpm, 124},
        {"a negative track tempo counts as none", oneTrack (withTempo (-120.0)), trackBpm, 124},
        {"a track tempo that isn't a number counts as none", oneTrack (withTempo (notANumber)), trackBpm, 124},
        {"an infinite track tempo counts as none", oneTrack (withTempo (infinity)), trackBpm, 124},
        {"a vanishing track tempo counts as none", oneTrack (withTempo (1.0e-300)), trackBpm, 124},
        {"an absurd track tempo counts as none", oneTrack (withTempo (1.0e300)), trackBpm, 124},
        {"a track tempo of 0 has no tempo match", oneTrack (withTempo (0.0)), matched, 0},
        {"a track tempo of 0 has no first beat", oneTrack (withTempo (0.0)),
         [] (auto& t) { return t.placements[0].firstBeat; }, 0},
        {"a master tempo of 0 is 124", oneTrack (unchanged, 0.0), master, 124},
        {"a negative master tempo is 124", oneTrack (unchanged, -128.0), master, 124},
        {"a master tempo that isn't a number is 124", oneTrack (unchanged, notANumber), master, 124},
        {"an infinite master tempo is 124", oneTrack (unchanged, infinity), master, 124},
        {"a usable master tempo stays", oneTrack (unchanged, 87.5), master, 87.5},
        {"a zero-bar cut lasts its default bar", handover (cutOf (0)), [] (auto& t) { return t.transitions[0].bars; },
         1},
        {"a negative-length echo out lasts its default 4 bars",
         handover (TransitionSpec (TransitionPreset::echoOut, -3)), [] (auto& t) { return t.transitions[0].spec.bars; },
         4},
        {"a zero-bar transition lays out with its default length", handover (cutOf (0)),
         [] (auto& t) { return t.transitions[0].startBar; }, 99},
        {"a duration that isn't a number is empty", oneTrack ([] (Source& s) { s.duration = notANumber; }),
         [] (auto& t) { return t.placements[0].lengthBars; }, 0},
        {"an infinite duration is empty", oneTrack ([] (Source& s) { s.duration = infinity; }),
         [] (auto& t) { return t.endBar(); }, 0},
        {"a negative duration is empty", oneTrack ([] (Source& s) { s.duration = -60.0; }),
         [] (auto& t) { return t.placements[0].lengthBars; }, 0},
        {"an absurd duration is cut at a day", oneTrack ([] (Source& s) { s.duration = 1.0e300; }),
         [] (auto& t) { return t.placements[0].lengthBars; }, 86400 * 120.0 / 240.0},
        {"a first beat that isn't a number is at 0", oneTrack ([] (Source& s) { s.firstBeat = notANumber; }),
         [] (auto& t) { return t.placements[0].startBar; }, 0},
        {"a first beat far before the file is limited to its duration",
         oneTrack ([] (Source& s) { s.firstBeat = -1.0e300; }), [] (auto& t) { return t.placements[0].firstBeat; },
         -60},
        {"a first beat after the file's end is limited to its duration",
         oneTrack ([] (Source& s) { s.firstBeat = 90.0; }), [] (auto& t) { return t.placements[0].firstBeat; }, 60},
        {"a stem gain that isn't a number plays at 1",
         oneTrack ([] (Source& s) { s.stemGains[Stem::bass] = notANumber; }),
         [] (auto& t) { return t.stemGainAt (0, Stem::bass, 3.0); }, 1},
        {"an infinite stem gain plays at 1", oneTrack ([] (Source& s) { s.stemGains[Stem::bass] = infinity; }),
         [] (auto& t) { return t.stemGainAt (0, Stem::bass, 3.0); }, 1},
        {"a negative stem gain is silence, not inverted", oneTrack ([] (Source& s) { s.stemGains[Stem::bass] = -0.5; }),
         [] (auto& t) { return t.stemGainAt (0, Stem::bass, 3.0); }, 0},
        {"a stem gain above 1 plays at 1", oneTrack ([] (Source& s) { s.stemGains[Stem::bass] = 3.0; }),
         [] (auto& t) { return t.stemGainAt (0, Stem::bass, 3.0); }, 1},
        {"a transition of two thousand million bars lasts what fits",
         handover (TransitionSpec (TransitionPreset::blend, 2000000000)),
         [] (auto& t) { return t.transitions[0].bars; }, 50},
        {"a transition curve gain above 1 plays at 1",
         []
         {
             auto spec = TransitionSpec (TransitionPreset::blend, 16);
             // Points in a transition's curve run from 0 at its start to 1 at its end, unlike
             // automation points, which are in bars. The query 8 bars into 16 therefore reads the
             // curve at 0.5, between two gains of 3.
             spec.outgoing[Stem::vocals] = GainCurve ({{0.0, 3.0}, {1.0, 3.0}});
             return MixTimeline ({source ("A", 200.0, 120.0, 0.0, spec), source ("B", 200.0, 120.0)}, 124.0, false);
         },
         [] (auto& t) { return t.stemGainAt (0, Stem::vocals, t.transitions[0].startBar + 8.0); }, 1},
        {"a negative transition curve gain is silence, not inverted",
         []
         {
             auto spec = TransitionSpec (TransitionPreset::blend, 16);
             // A gain below 0 would turn the waveform upside down and still be heard, so it has to
             // become 0 rather than its absolute value.
             spec.outgoing[Stem::vocals] = GainCurve ({{0.0, -0.5}, {1.0, -0.5}});
             return MixTimeline ({source ("A", 200.0, 120.0, 0.0, spec), source ("B", 200.0, 120.0)}, 124.0, false);
         },
         [] (auto& t) { return t.stemGainAt (0, Stem::vocals, t.transitions[0].startBar + 8.0); }, 0},
        {"an automation point that isn't a number is left out",
         oneTrack (
             [] (Source& s) {
                 // The query at bar 2.25 is 2.5 bars into the file, between the points at 2 and 4.
                 // If the middle point stayed, interpolating from it would give a result that
                 // isn't a number.
                 s.stemAutomation[Stem::drums] = GainCurve ({{0.0, 0.5}, {2.0, notANumber}, {4.0, 0.5}});
             }),
         [] (auto& t) { return t.stemGainAt (0, Stem::drums, 2.25); }, 0.5},
        {"a lane point at an infinite bar is left out",
         oneTrack (
             [] (Source& s) {
                 // The infinite point also comes first, so the points are out of order. With it
                 // gone, the one at bar 0 holds, and pan plays 2 × 0.75 - 1 = 0.5.
                 s.automation[AutomationLane::pan] = GainCurve ({{infinity, 1.0}, {0.0, 0.75}});
             }),
         [] (auto& t) { return t.automationAt (0, AutomationLane::pan, 5.0); }, 0.5},
        {"astronomical stem gains play at full level, not infinity",
         oneTrack (
             [] (Source& s)
             {
                 // Level and curve are both finite, but their product, 1.0e600, is too large for a
                 // double and becomes infinity.
                 s.stemGains[Stem::vocals] = 1.0e300;
                 s.stemAutomation[Stem::vocals] = GainCurve ({{0.0, 1.0e300}});
             }),
         [] (auto& t) { return t.stemGainAt (0, Stem::vocals, 3.0); }, 1},
        {"an astronomical lane value plays the lane's top",
         oneTrack (
             [] (Source& s) {
                 // Finite as stored, but the lane's doubling to the range -1 to 1 would take it
                 // past the largest double, about 1.8e308.
                 s.automation[AutomationLane::filter] = GainCurve ({{0.0, 1.0e308}});
             }),
         [] (auto& t) { return t.automationAt (0, AutomationLane::filter, 3.0); }, 1},
        {"an unknown tempo mode changes the tempo at once",
         handover (TransitionSpec (TransitionPreset::blend, 16, static_cast<TempoMode> (9))),
         [] (auto& t) { return t.tempoAt (t.transitions[0].startBar); }, 130},
    });
}

TEST (MixTimeline, LengthInSecondsRunsToTheLatestPlacementEnd)
{
    // Without placements there is no latest end, so the length is 0 and not whatever a maximum
    // over nothing would give.
    EXPECT_EQ (MixTimeline().lengthSeconds(), 0.0);

    std::vector<MixTimeline::Source> sources (2);
    sources[0].trackId = "a";
    sources[0].duration = 60.0;
    sources[0].bpm = 120.0;
    // In bars: the first track has 30 and the transition takes its last 4, so the second track
    // enters at bar 26. Its 15 bars end at bar 41, and 41 bars of 2 s are 82 s.
    sources[0].transition = TransitionSpec (TransitionPreset::blend, 4);
    sources[1].trackId = "b";
    sources[1].duration = 30.0;
    sources[1].bpm = 120.0;
    const MixTimeline timeline (sources, 120.0, false);
    // Ties the length to the same conversion that places everything else, so the two can't drift
    // apart. The worked number below then checks the value itself.
    EXPECT_DOUBLE_EQ (timeline.lengthSeconds(), timeline.barsToSeconds (timeline.endBar()));
    // Two tracks at the master tempo that overlap by a four-bar (8 s) transition.
    EXPECT_NEAR (timeline.lengthSeconds(), 82.0, 1e-9);
}

//==============================================================================================================
// A track matched at half or double time plays two of its bars to one of the mix's, or one to two: the layout,
// the file position under a bar and the playback ratio must tell the same story, or the audio runs out before
// its block does.
TEST (MixTimeline, LaysHalfAndDoubleTimeTracksOutAsTheyPlay)
{
    // layoutBpm is the expected result: the tempo at which the track's bars are counted, which is
    // the stored tempo, its half or its double.
    struct Case
    {
        const char* what;
        double trackBpm;
        double masterBpm;
        bool followTempo;
        double layoutBpm;
    };
    // The choice goes to the tempo nearest the master as a ratio. For 174 against 100, the half,
    // 87, needs a ratio of about 1.15 and 174 itself about 0.57; for 70 against 124, the double,
    // 140, needs 0.89 and 70 itself 1.77.
    const Case cases[] = {
        {"174 in a 100 mix plays at double time", 174.0, 100.0, false, 87.0},
        {"174 in a 100 mix following the tracks' tempi", 174.0, 100.0, true, 87.0},
        {"60 in a 140 mix plays at half time", 60.0, 140.0, false, 120.0},
        {"70 in a 124 mix plays at half time", 70.0, 124.0, false, 140.0},
        {"120 in a 124 mix plays as it is", 120.0, 124.0, false, 120.0},
    };
    constexpr double durationSeconds = 90.0;
    constexpr double firstBeatSeconds = 0.3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const MixTimeline timeline ({source ("A", durationSeconds, c.trackBpm, firstBeatSeconds)}, c.masterBpm,
                                    c.followTempo);
        const auto& placement = timeline.placements[0];
        EXPECT_NEAR (placement.layoutBpm, c.layoutBpm, tolerance);
        // The stored tempo must survive unchanged beside the layout tempo, so that both can still
        // be read from the placement.
        EXPECT_EQ (placement.trackBpm, c.trackBpm);

        const auto endBar = placement.startBar + placement.lengthBars;
        // Read one bar after the entry, well inside the track. With a single track there is no
        // transition, so this ratio holds for the whole block.
        const auto ratio = timeline.playbackRatioAt (0, placement.entryBar + 1.0);
        // matchTempo gives an independent figure only at master tempo. When the tempi are
        // followed, the checks below still tie the ratio to the layout.
        if (!c.followTempo)
            EXPECT_NEAR (ratio, matchTempo (c.trackBpm, c.masterBpm, 100.0).ratio, tolerance);

        // The block lasts as long as the file takes to play at its ratio.
        const auto blockSeconds = timeline.barsToSeconds (endBar) - timeline.barsToSeconds (placement.startBar);
        // For 174 in a mix at 100: 90 s counted at 87 are 32.625 bars, which last 2.4 s each, 78.3
        // s in all. The ratio 100 / 87 turns 90 s of file into the same 78.3 s.
        EXPECT_NEAR (blockSeconds, durationSeconds / ratio, 1.0e-6);
        EXPECT_NEAR (timeline.fileSecondsAt (0, placement.startBar), 0.0, tolerance);
        EXPECT_NEAR (timeline.fileSecondsAt (0, placement.entryBar), firstBeatSeconds, tolerance);
        // Together with the two checks before it, this pins the file position at the block's
        // start, first beat and end. Counting bars at 174 instead would put the end in the wrong
        // place.
        EXPECT_NEAR (timeline.fileSecondsAt (0, endBar), durationSeconds, 1.0e-6);
        // The opposite direction, from file to bar. At a layout tempo of 87, 42 s are 42 × 87 /
        // 240 = 15.225 bars after the file's start.
        EXPECT_NEAR (timeline.barAtFileSeconds (0, 42.0), placement.startBar + 42.0 * c.layoutBpm / 240.0, 1.0e-9);
    }
}

// Following the tracks' tempi through a ramp from a 100 BPM track into one of 174 (laid out at 87): the file
// advances by exactly what the playback ratio plays, sixteenth by sixteenth, and the ratio never jumps between
// half and double time.
TEST (MixTimeline, PlaysAsMuchOfTheFileAsTheLayoutPutsUnderEveryBarThroughARamp)
{
    // The first track's 120 s at 100 are 50 bars, so the transition runs from bar 34 to bar 50,
    // while the tempo falls from 100 to 87.
    const MixTimeline timeline ({source ("A", 120.0, 100.0, 0.0, bassSwap16()), source ("B", 120.0, 174.0, 0.2)}, 100.0,
                                true);
    const auto& transition = timeline.transitions[0];
    // The loop below counts on this length to cover the whole ramp with a bar to spare on either
    // side.
    ASSERT_EQ (transition.bars, 16);

    for (int placement = 0; placement < 2; ++placement)
    {
        SCOPED_TRACE (placement);
        double previousRatio = timeline.playbackRatioAt (placement, transition.startBar - 1.0);
        // A sixteenth is an exact binary fraction, so adding it 288 times gathers no rounding
        // error and the steps stay on the table's grid. The second track is checked from a bar
        // before its entry as well.
        for (auto bar = transition.startBar - 1.0; bar < transition.startBar + 17.0; bar += 1.0 / 16.0)
        {
            const auto nextBar = bar + 1.0 / 16.0;
            // Read in the middle of the sixteenth. On the ramp the tempo changes by about 0.05 %
            // per step, so a ratio read at the step's edge would miss the tolerance of 1.0e-9
            // below.
            const auto ratio = timeline.playbackRatioAt (placement, bar + 1.0 / 32.0);
            const auto played = (timeline.barsToSeconds (nextBar) - timeline.barsToSeconds (bar)) * ratio;
            EXPECT_NEAR (played, timeline.fileSecondsAt (placement, nextBar) - timeline.fileSecondsAt (placement, bar),
                         1.0e-9)
                << "bar " << bar;
            // The logarithm treats rises and falls alike. A normal step of the ramp is about
            // 0.0005, while a switch between half and double time would be about 0.69.
            EXPECT_LT (std::abs (std::log (ratio / previousRatio)), 0.05) << "bar " << bar;
            previousRatio = ratio;
        }
    }
    // Four bars after the ramp's end the mix runs at 87 and not at the stored 174, so the second
    // track plays at its natural speed, with a ratio of 1.
    EXPECT_NEAR (timeline.tempoAt (transition.startBar + 20.0), 87.0, tolerance);
    EXPECT_NEAR (timeline.playbackRatioAt (1, transition.startBar + 20.0), 1.0, tolerance);
}

// A transition ends inside both its tracks and before the next transition begins, so each bar has one tempo
// rule and no transition fades in or out over silence.
TEST (MixTimeline, EveryTransitionEndsInsideBothItsTracksAndBeforeTheNext)
{
    struct Case
    {
        const char* what;
        std::vector<Source> sources;
        // One length per transition, so one fewer than there are sources.
        std::vector<int> expectedBars;
    };
    const auto blend = [] (int bars, TempoMode mode = TempoMode::ramp)
    { return TransitionSpec (TransitionPreset::blend, bars, mode); };
    // The dragged example passes two limits in turn: 61 bars shrink to half the track, 50, which
    // starts at bar 50; the offset of 30 moves that to bar 80, and only 20 bars remain before the
    // first track ends.
    const std::vector<Case> cases = {
        // 200 s at 120: 100 whole bars, the 16-bar transition from bar 84 into a 5-bar track.
        {"into a short track", {source ("A", 200.0, 120.0, 0.0, blend (16)), source ("B", 10.0, 120.0)}, {5}},
        {"out of a short track", {source ("A", 20.0, 120.0, 0.0, blend (16)), source ("B", 200.0, 120.0)}, {5}},
        {"a 61-bar transition dragged later",
         {source ("A", 200.0, 120.0, 0.0, blend (61)), source ("B", 200.0, 120.0, 0.0, blend (16), 30)},
         {20}},
        // B is 20 bars: A hands over at bar 84, B at 94, so A's 16 bars would run into B's transition.
        {"into a track that hands over early",
         {source ("A", 200.0, 120.0, 0.0, blend (16)), source ("B", 40.0, 120.0, 0.0, blend (16, TempoMode::instant)),
          source ("C", 200.0, 136.0)},
         {10, 10}},
        {"a transition that fits keeps its length",
         {source ("A", 200.0, 120.0, 0.0, blend (16)), source ("B", 200.0, 128.0)},
         {16}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The lengths are decided in bars, so they have to be the same whether or not the mix
        // follows the tempi.
        for (const auto followTempo : {false, true})
        {
            const MixTimeline timeline (c.sources, 124.0, followTempo);
            ASSERT_EQ (timeline.transitions.size(), c.expectedBars.size());
            for (size_t i = 0; i < timeline.transitions.size(); ++i)
            {
                const auto& transition = timeline.transitions[i];
                EXPECT_EQ (transition.bars, c.expectedBars[i]) << "transition " << i;
                EXPECT_EQ (transition.spec.bars, transition.bars);
                const auto endBar = transition.startBar + transition.bars;
                // Pointers avoid copying the placements. Index i + 1 is valid because there is one
                // more placement than there are transitions.
                for (const auto* placement : {&timeline.placements[i], &timeline.placements[i + 1]})
                    EXPECT_LE (endBar, placement->startBar + placement->lengthBars) << "transition " << i;
                // Touching is allowed: where the middle track hands over early, the first
                // transition ends at bar 94, exactly where the next begins. The last transition
                // has no next one to compare with.
                if (i + 1 < timeline.transitions.size())
                    EXPECT_LE (endBar, timeline.transitions[i + 1].startBar) << "transition " << i;
            }
        }
    }

    // The third track's tempo comes from the transition into it, not from the earlier one.
    const MixTimeline followed (cases[3].sources, 124.0, true);
    // Index 3 is the example with three tracks, so the order of the list matters here. Its second
    // transition changes the tempo at once at bar 94; if the first still ruled at bar 95, the
    // tempo would be 120.
    EXPECT_EQ (followed.tempoAt (followed.transitions[1].startBar + 1.0), 136.0);
}
