// Where a looper recording starts: the deck it follows, the next beat at least a twentieth of a beat ahead, the
// wait at the deck's rate, and tempi or rates that cannot be counted.
#include "fx/performance/LooperStart.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::pro
{
namespace
{
LooperDeck playingDeck (double bpm, double firstBeat, double position, double rate = 1.0, juce::int64 clock = 1000)
{
    return {true, BeatGrid {bpm, firstBeat}, Deck::Snapshot {position, clock, rate}};
}
} // namespace

TEST (LooperStart, followsThePlayingDeckWithAGridAndTheCrossfadersSideOfTwo)
{
    const LooperDeck idle;
    const LooperDeck noGrid {true, std::nullopt, Deck::Snapshot {1.0, 0, 1.0}};
    const auto a = playingDeck (120.0, 0.0, 1.0), b = playingDeck (128.0, 0.0, 1.0);
    struct Row
    {
        const char* name;
        std::array<LooperDeck, 2> decks;
        double crossfader;
        std::optional<int> expected;
    };
    const Row rows[] = {
        {"none playing", {idle, idle}, 0.0, std::nullopt},
        {"only a deck without a grid", {noGrid, idle}, 0.0, std::nullopt},
        {"deck A alone", {a, noGrid}, 1.0, 0},
        {"deck B alone", {idle, b}, -1.0, 1},
        {"both, centred", {a, b}, 0.0, 0},
        {"both, a little towards B", {a, b}, 0.001, 1},
        {"both, towards A", {a, b}, -0.5, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ (looperDeckToFollow (row.decks, row.crossfader), row.expected) << row.name;
}

TEST (LooperStart, armsTheFirstBeatAtLeastATwentiethOfABeatAhead)
{
    // 120 BPM: a beat every 0.5 s, the first at 0.25 s; the clock 1000 at the snapshot, 44100 Hz.
    struct Row
    {
        const char* name;
        double position, rate;
        double expectedWaitSeconds, expectedBpm;
    };
    const Row rows[] = {
        {"exactly on a beat: the one after", 1.25, 1.0, 0.5, 120.0},
        {"0.04 beat before a beat: the one after", 1.23, 1.0, 0.52, 120.0},
        {"0.06 beat before a beat: that beat", 1.22, 1.0, 0.03, 120.0},
        {"before the first beat the beats go on", 0.0, 1.0, 0.25, 120.0},
        {"at rate 1.2 the wait shrinks and the tempo grows", 1.0, 1.2, 0.25 / 1.2, 144.0},
    };
    for (const auto& row : rows)
    {
        const auto start =
            looperStart ({playingDeck (120.0, 0.25, row.position, row.rate), LooperDeck {}}, 0.0, 44100.0);
        ASSERT_TRUE (start.has_value()) << row.name;
        EXPECT_DOUBLE_EQ (start->bpm, row.expectedBpm) << row.name;
        EXPECT_EQ (start->startSample, 1000 + std::llround (44100.0 * row.expectedWaitSeconds)) << row.name;
    }
}

TEST (LooperStart, withoutADeviceCountsAt44100AndRefusesWhatCannotBeCounted)
{
    const auto deck = playingDeck (120.0, 0.0, 1.0);
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ (looperStart ({deck, LooperDeck {}}, 0.0, rate)->startSample, 1000 + 22050) << rate;

    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const LooperDeck refused[] = {
        playingDeck (120.0, 0.0, 1.0, 0.0), playingDeck (120.0, 0.0, 1.0, nan),
        playingDeck (120.0, 0.0, 1.0, inf), playingDeck (0.0, 0.0, 1.0),
        playingDeck (-120.0, 0.0, 1.0),     playingDeck (nan, 0.0, 1.0),
        playingDeck (inf, 0.0, 1.0),        playingDeck (120.0, nan, 1.0),
        playingDeck (120.0, 0.0, nan),      {true, BeatGrid {120.0, 0.0}, std::nullopt},
    };
    for (const auto& row : refused)
        EXPECT_FALSE (looperStart ({row, LooperDeck {}}, 0.0, 44100.0).has_value());
}

TEST (LooperStart, extremeTempiCountWithoutOverflowing)
{
    // 10^8 BPM ten minutes into a track: 10^9 beats, far beyond a 32-bit count.
    const auto fast = looperStart ({playingDeck (1.0e8, 0.0, 600.0), LooperDeck {}}, 0.0, 44100.0);
    ASSERT_TRUE (fast.has_value());
    EXPECT_DOUBLE_EQ (fast->bpm, 1.0e8);
    EXPECT_GE (fast->startSample, 1000);
    EXPECT_LE (fast->startSample, 1000 + 1);

    // 10 BPM: the next beat may be almost six seconds away.
    const auto slow = looperStart ({playingDeck (10.0, 0.0, 0.5), LooperDeck {}}, 0.0, 44100.0);
    ASSERT_TRUE (slow.has_value());
    EXPECT_EQ (slow->startSample, 1000 + std::llround (44100.0 * 5.5));

    // Eight bars at 10 BPM are 192 seconds: the looper refuses them.
    Looper looper (44100.0, [] { return juce::int64 (0); }, {});
    EXPECT_EQ (looper.record (8, slow->bpm, slow->startSample).getErrorMessage(), Looper::tooLongText);
    EXPECT_EQ (looper.getState(), Looper::State::empty);
}
} // namespace tarnwick::pro
