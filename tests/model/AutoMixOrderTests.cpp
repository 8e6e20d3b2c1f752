// The automatic track order: the cost of one step, the choice of the first track, and a greedy walk
// that visits every candidate exactly once.
#include "model/AutoMixOrder.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tarnwick;

namespace
{
// Tests the cost of a single step with costTo, and whole orders from autoMixOrder. Small hand-made
// lists pin down the cost terms, the opening track and the tie rules. Random lists are then
// replayed step by step, with costTo as the judge of each choice; that replay proves the walk
// consistent with the costs, while the costs themselves rest on the table in the first test.
AutoMixCandidate candidate (const char* id, std::optional<double> bpm, const char* key, double energy)
{
    // A null key stands for a track whose key is unknown; it must be caught here, before the
    // pointer is handed on as text.
    return {id, bpm, key != nullptr ? MusicalKey::fromCamelot (key) : std::nullopt, energy};
}

// Joins the ids into one string, such as "start,b,c,d", so a single comparison covers the whole
// order and a failure prints it in full.
juce::String idsOf (const std::vector<AutoMixCandidate>& order)
{
    juce::StringArray ids;
    for (const auto& c : order)
        ids.add (c.id);
    return ids.joinIntoString (",");
}

// Ids are "t0", "t1" and so on, unique within a list; the replay in the permutation test finds
// tracks by id and depends on that. Tempo and key are each left out for about one track in six, so
// the unknown cases turn up regularly.
std::vector<AutoMixCandidate> randomCandidates (std::mt19937& random, int count)
{
    std::uniform_real_distribution<double> tempo (70.0, 180.0), unit (0.0, 1.0);
    std::uniform_int_distribution<int> wheel (1, 12), coin (0, 1), rare (0, 5);
    std::vector<AutoMixCandidate> candidates;
    for (int i = 0; i < count; ++i)
    {
        AutoMixCandidate c;
        c.id = "t" + juce::String (i);
        if (rare (random) != 0)
            c.bpm = std::round (tempo (random)); // whole tempi make equal tempi and equal costs likely
        if (rare (random) != 0)
            c.key = MusicalKey::fromCamelot (juce::String (wheel (random)) + (coin (random) ? "A" : "B"));
        // Rounds energy to quarters, so equal energies are common: 0.6 becomes 2.4, then 2, then
        // 0.5.
        c.energy = std::round (unit (random) * 4.0) / 4.0;
        candidates.push_back (c);
    }
    return candidates;
}
} // namespace

TEST (AutoMixOrder, CostAddsKeyTempoAndEnergyDropTerms)
{
    struct Row
    {
        const char* name;
        AutoMixCandidate from, to;
        double expected;
    };
    // The expected values follow from three sums. Tempo costs 50 times the relative change
    // measured against the next track: 126 into 120 gives 126 / 120 - 1 = 0.05, so 2.5. Energy
    // costs 4 per unit lost, so 0.8 to 0.3 gives 2.0, and a rise adds nothing. An unknown key or
    // tempo costs a flat 3. The last row adds up to 2 + 2.381 + 1.2, about 5.581.
    const Row rows[] = {
        {"same key, tempo and energy", candidate ("a", 124, "8A", 0.5), candidate ("b", 124, "8A", 0.5), 0.0},
        {"one wheel step", candidate ("a", 124, "8A", 0.5), candidate ("b", 124, "9A", 0.5), 2.0},
        {"relative major", candidate ("a", 124, "8A", 0.5), candidate ("b", 124, "8B", 0.5), 2.0},
        {"far key", candidate ("a", 124, "8A", 0.5), candidate ("b", 124, "2B", 0.5), 14.0},
        {"missing key on one side", candidate ("a", 124, nullptr, 0.5), candidate ("b", 124, "8A", 0.5), 3.0},
        {"missing key on the other", candidate ("a", 124, "8A", 0.5), candidate ("b", 124, nullptr, 0.5), 3.0},
        {"missing tempo", candidate ("a", std::nullopt, "8A", 0.5), candidate ("b", 124, "8A", 0.5), 3.0},
        {"nothing known", candidate ("a", std::nullopt, nullptr, 0.5), candidate ("b", std::nullopt, nullptr, 0.5),
         6.0},
        {"next must speed up 5 %", candidate ("a", 126, "8A", 0.5), candidate ("b", 120, "8A", 0.5), 2.5},
        {"half time costs nothing", candidate ("a", 128, "8A", 0.5), candidate ("b", 64, "8A", 0.5), 0.0},
        {"tempo change past 100 % is capped", candidate ("a", 250, "8A", 0.5), candidate ("b", 40, "8A", 0.5), 50.0},
        {"energy drop", candidate ("a", 124, "8A", 0.8), candidate ("b", 124, "8A", 0.3), 2.0},
        {"energy rise is free", candidate ("a", 124, "8A", 0.3), candidate ("b", 124, "8A", 0.9), 0.0},
        {"all three", candidate ("a", 120, "8A", 0.8), candidate ("b", 126, "9A", 0.5),
         2.0 + (1.0 - 120.0 / 126.0) * 50.0 + 1.2},
    };
    // The sums contain fractions that binary floating point can't hold exactly, hence a tolerance
    // instead of equality.
    for (const auto& row : rows)
        EXPECT_NEAR (row.from.costTo (row.to), row.expected, 1e-9) << row.name;
}

TEST (AutoMixOrder, EmptyInputGivesEmptyOrder)
{
    // With no tracks there is no opener to choose, and a start id must not change that.
    EXPECT_TRUE (autoMixOrder ({}).empty());
    EXPECT_TRUE (autoMixOrder ({}, juce::String ("x")).empty());
}

TEST (AutoMixOrder, StartFollowsTheStartIdElseTheSlowestThenCalmestThenEarliest)
{
    struct Row
    {
        const char* name;
        std::vector<AutoMixCandidate> candidates;
        std::optional<juce::String> startId;
        const char* first;
    };
    // The check after the loop picks the duplicate-id row by its index, 3, so a new row belongs
    // after it, or that index has to move too.
    const Row rows[] = {
        {"given start id",
         {candidate ("a", 100, "8A", 0.5), candidate ("b", 120, "8A", 0.5), candidate ("c", 90, "8A", 0.5)},
         "b",
         "b"},
        {"unknown start id: slowest",
         {candidate ("a", 100, "8A", 0.5), candidate ("b", 120, "8A", 0.5), candidate ("c", 90, "8A", 0.5)},
         "zz",
         "c"},
        {"no start id: slowest",
         {candidate ("a", 100, "8A", 0.5), candidate ("b", 120, "8A", 0.5), candidate ("c", 90, "8A", 0.5)},
         std::nullopt,
         "c"},
        {"duplicate start id: the first",
         {candidate ("a", 100, "8A", 0.5), candidate ("x", 120, "1A", 0.5), candidate ("x", 90, "8A", 0.5)},
         "x",
         "x"},
        {"no tempo counts as infinitely fast",
         {candidate ("a", std::nullopt, "8A", 0.0), candidate ("b", 170, "8A", 0.9)},
         std::nullopt,
         "b"},
        {"equal tempo: lower energy",
         {candidate ("a", 120, "8A", 0.7), candidate ("b", 120, "8A", 0.2), candidate ("c", 120, "8A", 0.4)},
         std::nullopt,
         "b"},
        {"equal tempo and energy: earlier",
         {candidate ("a", 130, "8A", 0.5), candidate ("b", 120, "8A", 0.5), candidate ("c", 120, "8A", 0.5)},
         std::nullopt,
         "b"},
        {"nobody has a tempo: lower energy",
         {candidate ("a", std::nullopt, "8A", 0.6), candidate ("b", std::nullopt, "8A", 0.3)},
         std::nullopt,
         "b"},
        {"empty start id matches only an empty id",
         {candidate ("a", 120, "8A", 0.5), candidate ("", 130, "8A", 0.5)},
         juce::String(),
         ""},
    };
    for (const auto& row : rows)
    {
        const auto order = autoMixOrder (row.candidates, row.startId);
        // Comes before front(), which is undefined on an empty vector.
        ASSERT_EQ (order.size(), row.candidates.size()) << row.name;
        EXPECT_EQ (order.front().id, row.first) << row.name;
    }

    // With two candidates named "x", the first of them opens.
    const auto order = autoMixOrder (rows[3].candidates, juce::String ("x"));
    // Both tracks have the id "x", so the loop above can't tell them apart, but their keys differ.
    // The second is also the slowest of the three, so falling back to the slowest track would show
    // up here as 8A.
    EXPECT_EQ (order.front().key, MusicalKey::fromCamelot ("1A"));
}

TEST (AutoMixOrder, WalksToTheCheapestNextTrackEachTime)
{
    // A start id overrides the tempo rule, so "unknown" can open although it has no tempo. Its
    // first step then costs 6 plus the energy drop: 6 + 0.4 * 4 = 7.6 to "relative", against 8.0
    // to "neighbour", 8.4 to "clash" and 8.8 to "slow".
    const std::vector<AutoMixCandidate> candidates {
        candidate ("slow", 100, "8A", 0.2),
        candidate ("clash", 102, "2B", 0.3),
        candidate ("neighbour", 104, "9A", 0.4),
        candidate ("relative", 106, "9B", 0.5),
        candidate ("unknown", std::nullopt, nullptr, 0.9),
    };
    // From slow (8A): neighbour 9A costs 2 + 2 = 4; relative 9B 4 + 3 = 7; clash far; unknown 6.
    // From neighbour (9A): relative 9B costs 2 + ~0.96; then relative → unknown (6) beats clash (≥ 10).
    EXPECT_EQ (idsOf (autoMixOrder (candidates)), "slow,neighbour,relative,unknown,clash");
    // From unknown every step costs 3 + 3 plus the energy drop, so the most energetic follows.
    EXPECT_EQ (idsOf (autoMixOrder (candidates, juce::String ("unknown"))), "unknown,relative,neighbour,slow,clash");
}

TEST (AutoMixOrder, EqualCostsGoToTheEarlierCandidate)
{
    // "start" opens as the slowest. The other three differ only in id, so they cost the same from
    // "start" and nothing between each other; input order alone decides.
    const std::vector<AutoMixCandidate> candidates {
        candidate ("start", 100, "8A", 0.1),
        candidate ("b", 120, "9A", 0.5),
        candidate ("c", 120, "9A", 0.5),
        candidate ("d", 120, "9A", 0.5),
    };
    EXPECT_EQ (idsOf (autoMixOrder (candidates)), "start,b,c,d");
}

TEST (AutoMixOrder, EveryOrderIsAPermutationMadeOfCheapestSteps)
{
    // The fixed seed repeats the same lists on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random (20240611);
    for (int round = 0; round < 200; ++round)
    {
        // List lengths cycle from 1 to 13. With a single track the replay loop below doesn't run,
        // and only the permutation check applies.
        const auto candidates = randomCandidates (random, 1 + round % 13);
        const auto order = autoMixOrder (candidates);
        SCOPED_TRACE (round);

        // The loop below indexes both lists with the same counter, so their sizes must agree
        // first.
        ASSERT_EQ (order.size(), candidates.size());
        // Multisets ignore order but keep counts, so a track that was dropped or visited twice
        // makes them differ.
        std::multiset<juce::String> given, got;
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            given.insert (candidates[i].id);
            got.insert (order[i].id);
        }
        ASSERT_EQ (given, got);

        // Each step took the cheapest of what was left, the earliest in input order on a tie.
        std::vector<AutoMixCandidate> pool = candidates;
        // The opener is taken as given, since the start rules have their own test. The search is
        // sure to find it, because the ids were just shown to match.
        pool.erase (std::find_if (pool.begin(), pool.end(), [&] (const auto& c) { return c.id == order[0].id; }));
        for (size_t step = 1; step < order.size(); ++step)
        {
            const auto& from = order[step - 1];
            const auto chosen =
                std::find_if (pool.begin(), pool.end(), [&] (const auto& c) { return c.id == order[step].id; });
            ASSERT_NE (chosen, pool.end());
            const auto chosenCost = from.costTo (*chosen);
            for (auto it = pool.begin(); it != pool.end(); ++it)
            {
                // An earlier track at the same cost should have won the tie, so those before the
                // chosen one must be strictly dearer. Later ones may equal it, as the chosen one
                // does when compared with itself.
                if (it < chosen)
                    EXPECT_GT (from.costTo (*it), chosenCost);
                else
                    EXPECT_GE (from.costTo (*it), chosenCost);
            }
            // Erasing comes last because it invalidates the chosen iterator. It keeps the
            // remaining tracks in input order, which the tie check of the next step needs.
            pool.erase (chosen);
        }
    }
}

TEST (AutoMixOrder, TracksWithoutTempoStartLastButCanFollowEarly)
{
    // "slowest" and "noTempoSameKey" share key and energy, so only the missing tempo keeps the
    // latter from opening. Once the walk has begun, that gap is just a flat cost of 3, which a
    // matching key can make the cheapest step.
    const std::vector<AutoMixCandidate> candidates {
        candidate ("fast", 170, "1B", 0.9),
        candidate ("noTempo", std::nullopt, "3A", 0.9),
        candidate ("slowest", 90, "8A", 0.0),
        candidate ("noTempoSameKey", std::nullopt, "8A", 0.0),
    };
    const auto order = autoMixOrder (candidates);
    EXPECT_EQ (order[0].id, "slowest");
    EXPECT_EQ (order[1].id, "noTempoSameKey"); // cost 3 (tempo unknown) against 9 + more for the others
}
