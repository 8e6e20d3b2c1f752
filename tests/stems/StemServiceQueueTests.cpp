// The stem service around the split: its queue and order, the state it shows on tracks, cancel,
// removal, tracks on a drive that doesn't answer, the start-up sync, its settings and the stem cache, and how it shuts
// down.
#include "audio/StemFileLookup.h"
#include "model/FileReads.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "model/TrackFiles.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "support/SteppedClock.h"
#include "support/read_faults/ReadFaults.h"
#include "tests/stems/StemServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Counts the change messages that arrive, not the changes made. JUCE delivers sendChangeMessage
// asynchronously and merges calls that are still waiting, so the count moves only when messages
// are pumped. The destructor deregisters from the source, so a counter has to go before its
// library; the tests declare it after the harness for that reason.
class BroadcastCounter final : public juce::ChangeListener
{
public:
    explicit BroadcastCounter (juce::ChangeBroadcaster& source)
        : broadcaster (source)
    {
        broadcaster.addChangeListener (this);
    }
    ~BroadcastCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    int count = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};

juce::File settingsFileIn (const juce::File& folder)
{
    return folder.getChildFile ("settings.xml");
}

// Opens the file as XML settings, reading whatever it already holds. With a negative delay a
// changed value is not written by a timer: it reaches the disk on an explicit save or when the
// object is destroyed. A test that finds the file while the object still lives has therefore seen
// a real save.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

using StemServiceQueue = ::testing::Test;
} // namespace

// Follows three real splits from request to result. The states right after the request are read
// without pumping, so no progress report can have reached the tracks yet; from then on the
// predicate of pumpUntil samples the service while messages are delivered.
TEST_F (StemServiceQueue, queuedTracksShowSplittingAtZeroAndAreTakenInOrder)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const juce::StringArray ids {harness.addTrack ("One", 3.0, 44100.0), harness.addTrack ("Two", 3.0, 44100.0),
                                 harness.addTrack ("Three", 3.0, 44100.0)};
    auto& service = harness.start();
    BroadcastCounter broadcasts (harness.library);

    service.split (ids, 4, false);
    for (const auto& id : ids)
    {
        EXPECT_EQ (harness.track (id).stemStatus, StemStatus::splitting);
        EXPECT_EQ (harness.track (id).stemProgress, 0.0);
        EXPECT_TRUE (service.isQueuedOrSplitting (id));
        EXPECT_EQ (service.stemCountFor (id), 4);
    }
    EXPECT_EQ (service.pendingCount(), 3);

    juce::StringArray order;
    bool savedWhileRunning = false;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            // Notes each track the first time it is seen as current, so repeated samples of one
            // split add nothing and the list ends up as the order in which tracks were taken.
            if (const auto current = service.currentTrack(); current.isNotEmpty())
                order.addIfNotAlreadyThere (current);
            // Looks for a library file only while the first track shows progress. Once that track
            // is done its final state may be saved while the others still run, so a file found
            // then would prove nothing about progress reports.
            for (const auto& id : ids)
                if (harness.track (id).stemStatus == StemStatus::splitting && harness.track (id).stemProgress > 0.0 &&
                    Library::libraryFile().existsAsFile() && ids.indexOf (id) == 0)
                    savedWhileRunning = true;
            // The queue can run empty before the last "ready" has been delivered to the track, so
            // waiting for the count alone could end the loop with the third track still shown as
            // splitting.
            return service.pendingCount() == 0 && harness.track (ids[2]).stemStatus == StemStatus::ready;
        },
        120000));

    EXPECT_EQ (order, ids);
    EXPECT_FALSE (savedWhileRunning) << "progress reports only broadcast";
    EXPECT_GT (broadcasts.count, 3);
    // The save has to be awaited before the file is looked for, or the check could run ahead of
    // it.
    harness.library.waitUntilSaved();
    EXPECT_TRUE (Library::libraryFile().existsAsFile()) << "final states are saved";
    for (const auto& id : ids)
    {
        EXPECT_EQ (harness.track (id).stemStatus, StemStatus::ready);
        EXPECT_EQ (service.stemCountFor (id), 0) << "idle and unqueued";
    }
}

// Uses a four-stem network that doesn't end by itself, so the first track stays current and the
// second stays queued for as long as the test needs. That keeps the counts steady while further
// requests are made.
TEST_F (StemServiceQueue, readyTracksNeedForceAndQueuedOnesKeepTheirFirstRequest)
{
    StemServiceHarness harness;
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    harness.installModel ("stems6.onnx", "htdemucs_6s.onnx");
    const auto running = harness.addTrack ("Running", 1.0, 44100.0);
    const auto queued = harness.addTrack ("Queued", 1.0, 44100.0);
    const auto ready = harness.addTrack ("Ready", 1.0, 44100.0);
    // The files have to be there before the service starts, because it is the start that reads the
    // disk and turns this track to ready.
    writeFakeStems (ready, 4);
    auto& service = harness.start();
    ASSERT_EQ (harness.track (ready).stemStatus, StemStatus::ready) << "synced from disk";

    {
        // Before any split runs, so that no progress of another track is broadcast meanwhile.
        BroadcastCounter broadcasts (harness.library);
        // Without force a ready track is passed over even though six stems are asked for and it
        // has four; an id the library doesn't know is passed over too, without an error.
        service.split ({ready, "no-such-track"}, 6, false);
        EXPECT_EQ (harness.track (ready).stemStatus, StemStatus::ready);
        EXPECT_FALSE (service.isQueuedOrSplitting (ready));
        harness.pumpMessages();
        EXPECT_EQ (broadcasts.count, 0) << "nothing queued, nothing broadcast";
    }

    service.split ({running, queued}, 4, false);
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack() == running; }));
    // The pending count includes the track being split, the queued count doesn't: one running and
    // one waiting give 2 and 1.
    EXPECT_EQ (service.pendingCount(), 2);
    EXPECT_EQ (service.queuedCount(), 1);
    const auto activity = service.activity();
    EXPECT_EQ (activity.currentTrack, running);
    EXPECT_EQ (activity.queuedCount, 1);

    // Asking again for six changes neither the running nor the waiting request, and adds no second
    // entry: both still report four stems and the pending count stays at 2.
    service.split ({running, queued}, 6, false);
    EXPECT_EQ (service.stemCountFor (running), 4);
    EXPECT_EQ (service.stemCountFor (queued), 4);
    EXPECT_EQ (service.pendingCount(), 2);

    // With force the ready track is queued behind the other two, making 3 pending. Its state goes
    // back to splitting at zero at once, while the four files on disk are left alone.
    service.split ({ready}, 6, true);
    EXPECT_EQ (harness.track (ready).stemStatus, StemStatus::splitting);
    EXPECT_EQ (harness.track (ready).stemProgress, 0.0);
    EXPECT_EQ (service.stemCountFor (ready), 6);
    EXPECT_EQ (service.pendingCount(), 3);
    EXPECT_EQ (presentStems (ready).size(), 4u) << "earlier stems stay until the new ones replace them";
}

// A request for an explicit count needs exactly that model, whereas splitTracks works from the
// default count and may settle for the other model. Here only the four-stem model is installed, so
// the first way fails and the second queues the track.
TEST_F (StemServiceQueue, aMissingModelIsReportedAndQueuesNothing)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Track", 1.0, 44100.0);
    auto& service = harness.start();
    BroadcastCounter broadcasts (harness.library);

    service.split ({id}, 6, false);
    // The error is there as soon as split returns, with no messages pumped in between.
    ASSERT_EQ (harness.errors.size(), 1);
    EXPECT_EQ (harness.errors[0], StemService::modelMissingMessage (6));
    // Also pins the start of the text itself; comparing only with modelMissingMessage would pass
    // whatever that function returned.
    EXPECT_TRUE (harness.errors[0].startsWith ("The 6-stem separation model isn't installed: "));
    EXPECT_EQ (service.lastError, harness.errors[0]);
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (service.pendingCount(), 0);

    service.split ({}, 6, false);
    EXPECT_EQ (harness.errors.size(), 2) << "the model test comes first, even for an empty list";
    harness.pumpMessages();
    EXPECT_EQ (broadcasts.count, 0);

    // The default of 6 falls back to the installed 4-stem model.
    service.splitTracks ({id});
    EXPECT_EQ (harness.errors.size(), 2);
    EXPECT_EQ (service.stemCountFor (id), 4);
}

// The endless network holds the first track as current, so the tracks behind it are certain to be
// still queued when they are cancelled.
TEST_F (StemServiceQueue, cancelResetsQueuedTracksFromDiskStopsTheCurrentOneAndAlwaysBroadcasts)
{
    StemServiceHarness harness;
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    const auto current = harness.addTrack ("Current", 1.0, 44100.0);
    const auto queuedWithStems = harness.addTrack ("With stems", 1.0, 44100.0);
    const auto queuedWithout = harness.addTrack ("Without", 1.0, 44100.0);
    const auto stale = harness.addTrack ("Stale", 1.0, 44100.0);
    auto& service = harness.start();

    service.split ({current, queuedWithStems, queuedWithout}, 4, false);
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack() == current; }));
    // Written after the track was queued, so its state at the cancel can't come from what was
    // known earlier. The request was for four stems and the files are six; a stem count of 6
    // afterwards shows that the disk was read again.
    writeFakeStems (queuedWithStems, 6);
    harness.library.findTrack (stale)->stemStatus = StemStatus::splitting; // shows splitting, but isn't

    BroadcastCounter broadcasts (harness.library);
    // Covers two queued tracks and one that only claims to be splitting. The stale one has no
    // queue entry to remove, yet its state is put right from the disk as well.
    service.cancel ({queuedWithStems, queuedWithout, stale});
    EXPECT_EQ (harness.track (queuedWithStems).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (queuedWithStems).stemProgress, 1.0);
    EXPECT_EQ (harness.track (queuedWithStems).stemCount, 6);
    EXPECT_EQ (harness.track (queuedWithout).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (harness.track (queuedWithout).stemProgress, 0.0);
    EXPECT_EQ (harness.track (stale).stemStatus, StemStatus::notSplit);
    // Only the current track is left. The three cancelled tracks together lead to a single
    // delivered broadcast.
    EXPECT_EQ (service.pendingCount(), 1);
    EXPECT_EQ (harness.track (current).stemStatus, StemStatus::splitting) << "left to the split";
    harness.pumpMessages();
    EXPECT_EQ (broadcasts.count, 1);

    service.cancel ({"unknown"});
    harness.pumpMessages();
    EXPECT_EQ (broadcasts.count, 2) << "broadcast even when nothing was cancelled";

    // The network never ends by itself: the split settles only when its run is stopped.
    service.cancel ({current});
    ASSERT_TRUE (harness.waitUntilSettled (current)) << "the running network was stopped";
    EXPECT_EQ (harness.track (current).stemStatus, StemStatus::notSplit);
    // A cancelled split ends as not split and reports nothing, unlike a failed one.
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
}

// Compares removal of an idle track with removal of one being split. The idle folder can be
// deleted inside removeTracks; the other belongs to a running split, which has to stop before its
// finished stems and its work folder go.
TEST_F (StemServiceQueue, removingTheTrackBeingSplitDeletesBothFoldersOnceTheSplitStops)
{
    StemServiceHarness harness;
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    const auto splitting = harness.addTrack ("Splitting", 1.0, 44100.0);
    const auto idle = harness.addTrack ("Idle", 1.0, 44100.0);
    writeFakeStems (splitting, 4);
    writeFakeStems (idle, 4);
    auto& service = harness.start();

    ::testing::internal::CaptureStdout();
    // Force is needed because the stems written above made this track ready when the service
    // started.
    service.split ({splitting}, 4, true);
    ASSERT_TRUE (
        pumpUntil ([&] { return service.currentTrack() == splitting && stemWorkFolder (splitting).exists(); }));

    harness.library.removeTracks ({splitting, idle});
    EXPECT_FALSE (stemFolder (idle).exists()) << "an idle track's stems go at once";
    // The current track becomes empty when the split has stopped. The pump after it delivers what
    // the split still posted, and the output is collected only then, so the printed line is
    // included.
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack().isEmpty(); }));
    harness.pumpMessages();
    const auto output = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE (stemFolder (splitting).exists());
    EXPECT_FALSE (stemWorkFolder (splitting).exists());
    EXPECT_THAT (output,
                 ::testing::HasSubstr ("[stems] cancelled the split of a removed track and deleted its stems\n"));
    EXPECT_TRUE (harness.errors.isEmpty()) << harness.errors.joinIntoString ("\n");
    // The lookup goes by the audio file, not the track id, so it has to forget the file when its
    // track is removed.
    EXPECT_EQ (lookUpStemFiles (juce::File (dataFolder().getChildFile ("Music/Splitting.wav"))), std::nullopt);
}

// Needs no model, as nothing is split: the stems are written first and the start of the service
// enters them in the lookup. Two tracks share one audio file, so the lookup has to choose between
// them and choose again when the chosen one is removed.
TEST_F (StemServiceQueue, aRemovedTracksFileFindsNoStemsWhileTheOthersDoAndAnotherTrackOfTheFileTakesItOver)
{
    StemServiceHarness harness;
    const auto kept = harness.addTrack ("Kept", 1.0, 44100.0);
    const auto removed = harness.addTrack ("Removed", 1.0, 44100.0);
    const auto first = harness.addTrack ("Twice", 1.0, 44100.0);
    const auto twice = juce::File (harness.track (first).path);
    const auto second = harness.addTrackFor (twice, "Twice again");
    for (const auto& id : {kept, removed, first, second})
        writeFakeStems (id, 4);
    harness.start();
    const auto stemsOf = [] (const juce::File& file)
    {
        // Each track's stems lie in a folder named after its id, so the name of the folder around
        // the first stem tells which track answered. An empty result means that the file has no
        // stems.
        const auto found = lookUpStemFiles (file);
        return found.has_value() ? found->front().file.getParentDirectory().getFileName() : juce::String();
    };
    EXPECT_EQ (stemsOf (twice), second) << "the later track of a file holds its stems";

    harness.library.removeTracks ({removed, second});
    EXPECT_EQ (stemsOf (juce::File (harness.track (kept).path)), kept);
    EXPECT_EQ (stemsOf (dataFolder().getChildFile ("Music/Removed.wav")), juce::String());
    // The first track's stems were on disk all along; removing the second track makes them the
    // ones found for the shared file.
    EXPECT_EQ (stemsOf (twice), first);
}

// A track on a drive that stopped answering holds only the thread that reads it: once its reads have brought nothing
// for the drive's patience its split fails saying so and the next track is split; a cancel lets it go at once; and
// the service's end waits for none of its reads.
TEST_F (StemServiceQueue, aTrackWhoseReadsNeverReturnGivesWayAfterTheDrivesPatienceOrACancel)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    StemServiceHarness harness;
    harness.installFourStemModel();
    // The fault is set for this folder's path. The live track is written to "Music", outside it,
    // so its reads go on working.
    const auto dead = dataFolder().getChildFile ("Share");
    ASSERT_TRUE (dead.createDirectory());
    const auto deadTrack = [&harness, &dead] (const juce::String& title)
    {
        const auto file = dead.getChildFile (title + ".wav");
        // The audio has to be written before the fault is added below; from then on reads in this
        // folder hang.
        EXPECT_TRUE (writeAudioFile (file, makeSine (440.0, 3.0, 44100.0, 2, 0.1f), 44100.0));
        return harness.addTrackFor (file, title);
    };
    const auto asleep = deadTrack ("Asleep"), cancelled = deadTrack ("Cancelled");
    const auto live = harness.addTrack ("Live", 3.0, 44100.0);
    auto& service = harness.start();
    SteppedClock clock;
    // The service takes its time from the stepped clock, so the drive's patience passes when the
    // test advances the clock rather than by real waiting.
    service.clockMs = [&clock] { return clock.now(); };
    readfaults::add (readfaults::Fault::hangReads, dead.getFullPathName().toRawUTF8());
    // Declared after the service, so gone before it: a failure below ends the fault before the service's end.
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};

    service.split ({asleep, live}, 4, false);
    // Waits until a read really hangs. Advancing the clock sooner could use up the patience before
    // the read had begun, and the split would then go on waiting.
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    clock.advance (driveAnswerPatienceMs);
    // The live track was queued behind the dead one, so its becoming ready shows that the queue
    // moved on while the first read was still held.
    ASSERT_TRUE (pumpUntil ([&] { return harness.track (live).stemStatus == StemStatus::ready; }, 120000));
    EXPECT_EQ (harness.track (asleep).stemStatus, StemStatus::failed);
    EXPECT_EQ (harness.errors, juce::StringArray ("Couldn't split Asleep: Couldn't read Asleep.wav: the drive doesn't "
                                                  "answer."));

    // Force is for the live track, which is ready by now. The request puts it back to splitting,
    // so the "ready" awaited below can only come from the new split.
    service.split ({cancelled, live}, 4, true);
    // One read is still held for "Asleep" and one is new for "Cancelled", which makes two. The
    // clock isn't advanced again, so only the cancel can let the second track go.
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 2; }));
    service.cancel ({cancelled});
    ASSERT_TRUE (pumpUntil ([&] { return harness.track (live).stemStatus == StemStatus::ready; }, 120000));
    EXPECT_EQ (harness.track (cancelled).stemStatus, StemStatus::notSplit);
    // Still only the error of the first track: the cancel added none.
    EXPECT_EQ (harness.errors.size(), 1);

    // The service ends while both reads still hang, which would block here if its destructor
    // waited for them. Only then is the fault cleared, so the held threads can finish; they are
    // awaited and their last messages delivered before the test ends.
    harness.service.reset();
    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    pumpPending();
}

// Each case stores a state on a track, as an earlier run might have left it, and puts a number of
// stem files on disk. Existing files lead to ready whatever was stored. Without files, splitting
// and ready both become not split, but failed stays, so a past failure remains visible.
TEST_F (StemServiceQueue, startingUpBringsEveryTrackInLineWithTheDisk)
{
    StemServiceHarness harness;
    struct Case
    {
        const char* title;
        StemStatus stored;
        int stemsOnDisk;
        StemStatus expected;
    };
    const Case cases[] = {
        {"Split earlier", StemStatus::splitting, 6, StemStatus::ready},
        {"Interrupted", StemStatus::splitting, 0, StemStatus::notSplit},
        {"Failed", StemStatus::failed, 0, StemStatus::failed},
        {"Lost stems", StemStatus::ready, 0, StemStatus::notSplit},
        {"Ready", StemStatus::ready, 4, StemStatus::ready},
    };
    std::vector<juce::String> ids;
    for (const auto& c : cases)
    {
        // No audio file is created for these tracks: the sync is judged by the stem files alone.
        const auto id = harness.addTrackFor (dataFolder().getChildFile (juce::String (c.title) + ".wav"), c.title);
        harness.library.findTrack (id)->stemStatus = c.stored;
        if (c.stemsOnDisk > 0)
            writeFakeStems (id, c.stemsOnDisk);
        ids.push_back (id);
    }

    // The sync is finished when the service has been constructed, so the states are checked
    // without pumping.
    harness.start();
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE (cases[i].title);
        const auto& track = harness.track (ids[i]);
        EXPECT_EQ (track.stemStatus, cases[i].expected);
        // The count follows the files: 6 for "Split earlier", 4 for "Ready" and 0 for the other
        // three, with progress 1 where there are stems and 0 where there are none.
        EXPECT_EQ (track.stemCount, cases[i].stemsOnDisk);
        EXPECT_EQ (track.stemProgress, cases[i].stemsOnDisk > 0 ? 1.0 : 0.0);
    }
    harness.library.waitUntilSaved();
    EXPECT_TRUE (Library::libraryFile().existsAsFile()) << "changes were saved";
    EXPECT_TRUE (lookUpStemFiles (juce::File (dataFolder().getChildFile ("Ready.wav"))).has_value());

    // The renderer's hook reaches the same index, also once the service is gone.
    harness.service.reset();
    const auto lookup = tarnwick::stemFileLookup();
    ASSERT_NE (lookup, nullptr);
    const auto viaHook = lookup (juce::File (dataFolder().getChildFile ("Ready.wav")));
    ASSERT_TRUE (viaHook.has_value());
    EXPECT_EQ (viaHook->size(), 4u);
}

// Clears the cache with one track in the middle of a split and another ready, because both have to
// end up the same.
TEST_F (StemServiceQueue, clearingTheCacheDeletesEveryStemAndResetsEveryTrack)
{
    StemServiceHarness harness;
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    const auto running = harness.addTrack ("Running", 1.0, 44100.0);
    const auto ready = harness.addTrack ("Ready", 1.0, 44100.0);
    writeFakeStems (ready, 6);
    auto& service = harness.start();
    service.split ({running}, 4, false);
    ASSERT_TRUE (pumpUntil ([&] { return service.currentTrack() == running; }));

    service.clearStemCache();
    EXPECT_FALSE (stemsRoot().exists());
    for (const auto& id : {running, ready})
    {
        // Checked right after the call, before the running split is known to have stopped: the
        // reset doesn't wait for it.
        EXPECT_EQ (harness.track (id).stemStatus, StemStatus::notSplit);
        EXPECT_EQ (harness.track (id).stemCount, 0);
        EXPECT_EQ (harness.track (id).stemProgress, 0.0);
    }
    EXPECT_EQ (stemCacheSize(), 0);
    // The track already shows not split, so what this waits for is the service letting go of it.
    // The check after it makes sure that the end of the stopped split didn't change the state
    // again.
    ASSERT_TRUE (harness.waitUntilSettled (running));
    EXPECT_EQ (harness.track (running).stemStatus, StemStatus::notSplit);
}

TEST_F (StemServiceQueue, aSplitThatFinishesJustBeforeTheCacheIsClearedEndsNotSplit)
{
    StemServiceHarness harness;
    harness.installFourStemModel();
    const auto id = harness.addTrack ("Late", 1.0, 44100.0);
    auto& service = harness.start();
    service.split ({id}, 4, false);

    // The split finishes on its thread; its "ready" waits, undelivered, behind the message thread.
    const auto finishDeadline = juce::Time::getMillisecondCounter() + 60000;
    // Sleeps instead of pumping on purpose. Pumping would deliver the "ready" before the cache is
    // cleared, and the order this test is about would never occur.
    while (service.isQueuedOrSplitting (id) && juce::Time::getMillisecondCounter() < finishDeadline) // done or failed
        juce::Thread::sleep (1);
    ASSERT_TRUE (service.currentTrack().isEmpty());
    // The loop also ends on a failed split, so the files are checked to be sure that a successful
    // result is waiting.
    ASSERT_TRUE (hasStemFiles (id));

    service.clearStemCache();
    harness.pumpMessages(); // now the late "ready" arrives

    EXPECT_FALSE (hasStemFiles (id));
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (harness.track (id).stemCount, 0);
    EXPECT_EQ (harness.track (id).stemProgress, 0.0);
    harness.library.waitUntilSaved();
    // The saved library is read back as well, since a late "ready" could be written to the file
    // even if the track in memory looked right.
    EXPECT_EQ (readLibraryFile (Library::libraryFile()).tracks.front().stemStatus, StemStatus::notSplit);
}

// Builds on disk what a quit at different moments of replacing stems leaves behind, then starts
// the service once. Old stems number six and new ones four, so the stem count tells which set was
// kept.
TEST_F (StemServiceQueue, startingUpPutsBackStemsSetAsideAndDeletesFoldersOfTracksThatAreGone)
{
    StemServiceHarness harness;
    const auto aside = [] (const juce::String& id) { return trackFile (stemsRoot(), id, ".previous"); };

    // Quit between the two renames: the old stems are set aside and the new ones not yet in place.
    const auto interrupted = harness.addTrackFor (dataFolder().getChildFile ("Interrupted.wav"), "Interrupted");
    writeFakeStems (interrupted, 6);
    // Moving the folder leaves this track with only its set-aside stems. The start has to move
    // them back, after which the track is ready with 6.
    ASSERT_TRUE (stemFolder (interrupted).moveFileTo (aside (interrupted)));

    // Quit after both renames: the new stems stay whatever is set aside.
    const auto replaced = harness.addTrackFor (dataFolder().getChildFile ("Replaced.wav"), "Replaced");
    writeFakeStems (replaced, 6);
    ASSERT_TRUE (stemFolder (replaced).moveFileTo (aside (replaced)));
    // Both sets exist now, six aside and four in place. A count of 4 after the start shows that
    // the older set didn't replace the newer one.
    writeFakeStems (replaced, 4);

    // Work and aside folders of a track no longer in the library.
    const auto gone = newId();
    // This id was never given to a library track, so each of its folders counts as left over,
    // including the one for an earlier read. The same kind of folder is kept below for a track
    // that is in the library.
    for (const auto* suffix : {".partial", ".previous", ".earlier-read"})
        ASSERT_TRUE (trackFile (stemsRoot(), gone, suffix).getChildFile ("vocals.flac").create());
    // Stems of an earlier read kept for a track still in the library.
    ASSERT_TRUE (stemsOfAnEarlierReadFolder (replaced).getChildFile ("vocals.flac").create());
    // Has the suffix of a set-aside folder, but the part before it is no track id. It guards
    // against deleting by suffix alone.
    const auto notAnId = stemsRoot().getChildFile ("holiday photos.previous");
    ASSERT_TRUE (notAnId.getChildFile ("beach.jpg").create());

    harness.start();

    EXPECT_FALSE (aside (interrupted).exists());
    EXPECT_EQ (harness.track (interrupted).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (interrupted).stemCount, 6);
    EXPECT_EQ (harness.track (replaced).stemStatus, StemStatus::ready);
    EXPECT_EQ (harness.track (replaced).stemCount, 4);
    EXPECT_FALSE (trackFile (stemsRoot(), gone, ".partial").exists());
    EXPECT_FALSE (trackFile (stemsRoot(), gone, ".previous").exists());
    EXPECT_FALSE (trackFile (stemsRoot(), gone, ".earlier-read").exists());
    EXPECT_TRUE (stemsOfAnEarlierReadFolder (replaced).getChildFile ("vocals.flac").existsAsFile());
    EXPECT_TRUE (notAnId.getChildFile ("beach.jpg").existsAsFile()) << "folders no track id names stay";
}

TEST_F (StemServiceQueue, theDestructorStopsARunningNetworkInsteadOfWaitingForIt)
{
    StemServiceHarness harness;
    harness.installModel ("endless4.onnx", "htdemucs.onnx");
    const auto id = harness.addTrack ("Slow", 1.0, 44100.0);
    auto& service = harness.start();
    service.split ({id}, 4, false);
    // The work folder is the sign that the split is under way; resetting the service sooner might
    // only test the end of an idle or waiting one.
    ASSERT_TRUE (pumpUntil ([&] { return stemWorkFolder (id).exists(); }, 120000)) << "the network is running";
    harness.pumpMessages();
    // Progress has to be zero here, so that the later check is about reports arriving after the
    // service is gone and not about earlier ones.
    ASSERT_EQ (harness.track (id).stemProgress, 0.0) << "the stand-in network is still on its first segment";

    // The network never ends by itself: a destructor that waited for it would never return.
    harness.service.reset();
    // Gives any report still in the message queue its chance to arrive after the service was
    // destroyed. The track keeps showing splitting; the next start of a service is what sets such
    // a state right from the disk.
    harness.pumpMessages();
    EXPECT_EQ (harness.track (id).stemStatus, StemStatus::splitting) << "late reports of a dead service are dropped";
    EXPECT_FALSE (stemWorkFolder (id).exists());
}

//==================================================================================================
TEST_F (StemServiceQueue, theStemCountSettingIsReadAsFourOrSixAndTheDeviceStaysTheCpu)
{
    StemServiceHarness harness;
    auto& service = harness.start();
    struct Case
    {
        const char* stored; // nullptr: key absent
        int expected;
    };
    // Anything below six is read as four and anything above as six: "5" gives 4 and "7" gives 6. A
    // missing key gives 6.
    for (const auto& c : {Case {"5", 4}, Case {"4", 4}, Case {"7", 6}, Case {"6", 6}, Case {nullptr, 6}})
    {
        // Each case gets a folder of its own, such as "45" for expected 4 and stored "5", or
        // "6none" for the absent key. In a shared file the value saved by one case would be read
        // by the next, and the key would no longer be absent.
        const auto file =
            settingsFileIn (dataFolder().getChildFile (juce::String (c.expected) + (c.stored ? c.stored : "none")));
        auto settings = openSettings (file);
        if (c.stored != nullptr)
            settings->setValue ("stems.count", c.stored);
        // Stored on purpose against the expected result: the service reports no acceleration even
        // when the settings ask for it.
        settings->setValue ("stems.device", "accelerated");
        service.attachSettings (*settings);
        EXPECT_EQ (service.defaultStemCount(), c.expected) << (c.stored ? c.stored : "absent");
        EXPECT_FALSE (service.isAccelerated());
    }

    auto settings = openSettings (settingsFileIn (dataFolder()));
    service.attachSettings (*settings);
    // The setter rounds before it writes, so the file holds "4" and not the 5 that was passed.
    service.setDefaultStemCount (5);
    EXPECT_EQ (settings->getValue ("stems.count"), "4");
    EXPECT_EQ (service.defaultStemCount(), 4);
    service.setAccelerated (false);
    EXPECT_EQ (settings->getValue ("stems.device"), "cpu");
}

TEST_F (StemServiceQueue, theOldStemSettingsFileIsMergedOnceWithoutOverwritingAndThenDeleted)
{
    StemServiceHarness harness;
    const auto oldFile = dataFolder().getChildFile ("stems.settings");
    {
        // The inner scope closes the old settings before the merge. An object still open could
        // write the file again after the service has deleted it.
        auto old = openSettings (oldFile);
        old->setValue ("count", 4);
        old->setValue ("device", "accelerated");
        ASSERT_TRUE (old->save());
    }
    auto settings = openSettings (settingsFileIn (dataFolder()));
    // Only the device is set beforehand. The merge may therefore bring in the count from the old
    // file but has to leave the device, which differs between the two, as it is.
    settings->setValue ("stems.device", "cpu");

    harness.start().attachSettings (*settings);
    EXPECT_EQ (settings->getValue ("stems.count"), "4");
    EXPECT_EQ (settings->getValue ("stems.device"), "cpu") << "the existing value stays";
    EXPECT_EQ (harness.service->defaultStemCount(), 4);
    EXPECT_FALSE (oldFile.exists());
    // The settings object is still alive and doesn't save on a timer, so the file can only exist
    // because the merge saved it. That matters as the old file, the other copy of these values, is
    // gone.
    EXPECT_TRUE (settingsFileIn (dataFolder()).existsAsFile()) << "merged settings were saved";

    // An unreadable old file is deleted too.
    oldFile.replaceWithText ("<<not xml");
    // Attaching again with a broken old file deletes it without touching the count merged before.
    harness.service->attachSettings (*settings);
    EXPECT_FALSE (oldFile.exists());
    EXPECT_EQ (settings->getValue ("stems.count"), "4");
}
