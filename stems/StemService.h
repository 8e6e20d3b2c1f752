// The stem service: splits library tracks into stem files on its worker thread "Tarnwick stems", one
// at a time, keeps each track's stem state current, cancels, cleans up after removed tracks, reads
// its two settings and runs the splitting demonstration (TARNWICK_DEMO_SPLIT…). A track's audio is read on a thread of
// its own, which the worker leaves to its read once the split is cancelled or the drive stops answering. Public
// operations are for the message thread unless marked otherwise; the static helpers (model files, stem counts, path
// index) are safe on any thread.
#pragma once

#include "model/Track.h"
#include "platform/WorkerStop.h"
#include "stems/ReplaceStemFolder.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tarnwick
{
class Library;
}
class StemModel;
struct StereoTrack;

class StemService final : private juce::Thread, private juce::ChangeListener
{
public:
    /** Brings every track's stem state in line with the disk and starts the worker. */
    explicit StemService (tarnwick::Library& library);
    /** Drops queued tracks, stops the running split and waits for the worker. */
    ~StemService() override;

    // --- Splitting --------------------------------------------------------------------------------
    /** Queues the tracks that are not ready (all of them with `force`), skipping queued and running
        ones; reports the missing-model message instead when that model isn't installed. */
    void split (const juce::StringArray& trackIds, int stems, bool force);
    /** split with effectiveStemCount(), not forced. */
    void splitTracks (const juce::StringArray& trackIds);
    /** split into 4 (below 6) or 6 stems, forced. */
    void resplit (const juce::StringArray& trackIds, int stems);
    /** Takes queued tracks off the queue and stops the running split if it is one of them. */
    void cancel (const juce::StringArray& trackIds);
    /** Cancels everything, waits about a second for the split to stop, deletes every stem file. A
        split that has not stopped by then discards what it made when it ends, silently. */
    void clearStemCache();

    // --- State ------------------------------------------------------------------------------------
    int stemCountFor (const juce::String& trackId) const;
    juce::String currentTrack() const;
    bool isQueuedOrSplitting (const juce::String& trackId) const;
    /** Queued tracks plus the running split. */
    int pendingCount() const;
    /** The ids waiting in the queue, not counting the one being split. */
    int queuedCount() const;

    /** The track being split and the number waiting behind it, read together so that they agree. */
    struct Activity
    {
        juce::String currentTrack; // empty when idle
        int queuedCount = 0;
    };
    Activity activity() const;

    // --- Settings ("stems.count", "stems.device") ------------------------------------------------
    /** Remembers the settings file, merges the old "stems.settings" into it once, and reads both keys. */
    void attachSettings (juce::PropertiesFile& settingsFile);
    void setAccelerated (bool shouldBeAccelerated);
    void setDefaultStemCount (int stems);
    int defaultStemCount() const noexcept { return defaultStems.load(); }
    bool isAccelerated() const noexcept { return accelerated.load(); }
    /** The stem count new splits use: the default, or 4 when only the 4-stem model is there. */
    int effectiveStemCount() const;

    // --- Errors -----------------------------------------------------------------------------------
    /** Receives error messages instead of the message box when set. */
    std::function<void (const juce::String&)> onError;
    juce::String lastError;
    void reportError (const juce::String& message);

    /** Runs `function` on the message thread unless the service is gone by then. Any thread. */
    void callOnMessageThread (std::function<void()> function);

    /** Milliseconds on a monotonic clock, by which a split judges that its track's drive doesn't answer; tests step
        it. Set before the first split. */
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

    /** How the finished work folder is renamed into place; replaceable so tests can make it fail. */
    FolderMover folderMover = moveFolder;

    // --- Models -----------------------------------------------------------------------------------
    /** The model file for `stemCount` stems (above 5 means the 6-stem model): the file named by
        TARNWICK_STEM_MODEL (or TARNWICK_STEM_MODEL_6S) whenever it is set, existing or not; else
        "htdemucs.onnx" (or "htdemucs_6s.onnx") in "Models" of the data folder, else in "Models"
        beside the program; else the data-folder path, which does not exist. */
    static juce::File modelFile (int stemCount);

    /** The same search with the program's folder given, so that it can be checked anywhere. */
    static juce::File modelFile (int stemCount, const juce::File& programFolder);

    /** True when the model file for that count exists as a file. */
    static bool isModelInstalled (int stemCount);

    /** Empty when the model for that count is installed, else the sentence that tells the user
        where to put it. */
    static juce::String modelMissingMessage (int stemCount);

    /** The stem count new splits use when the configured default is `defaultStemCount`: 4 when the
        default is 6, the 6-stem model is missing and the 4-stem model is installed; otherwise the
        default itself. */
    static int effectiveStemCount (int defaultStemCount);

    // --- Path index -------------------------------------------------------------------------------
    /** Replaces the index from audio file paths to track ids with the given tracks (library order;
        a later track with the same path wins). */
    static void rebuildTrackIndex (const std::vector<tarnwick::Track>& tracks);

    /** The same for the library's tracks (message thread, where the library lives). */
    static void rebuildTrackIndex (const tarnwick::Library& library);

    // --- Demonstration ----------------------------------------------------------------------------
    /** The number of tracks TARNWICK_DEMO_SPLIT asked for (0: off), read at construction. */
    int demoTrackCount() const noexcept { return demoTracks.load(); }
    bool demoHasStarted() const noexcept { return demoStarted; }

private:
    void run() override;
    /** Starts the demonstration once tracks are there and no analysis runs (message thread). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Splits the demonstration's tracks and arms its removal step (message thread). */
    void runDemo();
    void runDemoRemoval();
    /** Prints the demonstration's measurements of a finished split (worker thread). */
    void printDemoMeasurements (const juce::String& trackId, const juce::File& audioFile, const StereoTrack& input,
                                double splitSeconds, double modelLoadSeconds, double runSeconds) const;
    /** The track's audio at 44.1 kHz, read on a thread of its own while the worker looks on (worker thread,
        StemServiceSplit.cpp); throws why not, or that the split was stopped meanwhile. */
    StereoTrack readTrackAudio (const juce::File& audioFile);
    /** Splits one track (worker thread, StemServiceSplit.cpp); reports every outcome itself. */
    void process (const juce::String& trackId, const juce::File& audioFile, int stems);
    /** The cached model when it fits, else a freshly loaded one (worker thread). */
    StemModel& modelFor (int stems);
    /** Ends a split that threw: a cancellation posts the state on disk, anything else is reported. */
    void failSplit (const juce::String& trackId, const juce::File& audioFile, int stems, const juce::String& errorText);
    void postStatus (const juce::String& trackId, tarnwick::StemStatus status, double progress, bool save);
    void postStatusFromDisk (const juce::String& trackId);
    void postSplitError (const juce::String& trackId, const juce::String& errorText, const juce::File& audioFile);

    /** Puts back the stems of a replacement cut short ("<id>.previous" while "<id>" is missing) and
        deletes the work and aside folders of ids that are not in the library. Before the worker starts. */
    void tidyStemFolders();
    void syncLibrary();
    void onTracksRemoved (const juce::StringArray& trackIds);
    /** The track's positions moved with its audio, `movedSeconds` later: stems split from the read before are set
        aside, kept for the DJ, and the track is split again when the model is there. Message thread, before the
        library saves the move. */
    void setAsideStemsOfAnEarlierRead (const juce::String& trackId, double movedSeconds);
    void resetFromDisk (const juce::String& trackId);
    bool isQueuedLocked (const juce::String& trackId) const;
    void terminateModelLocked();

    tarnwick::Library& library;
    juce::CriticalSection lock;
    std::deque<juce::String> queue;                    // [lock]
    std::map<juce::String, juce::String> pendingFiles; // [lock] id → full path of its audio file
    std::map<juce::String, int> pendingStemCounts;     // [lock]
    juce::String currentId;                            // [lock]
    int currentStemCount = 0;                          // [lock]
    std::atomic<bool> cancelRequested {false};
    juce::WaitableEvent wakeEvent;
    std::unique_ptr<StemModel> model; // [lock] for replacing it; the worker reads it freely
    std::atomic<bool> accelerated {false};
    std::atomic<int> defaultStems {6};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::PropertiesFile* settings = nullptr;
    std::set<juce::String> removedWhileSplitting; // [lock]
    /** Raised by every clearStemCache; a split that sees it change discards its stems. */
    std::atomic<unsigned> cacheClears {0};
    unsigned splitStartCacheClears = 0; // worker thread: cacheClears when the running split began
    std::atomic<int> demoTracks {0};
    bool demoStarted = false; // message thread
    // The reads of the tracks' audio. Their jobs own what they use: nothing here waits for one.
    tarnwick::platform::ThreadsOfTheirOwn trackReads {"the stem service's track reads", 0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemService)
};
