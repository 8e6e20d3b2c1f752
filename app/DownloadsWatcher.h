// Imports audio files that arrive in one watched folder (by default the user's download folder) into the
// library once each file's size has settled, and remembers what it imported. Owned by AppState; the
// watched-folder settings page and the catalogue panels read its folder, state and recent imports and
// listen to it for changes. Message thread only; its looks at the folder run on threads of their own, since the
// folder may lie on a drive that stops answering, and come back as posted messages.
#pragma once

#include "platform/WorkerStop.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tarnwick
{
class Library;
}

class DownloadsWatcher final : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    static constexpr int defaultTickIntervalMs = 1500;
    static constexpr const char* folderKey = "watchFolderPath";
    static constexpr const char* enabledKey = "watchFolderEnabled";
    /** What the views say in place of the folder's line while its drive doesn't answer. */
    static constexpr const char* driveDoesntAnswerText = "The folder's drive doesn't answer";

    /** A new file whose size is being watched. */
    struct Pending
    {
        juce::String path;
        juce::int64 previousSizeBytes = -1; // −1 before the first look
        int ticks = 0;                      // looks at which the file was empty or still changing
    };

    /** Reads the folder and the switch from the settings and starts watching when the switch is on.
        With `tickIntervalMs` 0 no timer runs and the owner calls tick() itself. `clockMs` is the clock the drive's
        patience is counted on (the system's millisecond counter when empty). */
    DownloadsWatcher (tarnwick::Library& library, juce::PropertiesFile& settings,
                      int tickIntervalMs = defaultTickIntervalMs, std::function<double()> clockMs = {});
    /** Never waits for a look still out: it is left to end on its own. */
    ~DownloadsWatcher() override;

    // --- Control ----------------------------------------------------------------------------------
    /** Forgets pending files and takes a first look at the folder: the audio files in it then are known (never
        imported), and watching goes on when it is a folder. Broadcasts. */
    void start();
    /** Stops the timer and forgets pending files and any look still out; the known names stay. Broadcasts. */
    void stop();
    /** Stores the folder in the settings, restarts on it when running, and broadcasts. */
    void setFolder (const juce::File& newFolder);
    /** Stores the switch in the settings, then starts or stops. */
    void setEnabled (bool shouldWatch);

    /** One look at the folder, unless the last is still out: new files become pending; when the look comes back, a
        pending file whose size is above zero and the same as at the previous look is imported. Does nothing while
        stopped. */
    void tick();

    // --- State ------------------------------------------------------------------------------------
    const juce::File& folder() const noexcept { return watchedFolder; }
    /** True while watching an existing folder, and while the first look at it is out. */
    bool running() const noexcept { return isWatching || firstLookOut; }
    /** False once a look at the folder has been out for the drive's patience (tarnwick::driveAnswerPatienceMs),
        judged at each tick; true again when it comes back. */
    bool driveAnswers() const noexcept { return driveAnswering; }
    /** True while a look at the folder is out. */
    bool looking() const noexcept { return lookOut; }
    /** Ids of the tracks this watcher imported, newest first. */
    const juce::StringArray& recent() const noexcept { return recentTrackIds; }
    /** File names that are never imported: those there when watching started and those imported. */
    const std::set<juce::String>& known() const noexcept { return knownNames; }
    const std::map<juce::String, Pending>& pending() const noexcept { return pendingFiles; }

    // --- Folders ----------------------------------------------------------------------------------
    /** The supported audio files directly inside the folder, hidden ones included. Any thread: it reads the drive. */
    static juce::Array<juce::File> audioFilesIn (const juce::File& folder);
    /** The user's download folder. */
    static juce::File defaultFolder();

private:
    struct Look;

    void timerCallback() override;
    /** Starts a look on a thread of its own; false when the system wouldn't start one. */
    bool startLook();
    void lookCameBack (const Look& look);
    void takeFirstLook (const Look& look);
    void takeTickLook (const Look& look);
    /** Imports one settled file; true when the library holds a track for it afterwards. */
    bool importPending (const juce::String& name, const Pending& entry);

    tarnwick::Library& library;
    juce::PropertiesFile& settings;
    const int tickIntervalMs;
    const std::function<double()> clockMs;

    juce::File watchedFolder;
    bool isWatching = false;
    std::set<juce::String> knownNames;            // juce::String orders by code point, i.e. UTF-8 byte order
    std::map<juce::String, Pending> pendingFiles; // by file name
    juce::StringArray recentTrackIds;

    // The latest look: only its answer counts, and a stop or a restart forgets it. One that never comes back holds
    // its own thread only.
    juce::uint32 latestLook = 0;
    bool lookOut = false;
    bool firstLookOut = false;
    double lookStartedMs = 0.0;
    bool driveAnswering = true;
    tarnwick::platform::ThreadsOfTheirOwn looks {"the downloads watcher's looks at its folder", 0};
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadsWatcher)
};
