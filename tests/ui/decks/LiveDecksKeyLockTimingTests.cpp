// Timing with key lock on, as the decks play by default: after a pitch move the clicks a deck plays still
// sound where its position says, so that sync and play on next line up what is heard.
#include "support/AudioFixtures.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A namespace of its own: the suite is built as one unit with its neighbours.
namespace tarnwick::test::keylocktiming
{
namespace
{
constexpr double sampleRate = DecksRig::sampleRate;
constexpr double oneMillisecond = 0.001;

/** Replaces the track's file with 120 BPM clicks (first beat 0) on one channel only, the other silent, so that
    each deck can be heard apart on the master. */
void clicksOnChannel (DecksRig& rig, const juce::String& id, int channel, double seconds = 30.0)
{
    auto clicks = makeClicks (120.0, seconds, sampleRate, 0.0, 2);
    clicks.clear (1 - channel, 0, clicks.getNumSamples());
    ASSERT_TRUE (writeAudioFile (juce::File (rig.track (id).path), clicks, sampleRate));
}

/** The master over some blocks, with each deck's snapshot at the start of every block. */
struct Capture
{
    juce::AudioBuffer<float> audio;
    std::array<std::vector<std::optional<Deck::Snapshot>>, 2> snapshots;

    /** The deck's track time at a captured frame; none while it did not play. */
    std::optional<double> trackTimeAt (int deck, int frame) const
    {
        const auto& snapshot = snapshots[(size_t) deck][(size_t) (frame / DecksRig::blockFrames)];
        if (!snapshot.has_value())
            return std::nullopt;
        return snapshot->positionSeconds + (frame % DecksRig::blockFrames) / sampleRate * snapshot->rate;
    }
};

Capture capture (DecksRig& rig, int blocks)
{
    Capture result;
    result.audio.setSize (2, blocks * DecksRig::blockFrames);

    for (int block = 0; block < blocks; ++block)
    {
        rig.render();
        for (int deck = 0; deck < 2; ++deck)
            result.snapshots[(size_t) deck].push_back (rig.deck (deck).snapshot());
        for (int channel = 0; channel < 2; ++channel)
            result.audio.copyFrom (channel, block * DecksRig::blockFrames, rig.device().lastOutput(), channel, 0,
                                   DecksRig::blockFrames);
    }
    return result;
}

/** The frames where the clicks of one channel peak: the loudest frame within 20 ms of each rise above a third
    of the channel's peak, clicks at least 100 ms apart. */
std::vector<int> clickPeaks (const juce::AudioBuffer<float>& audio, int channel)
{
    const auto* samples = audio.getReadPointer (channel);
    const auto frames = audio.getNumSamples();
    // A floor, so that a channel without clicks gives none rather than its quietest ripples.
    const auto threshold = juce::jmax (0.05f, audio.getMagnitude (channel, 0, frames) / 3.0f);
    const auto window = (int) (0.02 * sampleRate);
    const auto gap = (int) (0.1 * sampleRate);
    std::vector<int> peaks;

    for (int frame = 0; frame < frames; ++frame)
    {
        if (std::abs (samples[frame]) < threshold)
            continue;

        auto loudest = frame;
        for (int i = frame; i < juce::jmin (frames, frame + window); ++i)
            if (std::abs (samples[i]) > std::abs (samples[loudest]))
                loudest = i;

        peaks.push_back (loudest);
        frame = loudest + gap;
    }
    return peaks;
}

/** Where a click of the fixture peaks after its beat: the first crest of its decaying 1 kHz burst. */
double clickPeakOffsetSeconds()
{
    const auto click = makeClicks (120.0, 0.5, sampleRate, 0.0, 1);
    return clickPeaks (click, 0).front() / sampleRate;
}

/** How far a track time is from the nearest beat of a 120 BPM grid starting at 0. */
double distanceFromBeat (double seconds)
{
    const auto beats = seconds / 0.5;
    return std::abs (beats - std::round (beats)) * 0.5;
}

void playFrom (DecksRig& rig, int deck, double seconds)
{
    rig.deck (deck).seek (seconds);
    rig.live().togglePlay (deck);
    rig.render (2);
}

/** Deck A and deck B each hold a 30 s 120 BPM click track, A's clicks on the right, B's on the left. */
LiveDecks& rigWithTwoClickTracks (DecksRig& rig)
{
    rig.addTrack ("a", "A", 120.0, 0.0, 30.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 30.0);
    rig.start();
    clicksOnChannel (rig, "a", 1); // deck A on the right
    clicksOnChannel (rig, "b", 0); // deck B on the left
    EXPECT_TRUE (rig.loadAndSettle ("a", 0));
    EXPECT_TRUE (rig.loadAndSettle ("b", 1));
    EXPECT_TRUE (rig.live().decks[0].keyLock && rig.live().decks[1].keyLock) << "key lock is on by default";
    return rig.live();
}

/** Every click of deck A (right) falls within a millisecond of one of deck B's (left). */
void expectClicksTogether (const Capture& played)
{
    const auto leaderPeaks = clickPeaks (played.audio, 0);
    const auto followerPeaks = clickPeaks (played.audio, 1);
    ASSERT_GE (followerPeaks.size(), 3u);
    ASSERT_GE (leaderPeaks.size(), 3u);

    for (const auto peak : followerPeaks)
    {
        const auto nearest =
            *std::min_element (leaderPeaks.begin(), leaderPeaks.end(),
                               [peak] (int x, int y) { return std::abs (x - peak) < std::abs (y - peak); });
        EXPECT_LT (std::abs (nearest - peak) / sampleRate, oneMillisecond)
            << "deck A's click at frame " << peak << ", deck B's at " << nearest;
    }
}

/** Renders until deck A plays; the number of blocks it took, or none. */
std::optional<int> renderUntilFollowerPlays (DecksRig& rig, int maxBlocks)
{
    for (int block = 0; block < maxBlocks; ++block)
    {
        rig.render();
        if (rig.deck (0).snapshot().has_value())
            return block;
    }
    return std::nullopt;
}
} // namespace

TEST (LiveDecksKeyLockTiming, AfterAPitchMoveTheClicksSoundWhereThePositionSays)
{
    for (const auto percent : {25.0, 8.0, -8.0})
    {
        SCOPED_TRACE (percent);
        DecksRig rig;
        auto& live = rigWithTwoClickTracks (rig);
        playFrom (rig, 1, 2.0);
        rig.render (80);

        live.setPitch (1, percent);
        rig.render (300); // the stretcher settles at the new ratio

        const auto played = capture (rig, 250);
        const auto peaks = clickPeaks (played.audio, 0);
        ASSERT_GE (peaks.size(), 5u);

        for (const auto peak : peaks)
        {
            const auto trackTime = played.trackTimeAt (1, peak);
            ASSERT_TRUE (trackTime.has_value());
            EXPECT_LT (distanceFromBeat (*trackTime - clickPeakOffsetSeconds() * (1.0 + percent / 100.0)),
                       oneMillisecond)
                << "click heard at track time " << *trackTime;
        }
    }
}

TEST (LiveDecksKeyLockTiming, SyncAndPlayOnNextAfterALeadersPitchMoveLineUpTheHeardClicks)
{
    enum class Join
    {
        syncWhilePlaying,
        playOnNextBeat,
        playOnNextBar
    };
    for (const auto join : {Join::syncWhilePlaying, Join::playOnNextBeat, Join::playOnNextBar})
    {
        SCOPED_TRACE ((int) join);
        DecksRig rig;
        auto& live = rigWithTwoClickTracks (rig);
        playFrom (rig, 1, 2.0);
        rig.render (80);
        live.setPitch (1, 25.0);
        rig.render (300);

        if (join == Join::syncWhilePlaying)
        {
            playFrom (rig, 0, 3.3);
            rig.render (100);
            live.sync (0);
        }
        else
        {
            live.sync (0); // the tempo only: deck A stands still
            rig.deck (0).seek (4.0);
            rig.render();
            live.playOnNext (0, join == Join::playOnNextBar);
            ASSERT_TRUE (live.decks[0].playOnNextArmed);
        }
        rig.render (400);

        expectClicksTogether (capture (rig, 250));
    }
}

TEST (LiveDecksKeyLockTiming, LeavingALoopJustBeforeItsEndKeepsTheClicksOnThePosition)
{
    // The track's clicks sound on the left up to the loop's end and on the right from there, so that what is
    // heard after leaving the loop tells whether it comes from inside the loop or after it.
    constexpr double loopInSeconds = 2.0;

    for (const auto beats : {2, 4, 8})
    {
        for (const auto secondsBeforeEnd : {0.02, 0.05, 0.10, 0.25})
        {
            SCOPED_TRACE (juce::String (beats) + " beats, left " + juce::String (secondsBeforeEnd) + " s early");
            DecksRig rig;
            rig.addTrack ("a", "A", 120.0, 0.0, 30.0);
            auto& live = rig.start();
            const auto loopOutSeconds = loopInSeconds + beats * 0.5;
            auto clicks = makeClicks (120.0, 30.0, sampleRate, 0.0, 2);
            const auto loopOutFrame = (int) (loopOutSeconds * sampleRate);
            clicks.clear (1, 0, loopOutFrame);
            clicks.clear (0, loopOutFrame, clicks.getNumSamples() - loopOutFrame);
            ASSERT_TRUE (writeAudioFile (juce::File (rig.track ("a").path), clicks, sampleRate));
            ASSERT_TRUE (rig.loadAndSettle ("a", 0));
            ASSERT_TRUE (live.decks[0].keyLock);

            playFrom (rig, 0, loopInSeconds);
            live.toggleLoop (0, beats);
            ASSERT_TRUE (live.decks[0].loopOn);

            // Blocks advance the position by whole blocks: stop at the last block start before the exit time.
            while (rig.deck (0).position() + DecksRig::blockSeconds < loopOutSeconds - secondsBeforeEnd)
                rig.render();
            const auto exitSeconds = rig.deck (0).position();
            live.toggleLoop (0, beats);
            ASSERT_FALSE (live.decks[0].loopOn);

            const auto played = capture (rig, (int) ((beats * 0.5 + 3.0) / DecksRig::blockSeconds));
            const auto endSeconds = *played.trackTimeAt (0, played.audio.getNumSamples() - 1);
            ASSERT_GT (endSeconds, exitSeconds + 3.0) << "the position runs on at the deck's rate";

            // Clicks near the capture's end may be cut off: only those well before it are counted.
            const auto countedUntilSeconds = endSeconds - 0.1;
            int clicksAfterLoop = 0;

            for (const auto channel : {0, 1})
                for (const auto peak : clickPeaks (played.audio, channel))
                {
                    const auto trackTime = *played.trackTimeAt (0, peak) - clickPeakOffsetSeconds();
                    EXPECT_LT (distanceFromBeat (trackTime), oneMillisecond)
                        << "channel " << channel << ", click heard at track time " << trackTime;
                    EXPECT_EQ (trackTime > loopOutSeconds - oneMillisecond, channel == 1)
                        << "a click from " << (channel == 0 ? "inside" : "after") << " the loop heard at track time "
                        << trackTime;
                    if (channel == 1 && trackTime < countedUntilSeconds)
                        ++clicksAfterLoop;
                }

            // Every beat after the loop's end is heard once: none skipped by playing fast.
            const auto beatsAfterLoop = (int) std::ceil ((countedUntilSeconds - loopOutSeconds) / 0.5);
            EXPECT_EQ (clicksAfterLoop, beatsAfterLoop);
        }
    }
}

TEST (LiveDecksPlayOnNext, ALeaderThatStopsTakesTheArmedStartWithIt)
{
    DecksRig rig;
    auto& live = rigWithTwoClickTracks (rig);
    playFrom (rig, 1, 10.0);
    live.playOnNext (0, true);
    ASSERT_TRUE (live.decks[0].playOnNextArmed);

    live.togglePlay (1); // the leader stops before its bar line
    rig.render();
    rig.tick();
    EXPECT_FALSE (live.decks[0].playOnNextArmed);

    live.togglePlay (1); // and plays on later: deck A stays where it is
    EXPECT_FALSE (renderUntilFollowerPlays (rig, 400).has_value());
    EXPECT_FALSE (rig.deck (0).isPlaying());
}

TEST (LiveDecksPlayOnNext, LoadingAnotherTrackEndsTheArmedStartAndItsLight)
{
    DecksRig rig;
    rig.addTrack ("a", "A", 120.0, 0.0, 30.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 30.0);
    rig.addTrack ("c", "C", 120.0, 0.0, 30.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_TRUE (rig.loadAndSettle ("b", 1));
    playFrom (rig, 1, 10.0);
    live.playOnNext (0, true);
    ASSERT_TRUE (live.decks[0].playOnNextArmed);

    ASSERT_TRUE (rig.loadAndSettle ("c", 0));
    rig.tick();
    EXPECT_FALSE (live.decks[0].playOnNextArmed) << "the light is out";
    EXPECT_FALSE (rig.deck (0).hasPendingSyncedStart());

    live.togglePlay (0); // the first press plays the new track
    rig.render (2);
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_TRUE (live.decks[0].playing);
}

TEST (LiveDecksPlayOnNext, FollowsALeaderThatJumpsOrLoopsToItsNextLine)
{
    enum class Move
    {
        hotCueForward,
        hotCueBack,
        loop
    };
    for (const auto move : {Move::hotCueForward, Move::hotCueBack, Move::loop})
    {
        SCOPED_TRACE ((int) move);
        DecksRig rig;
        auto& live = rigWithTwoClickTracks (rig);
        live.decks[1].hotCues[0] = move == Move::hotCueForward ? 20.3 : 1.3;
        playFrom (rig, 1, 10.5);
        rig.deck (0).seek (4.0); // a bar line of deck A's own grid
        rig.render();

        if (move == Move::loop)
            live.toggleLoop (1, 2); // 10.5 to 11.5 s: the next bar line, 12 s, is never reached

        live.playOnNext (0, true);
        ASSERT_TRUE (live.decks[0].playOnNextArmed);

        if (move != Move::loop)
            live.hotCue (1, 0);

        const auto blocks = renderUntilFollowerPlays (rig, 400);
        ASSERT_TRUE (blocks.has_value()) << "deck A never started";
        EXPECT_NEAR (rig.deck (0).position(), 4.0, DecksRig::blockSeconds) << "deck A starts at its own bar line";

        rig.render (100);
        expectClicksTogether (capture (rig, 200));
    }
}
} // namespace tarnwick::test::keylocktiming
