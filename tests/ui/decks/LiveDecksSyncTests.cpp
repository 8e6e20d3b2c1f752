// Sync and play on next, checked on the tempo ratios, the statuses and the clicks the decks play.
#include "model/Analytics.h"
#include "support/AudioFixtures.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double blockSeconds = DecksRig::blockSeconds;

/** The leader's clicks give it its grid but must not sound: its file becomes silence of the same length. */
void silence (DecksRig& rig, const juce::String& id)
{
    ASSERT_TRUE (writeAudioFile (juce::File (rig.track (id).path), makeSilence (20.0, DecksRig::sampleRate),
                                 DecksRig::sampleRate));
}

/** Variable speed, so that every block moves a deck by exactly rate × 512 frames. */
void withoutKeyLock (DecksRig& rig)
{
    for (int deck = 0; deck < 2; ++deck)
        rig.live().setKeyLock (deck, false);
}

/** Starts the deck so that it stands at `seconds` after the callbacks rendered here. */
void playFrom (DecksRig& rig, int deck, double seconds)
{
    rig.deck (deck).seek (seconds - blockSeconds);
    rig.live().togglePlay (deck);
    rig.render (2);
}

/** The position in the leader's track, in seconds, where deck A's first click sounds on the master (the
    leader silenced), searched over up to `blocks` blocks; none when no click came. */
std::optional<double> leaderTimeOfFirstClick (DecksRig& rig, int leader, int blocks)
{
    for (int block = 0; block < blocks; ++block)
    {
        rig.render();
        const auto& out = rig.device().lastOutput();
        const auto snapshot = rig.deck (leader).snapshot();

        for (int frame = 0; frame < rig.device().lastBlockFrames(); ++frame)
            if (std::abs (out.getSample (0, frame)) > 0.1f && snapshot.has_value())
                return snapshot->positionSeconds + frame / DecksRig::sampleRate * snapshot->rate;
    }
    return std::nullopt;
}

/** How far `seconds` is from the nearest multiple of `unit` after `first`, in seconds. */
double distanceFromGrid (double seconds, double first, double unit)
{
    const auto units = (seconds - first) / unit;
    return std::abs (units - std::round (units)) * unit;
}

} // namespace

TEST (LiveDecksSync, MatchesTempoWidensTheRangeAndSaysHow)
{
    DecksRig rig;
    for (auto bpm : {126.0, 100.0, 70.0, 62.0, 174.0, 30.0, 128.0, 90.0, 120.0})
        rig.addTrack ("t" + juce::String ((int) bpm), "T", bpm);
    rig.addTrack ("plain", "Plain", std::nullopt);
    auto& live = rig.start();

    struct Case
    {
        const char *own, *leader;
        double range, expectedRange;
        double expectedPercent; // NaN: unchanged
        bool synced;
        const char* status;
    };
    const auto unchanged = std::nan ("");
    const Case cases[] = {
        {"t126", "t128", 8, 8, (128.0 / 126.0 - 1) * 100, true, ""},
        {"t100", "t128", 8, 50, 28.0, true, "Pitch range widened to ±50% to match"},
        {"t100", "t128", 50, 50, 28.0, true, ""},
        {"t70", "t128", 8, 16, (64.0 / 70.0 - 1) * 100, true, "Pitch range widened to ±16% to match at half time"},
        {"t174", "t90", 8, 8, (180.0 / 174.0 - 1) * 100, true, "Matched at double time"},
        {"t62", "t128", 8, 8, (64.0 / 62.0 - 1) * 100, true, "Matched at half time"}, // sped up, still half time
        {"t30", "t120", 8, 8, unchanged, false, "Too far apart to match (100% even at half or double time)"},
        {"plain", "t128", 8, 8, unchanged, false, "Load an analysed track on both decks"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.own) + " to " + c.leader + " at range " + juce::String (c.range));
        ASSERT_TRUE (rig.loadAndSettle (c.own, 0));
        ASSERT_TRUE (rig.loadAndSettle (c.leader, 1));
        live.decks[0].pitchRange = c.range;
        live.decks[0].status = {};

        live.sync (0);

        EXPECT_EQ (live.decks[0].status, juce::String::fromUTF8 (c.status));
        EXPECT_EQ (live.decks[0].pitchRange, c.expectedRange);
        EXPECT_EQ (live.decks[0].synced, c.synced);
        if (std::isnan (c.expectedPercent))
        {
            EXPECT_EQ (live.decks[0].pitchPercent, 0.0);
            EXPECT_EQ (rig.deck (0).getRate(), 1.0);
        }
        else
        {
            EXPECT_NEAR (live.decks[0].pitchPercent, c.expectedPercent, 1e-9);
            EXPECT_NEAR (rig.deck (0).getRate(), 1.0 + c.expectedPercent / 100.0, 1e-9);
        }
    }
    EXPECT_NEAR (live.decks[0].pitchPercent, 0.0, 0.0);
}

TEST (LiveDecksSync, JumpsLessThanABeatSoThatTheClicksCoincide)
{
    struct Case
    {
        double leaderAheadBeats, expectedJumpBeats;
    };
    for (const auto c : {Case {0.3, 0.3}, Case {0.7, -0.3}})
    {
        SCOPED_TRACE (c.leaderAheadBeats);
        DecksRig rig;
        rig.addTrack ("a", "A", 120.0, 0.0, 20.0);
        rig.addTrack ("b", "B", 120.0, 0.0, 20.0);
        auto& live = rig.start();
        silence (rig, "b"); // the master carries deck A's clicks only
        ASSERT_TRUE (rig.loadAndSettle ("a", 0));
        ASSERT_TRUE (rig.loadAndSettle ("b", 1));
        withoutKeyLock (rig);

        playFrom (rig, 0, 2.1);
        playFrom (rig, 1, 2.1 + c.leaderAheadBeats * 0.5);
        const auto before = rig.deck (0).position();

        live.sync (0);
        rig.render();
        EXPECT_NEAR (rig.deck (0).position() - before, c.expectedJumpBeats * 0.5, 2 * blockSeconds);

        const auto heardAt = leaderTimeOfFirstClick (rig, 1, 100);
        ASSERT_TRUE (heardAt.has_value());
        EXPECT_LT (distanceFromGrid (*heardAt, 0.0, 0.5), blockSeconds);
    }
}

TEST (LiveDecksPlayOnNext, StartsOnTheLeadersNextBarLineAtLeast60MillisecondsAhead)
{
    struct Case
    {
        double leaderAt, expectedStart;
    };
    for (const auto c : {Case {10.0, 10.2}, Case {10.15, 12.2}})
    {
        SCOPED_TRACE (c.leaderAt);
        DecksRig rig;
        rig.addTrack ("a", "A", 120.0, 0.2, 20.0);
        rig.addTrack ("b", "B", 120.0, 0.2, 20.0);
        auto& live = rig.start();
        auto sink = std::make_shared<RecordingSink>();
        Analytics::setSink (sink);
        silence (rig, "b");
        ASSERT_TRUE (rig.loadAndSettle ("a", 0));
        ASSERT_TRUE (rig.loadAndSettle ("b", 1));
        withoutKeyLock (rig);
        rig.deck (0).seek (4.25); // snapped to its nearest bar line, 4.2
        playFrom (rig, 1, c.leaderAt);
        ASSERT_NEAR (rig.deck (1).position(), c.leaderAt, 1e-6);

        live.playOnNext (0, true);
        Analytics::setSink (nullptr);
        EXPECT_TRUE (live.decks[0].playOnNextArmed);
        EXPECT_EQ (live.decks[0].status, "Starts on the next downbeat");
        EXPECT_EQ (sink->events, juce::StringArray ("play_on_next"));

        // A start may fade in over its first click: the first one heard is on one of the leader's beats from
        // the start on.
        const auto heardAt = leaderTimeOfFirstClick (rig, 1, 300);
        ASSERT_TRUE (heardAt.has_value());
        EXPECT_GT (*heardAt, c.expectedStart - blockSeconds);
        EXPECT_LT (*heardAt, c.expectedStart + 0.5 + blockSeconds);
        EXPECT_LT (distanceFromGrid (*heardAt, 0.2, 0.5), blockSeconds);

        rig.render(); // the deck publishes that it plays as the next block begins
        rig.tick();
        EXPECT_FALSE (live.decks[0].playOnNextArmed);
        EXPECT_NEAR (rig.deck (0).position() - rig.deck (1).position(), 4.2 - c.expectedStart, blockSeconds);
    }
}

TEST (LiveDecksPlayOnNext, RefusesCancelsAndStartsAtOnceWhenThereIsNothingToFollow)
{
    DecksRig rig;
    rig.addTrack ("a", "A", 120.0, 0.0, 20.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 20.0);
    rig.addTrack ("plain", "Plain", std::nullopt, 0.0, 20.0);
    auto& live = rig.start();
    live.playOnNext (0, false); // no track: nothing
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
    EXPECT_TRUE (live.decks[0].status.isEmpty());

    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_TRUE (rig.loadAndSettle ("b", 1));
    withoutKeyLock (rig);

    // The other deck stopped: at once.
    live.playOnNext (0, false);
    EXPECT_EQ (live.decks[0].status, "The other deck isn't playing: started now");
    rig.render (2);
    EXPECT_TRUE (rig.deck (0).isPlaying());

    live.playOnNext (0, false);
    EXPECT_EQ (live.decks[0].status, "Already playing");

    // Armed, then cancelled by a second press or by play; the deck never starts.
    live.togglePlay (0);
    playFrom (rig, 1, 3.0);
    live.playOnNext (0, false);
    EXPECT_EQ (live.decks[0].status, "Starts on the next beat");
    live.playOnNext (0, false);
    EXPECT_EQ (live.decks[0].status, "Cancelled");
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
    live.playOnNext (0, false);
    live.togglePlay (0);
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
    rig.render (100);
    EXPECT_FALSE (rig.deck (0).isPlaying());

    // No grid of its own: it starts from exactly where it stands.
    ASSERT_TRUE (rig.loadAndSettle ("plain", 0));
    rig.deck (0).seek (3.33);
    rig.render();
    live.playOnNext (0, true);
    const auto leaderTime = std::ceil ((rig.deck (1).position() + 0.06) / 2.0) * 2.0;
    ASSERT_TRUE (live.decks[0].playOnNextArmed);
    for (int block = 0; block < 300 && !rig.deck (0).isPlaying(); ++block)
        rig.render();
    ASSERT_TRUE (rig.deck (0).isPlaying());
    EXPECT_NEAR (rig.deck (0).position() - (rig.deck (1).position() - leaderTime), 3.33, blockSeconds);
}

TEST (LiveDecksSync, AtHalfTimeTheSlowerDecksBeatsFallOnTheLeadersBeats)
{
    // Deck A at 60 BPM plays every other beat of deck B's 120. Both stand 0.3 of their own beat past a beat,
    // so their next beats are 0.7 s and 0.35 s away: equal fractions of a beat are not beats that coincide.
    DecksRig rig;
    rig.addTrack ("a", "A", 60.0, 0.0, 20.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 20.0);
    auto& live = rig.start();
    silence (rig, "b");
    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_TRUE (rig.loadAndSettle ("b", 1));
    withoutKeyLock (rig);
    playFrom (rig, 0, 2.3);
    playFrom (rig, 1, 2.15);

    live.sync (0);
    EXPECT_EQ (live.decks[0].status, "Matched at half time");
    const auto heardAt = leaderTimeOfFirstClick (rig, 1, 200);
    ASSERT_TRUE (heardAt.has_value());
    EXPECT_LT (distanceFromGrid (*heardAt, 0.0, 0.5), blockSeconds);
}

TEST (LiveDecksSync, MatchesTheTempoALeadersJogBendReturnsTo)
{
    DecksRig rig;
    rig.addTrack ("a", "A", 120.0, 0.0, 20.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 20.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_TRUE (rig.loadAndSettle ("b", 1));
    live.setPitch (1, 4.0);
    live.togglePlay (1);
    rig.render (4);

    live.jog (1, 5.0); // bends deck B by 10 % for 120 ms
    ASSERT_NEAR (rig.deck (1).getRate(), 1.04 * 1.1, 1e-12);
    live.sync (0);

    EXPECT_NEAR (rig.deck (0).getRate(), 1.04, 1e-12);
    EXPECT_NEAR (live.decks[0].pitchPercent, 4.0, 1e-9);
    rig.advanceAndTick (LiveDecks::jogBendMs + 1.0);
    EXPECT_NEAR (rig.deck (1).getRate(), 1.04, 1e-12);
    EXPECT_NEAR (rig.deck (0).getRate(), 1.04, 1e-12);
}
