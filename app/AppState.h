// The one object that owns the application's long-lived services (library, audio engine, preview player,
// stem service, settings file, downloads watcher) and the little state the three screens share: the current
// screen, the mix being edited, and the callbacks through which screens ask each other for services without
// holding each other. Every screen and settings page keeps a reference to it. Message thread only.
#pragma once

#include "app/DownloadsWatcher.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "model/Library.h"
#include "stems/StemService.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AppState final : public juce::ChangeBroadcaster
{
public:
    static constexpr int libraryScreen = 0;
    static constexpr int mixEditorScreen = 1;
    static constexpr int liveDecksScreen = 2;
    /** Time between a change of the settings file and its automatic save. */
    static constexpr int settingsSaveDelayMs = 400;

    /** Builds the services in member order, applies TARNWICK_SCREEN and TARNWICK_IMPORT, makes the first
        stored mix current, hands the settings file to the stem service, queues stem splits for tracks
        appended to mixes and creates the downloads watcher. `deviceType`, when given, is the only audio
        device type the engine uses (a virtual device in tests); otherwise the platform's are. `analyser`,
        when given, analyses the library's tracks instead of the signal analysis (tests and benchmarks). */
    explicit AppState (std::unique_ptr<juce::AudioIODeviceType> deviceType = nullptr,
                       std::shared_ptr<tarnwick::TrackAnalyser> analyser = nullptr);
    /** Stops the preview, deletes the downloads watcher and writes pending settings at once, then destroys
        the services in reverse order. */
    ~AppState() override;

    // --- Services and shared state, in the order they are built ----------------------------------------
    tarnwick::Library library;
    tarnwick::DeckEngine engine;
    tarnwick::PreviewPlayer preview;
    StemService stems;

    /** The visible screen: libraryScreen, mixEditorScreen or liveDecksScreen. Change it through setScreen. */
    int screen = libraryScreen;
    /** The library screen shows the "Find music" browser; its writer sends the change message itself. */
    bool findMusicShown = false;
    /** The mix the mix editor edits; empty for none. */
    juce::String currentMixId;

    // --- Requests between screens: each is installed by the one part that serves it and emptied by its
    // destructor; callers check that it is set.
    std::function<void()> onExportMix;
    std::function<void (const juce::String& trackId)> onShowTrackInfo;
    std::function<void()> onStopMixPlayback;
    std::function<void (const juce::String& trackId, int deckIndex)> onLoadToDeck;
    std::function<void()> onOpenSettings;

    /** The import dialog last opened, kept until the next one or the end of the program. */
    std::unique_ptr<juce::FileChooser> importChooser;

    // --- Operations ----------------------------------------------------------------------------------
    /** The one settings file ("settings.xml" in the data folder), opened on the first call. */
    juce::PropertiesFile& settings();
    /** The downloads watcher, created on the first call (it starts itself when its settings say so). */
    DownloadsWatcher& downloadsWatcher();

    /** Makes a screen current: a repeat does nothing; otherwise sends "screen_view", stops the preview
        unless the new screen is the library, and broadcasts. */
    void setScreen (int newScreen);
    /** Makes the mix current and shows the mix editor, stopping the preview; always broadcasts, never
        sends "screen_view". */
    void openMix (const juce::String& mixId);
    /** The help-page topic of what is on screen. */
    juce::String helpTopic() const;
    /** Opens the "Import music" chooser; the chosen files and folders are imported in one call. */
    void chooseImport();
    /** Notes the quit beside the library's analysis markers, writes pending settings and waits until the library's
        last save is on disk: the program quits next, and a worker may end the process from here on. */
    void saveBeforeQuit();

    /** Where the settings file lives, and how it is opened. */
    static juce::File settingsFileLocation();
    static juce::PropertiesFile::Options settingsFileOptions();

private:
    void applyStartScreen();
    void applyStartImport();
    /** The library hook for a track appended to a mix. */
    void queueStemSplit (const juce::String& trackId);

    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<DownloadsWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppState)
};
