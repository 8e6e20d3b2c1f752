// A stem split finishing while its track plays: the deck plays on from the media it has, with key lock on as by
// default, until the stems are decoded where it plays, and then goes on from them without a seam, staying on
// the beat of the deck it is synced to.
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

// A namespace of its own: the suite is built as one unit with its neighbours.
namespace tarnwick::test::stemhandover
{
namespace
{
constexpr double trackSeconds = 90.0; // written small by the rig: mono at 8 kHz
constexpr double trackRate = 8000.0;
constexpr double blockSeconds = DecksRig::blockSeconds;

/** Four stems that add up to the track's own clicks, as a finished split leaves them; damaged as asked. */
void writeStemsOfClicks (const juce::String& trackId, std::optional<StemDamage> damage = std::nullopt)
{
    writeStems (trackId, makeClicks (120.0, trackSeconds, trackRate, 0.0, 1, 0.2f), trackRate, damage);
}

/** Waits, without delivering messages, until the decode thread has found the media unreadable; false once it
    decoded it whole instead. */
bool waitUntilFailed (const Deck::Media& media)
{
    const auto decodedWhole = [&media]
    {
        return media.ready.load (std::memory_order_acquire) &&
               media.decodedFrames.load (std::memory_order_acquire) >= media.lengthFrames;
    };
    for (int attempt = 0; attempt < 60000 && !media.failed.load() && !decodedWhole(); ++attempt) // a hang guard
        juce::Thread::sleep (1);
    return media.failed.load();
}

/** What the master and the decks did over some blocks. */
struct Played
{
    double longestQuietSeconds = 0.0;
    int standstills = 0;            // blocks after which deck A's position had not moved by its rate
    double largestPhaseDrift = 0.0; // seconds deck A moved against deck B from `expectedOffset`
};

Played play (DecksRig& rig, int blocks, double expectedOffset)
{
    Played played;
    double quiet = 0.0;
    auto previous = rig.deck (0).position();

    for (int block = 0; block < blocks; ++block)
    {
        rig.render();
        const auto position = rig.deck (0).position();
        if (std::abs (position - previous - blockSeconds) > 1.0e-6)
            ++played.standstills;
        previous = position;

        played.largestPhaseDrift =
            juce::jmax (played.largestPhaseDrift, std::abs (position - rig.deck (1).position() - expectedOffset));

        const auto loud = rig.device().lastOutput().getMagnitude (0, DecksRig::blockFrames) > 0.05f;
        quiet = loud ? 0.0 : quiet + blockSeconds;
        played.longestQuietSeconds = juce::jmax (played.longestQuietSeconds, quiet);
    }
    return played;
}
} // namespace

TEST (LiveDecksStemHandOver, ASplitFinishingUnderAPlayingSyncedDeckNeitherStopsNorFallsSilentNorDrifts)
{
    DecksRig rig;
    rig.addTrack ("a", "A", 120.0, 0.0, trackSeconds);
    rig.addTrack ("b", "B", 120.0, 0.0, trackSeconds);
    auto& live = rig.start();
    // Deck B leads in silence, so the master carries deck A alone.
    ASSERT_TRUE (
        writeAudioFile (juce::File (rig.track ("b").path), makeSilence (trackSeconds, trackRate, 1), trackRate));
    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_TRUE (rig.loadAndSettle ("b", 1));
    ASSERT_TRUE (live.decks[0].keyLock);

    rig.deck (1).seek (60.0);
    live.togglePlay (1);
    rig.deck (0).seek (60.2);
    live.togglePlay (0);
    rig.render (20);
    live.sync (0);
    rig.render (20);
    rig.tick(); // the first stem check: none yet
    const auto offset = rig.deck (0).position() - rig.deck (1).position();
    ASSERT_LT (std::abs (offset - std::round (offset / 0.5) * 0.5), blockSeconds) << "in sync before the split";

    writeStemsOfClicks ("a");
    DecodeHold hold (rig.app().engine); // the stems stay undecoded for now
    rig.advanceAndTick (LiveDecks::stemCheckIntervalMs + 1);
    ASSERT_EQ (rig.deck (0).getStemKinds().size(), 4);
    ASSERT_TRUE (rig.deck (0).isHandingOver());

    // While the stems decode, the deck plays its old media on.
    const auto waiting = play (rig, 200, offset);
    EXPECT_EQ (waiting.standstills, 0);
    EXPECT_LT (waiting.longestQuietSeconds, 0.6);
    EXPECT_LT (waiting.largestPhaseDrift, blockSeconds);
    EXPECT_TRUE (rig.deck (0).isPlaying());

    // Decoding starts where the deck plays, not at the start of the track.
    hold.end();
    const auto positionAtDecode = rig.deck (0).position();
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    const auto startFrame = (double) rig.deck (0).getLoadedMedia()->decodeStartFrame;
    EXPECT_NEAR (startFrame / trackRate, positionAtDecode, 0.01);

    // The switch: on the next callback, from the frame the deck has reached.
    const auto afterSwitch = play (rig, 300, offset);
    EXPECT_EQ (afterSwitch.standstills, 0);
    EXPECT_LT (afterSwitch.longestQuietSeconds, 0.6);
    EXPECT_LT (afterSwitch.largestPhaseDrift, blockSeconds);
    EXPECT_TRUE (pumpUntil ([&] { return !rig.deck (0).isHandingOver(); }));
    EXPECT_EQ (rig.deck (0).liveMediaCount(), 1u) << "the old media was freed";
    EXPECT_TRUE (live.decks[0].synced);
}

// Stems that don't open, or open but hold less than the track, are taken back as unreadable.
TEST (LiveDecksStemHandOver, StemsThatCannotBeReadLeaveTheDeckPlayingSaySoOnceAndWaitUntilTheyChange)
{
    for (const auto& damage : everyStemDamage())
    {
        SCOPED_TRACE (damage.describe());
        stemFolder ("a").deleteRecursively(); // the cases share the test's data folder
        DecksRig rig;
        rig.addTrack ("a", "A", 120.0, 0.0, trackSeconds);
        auto& live = rig.start();
        ASSERT_TRUE (rig.loadAndSettle ("a", 0));
        rig.deck (0).seek (30.0);
        live.togglePlay (0);
        rig.render (4);
        rig.tick(); // the first stem check: none yet

        writeStemsOfClicks ("a", damage);
        rig.advanceAndTick (LiveDecks::stemCheckIntervalMs + 1);
        ASSERT_TRUE (rig.deck (0).isHandingOver());
        const auto failing = rig.deck (0).getLoadedMedia();
        rig.render();
        ASSERT_TRUE (waitUntilFailed (*failing));

        // Before the deck takes its old media back, it already reports what it plays.
        EXPECT_FALSE (rig.deck (0).loadFailed());
        EXPECT_TRUE (rig.deck (0).isLoaded());
        EXPECT_NEAR (rig.deck (0).duration(), trackSeconds, 1.0e-9);

        // The switch is taken back once the audio thread has let go of the failed media: at once when the files
        // failed before the block that staged them, else after the next block. Either way one more block settles it.
        rig.deck (0).releaseRetiredMedia();
        rig.render();
        rig.deck (0).releaseRetiredMedia();
        EXPECT_EQ (rig.deck (0).unreadableStemsCount(), 1u);
        EXPECT_EQ (rig.deck (0).liveMediaCount(), 1u);

        // Five seconds of play: no further attempt, the deck never reads as failed, one status.
        const auto postedBefore = rig.deck (0).postedCommandCount();
        juce::StringArray statuses;

        for (double elapsed = 0.0; elapsed < 5.0; elapsed += blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (blockSeconds * 1000.0);
            ASSERT_FALSE (rig.deck (0).loadFailed()) << "after " << elapsed << " s";
            ASSERT_TRUE (rig.deck (0).isPlaying()) << "after " << elapsed << " s";
            if (live.decks[0].status.isNotEmpty() &&
                (statuses.isEmpty() || statuses[statuses.size() - 1] != live.decks[0].status))
                statuses.add (live.decks[0].status);
            else if (live.decks[0].status.isEmpty() && !statuses.isEmpty() &&
                     statuses[statuses.size() - 1].isNotEmpty())
                statuses.add ({});
        }

        EXPECT_EQ (rig.deck (0).postedCommandCount(), postedBefore) << "the stems were tried again";
        EXPECT_EQ (statuses.joinIntoString (" | "), "Couldn't read the stems | ");
        EXPECT_FALSE (rig.deck (0).isHandingOver());
        EXPECT_FALSE (rig.deck (0).hasStems());
        EXPECT_EQ (rig.deck (0).liveMediaCount(), 1u);

        // New stem files: tried again, and played.
        writeStemsOfClicks ("a");
        for (double elapsed = 0.0; elapsed < 5.0 && !(rig.deck (0).hasStems() && !rig.deck (0).isHandingOver());
             elapsed += blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (blockSeconds * 1000.0);
            if (rig.deck (0).isHandingOver())
                ASSERT_TRUE (rig.waitUntilDecoded (0));
        }
        EXPECT_EQ (rig.deck (0).getStemKinds().size(), 4);
        EXPECT_FALSE (rig.deck (0).isHandingOver());
        EXPECT_TRUE (rig.deck (0).isPlaying());
    }
}
// The length measure moved a track's grid with its audio and set aside the stems split from the read before, which
// the deck holds: it goes on from the track's own file, on the moved grid, until stems split from the file come.
TEST (LiveDecksStemHandOver, StemsSetAsideUnderAPlayingDeckGiveWayToTheTracksOwnFile)
{
    DecksRig rig;
    auto& stored = rig.addTrack ("a", "A", 120.0, 0.0, trackSeconds);
    stored.cuePoint = 30.0;
    writeStemsOfClicks ("a");
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("a", 0));
    ASSERT_EQ (rig.deck (0).getStemKinds().size(), 4);
    live.togglePlay (0);
    rig.render (4);
    rig.tick();

    auto& track = rig.track ("a");
    track.firstBeat += 0.026;
    track.stemStatus = StemStatus::splitting; // split again
    ASSERT_TRUE (stemFolder ("a").moveFileTo (stemsOfAnEarlierReadFolder ("a")));
    rig.advanceAndTick (LiveDecks::stemCheckIntervalMs + 1);
    EXPECT_FALSE (rig.deck (0).hasStems()) << "the stems of the read before play no more";
    ASSERT_TRUE (rig.deck (0).getBeatGrid().has_value());
    EXPECT_EQ (rig.deck (0).getBeatGrid()->firstBeat, track.firstBeat);
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    const auto played = play (rig, 100, rig.deck (0).position() - rig.deck (1).position());
    EXPECT_EQ (played.standstills, 0);
    EXPECT_LT (played.longestQuietSeconds, 0.6);
    EXPECT_TRUE (rig.deck (0).isPlaying());

    // The stems split from the file as it is read now reach the deck.
    writeStemsOfClicks ("a");
    track.stemStatus = StemStatus::ready;
    rig.advanceAndTick (LiveDecks::stemCheckIntervalMs + 1);
    EXPECT_EQ (rig.deck (0).getStemKinds().size(), 4);
}

} // namespace tarnwick::test::stemhandover
