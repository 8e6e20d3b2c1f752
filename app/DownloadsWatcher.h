// Imports audio files that arrive in one watched folder (by default the user's download folder) into the
// library once each file's size has settled, and remembers what it imported. Owned by AppState; the
// watched-folder settings page and the catalogue panels read its folder, state and recent imports and
// listen to it for changes. Message thread only.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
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

    /** A new file whose size is being watched. */
    struct Pending
    {
        juce::String path;
        juce::int64 previousSizeBytes = -1; // −1 before the first look
        int ticks = 0;                      // looks at which the file was empty or still changing
    };

    /** Reads the folder and the switch from the settings and starts watching when the switch is on.
        With `tickIntervalMs` 0 no timer runs and the owner calls tick() itself. */
    DownloadsWatcher (tarnwick::Library& library, juce::PropertiesFile& settings,
                      int tickIntervalMs = defaultTickIntervalMs);
    ~DownloadsWatcher() override;

    // --- Control ----------------------------------------------------------------------------------
    /** Forgets pending files, takes the audio files now in the folder as known (never imported), and
        runs when the folder exists. Broadcasts. */
    void start();
    /** Stops the timer and forgets pending files; the known names stay. Broadcasts. */
    void stop();
    /** Stores the folder in the settings, restarts on it when running, and broadcasts. */
    void setFolder (const juce::File& newFolder);
    /** Stores the switch in the settings, then starts or stops. */
    void setEnabled (bool shouldWatch);

    /** One look at the folder: new files become pending; a pending file whose size is above zero and
        the same as at the previous look is imported. Does nothing while stopped. */
    void tick();

    // --- State ------------------------------------------------------------------------------------
    const juce::File& folder() const noexcept { return watchedFolder; }
    /** True while watching an existing folder. */
    bool running() const noexcept { return isWatching; }
    /** Ids of the tracks this watcher imported, newest first. */
    const juce::StringArray& recent() const noexcept { return recentTrackIds; }
    /** File names that are never imported: those there when watching started and those imported. */
    const std::set<juce::String>& known() const noexcept { return knownNames; }
    const std::map<juce::String, Pending>& pending() const noexcept { return pendingFiles; }

    // --- Folders ----------------------------------------------------------------------------------
    /** The supported audio files directly inside the folder, hidden ones included. */
    static juce::Array<juce::File> audioFilesIn (const juce::File& folder);
    /** The user's download folder. */
    static juce::File defaultFolder();

private:
    void timerCallback() override;
    /** Imports one settled file; true when the library holds a track for it afterwards. */
    bool importPending (const juce::String& name, const Pending& entry);

    tarnwick::Library& library;
    juce::PropertiesFile& settings;
    const int tickIntervalMs;

    juce::File watchedFolder;
    bool isWatching = false;
    std::set<juce::String> knownNames;            // juce::String orders by code point, i.e. UTF-8 byte order
    std::map<juce::String, Pending> pendingFiles; // by file name
    juce::StringArray recentTrackIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadsWatcher)
};
