// Loading library tracks and files onto the live decks.
#include "model/DataFolder.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StemModelFixtures.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST (LiveDecksLoading, AMissingFileShowsTheErrorBoxAndLeavesTheDeckAsItWas)
{
    DecksRig rig;
    rig.addTrack ("here", "Here", 120.0, 0.1);
    rig.addTrack ("gone", "Gone Song", 120.0, 0.1);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("here", 0));
    ASSERT_TRUE (juce::File (rig.track ("gone").path).deleteFile());
    const auto fileBefore = rig.deck (0).getFilePath();
    const auto commandsBefore = rig.deck (0).postedCommandCount();

    EXPECT_FALSE (live.loadTrackNow ("gone", 0, true));

    EXPECT_EQ (rig.errors, juce::StringArray ("Couldn't load Gone Song: the file is missing."));
    EXPECT_EQ (live.decks[0].trackId, "here");
    EXPECT_EQ (rig.deck (0).getFilePath(), fileBefore);
    EXPECT_EQ (rig.deck (0).postedCommandCount(), commandsBefore);
    EXPECT_NE (rig.app().screen, AppState::liveDecksScreen);

    // An id the library doesn't know does nothing at all.
    EXPECT_FALSE (live.loadTrackNow ("nobody", 0, true));
    EXPECT_EQ (rig.errors.size(), 1);
}

TEST (LiveDecksLoading, StartsAtTheCuePointElseTheFirstBeatElseZero)
{
    DecksRig rig;
    rig.addTrack ("cued", "Cued", 120.0, 0.4).cuePoint = 3.0;
    rig.addTrack ("beat", "Beat", 120.0, 0.4);
    rig.addTrack ("plain", "Plain", std::nullopt);
    auto& live = rig.start();

    struct Case
    {
        const char* id;
        double startSeconds;
    };
    for (const auto& c : {Case {"cued", 3.0}, Case {"beat", 0.4}, Case {"plain", 0.0}})
    {
        ASSERT_TRUE (live.loadTrackNow (c.id, 1, true)) << c.id;
        EXPECT_DOUBLE_EQ (live.decks[1].position, c.startSeconds) << c.id;
        ASSERT_TRUE (rig.waitUntilDecoded (1));
        rig.render (3); // paused: the deck stays where the load put it
        EXPECT_NEAR (rig.deck (1).position(), c.startSeconds, 1.0e-9) << c.id;
        EXPECT_FALSE (rig.deck (1).isPlaying());
        EXPECT_EQ (rig.app().screen, AppState::liveDecksScreen);
    }
}

TEST (LiveDecksLoading, ALoadResetsTheTrackStateAndKeepsTheDecksSettings)
{
    DecksRig rig;
    rig.addTrack ("first", "First", 120.0, 0.1);
    auto& second = rig.addTrack ("second", "Second", 128.0, 0.2);
    second.hotCues[0] = 1.5;
    second.hotCues[3] = 4.5;
    second.hotCues[4] = 9.0; // a deck shows only the first four
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("first", 0));

    auto& state = live.decks[0];
    live.setPitch (0, 6.0);
    state.synced = true;
    state.stemMuted[2] = true;
    state.soloStem = 1;
    state.autoStemGainsOn = true;
    state.hotCues[1] = 2.0;
    live.toggleLoop (0, 8);
    state.status = "Old news";
    state.keyLock = false;
    state.pitchRange = 16.0;
    state.eqLow = -0.5;
    state.eqHigh = 0.25;
    state.filter = 0.3;
    state.volume = 0.6;
    state.effectOn[1] = true;
    state.effectAmount[1] = 0.9;
    state.echoBeats = 0.5;
    state.playOnNextBar = true;
    live.applyMixer (0);
    live.togglePlay (0);
    ASSERT_TRUE (state.playing);
    live.jog (0, 5.0); // a bend running across the load must not bring the old pitch back

    ASSERT_TRUE (live.loadTrackNow ("second", 0, false));

    // Reset with the new track
    EXPECT_EQ (state.trackId, "second");
    EXPECT_FALSE (state.playing);
    EXPECT_EQ (state.pitchPercent, 0.0);
    EXPECT_EQ (rig.deck (0).getRate(), 1.0);
    rig.advanceAndTick (LiveDecks::jogBendMs + 1);
    EXPECT_EQ (rig.deck (0).getRate(), 1.0);
    EXPECT_FALSE (state.synced);
    EXPECT_EQ (state.stemMuted, (std::array<bool, 6> {}));
    EXPECT_EQ (state.soloStem, -1);
    EXPECT_FALSE (state.loopOn);
    EXPECT_FALSE (state.loopStart.has_value());
    EXPECT_FALSE (state.autoStemGainsOn);
    EXPECT_EQ (state.hotCues, (std::array<std::optional<double>, 4> {1.5, std::nullopt, std::nullopt, 4.5}));
    EXPECT_EQ (state.position, 0.2);
    EXPECT_TRUE (state.status.isEmpty());

    // Kept from before, and pushed to the deck again
    EXPECT_EQ (state.pitchRange, 16.0);
    EXPECT_FALSE (state.keyLock);
    EXPECT_FALSE (rig.deck (0).isKeyLockOn());
    EXPECT_EQ (state.eqLow, -0.5);
    EXPECT_EQ (state.filter, 0.3);
    EXPECT_EQ (state.volume, 0.6);
    EXPECT_FLOAT_EQ (rig.deck (0).getChannelStrip().getVolume(), 0.6f);
    EXPECT_TRUE (state.effectOn[1]);
    EXPECT_EQ (state.effectAmount[1], 0.9);
    EXPECT_EQ (state.echoBeats, 0.5);
    EXPECT_EQ (state.loopBeats, 8);
    EXPECT_TRUE (state.playOnNextBar);

    // The audio thread drops the old loop with the load.
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    live.togglePlay (0);
    rig.render (500); // 5.8 s from 0.2 s: an 8-beat loop at 128 BPM would have held it below 4 s
    EXPECT_GT (rig.deck (0).position(), 5.0);
}

TEST (LiveDecksLoading, ARefusedLoadChangesNothing)
{
    DecksRig rig;
    rig.addTrack ("first", "First", 120.0, 0.1);
    rig.addTrack ("second", "Second", 128.0, 0.2);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("first", 0));
    live.setPitch (0, 3.0);

    // No callback drains the queue meanwhile, so these fill it behind the controller's back.
    while (rig.deck (0).clearLoop())
    {
    }

    EXPECT_FALSE (live.loadTrackNow ("second", 0, true));
    EXPECT_EQ (live.decks[0].trackId, "first");
    EXPECT_EQ (live.decks[0].pitchPercent, 3.0);
    EXPECT_DOUBLE_EQ (rig.deck (0).getRate(), 1.03);
    EXPECT_TRUE (rig.deck (0).getFilePath().endsWith ("first.wav"));
    EXPECT_NE (rig.app().screen, AppState::liveDecksScreen);
}

TEST (LiveDecksLoading, LoadFileUsesTheLibraryTrackImportsANewFileAndNamesOneItCannotOpen)
{
    DecksRig rig;
    rig.addTrack ("known", "Known", 120.0, 0.1);
    auto& live = rig.start();
    auto& library = rig.app().library;

    live.loadFile (rig.track ("known").path, 0);
    EXPECT_EQ (live.decks[0].trackId, "known");
    EXPECT_EQ (library.tracks.size(), 1u); // no second import

    const auto fresh = fixtureFolder().getChildFile ("Fresh Tune.wav");
    ASSERT_TRUE (writeAudioFile (fresh, makeClicks (100.0, 4.0, 44100.0), 44100.0));
    live.loadFile (fresh.getFullPathName(), 1);
    ASSERT_EQ (library.tracks.size(), 2u);
    const auto* imported = library.findTrackByPath (fresh.getFullPathName());
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (live.decks[1].trackId, imported->id);
    EXPECT_TRUE (live.decks[1].status.isEmpty());

    const auto notes = fixtureFolder().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    live.loadFile (notes.getFullPathName(), 1);
    EXPECT_EQ (live.decks[1].status, "Couldn't open notes.txt");
    EXPECT_EQ (live.decks[1].trackId, imported->id);
    EXPECT_EQ (library.tracks.size(), 2u);

    live.loadFile (fixtureFolder().getChildFile ("Never There.mp3").getFullPathName(), 0);
    EXPECT_EQ (live.decks[0].status, "Couldn't open Never There.mp3");
    EXPECT_TRUE (rig.errors.isEmpty());
}

TEST (LiveDecksLoading, ATrackWithoutStemsAsksForOneSplitOnlyWhenAModelIsInstalled)
{
    {
        DecksRig rig;
        rig.addTrack ("plain", "Plain", 120.0, 0.1);
        auto& live = rig.start();
        ASSERT_TRUE (live.loadTrackNow ("plain", 0, false));
        EXPECT_EQ (rig.track ("plain").stemStatus, StemStatus::notSplit);
        EXPECT_FALSE (rig.app().stems.isQueuedOrSplitting ("plain"));
        EXPECT_TRUE (rig.errors.isEmpty());
    }

    DecksRig rig;
    rig.addTrack ("plain", "Plain", 120.0, 0.1);
    rig.addTrack ("other", "Other", 120.0, 0.1);
    rig.addTrack ("done", "Done", 120.0, 0.1).stemStatus = StemStatus::failed;
    ASSERT_TRUE (installStandInStemModels (dataFolder().getChildFile ("Models"), true, false));
    auto& live = rig.start();

    ASSERT_TRUE (live.loadTrackNow ("plain", 0, false));
    EXPECT_EQ (rig.track ("plain").stemStatus, StemStatus::splitting); // marked at once by the request
    EXPECT_EQ (rig.app().stems.stemCountFor ("plain"), 4);             // six asked for, only the four-stem model there
    EXPECT_EQ (rig.track ("other").stemStatus, StemStatus::notSplit);

    ASSERT_TRUE (live.loadTrackNow ("done", 1, false)); // a failed split is not retried by loading
    EXPECT_EQ (rig.track ("done").stemStatus, StemStatus::failed);
    EXPECT_LE (rig.app().stems.pendingCount(), 1);
}

TEST (LiveDecksLoading, ATrackWhoseStemsCannotBeReadPlaysItsOwnFileFromItsCueAndSaysSoOnce)
{
    // The track is a 440 Hz tone; the stems that can be read are an 880 Hz one, so the output tells them apart.
    constexpr double trackHz = 440.0, stemHz = 880.0;
    enum class Damage
    {
        allGarbage,    // text where every stem should be
        oneEmpty,      // three good stems and an empty file
        oneCutInHeader // three good stems and one cut off inside its header
    };
    for (const auto damage : {Damage::allGarbage, Damage::oneEmpty, Damage::oneCutInHeader})
    {
        SCOPED_TRACE ((int) damage);
        DecksRig rig;
        auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, 12.0);
        track.cuePoint = 2.0;
        track.stemStatus = StemStatus::ready;
        ASSERT_TRUE (writeAudioFile (juce::File (track.path), makeSine (trackHz, 12.0, DecksRig::sampleRate),
                                     DecksRig::sampleRate));
        const auto goodStem = makeSine (stemHz, 12.0, DecksRig::sampleRate);

        for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        {
            const auto file = stemFilePath ("tone", stem);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (writeAudioFile (file, goodStem, DecksRig::sampleRate, FixtureFormat::flac, 24));

            if (damage == Damage::allGarbage)
            {
                ASSERT_TRUE (file.replaceWithText ("not audio at all"));
            }
            else if (stem == Stem::other)
            {
                juce::FileOutputStream cut (file);
                ASSERT_TRUE (cut.openedOk() && cut.setPosition (damage == Damage::oneEmpty ? 0 : 30)); // 30: mid header
                ASSERT_TRUE (cut.truncate().wasOk());
            }
        }
        auto& live = rig.start();

        // Play is pressed while the files still open: it holds for the file that follows the stems.
        {
            DecodeHold hold (rig.app().engine.getDecodePool());
            ASSERT_TRUE (live.loadTrackNow ("tone", 0, false));
            rig.render();
            live.togglePlay (0);
            rig.render();
        }
        ASSERT_TRUE (rig.waitUntilDecoded (0)) << "the deck reads as failed";
        EXPECT_FALSE (rig.deck (0).hasStems());
        EXPECT_TRUE (rig.deck (0).getFilePath().endsWith ("tone.wav"));

        // Half a second of output: the track's own tone, from its cue point on.
        const auto blocks = (int) (0.5 / DecksRig::blockSeconds);
        juce::AudioBuffer<float> heard (1, blocks * DecksRig::blockFrames);
        for (int block = 0; block < blocks; ++block)
        {
            rig.render();
            heard.copyFrom (0, block * DecksRig::blockFrames, rig.device().lastOutput(), 0, 0, DecksRig::blockFrames);
        }
        EXPECT_NEAR (peakFrequencyHz (heard, DecksRig::sampleRate), trackHz, 5.0);
        EXPECT_GT (rms (heard), 0.05);
        EXPECT_NEAR (rig.deck (0).position(), 2.0 + blocks * DecksRig::blockSeconds, 0.05);

        // Five seconds of play: one status, the stems never tried again, the deck never reads as failed.
        const auto postedBefore = rig.deck (0).postedCommandCount();
        juce::StringArray statuses;
        for (double elapsed = 0.0; elapsed < 5.0; elapsed += DecksRig::blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            ASSERT_FALSE (rig.deck (0).loadFailed()) << "after " << elapsed << " s";
            if (const auto& status = live.decks[0].status;
                statuses.isEmpty() || statuses[statuses.size() - 1] != status)
                statuses.add (status);
        }
        EXPECT_EQ (statuses, juce::StringArray ({"Couldn't read the stems", ""}));
        EXPECT_EQ (rig.deck (0).postedCommandCount(), postedBefore) << "the stems were tried again";
        EXPECT_TRUE (rig.deck (0).isPlaying());
        EXPECT_EQ (rig.deck (0).liveMediaCount(), 1u) << "the failed stems were freed";
        EXPECT_TRUE (rig.errors.isEmpty());
    }
}

// When the track's own file can't be read either, the load fails as any unreadable file does: the deck says so,
// stays silent, never plays what it held before, and stops trying.
TEST (LiveDecksLoading, ATrackWhoseStemsAndOwnFileCannotBeReadFailsSilentlyAfterWhatPlayedBefore)
{
    DecksRig rig;
    const juce::File before (rig.addTrack ("before", "Before", 120.0, 0.0, 12.0).path);
    auto& broken = rig.addTrack ("broken", "Broken", 120.0, 0.0, 12.0);
    ASSERT_TRUE (writeAudioFile (before, makeSine (330.0, 12.0, DecksRig::sampleRate), DecksRig::sampleRate));
    broken.stemStatus = StemStatus::ready;
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        const auto file = stemFilePath ("broken", stem);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("not audio at all"));
    }
    ASSERT_TRUE (juce::File (broken.path).replaceWithText ("not audio either"));
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("before", 0));
    live.togglePlay (0);
    rig.render (4);

    ASSERT_TRUE (live.loadTrackNow ("broken", 0, false));
    auto& deck = rig.deck (0);
    // The controller's ticks run the deck's hand-overs as its own timer would.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            return deck.loadFailed() && !deck.isHandingOver();
        }))
        << "failed " << deck.loadFailed() << ", handing over " << deck.isHandingOver();

    const auto posted = deck.postedCommandCount();
    for (int block = 0; block < 20; ++block)
    {
        rig.render();
        rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
        ASSERT_TRUE (deck.loadFailed());
        ASSERT_LT (rms (rig.device().lastOutput()), 1.0e-6) << "block " << block;
    }
    EXPECT_EQ (deck.postedCommandCount(), posted) << "the files were tried again";
    EXPECT_DOUBLE_EQ (deck.duration(), 0.0);
}
