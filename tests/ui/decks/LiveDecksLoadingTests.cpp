// Loading library tracks and files onto the live decks.
#include "audio/DeckMedia.h"
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "model/analysis/MonoDecoder.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"
#include "support/AudioFixtures.h"
#include "support/ClosedFolder.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/StemModelFixtures.h"
#include "support/read_faults/HeldReads.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

// A file that isn't there is missing; one in a folder the program may not enter is there, but couldn't be read, and
// the box says why. Either leaves the deck as it was.
TEST (LiveDecksLoading, AFileMissingOrInAFolderTheProgramMayNotEnterShowsTheErrorBoxSayingWhichAndLeavesTheDeck)
{
    struct Case
    {
        const char* name;
        bool closedFolder;
        juce::String error;
    };
    for (const auto& c :
         {Case {"missing", false, "Couldn't load Gone Song: the file is missing."},
          Case {"in a folder the program may not enter", true,
                "Couldn't load Gone Song: the file couldn't be read, as the system doesn't let the program into its "
                "folder."}})
    {
        SCOPED_TRACE (c.name);
        DecksRig rig;
        rig.addTrack ("here", "Here", 120.0, 0.1);
        auto& gone = rig.addTrack ("gone", "Gone Song", 120.0, 0.1);
        auto& live = rig.start();
        ASSERT_TRUE (rig.loadAndSettle ("here", 0));
        const juce::File file (gone.path);
        const auto closed = file.getParentDirectory().getChildFile ("another user's");
        ASSERT_TRUE (closed.createDirectory());
        if (c.closedFolder)
        {
            ASSERT_TRUE (file.moveFileTo (closed.getChildFile (file.getFileName())));
            rig.app().library.findTrack ("gone")->path = closed.getChildFile (file.getFileName()).getFullPathName();
        }
        else
        {
            ASSERT_TRUE (file.deleteFile());
        }
        const auto fileBefore = rig.deck (0).getFilePath();
        const auto commandsBefore = rig.deck (0).postedCommandCount();

        {
            ClosedFolder closing (closed);
            ASSERT_TRUE (closing.isClosed());
            EXPECT_FALSE (live.loadTrackNow ("gone", 0, true));
        }

        EXPECT_EQ (rig.errors.joinIntoString ("\n"), c.error);
        EXPECT_EQ (live.decks[0].trackId, "here");
        EXPECT_EQ (rig.deck (0).getFilePath(), fileBefore);
        EXPECT_EQ (rig.deck (0).postedCommandCount(), commandsBefore);
        EXPECT_NE (rig.app().screen, AppState::liveDecksScreen);

        // An id the library doesn't know does nothing at all.
        EXPECT_FALSE (live.loadTrackNow ("nobody", 0, true));
        EXPECT_EQ (rig.errors.size(), 1);
    }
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
    EXPECT_EQ (state.trackId, "first") << "the deck plays on until the new file can play";
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            rig.tick();
            return state.trackId == "second";
        }));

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

// Stems that don't open, or open but hold less than the track (all of them or one), can't stand for it.
TEST (LiveDecksLoading, ATrackWhoseStemsCannotBeReadPlaysItsOwnFileFromItsCueToItsEndAndSaysSoOnce)
{
    // The track is a 440 Hz tone; the stems that can be read are an 880 Hz one, so the output tells them apart.
    constexpr double trackHz = 440.0, stemHz = 880.0, trackSeconds = 12.0, cueSeconds = 2.0;
    struct Case
    {
        juce::String what;
        std::optional<StemDamage> damage; // none: whole stems that are gone by the time the deck opens them
    };
    std::vector<Case> cases {{"every stem missing when opened", std::nullopt}};
    for (const auto& damage : everyStemDamage())
        cases.push_back ({damage.describe(), damage});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DecksRig rig;
        auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, trackSeconds);
        track.cuePoint = cueSeconds;
        track.stemStatus = StemStatus::ready;
        ASSERT_TRUE (writeAudioFile (juce::File (track.path), makeSine (trackHz, trackSeconds, DecksRig::sampleRate),
                                     DecksRig::sampleRate));
        writeStems ("tone", makeSine (stemHz, trackSeconds, DecksRig::sampleRate), DecksRig::sampleRate, c.damage);
        auto& live = rig.start();

        // Play is pressed while the files still open: it holds for the file that follows the stems.
        {
            DecodeHold hold (rig.app().engine);
            ASSERT_TRUE (live.loadTrackNow ("tone", 0, false));
            if (!c.damage.has_value())
            {
                ASSERT_TRUE (stemFolder ("tone").deleteRecursively());
            }
            rig.render();
            live.togglePlay (0);
            rig.render();
        }
        ASSERT_TRUE (rig.waitUntilDecoded (0)) << "the deck reads as failed";
        EXPECT_FALSE (rig.deck (0).hasStems());
        EXPECT_TRUE (rig.deck (0).getFilePath().endsWith ("tone.wav"));
        EXPECT_NEAR (rig.deck (0).duration(), trackSeconds, 1.0e-9);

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
        EXPECT_NEAR (rig.deck (0).position(), cueSeconds + blocks * DecksRig::blockSeconds, 0.05);

        // Played to the end: one status, the stems never tried again, the deck never reads as failed, never quiet.
        const auto postedBefore = rig.deck (0).postedCommandCount();
        juce::StringArray statuses;
        double heardUntil = 0.0;
        for (double elapsed = 0.0; elapsed < trackSeconds && rig.deck (0).isPlaying();
             elapsed += DecksRig::blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            ASSERT_FALSE (rig.deck (0).loadFailed()) << "after " << elapsed << " s";
            if (rms (rig.device().lastOutput()) > 0.05)
                heardUntil = rig.deck (0).position();
            if (const auto& status = live.decks[0].status;
                statuses.isEmpty() || statuses[statuses.size() - 1] != status)
                statuses.add (status);
        }
        EXPECT_EQ (statuses.joinIntoString (" | "), "Couldn't read the stems | ");
        EXPECT_EQ (rig.deck (0).postedCommandCount(), postedBefore) << "the stems were tried again";
        EXPECT_FALSE (rig.deck (0).isPlaying());
        EXPECT_NEAR (rig.deck (0).position(), trackSeconds, 1.0e-6);
        EXPECT_GT (heardUntil, trackSeconds - 0.05);
        EXPECT_EQ (rig.deck (0).liveMediaCount(), 1u) << "the failed stems were freed";
        EXPECT_TRUE (rig.errors.isEmpty());
    }
}

// When the track's own file can't be read either, the load fails as any unreadable file does: the deck says so
// once (its panel: "Couldn't read this file", not the stems' status as well), stays silent, never plays what it
// held before, and stops trying.
TEST (LiveDecksLoading, ATrackWhoseStemsAndOwnFileCannotBeReadFailsSilentlyAfterWhatPlayedBeforeAndSaysSoOnce)
{
    using Kind = StemDamage::Kind;
    struct Case
    {
        StemDamage stems;
        bool ownFileHasNoFrames; // otherwise it isn't audio
    };
    for (const auto c : {Case {{Kind::notAudio, true}, false}, Case {{Kind::noFrames, true}, false},
                         Case {{Kind::notAudio, true}, true}, Case {{Kind::aThirdAsLong, false}, true}})
    {
        SCOPED_TRACE (c.stems.describe() + (c.ownFileHasNoFrames ? ", own file without frames" : ", own file text"));
        DecksRig rig;
        const juce::File before (rig.addTrack ("before", "Before", 120.0, 0.0, 12.0).path);
        auto& broken = rig.addTrack ("broken", "Broken", 120.0, 0.0, 12.0);
        ASSERT_TRUE (writeAudioFile (before, makeSine (330.0, 12.0, DecksRig::sampleRate), DecksRig::sampleRate));
        broken.stemStatus = StemStatus::ready;
        writeStems ("broken", makeSine (880.0, 12.0, DecksRig::sampleRate), DecksRig::sampleRate, c.stems);
        if (c.ownFileHasNoFrames)
        {
            ASSERT_TRUE (writeAudioFile (juce::File (broken.path), makeSilence (0.0, DecksRig::sampleRate),
                                         DecksRig::sampleRate));
        }
        else
        {
            ASSERT_TRUE (juce::File (broken.path).replaceWithText ("not audio either"));
        }
        auto& live = rig.start();
        ASSERT_TRUE (rig.loadAndSettle ("before", 0));
        live.togglePlay (0);
        rig.render (4);

        ASSERT_TRUE (live.loadTrackNow ("broken", 0, false));
        auto& deck = rig.deck (0);
        const auto playsNothing = [&deck]
        { return !deck.isHandingOver() && (deck.loadFailed() || (deck.isLoaded() && deck.duration() <= 0.0)); };
        // The controller's ticks run the deck's hand-overs as its own timer would.
        juce::StringArray statuses;
        const auto step = [&]
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            if (live.decks[0].status.isNotEmpty() && !statuses.contains (live.decks[0].status))
                statuses.add (live.decks[0].status);
        };
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                step();
                return playsNothing();
            }))
            << "failed " << deck.loadFailed() << ", handing over " << deck.isHandingOver();

        const auto posted = deck.postedCommandCount();
        for (int block = 0; block < 400; ++block)
        {
            step();
            ASSERT_TRUE (playsNothing());
            ASSERT_LT (rms (rig.device().lastOutput()), 1.0e-6) << "block " << block;
        }
        EXPECT_EQ (deck.postedCommandCount(), posted) << "the files were tried again";
        EXPECT_DOUBLE_EQ (deck.duration(), 0.0);
        EXPECT_EQ (statuses.joinIntoString (" | "), "") << "the deck's panel already says it can't read the file";
    }
}

// A track file cut short after it was analysed: the deck plays what it holds, ends where its audio ends (also when
// its header still claims the whole length), and says so at the load and again where it stops; a whole file says
// nothing.
TEST (LiveDecksLoading, ATrackFileCutShortAfterItsAnalysisPlaysWhatItHoldsAndSaysSoAtTheLoadAndWhereItStops)
{
    constexpr double trackSeconds = 12.0;
    struct Case
    {
        const char* what;
        const char* extension;
        juce::StringArray encoding;
        bool cut;           // to a third of its bytes
        double heldSeconds; // about
    };
    const Case cases[] = {
        {"a whole FLAC", "flac", {"-c:a", "flac"}, false, trackSeconds},
        {"a FLAC cut inside a frame", "flac", {"-c:a", "flac"}, true, 3.7},
        {"an MP3 whose Xing header still counts every frame", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, true, 4.0},
        {"a WAV a third as long", "wav", {"-c:a", "pcm_s16le", "-t", "4"}, false, 4.0},
        {"a WAV cut, its header still claiming the whole length", "wav", {"-c:a", "pcm_s16le"}, true, 4.0},
        {"an AIFF cut, its header still claiming the whole length", "aiff", {"-c:a", "pcm_s16be"}, true, 4.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DecksRig rig;
        auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, trackSeconds);
        const juce::File analysed (track.path);
        ASSERT_TRUE (
            writeAudioFile (analysed, makeSine (440.0, trackSeconds, DecksRig::sampleRate), DecksRig::sampleRate));
        const auto file = analysed.getSiblingFile (juce::String ("tone-now.") + c.extension);
        ASSERT_TRUE (convertWithFfmpeg (analysed, file, c.encoding));
        if (c.cut)
        {
            juce::FileOutputStream cut (file);
            ASSERT_TRUE (cut.openedOk() && cut.setPosition (file.getSize() / 3));
            ASSERT_TRUE (cut.truncate().wasOk());
        }
        track.path = file.getFullPathName();
        auto& live = rig.start();

        ASSERT_TRUE (rig.loadAndSettle ("tone", 0));
        auto& deck = rig.deck (0);
        live.togglePlay (0);

        juce::StringArray statuses;
        double heardUntil = 0.0;
        for (double elapsed = 0.0; elapsed < trackSeconds + 1.0 && deck.isPlaying(); elapsed += DecksRig::blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            ASSERT_FALSE (deck.loadFailed());
            if (rms (rig.device().lastOutput()) > 0.05)
                heardUntil = deck.position();
            if (const auto& status = live.decks[0].status;
                statuses.isEmpty() || statuses[statuses.size() - 1] != status)
                statuses.add (status);
        }

        EXPECT_FALSE (deck.isPlaying());
        EXPECT_NEAR (deck.duration(), c.heldSeconds, 0.1);
        EXPECT_NEAR (deck.position(), deck.duration(), 1.0e-6) << "stopped at its end";
        // A FLAC cut inside a frame counts that frame, which is silence.
        EXPECT_GT (heardUntil, deck.duration() - 0.15) << "heard up to its end";
        const auto heldText = "0:0" + juce::String ((int) deck.duration());
        const auto cutShort = "This file is cut short: it ends at " + heldText;
        EXPECT_EQ (statuses.joinIntoString (" | "), c.heldSeconds < trackSeconds ? cutShort + " |  | " + cutShort : "");
    }
}

namespace
{
/** Makes the WAV's header claim `claimedFrames` frames, as a download cut off keeps the header it began with. */
bool claimFrames (const juce::File& wav, juce::int64 claimedFrames, int bytesPerFrame)
{
    juce::MemoryBlock head;
    if (juce::FileInputStream in (wav); !in.openedOk() || in.readIntoMemoryBlock (head, 4096) < 44)
        return false;
    const auto* bytes = static_cast<const char*> (head.getData());
    const auto dataChunk = std::search (bytes, bytes + head.getSize(), "data", "data" + 4) - bytes;
    const auto heldBytes = wav.getSize() - (dataChunk + 8);
    const auto claimedBytes = claimedFrames * bytesPerFrame;
    juce::FileOutputStream patch (wav);
    return patch.openedOk() && patch.setPosition (4) &&
           patch.writeInt ((int) (wav.getSize() - 8 + claimedBytes - heldBytes)) && patch.setPosition (dataChunk + 4) &&
           patch.writeInt ((int) claimedBytes);
}

/** Loads the track on deck A and ticks the controller the moment the deck says its file is cut short, before the
    rest of the decode, as the program's timer may on any machine; then until it is decoded and a tick more. Every
    status shown on the way, in order, blanks left out. */
juce::StringArray statusesWhileLoading (DecksRig& rig, const juce::String& trackId)
{
    auto& deck = rig.deck (0);
    const auto decoded = [&deck] { return deck.loadFailed() || (deck.isLoaded() && deck.loadProgress() >= 1.0f); };
    juce::StringArray statuses;
    const auto tickAndNote = [&]
    {
        rig.tick();
        if (const auto& status = rig.live().decks[0].status; statuses.isEmpty() || statuses.strings.getLast() != status)
            statuses.add (status);
    };

    EXPECT_TRUE (rig.live().loadTrackNow (trackId, 0, false));
    // Only a guard: the decode ends on its own.
    const auto guard = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (!deck.isCutShort() && !decoded() && juce::Time::getMillisecondCounterHiRes() < guard)
        std::this_thread::yield();
    tickAndNote();
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            tickAndNote();
            return decoded();
        }));
    tickAndNote();
    statuses.removeEmptyStrings();
    return statuses;
}
} // namespace

// A track file whose reads start failing partway (a drive giving I/O errors) plays what was read and ends there, and
// the deck says its reads failed, not that the file is cut short: the file may be whole. An MP3, whose frames are
// walked when it opens, plays up to there as a WAV does.
TEST (LiveDecksLoading, ATrackFileWhoseReadsFailPartwaySaysItCouldntBeReadPastThereNotThatItIsCutShort)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    constexpr double trackSeconds = 12.0;
    for (const auto* extension : {"wav", "mp3"})
    {
        SCOPED_TRACE (extension);
        DecksRig rig;
        auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, trackSeconds);
        const juce::File analysed (track.path);
        ASSERT_TRUE (
            writeAudioFile (analysed, makeSine (440.0, trackSeconds, DecksRig::sampleRate), DecksRig::sampleRate));
        const auto failing = analysed.getParentDirectory().getChildFile ("failing drive");
        ASSERT_TRUE (failing.createDirectory());
        const auto file = failing.getChildFile (juce::String ("tone.") + extension);
        if (file.hasFileExtension ("mp3"))
            ASSERT_TRUE (convertWithFfmpeg (analysed, file, {"-c:a", "libmp3lame", "-b:a", "128k"}));
        else
            ASSERT_TRUE (analysed.copyFileTo (file));
        track.path = file.getFullPathName();
        rig.start();

        // Reads fail from a third of the file on.
        readfaults::add (readfaults::Fault::failReads, failing.getFullPathName().toRawUTF8(), file.getSize() / 3);
        const auto statuses = statusesWhileLoading (rig, "tone");
        readfaults::clear();

        // It ends at most one decoded stretch before where its reads began to fail.
        const auto stretchSeconds = DeckMedia::decodeChunkFrames / DecksRig::sampleRate;
        EXPECT_FALSE (rig.deck (0).loadFailed());
        EXPECT_LE (rig.deck (0).duration(), trackSeconds / 3.0 + 0.05);
        EXPECT_GT (rig.deck (0).duration(), trackSeconds / 3.0 - stretchSeconds);
        EXPECT_EQ (statuses.joinIntoString (" | "),
                   "This file couldn't be read past 0:03: the system reported an error while reading it");
    }
}

// A long WAV cut short after its analysis (a download cut off, its header still claiming the whole length) names
// where it really ends, however soon the deck is asked: the length of a file that holds minutes is known only once
// it is open.
TEST (LiveDecksLoading, ALongWavCutShortNamesWhereItReallyEndsHoweverSoonItIsAsked)
{
    struct Case
    {
        double claimedSeconds;
        const char* word;
    };
    for (const auto& c : {Case {480.0, "This file is cut short: it ends at 5:20"},
                          Case {1800.0, "This file is cut short: it ends at 20:00"}})
    {
        SCOPED_TRACE (c.claimedSeconds);
        DecksRig rig;
        // Long fixtures are mono at 8 kHz: two thirds are written and the header claims the whole.
        auto& track = rig.addTrack ("cut", "Cut", 120.0, 0.0, c.claimedSeconds * 2.0 / 3.0);
        track.duration = c.claimedSeconds;
        ASSERT_TRUE (claimFrames (juce::File (track.path), (juce::int64) (c.claimedSeconds * 8000.0), 2));
        rig.start();

        const auto statuses = statusesWhileLoading (rig, "cut");

        EXPECT_NEAR (rig.deck (0).duration(), c.claimedSeconds * 2.0 / 3.0, 1.0e-3);
        EXPECT_EQ (statuses.joinIntoString (" | "), c.word);
    }
}

// Stems that can't be read give way to the track's own file, and that file was cut short since its analysis: the
// deck says both, one after the other, each for as long as a status shows, and never blank in between.
TEST (LiveDecksLoading, StemsThatCannotBeReadAndAnOwnFileCutShortAreBothToldOneAfterTheOther)
{
    constexpr double trackSeconds = 12.0;
    DecksRig rig;
    auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, trackSeconds);
    const juce::File analysed (track.path);
    ASSERT_TRUE (writeAudioFile (analysed, makeSine (440.0, trackSeconds, DecksRig::sampleRate), DecksRig::sampleRate));
    const auto file = analysed.getSiblingFile ("tone-now.flac");
    ASSERT_TRUE (convertWithFfmpeg (analysed, file, {"-c:a", "flac"}));
    {
        juce::FileOutputStream cut (file);
        ASSERT_TRUE (cut.openedOk() && cut.setPosition (file.getSize() / 3));
        ASSERT_TRUE (cut.truncate().wasOk());
    }
    track.path = file.getFullPathName();
    track.stemStatus = StemStatus::ready;
    writeStems ("tone", makeSine (880.0, trackSeconds, DecksRig::sampleRate), DecksRig::sampleRate,
                StemDamage {StemDamage::Kind::notAudio, true});
    auto& live = rig.start();

    ASSERT_TRUE (rig.loadAndSettle ("tone", 0));
    EXPECT_FALSE (rig.deck (0).hasStems());
    live.togglePlay (0);

    // Every status the deck shows, tick by tick, blanks included, with how long each showed.
    juce::StringArray statuses;
    std::vector<double> shownSeconds;
    const auto statusSeconds = LiveDecks::statusLifetimeMs / 1000.0;
    for (double elapsed = 0.0; elapsed < 3.0 * statusSeconds; elapsed += DecksRig::blockSeconds)
    {
        rig.render();
        rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
        ASSERT_FALSE (rig.deck (0).loadFailed());
        if (const auto& status = live.decks[0].status; statuses.isEmpty() || statuses.strings.getLast() != status)
        {
            statuses.add (status);
            shownSeconds.push_back (0.0);
        }
        shownSeconds.back() += DecksRig::blockSeconds;
    }

    EXPECT_EQ (statuses.joinIntoString (" | "), "Couldn't read the stems | This file is cut short: it ends at 0:03 | ");
    ASSERT_EQ (shownSeconds.size(), 3u);
    EXPECT_NEAR (shownSeconds[0], statusSeconds, 0.1);
    EXPECT_GT (shownSeconds[1], statusSeconds - 0.1) << "and again from where the file stops the deck";
}

// MP3s as people get them (no frame count, frames of 576 samples, two files joined): the library's length is what
// their frames hold, so the deck plays each to its real end, says nothing, and plays nothing after it.
TEST (LiveDecksLoading, AnMp3PlaysToTheEndOfItsFramesWithNoWordWhateverItsHeaderSays)
{
    constexpr double signalSeconds = 12.0;
    const test::Mp3Kind kinds[] = {
        {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true},
        {"MPEG-2.5 11.025 kHz without Info", 11025, 1, {"-b:a", "32k"}, false},
        {"CBR 192 without Info", 44100, 2, {"-b:a", "192k"}, false},
        {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false},
        {"two files joined", 44100, 2, {"-b:a", "128k"}, true, true},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        DecksRig rig;
        auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, signalSeconds);
        const juce::File source (track.path);
        ASSERT_TRUE (writeAudioFile (source, test::mp3SourceSignal (signalSeconds), DecksRig::sampleRate));
        const auto file = source.getSiblingFile ("tone.mp3");
        ASSERT_TRUE (test::writeMp3 (source, kind, file));
        // The track's length as the library's analysis measures it.
        const auto analysed = analysis::decodeMono (file, analysis::analysisSampleRate);
        ASSERT_TRUE (analysed.has_value());
        track.duration = (double) analysed->samples.size() / analysed->sampleRate;
        track.path = file.getFullPathName();
        const auto expectedSeconds = kind.joinedTwice ? 2.0 * signalSeconds : signalSeconds;
        EXPECT_NEAR (track.duration, expectedSeconds, 0.15);
        auto& live = rig.start();

        ASSERT_TRUE (rig.loadAndSettle ("tone", 0));
        auto& deck = rig.deck (0);
        EXPECT_NEAR (deck.duration(), track.duration, 1.0e-3);
        live.togglePlay (0);

        juce::StringArray statuses;
        double heardUntil = 0.0;
        for (double elapsed = 0.0; elapsed < expectedSeconds + 1.0 && deck.isPlaying();
             elapsed += DecksRig::blockSeconds)
        {
            rig.render();
            rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
            ASSERT_FALSE (deck.loadFailed());
            if (rms (rig.device().lastOutput()) > 0.02)
                heardUntil = deck.position();
            if (const auto& status = live.decks[0].status; status.isNotEmpty() && !statuses.contains (status))
                statuses.add (status);
        }

        EXPECT_FALSE (deck.isPlaying());
        EXPECT_NEAR (deck.position(), deck.duration(), 1.0e-6) << "stopped at its end";
        EXPECT_GT (heardUntil, deck.duration() - 0.3) << "heard up to its end";
        EXPECT_EQ (statuses.joinIntoString (" | "), "");
    }
}

// An MP3 whose stored length an earlier version guessed (twice its frames, as it did for MPEG-2 files), whose file
// wasn't there when the program started: loaded once it is, it plays whole with no word, and its length is measured.
TEST (LiveDecksLoading, AnMp3WhoseStoredLengthIsAGuessPlaysWholeWithNoWordAndIsMeasuredWhenLoaded)
{
    constexpr double signalSeconds = 6.0;
    DecksRig rig;
    auto& track = rig.addTrack ("tone", "Tone", 120.0, 0.0, signalSeconds);
    const juce::File source (track.path);
    ASSERT_TRUE (writeAudioFile (source, test::mp3SourceSignal (signalSeconds), DecksRig::sampleRate));
    const auto file = source.getSiblingFile ("tone.mp3");
    track.path = file.getFullPathName();
    track.duration = 2.0 * signalSeconds;
    track.bpm = 240.0; // the DJ's
    rig.storeAsAnalysedBeforeFramesWereCounted ("tone");
    auto& live = rig.start();
    ASSERT_TRUE (pumpUntil ([&] { return rig.app().library.analysesRunning == 0; }));

    ASSERT_TRUE (test::writeMp3 (source, {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}, file));
    ASSERT_TRUE (rig.loadAndSettle ("tone", 0));
    auto& deck = rig.deck (0);
    live.togglePlay (0);
    juce::StringArray statuses;
    for (double elapsed = 0.0; elapsed < signalSeconds + 1.0 && deck.isPlaying(); elapsed += DecksRig::blockSeconds)
    {
        rig.render();
        rig.advanceAndTick (DecksRig::blockSeconds * 1000.0);
        if (const auto& status = live.decks[0].status; status.isNotEmpty() && !statuses.contains (status))
            statuses.add (status);
    }
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_NEAR (deck.position(), signalSeconds, 0.1) << "played to its end";
    EXPECT_EQ (statuses.joinIntoString (" | "), "");

    auto& library = rig.app().library;
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0 && library.analysisWorkersIdle(); }));
    const auto& measured = *library.findTrack ("tone");
    EXPECT_NEAR (measured.duration, deck.duration(), 0.001);
    EXPECT_EQ (measured.bpm, 240.0);
    EXPECT_FALSE (Library::lengthMeasureDue (measured));
}

namespace
{
/** The track's file moved into a folder of its own, which stands for a drive. Before the state starts. */
juce::File moveToDrive (Track& track, const juce::String& drive)
{
    const juce::File file (track.path);
    const auto folder = file.getParentDirectory().getChildFile (drive);
    EXPECT_TRUE (folder.createDirectory());
    const auto moved = folder.getChildFile (file.getFileName());
    EXPECT_TRUE (file.moveFileTo (moved));
    track.path = moved.getFullPathName();
    return folder;
}

/** Ends the drives' faults before the rig goes, and waits for the decode threads they held to end. */
struct EndDriveFaults
{
    EndDriveFaults() = default;
    EndDriveFaults (const EndDriveFaults&) = delete;
    ~EndDriveFaults()
    {
        readfaults::clear();
        EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000)) << "a decode thread outlived its fault";
    }
};

const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
} // namespace

// A track loaded from a drive that doesn't answer: onto the deck that plays, the music plays on and the deck says what
// it loads; onto an idle deck, it says it loads. After the patience without a read coming back, both say the drive
// doesn't answer; a healthy track loaded after it then takes the deck as any load does.
TEST (LiveDecksLoading, ALoadFromADriveThatDoesntAnswerLeavesTheMusicPlayingAndSaysWhyItWaits)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.0, 20.0);
    rig.addTrack ("next", "Next", 124.0, 0.0, 12.0);
    const auto drive = moveToDrive (rig.addTrack ("dead", "Dead", 120.0, 0.0, 12.0), "share that doesn't answer");
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    live.togglePlay (0);
    rig.render (4);
    const EndDriveFaults faults;
    readfaults::add (readfaults::Fault::hangOpens, drive.getFullPathName().toRawUTF8());
    live.trackFileLookWaitMs = LiveDecks::defaultTrackFileLookWaitMs; // a look that never answers is waited for no more

    // Each load's look at the file and its decode's open are held; neither holds the load.
    for (const auto deck : {0, 1})
        EXPECT_TRUE (
            readfaults::returnsWhileReadsAreHeld ([&] { EXPECT_TRUE (live.loadTrackNow ("dead", deck, false)); }))
            << "the load waited for the drive";
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 4; }));
    const auto step = [&rig] (double ms)
    {
        rig.render();
        rig.advanceAndTick (ms);
    };
    step (DecksRig::blockSeconds * 1000.0);
    EXPECT_EQ (live.decks[0].trackId, "song");
    EXPECT_EQ (live.decks[0].waiting, "Loading \"Dead\"" + ellipsis);
    EXPECT_EQ (live.decks[1].trackId, "dead");
    EXPECT_EQ (live.decks[1].waiting, "") << "its panel says it loads";

    const auto before = rig.deck (0).position();
    step (driveAnswerPatienceMs);
    EXPECT_EQ (live.decks[0].waiting, "Loading \"Dead\": the drive doesn't answer");
    EXPECT_EQ (live.decks[1].waiting, "Loading: the drive doesn't answer");
    for (int block = 0; block < 40; ++block)
        step (DecksRig::blockSeconds * 1000.0);
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_GT (rig.deck (0).position(), before) << "the music stopped";

    // The next try, from a drive that answers, takes the deck once it can play: stopped at its first beat.
    ASSERT_TRUE (live.loadTrackNow ("next", 0, false));
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            step (DecksRig::blockSeconds * 1000.0);
            return live.decks[0].trackId == "next";
        }));
    EXPECT_FALSE (live.decks[0].playing);
    EXPECT_EQ (live.decks[0].waiting, "");
    EXPECT_TRUE (rig.deck (0).getFilePath().endsWith ("next.wav"));
}

// A deck that reaches frames its drive hasn't brought holds its clock and says it waits for the drive: that the drive
// reads slower than the track plays while reads come back, that it doesn't answer once none has for the patience.
TEST (LiveDecksLoading, ADeckThatRunsOutOfFramesSaysItWaitsForTheDriveAndWhy)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    for (const auto slow : {false, true})
    {
        SCOPED_TRACE (slow ? "a drive of 150 KB a second" : "a drive that stops answering");
        DecksRig rig;
        auto& track = rig.addTrack ("song", "Song", std::nullopt, 0.0, 20.0);
        const auto drive = moveToDrive (track, "drive");
        const auto fileBytes = juce::File (track.path).getSize();
        auto& live = rig.start();
        const EndDriveFaults faults;
        if (slow)
        {
            readfaults::add (readfaults::Fault::slowReads, drive.getFullPathName().toRawUTF8());
            readfaults::letThrough (readfaults::readAheadBytes);
        }
        else
        {
            readfaults::add (readfaults::Fault::hangReads, drive.getFullPathName().toRawUTF8(), fileBytes / 4);
        }
        ASSERT_TRUE (live.loadTrackNow ("song", 0, false));
        // The stopped drive: once its read is held, nothing more comes.
        ASSERT_TRUE (pumpUntil ([&] { return rig.deck (0).isLoaded() && (slow || readfaults::readsHeld() == 1); }));
        rig.render();
        live.togglePlay (0);

        const auto blockMs = DecksRig::blockSeconds * 1000.0;
        const auto bytesABlock = (std::int64_t) (150000.0 * DecksRig::blockSeconds);
        const auto framesRunOut = pumpUntil (
            [&]
            {
                if (slow)
                    readfaults::letThrough (bytesABlock);
                rig.render();
                rig.advanceAndTick (blockMs);
                return rig.deck (0).waitsForFrames() || !live.decks[0].playing;
            });
        ASSERT_TRUE (framesRunOut);
        EXPECT_TRUE (live.decks[0].playing);
        if (slow)
        {
            // Said once a read comes back while the deck waits; it may play on and catch up again meanwhile.
            EXPECT_TRUE (pumpUntil (
                [&]
                {
                    readfaults::letThrough (bytesABlock);
                    rig.render();
                    rig.advanceAndTick (blockMs);
                    return live.decks[0].waiting == "Waiting for the drive: it reads slower than the track plays";
                }))
                << live.decks[0].waiting;
        }
        else
        {
            EXPECT_EQ (live.decks[0].waiting, "Waiting for the drive" + ellipsis);
            rig.render();
            rig.advanceAndTick (driveAnswerPatienceMs);
            EXPECT_EQ (live.decks[0].waiting, "Waiting for the drive: it doesn't answer");
        }
    }
}
