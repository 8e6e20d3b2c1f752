/*
 * Queues tracks to be split into stems, works through them on its own thread and keeps the
 * library's stem status in step with the disk. split() queues ids with their file and stem count
 * and wakes the worker; run() takes the front one and hands it to process(). The queue, the
 * pending maps, the current id and the cancel flag are shared under one lock, and postStatus
 * carries status changes over to the message thread. Cancelling, clearing the cache and removing
 * tracks drop queued work, raise the flag and tell the model to stop. Environment variables can
 * start a demonstration split.
 */
#include "stems/StemService.h"

#include "audio/StemFileLookup.h"
#include "model/DataFolder.h"
#include "model/Library.h"
#include "model/PropertiesFileCheck.h"
#include "model/TrackFiles.h"
#include "model/UnreadableData.h"
#include "platform/WorkerStop.h"
#include "stems/StemDemoOutput.h"
#include "stems/StemFiles.h"
#include "stems/StemModel.h"
#include "stems/StemTrackIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

namespace
{
// Draws the line where normalisedStemCount does, so a count that wasn't normalised picks the
// matching model: 5 the four-stem file, 6 the six-stem one.
bool isSixStemCount (int stemCount)
{
    return stemCount > 5;
}

juce::String modelFileName (int stemCount)
{
    return isSixStemCount (stemCount) ? "htdemucs_6s.onnx" : "htdemucs.onnx";
}

// Settings can hold any number, so everything is brought to a count a model exists for: 0 or 5
// becomes 4, and 8 becomes 6.
int normalisedStemCount (int stems)
{
    return stems < 6 ? 4 : 6;
}

// This build offers no accelerated compute device, so "accelerated" always means the CPU.
juce::String acceleratedDeviceName()
{
    return {};
}

constexpr int workerStopWaitMs = 10000;
// runDemoRemoval prints "3 s later" as fixed text, so that text and this value have to change
// together.
constexpr int demoFolderReportDelayMs = 3000;

juce::String demoVariable (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

/** The device label of the demonstration's lines: always the CPU, since no accelerated device exists. */
const char* demoDeviceLabel()
{
    return "CPU";
}
} // namespace

using tarnwick::StemStatus;

//==================================================================================================
StemService::StemService (tarnwick::Library& libraryToUse)
    : juce::Thread ("Tarnwick stems")
    , library (libraryToUse)
{
    // Tidying goes first because it can move a set-aside folder back into place, which syncLibrary
    // then counts as present stems. Both run before the worker starts, so no split is writing to
    // these folders meanwhile.
    tidyStemFolders();
    syncLibrary();
    // A plain function, so the renderer may keep using it after this service is gone.
    tarnwick::installStemFileLookup (&lookUpStemFiles);
    library.addChangeListener (this);
    library.onTracksRemoved = [this] (const juce::StringArray& trackIds) { onTracksRemoved (trackIds); };
    library.onAudioMoved = [this] (const juce::String& trackId, double movedSeconds)
    { setAsideStemsOfAnEarlierRead (trackId, movedSeconds); };

    // Posted, so that the demonstration can start even when the library never changes.
    demoTracks = demoVariable ("TARNWICK_DEMO_SPLIT").getIntValue();
    // The callback is the same one a library change triggers; demoStarted keeps the two from
    // starting the demonstration twice.
    if (demoTracks.load() > 0)
        callOnMessageThread ([this] { changeListenerCallback (&library); });

    startThread (juce::Thread::Priority::normal);
}

StemService::~StemService()
{
    // Callbacks already posted to the message thread still hold `this`; once the flag is down they
    // return without touching it.
    alive->store (false);
    library.removeChangeListener (this);
    library.onTracksRemoved = nullptr;
    library.onAudioMoved = nullptr;
    signalThreadShouldExit();
    {
        const juce::ScopedLock guard (lock);
        // Emptied in the same locked step that raises cancelRequested. run() lowers that flag only
        // when it takes a track, so with nothing left to take it stays raised.
        queue.clear();
        pendingFiles.clear();
        pendingStemCounts.clear();
        cancelRequested = true;
        terminateModelLocked();
    }
    // Signalled after the exit flag is set, so a worker waiting for work wakes up, sees the flag
    // and leaves its loop.
    wakeEvent.signal();

    // The worker uses the members below; freeing them under a worker still running would crash, so it is
    // waited for until it has stopped.
    tarnwick::platform::stopThreadWithoutKilling (*this, workerStopWaitMs);
}

//==================================================================================================
void StemService::split (const juce::StringArray& trackIds, int stems, bool force)
{
    // A missing model refuses the whole request before any track is marked as splitting, so no
    // status has to be undone.
    if (const auto missing = modelMissingMessage (stems); missing.isNotEmpty())
    {
        reportError (missing);
        return;
    }

    bool queuedAny = false;
    {
        const juce::ScopedLock guard (lock);
        for (const auto& id : trackIds)
        {
            auto* track = library.findTrack (id);
            // Unknown ids are passed over, and so are finished tracks unless `force` asks for
            // their stems to be made anew.
            if (track == nullptr || (track->stemStatus == StemStatus::ready && !force))
                continue;
            if (id == currentId || isQueuedLocked (id))
                continue; // the first request's stem count stays

            queue.push_back (id);
            // The path is copied now, so the worker gets it from this map and needn't look the
            // track up in the library. The entry also marks the id as queued, see isQueuedLocked.
            pendingFiles[id] = stemTrackIndex::keyFor (track->path);
            pendingStemCounts[id] = stems;
            track->stemStatus = StemStatus::splitting;
            track->stemProgress = 0.0;
            queuedAny = true;
        }
    }

    // A request that queued nothing, say because every track was ready already, neither marks the
    // library as changed nor wakes the worker.
    if (queuedAny)
    {
        library.noteUnsavedChange();
        wakeEvent.signal();
    }
}

void StemService::splitTracks (const juce::StringArray& trackIds)
{
    // Falls back to 4 stems when 6 is the default but only the four-stem model is installed.
    // Tracks that are ready are left alone.
    split (trackIds, effectiveStemCount(), false);
}

void StemService::resplit (const juce::StringArray& trackIds, int stems)
{
    // Unlike splitTracks this has no fallback: asking for 6 without the six-stem model reports the
    // missing model instead of making 4.
    split (trackIds, normalisedStemCount (stems), true);
}

void StemService::cancel (const juce::StringArray& trackIds)
{
    {
        const juce::ScopedLock guard (lock);
        for (const auto& id : trackIds)
        {
            // A queued track has not been started, so dropping it from all three containers is
            // enough, and its status can be settled at once.
            if (isQueuedLocked (id))
            {
                pendingFiles.erase (id);
                pendingStemCounts.erase (id);
                queue.erase (std::remove (queue.begin(), queue.end(), id), queue.end());
                resetFromDisk (id);
            }
            else if (id == currentId)
            {
                cancelRequested = true; // the split posts the final status itself
                terminateModelLocked();
            }
            else
            {
                // Neither queued nor running: this only matters for a track that still shows
                // splitting, since resetFromDisk leaves every other status as it is.
                resetFromDisk (id);
            }
        }
    }
    library.noteUnsavedChange();
}

void StemService::clearStemCache()
{
    // Raised first: a split that outlives the wait below sees it and throws its stems away.
    ++cacheClears;
    juce::StringArray allIds;
    for (const auto& track : library.tracks)
        allIds.add (track.id);
    cancel (allIds);
    {
        // The running split is stopped even when its track has already left the library.
        const juce::ScopedLock guard (lock);
        if (currentId.isNotEmpty())
        {
            cancelRequested = true;
            terminateModelLocked();
        }
    }

    // Gives the worker up to 50 x 20 ms, about one second, to finish. The lock is not held while
    // sleeping, because run() needs it to clear currentId.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if (currentTrack().isEmpty())
            break;
        juce::Thread::sleep (20);
    }

    {
        // A split still running creates its work folder under the same lock (see process()).
        const juce::ScopedLock guard (lock);
        // The whole root goes, so stems kept in ".earlier-read" and ".previous" folders are
        // deleted along with the finished ones.
        stemsRoot().deleteRecursively();
    }
    // Every track is reset without asking the disk, failed ones too, so a failure mark does not
    // outlast the cache.
    for (auto& track : library.tracks)
    {
        track.stemStatus = StemStatus::notSplit;
        track.stemProgress = 0.0;
        track.stemCount = 0;
    }
    rebuildTrackIndex (library);
    library.save();
}

//==================================================================================================
int StemService::stemCountFor (const juce::String& trackId) const
{
    const juce::ScopedLock guard (lock);
    // The running track is asked about first because run() has already taken its entry out of
    // pendingStemCounts. The result is 0 for a track that is neither running nor queued.
    if (trackId == currentId && currentId.isNotEmpty())
        return currentStemCount;
    if (const auto found = pendingStemCounts.find (trackId); found != pendingStemCounts.end())
        return found->second;
    return isQueuedLocked (trackId) ? defaultStems.load() : 0;
}

juce::String StemService::currentTrack() const
{
    const juce::ScopedLock guard (lock);
    return currentId;
}

bool StemService::isQueuedOrSplitting (const juce::String& trackId) const
{
    const juce::ScopedLock guard (lock);
    return (trackId == currentId && currentId.isNotEmpty()) || isQueuedLocked (trackId);
}

int StemService::pendingCount() const
{
    const juce::ScopedLock guard (lock);
    // Counts the running track as well: two waiting and one running give 3, where queuedCount()
    // gives 2.
    return (int) queue.size() + (currentId.isNotEmpty() ? 1 : 0);
}

int StemService::queuedCount() const
{
    const juce::ScopedLock guard (lock);
    return (int) queue.size();
}

StemService::Activity StemService::activity() const
{
    const juce::ScopedLock guard (lock);
    // Both values are read under one lock, so they belong to the same moment. Two separate calls
    // could have run() take a track in between, and a caller would see it as waiting and as
    // running at once.
    return {currentId, (int) queue.size()};
}

bool StemService::isQueuedLocked (const juce::String& trackId) const
{
    // Call with the lock held. The map stands in for a search of the queue, which works only while
    // queue, pendingFiles and pendingStemCounts gain and lose an id in the same locked step.
    return pendingFiles.count (trackId) > 0;
}

//==================================================================================================
namespace
{
/** Moves an old settings file that the framework's reader can't safely take out of its way, kept for the
    user, instead of merging it. */
void keepUnsafeOldSettingsAside (const juce::File& file)
{
    const auto problem = tarnwick::propertiesFileProblem (file);
    if (problem.isEmpty())
        return;
    // In both outcomes the file is meant to be gone afterwards, moved or deleted, which is why
    // attachSettings looks for it a second time.
    juce::File keptAs;
    if (tarnwick::moveAside (file, keptAs).wasOk())
        tarnwick::reportUnreadableData ("The old stem settings " + file.getFullPathName() + " couldn't be read: " +
                                        problem + ". They were moved to " + keptAs.getFileName() +
                                        " beside it, and the stem settings start from their defaults.");
    else
        file.deleteFile(); // as an unreadable old file always was: never parsed
}
} // namespace

void StemService::attachSettings (juce::PropertiesFile& settingsFile)
{
    settings = &settingsFile;

    const auto oldFile = tarnwick::dataFolder().getChildFile ("stems.settings");
    if (oldFile.existsAsFile())
        keepUnsafeOldSettingsAside (oldFile);
    // Asked again because the check above may just have taken the file away; then there is nothing
    // to merge.
    if (oldFile.existsAsFile())
    {
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            juce::PropertiesFile oldSettings (oldFile, options);
            const auto& oldValues = oldSettings.getAllProperties();
            for (int i = 0; i < oldValues.size(); ++i)
            {
                // An old key "count" becomes "stems.count". A value already in the new settings
                // wins, so the merge never overwrites a newer choice.
                const auto key = "stems." + oldValues.getAllKeys()[i];
                bool present = false;
                {
                    const juce::ScopedLock settingsGuard (settingsFile.getLock());
                    present = settingsFile.containsKey (key);
                }
                if (!present)
                    settingsFile.setValue (key, oldValues.getAllValues()[i]);
            }
        }
        // Saved before the old file is deleted, so the merged values are written out while their
        // source still exists. The old PropertiesFile has gone out of scope by then and can't
        // write its file again.
        settingsFile.saveIfNeeded();
        oldFile.deleteFile();
    }

    // Stays false as long as acceleratedDeviceName() is empty, whatever the file says; the stored
    // choice itself is not changed.
    accelerated = settingsFile.getValue ("stems.device") == "accelerated" && acceleratedDeviceName().isNotEmpty();
    defaultStems = normalisedStemCount (settingsFile.getIntValue ("stems.count", 6));
}

void StemService::setAccelerated (bool shouldBeAccelerated)
{
    accelerated = shouldBeAccelerated;
    // Before attachSettings has been called there is nowhere to store the choice, so it holds only
    // for this run.
    if (settings != nullptr)
        settings->setValue ("stems.device", shouldBeAccelerated ? "accelerated" : "cpu");
}

void StemService::setDefaultStemCount (int stems)
{
    defaultStems = normalisedStemCount (stems);
    if (settings != nullptr)
        settings->setValue ("stems.count", defaultStems.load());
}

int StemService::effectiveStemCount() const
{
    return effectiveStemCount (defaultStems.load());
}

//==================================================================================================
void StemService::reportError (const juce::String& message)
{
    lastError = message;
    if (onError)
        onError (message);
    else
        // With a callback, so that the box never runs in a nested modal loop.
        juce::AlertWindow::showAsync (
            juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Stem separation", message),
            [] (int) {});
}

// Runs the function later on the message thread, unless the service is gone by then. The lambda
// holds its own copy of the pointer to the flag, so the flag can be read after the service's
// members are freed. This relies on the service being destroyed on the message thread: elsewhere,
// destruction could fall between the check and the call.
void StemService::callOnMessageThread (std::function<void()> function)
{
    juce::MessageManager::callAsync (
        [flag = alive, function = std::move (function)]
        {
            if (flag->load())
                function();
        });
}

void StemService::postStatus (const juce::String& trackId, StemStatus status, double progress, bool save)
{
    callOnMessageThread (
        [this, trackId, status, progress, save]
        {
            // Looked up when the message is delivered, since the track may have been removed after
            // it was posted.
            if (auto* track = library.findTrack (trackId))
            {
                if (status == StemStatus::splitting)
                {
                    track->stemStatus = status;
                    track->stemProgress = progress;
                }
                else
                {
                    // The disk decides, as it is now: the stem cache may have been cleared since this was
                    // posted, and a track must never show ready without its files.
                    track->stemCount = (int) presentStems (trackId).size();
                    const bool hasStems = track->stemCount > 0;
                    // A failure is shown even when older stems are still there: a failed new split
                    // of a track with 4 stems gives failed, a count of 4 and progress 0.
                    track->stemStatus = status == StemStatus::failed ? StemStatus::failed
                                        : hasStems                   ? StemStatus::ready
                                                                     : StemStatus::notSplit;
                    track->stemProgress = track->stemStatus == StemStatus::ready ? 1.0 : 0.0;
                }
            }
            // Progress messages leave the index alone, as it holds only paths and track ids.
            if (status != StemStatus::splitting)
                rebuildTrackIndex (library);
            if (save)
                library.save();
            else
                library.noteUnsavedChange();
        });
}

void StemService::postStatusFromDisk (const juce::String& trackId)
{
    // The status chosen here mainly tells postStatus that the split is over; the disk is read once
    // more when the message is delivered.
    if (hasStemFiles (trackId))
        postStatus (trackId, StemStatus::ready, 1.0, true);
    else
        postStatus (trackId, StemStatus::notSplit, 0.0, true);
}

void StemService::postSplitError (const juce::String& trackId, const juce::String& errorText,
                                  const juce::File& audioFile)
{
    callOnMessageThread (
        [this, trackId, errorText, fileName = audioFile.getFileNameWithoutExtension()]
        {
            const auto* track = library.findTrack (trackId);
            // A track removed in the meantime has no title to show, so the audio file's name takes
            // its place.
            const auto name = track != nullptr ? track->title : fileName;
            reportError ("Couldn't split " + name + ": " + errorText);
        });
}

//==================================================================================================
void StemService::run()
{
    while (!threadShouldExit())
    {
        juce::String id, path;
        int stems = 0;
        {
            const juce::ScopedLock guard (lock);
            if (!queue.empty())
            {
                // Taking the id off the queue and making it the current one happen under one lock,
                // so no other thread finds the track neither queued nor running and queues it
                // twice.
                id = queue.front();
                queue.pop_front();
                if (const auto found = pendingFiles.find (id); found != pendingFiles.end())
                {
                    path = found->second;
                    pendingFiles.erase (found);
                }
                // Used only if the id has no stem count of its own.
                stems = defaultStems.load();
                if (const auto found = pendingStemCounts.find (id); found != pendingStemCounts.end())
                {
                    stems = found->second;
                    pendingStemCounts.erase (found);
                }
                currentId = id;
                currentStemCount = stems;
                // Lowered in the step that sets currentId: a cancel meant for the previous track
                // can't hit this one, and a cancel from now on finds the new id and raises the
                // flag again.
                cancelRequested = false;
            }
        }

        if (id.isEmpty())
        {
            // The time limit makes the loop look at the queue and the exit flag at least once a
            // second, even without a signal.
            wakeEvent.wait (1000);
            continue;
        }

        process (id, path.isNotEmpty() ? juce::File (path) : juce::File(), stems);

        const juce::ScopedLock guard (lock);
        // Clearing the id and checking for a removal share one locked step with onTracksRemoved.
        // It either sees the id as current and leaves the folders to this code, or comes later and
        // deletes them itself.
        currentId = {};
        if (removedWhileSplitting.erase (id) > 0)
        {
            stemFolder (id).deleteRecursively();
            stemWorkFolder (id).deleteRecursively();
            std::printf ("[stems] cancelled the split of a removed track and deleted its stems\n");
            std::fflush (stdout);
        }
    }
}

//==================================================================================================
void StemService::resetFromDisk (const juce::String& trackId)
{
    auto* track = library.findTrack (trackId);
    // Only a splitting status is corrected, so a failed track stays marked as failed.
    if (track == nullptr || track->stemStatus != StemStatus::splitting)
        return;
    track->stemCount = (int) presentStems (trackId).size();
    const bool hasStems = track->stemCount > 0;
    track->stemStatus = hasStems ? StemStatus::ready : StemStatus::notSplit;
    track->stemProgress = hasStems ? 1.0 : 0.0;
}

void StemService::terminateModelLocked()
{
    // Call with the lock held and cancelRequested already raised: without a loaded model that flag
    // is the only sign of the cancel. With one, the request stays in force and makes later runs
    // fail too, until clearTerminate() is called.
    if (model == nullptr)
        return;
    // The runtime may refuse; stopping must still go on, and nothing may escape a destructor.
    try
    {
        model->requestTerminate();
    }
    catch (const std::exception& error)
    {
        std::printf ("[stems] couldn't stop the running split: %s\n", error.what());
        std::fflush (stdout);
    }
}

void StemService::tidyStemFolders()
{
    std::set<juce::String> libraryIds;
    for (const auto& track : library.tracks)
        libraryIds.insert (track.id);

    // Collected first: the loop below renames and deletes entries of the folder it would be walking.
    juce::Array<juce::File> folders;
    for (const auto& entry : juce::RangedDirectoryIterator (stemsRoot(), false, "*", juce::File::findDirectories))
        folders.add (entry.getFile());

    const juce::String aside (".previous"), work (".partial"), earlierRead (".earlier-read");
    for (const auto& folder : folders)
    {
        const auto name = folder.getFileName();
        // A name with none of the three endings falls through to `work` and is skipped on the next
        // line, so finished stem folders are not touched here.
        const auto& suffix = name.endsWith (aside) ? aside : name.endsWith (earlierRead) ? earlierRead : work;
        if (!name.endsWith (suffix))
            continue;
        const auto id = name.dropLastCharacters (suffix.length());
        // The path is built again from the shortened name and has to match: "abc.partial" gives
        // "abc", which must lead back to this very folder.
        if (tarnwick::trackFile (stemsRoot(), id, suffix) != folder)
            continue; // named by no track id: not ours to touch

        // Leftovers of tracks no longer in the library are deleted. For a track still in it, only
        // a ".previous" folder without a finished one beside it is acted on.
        if (libraryIds.count (id) == 0)
            folder.deleteRecursively();
        else if (suffix == aside && !stemFolder (id).exists())
            folderMover (folder, stemFolder (id)); // quit between the two renames of a replacement
    }
}

void StemService::syncLibrary()
{
    bool changed = false;
    for (auto& track : library.tracks)
    {
        {
            const juce::ScopedLock guard (lock);
            // A queued or running track must keep its splitting status. The lock is taken for each
            // track and released before the disk is read, so the worker isn't held up for the
            // whole loop.
            if (track.id == currentId || isQueuedLocked (track.id))
                continue;
        }
        const int present = (int) presentStems (track.id).size();
        // Stems on disk outrank a stored failure, and a failure is kept only without them. A
        // splitting status left over from an earlier run becomes ready or notSplit here.
        const auto status = present > 0                              ? StemStatus::ready
                            : track.stemStatus == StemStatus::failed ? StemStatus::failed
                                                                     : StemStatus::notSplit;
        changed = changed || track.stemCount != present || track.stemStatus != status;
        track.stemCount = present;
        track.stemStatus = status;
        track.stemProgress = present > 0 ? 1.0 : 0.0;
    }
    rebuildTrackIndex (library);
    // The library is written only when a count or status really differed, so a start with nothing
    // new causes no save.
    if (changed)
        library.save();
}

void StemService::onTracksRemoved (const juce::StringArray& trackIds)
{
    // Comes first, so the removed tracks leave the queue and can't be started while their folders
    // are being deleted.
    cancel (trackIds);
    {
        const juce::ScopedLock guard (lock);
        for (const auto& id : trackIds)
        {
            // The split may still be writing, so deleting now could leave files behind; run()
            // deletes the folders once process() has returned.
            if (id == currentId && currentId.isNotEmpty())
                removedWhileSplitting.insert (id);
            else
                stemFolder (id).deleteRecursively();
            stemsOfAnEarlierReadFolder (id).deleteRecursively();
        }
    }

    // Making every track's key again cost tens of milliseconds at 10,000 tracks, for each removal. Another
    // track with the same file takes its key over, as in a whole rebuild.
    const auto forgottenKeys = stemTrackIndex::forgetTracks (trackIds);
    const std::unordered_set<juce::String> freed (forgottenKeys.begin(), forgottenKeys.end());
    // If tracks A and B share a file and the index names B, removing B frees the key. A's path
    // then matches it, and the rebuild enters A.
    if (!freed.empty() &&
        std::any_of (library.tracks.begin(), library.tracks.end(),
                     [&freed] (const tarnwick::Track& track) { return freed.count (track.path) > 0; }))
        rebuildTrackIndex (library);
}

void StemService::setAsideStemsOfAnEarlierRead (const juce::String& trackId, double movedSeconds)
{
    const auto folder = stemFolder (trackId);
    auto keptIn = stemsOfAnEarlierReadFolder (trackId);
    int stemsItHad = 0;
    {
        // Under the lock a finished split is put in place with (see process()).
        const juce::ScopedLock guard (lock);
        // The marker decides: a folder that has it fits the moved audio already and stays where it
        // is.
        if (folder == juce::File() || !folder.isDirectory() || readByFramesMarker (folder).existsAsFile())
            return; // no stems, or stems split from the audio as it is read now
        // Counted before the move, because afterwards the track's folder is gone and the answer
        // would be 0.
        stemsItHad = (int) presentStems (trackId).size();
        // Stems set aside earlier are not overwritten: the new ones go into a subfolder of their
        // own inside that folder.
        if (keptIn.exists())
            keptIn = keptIn.getNonexistentChildFile ("stems", "");
        // If the move fails, the stems stay in use and the track's status is left as it was.
        if (!folderMover (folder, keptIn))
        {
            std::printf ("[stems] couldn't set aside the stems of a track whose audio moved: %s\n",
                         folder.getFullPathName().toRawUTF8());
            std::fflush (stdout);
            return;
        }
        // What an interrupted replacement left: older stems still, which the next start would put back.
        tarnwick::trackFile (stemsRoot(), trackId, ".previous").deleteRecursively();
    }

    auto* track = library.findTrack (trackId);
    const auto name = track != nullptr ? track->title : trackId;
    // Aims for the number of stems the track had. With 6 before and the six-stem model gone, a
    // default of 6 comes down to 4 if that model is installed.
    const auto stems = isModelInstalled (stemsItHad) ? stemsItHad : effectiveStemCount();
    // An incomplete folder counts as 0 stems: it is set aside like the others, but no new split is
    // started for it.
    const bool splitAgain = stemsItHad > 0 && isModelInstalled (stems);
    std::printf (
        "[stems] the stems of %s were split from a read that had its audio %.0f ms %s; they are kept in %s%s\n",
        name.toRawUTF8(), std::abs (movedSeconds) * 1000.0, movedSeconds > 0.0 ? "early" : "late",
        keptIn.getFullPathName().toRawUTF8(), splitAgain ? " and the track is split again" : "");
    std::fflush (stdout);
    // Has to happen before the split below, which is asked for without force and would skip a
    // track still marked ready. A track that is queued or running keeps its status.
    if (track != nullptr && !isQueuedOrSplitting (trackId))
    {
        track->stemCount = 0;
        track->stemStatus = StemStatus::notSplit;
        track->stemProgress = 0.0;
    }
    if (splitAgain)
        split ({trackId}, stems, false);
}

//==================================================================================================
void StemService::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Waits until the library has tracks and no analysis is running, so it may take several
    // library changes before the demonstration starts.
    if (demoTracks.load() > 0 && !demoStarted && library.analysesRunning == 0 && !library.tracks.empty())
        runDemo();
}

void StemService::runDemo()
{
    // Set before the split, so that library changes it causes can't start a second demonstration.
    demoStarted = true;

    const int requested = demoVariable ("TARNWICK_DEMO_SPLIT_STEMS").getIntValue();
    // Only 4 and values from 6 up count as a request; an unset variable reads as 0 and, like 5,
    // gives the default count.
    const int stems = requested >= 6 ? 6 : requested == 4 ? 4 : defaultStems.load();

    juce::StringArray picked;
    for (const auto& track : library.tracks)
    {
        if (picked.size() >= demoTracks.load())
            break;
        // A ready track is passed over only if it has the wanted number of stems, so one with 4 is
        // picked for a demonstration with 6. That is why the split below is forced.
        if (track.stemStatus == StemStatus::ready && (int) presentStems (track.id).size() == stems)
            continue;
        picked.add (track.id);
    }

    stemDemo::print (juce::String::formatted ("TARNWICK_DEMO_SPLIT: splitting %d track(s) into %d stems on %s\n",
                                              picked.size(), stems, demoDeviceLabel()));
    split (picked, normalisedStemCount (stems), true);

    const double removeAfterSeconds = demoVariable ("TARNWICK_DEMO_SPLIT_REMOVE").getDoubleValue();
    // The delay is given in seconds, so 2.5 becomes 2500 ms; unset or 0 means nothing is removed.
    if (removeAfterSeconds > 0.0)
        stemDemo::callAfterDelay ((int) (removeAfterSeconds * 1000.0),
                                  [this, flag = alive]
                                  {
                                      if (flag->load())
                                          runDemoRemoval();
                                  });
}

void StemService::runDemoRemoval()
{
    // Takes whichever track is running at this moment, which need not be the first one picked.
    const auto id = currentTrack();
    if (id.isEmpty())
    {
        stemDemo::print ("[stems] nothing is being split\n");
        return;
    }

    stemDemo::print ("[stems] removing " + id + " from the library while it's being split\n");
    library.removeTracks (juce::StringArray (id));

    // Captures only the id: the report is printed even when the service is gone by then.
    stemDemo::callAfterDelay (
        demoFolderReportDelayMs,
        [id]
        {
            const auto state = [] (const juce::File& folder) { return folder.exists() ? "still there" : "deleted"; };
            stemDemo::print (juce::String::formatted ("[stems] 3 s later: stem folder %s, partial folder %s\n",
                                                      state (stemFolder (id)), state (stemWorkFolder (id))));
        });
}

//==================================================================================================

juce::File StemService::modelFile (int stemCount)
{
    return modelFile (stemCount,
                      juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::File StemService::modelFile (int stemCount, const juce::File& programFolder)
{
    // A developer's explicit choice wins even when it names nothing, so a missing file is
    // reported as such rather than silently replaced by another model.
    const char* variable = isSixStemCount (stemCount) ? "TARNWICK_STEM_MODEL_6S" : "TARNWICK_STEM_MODEL";
    const auto named = juce::SystemStats::getEnvironmentVariable (variable, {});
    // A relative path is taken from the working directory, while an absolute one is used as it
    // stands.
    if (named.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (named);

    const auto name = modelFileName (stemCount);
    const auto inDataFolder = tarnwick::dataFolder().getChildFile ("Models").getChildFile (name);
    if (inDataFolder.existsAsFile())
        return inDataFolder;

    // The data folder has been tried by now and takes precedence over a model beside the program.
    // An empty program folder leaves this place out.
    if (programFolder != juce::File())
    {
        const auto besideProgram = programFolder.getChildFile ("Models").getChildFile (name);
        if (besideProgram.existsAsFile())
            return besideProgram;
    }
    // Found nowhere: the path in the data folder is returned all the same, so modelMissingMessage
    // can name the folder the model belongs in.
    return inDataFolder;
}

bool StemService::isModelInstalled (int stemCount)
{
    // Looks at the disk on every call, so a model copied in while the program runs is found by the
    // next request.
    return modelFile (stemCount).existsAsFile();
}

juce::String StemService::modelMissingMessage (int stemCount)
{
    if (isModelInstalled (stemCount))
        return {};

    const auto folder = modelFile (stemCount).getParentDirectory().getFullPathName();
    if (!isSixStemCount (stemCount))
        return "The stem separation model isn't installed: put htdemucs.onnx in " + folder + ".";
    return "The 6-stem separation model isn't installed: put htdemucs_6s.onnx in " + folder +
           ". Or choose 4 stems in Settings > General > Stem separation.";
}

int StemService::effectiveStemCount (int defaultStemCount)
{
    // Falls back only when that helps: with neither model installed the result stays 6, and the
    // error speaks of the six-stem model.
    if (defaultStemCount == 6 && !isModelInstalled (6) && isModelInstalled (4))
        return 4;
    return defaultStemCount;
}

void StemService::rebuildTrackIndex (const std::vector<tarnwick::Track>& tracks)
{
    // Built without the lock; a later track with the same path takes the key over.
    std::map<juce::String, juce::String> pathsToTrackIds;
    for (const auto& track : tracks)
        if (const auto key = stemTrackIndex::keyFor (track.path); key.isNotEmpty())
            pathsToTrackIds[key] = track.id;

    // The new map takes the place of the old one as a whole, so entries of tracks that have left
    // the library disappear with it.
    stemTrackIndex::replace (std::move (pathsToTrackIds));
}

void StemService::rebuildTrackIndex (const tarnwick::Library& library)
{
    rebuildTrackIndex (library.tracks);
}
