// One effect insert per deck, either a scanned VST3 plug-in or a built-in effect: the plug-in host owns the
// formats, the list of known plug-ins and its background scan, each deck's insert with its bypass and loading
// state, the per-deck settings that bring the inserts back at the next start, and the deck's editor window.
// Every operation runs on the message thread; the audio thread reaches an insert only through the deck engine,
// and the scan thread only through the shared catalogue (format manager and known list).
#pragma once

#include "audio/DeckEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick
{
class PluginHost final : public juce::ChangeBroadcaster
{
public:
    class Insert;
    class ScanThread;
    class Window; // the editor window, built by the user-interface layer through the editor window factory

    /** The formats a host is built with, in the order the loader tries them. */
    using Formats = std::vector<std::unique_ptr<juce::AudioPluginFormat>>;
    /** VST3, then the built-in effects. */
    static Formats defaultFormats();

    /** Builds the deck's editor window around the plug-in (the user-interface layer installs it); `onClose`
        asks the host to close the window. */
    using EditorWindowFactory = std::function<std::unique_ptr<juce::Component> (
        juce::AudioPluginInstance& plugin, const juce::String& title, std::function<void()> onClose)>;

    /** An effect-plug-in group of effectPluginsByManufacturer. */
    struct Group
    {
        juce::String name;
        std::vector<juce::PluginDescription> descriptions;
    };

    static constexpr int numDecks = 2;
    static constexpr int scanStopTimeoutMs = 1000;
    static constexpr int shutdownScanTimeoutMs = 4000;

    /** Loads the known list from "Plugins.xml"; loads no insert and starts no scan. */
    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings, Formats formats = defaultFormats());
    ~PluginHost() override;

    //==============================================================================
    // Inserts

    /** Creates the plug-in asynchronously and installs it on the deck when creation succeeds; on failure the
        deck keeps its insert and lastError tells why. `state`, when given, is copied at once. */
    void load (const juce::PluginDescription& description, int deck, std::function<void()> onDone = {},
               const juce::MemoryBlock* state = nullptr, bool bypassed = false);
    void removeInsert (int deck);
    void toggleBypass (int deck);

    /** Reloads both decks' inserts from the settings. */
    void restoreInserts();
    void saveInsert (int deck);
    /** Both decks, then the settings file when it has unsaved changes. */
    void saveInserts();

    juce::AudioPluginInstance* plugin (int deck) const;
    juce::String pluginName (int deck) const;
    bool isBypassed (int deck) const { return bypassed[(size_t) deck]; }
    bool isLoading (int deck) const { return pendingLoads[(size_t) deck] > 0; }

    //==============================================================================
    // Editor windows

    void setEditorWindowFactory (EditorWindowFactory factory) { editorWindowFactory = std::move (factory); }
    void openEditor (int deck);
    /** Saves the insert, then destroys the window. */
    void closeEditor (int deck);
    juce::Component* editorWindow (int deck) const { return editorWindows[(size_t) deck].get(); }
    /** "Deck A · Name" or "Deck B · Name". */
    static juce::String editorTitle (int deck, const juce::String& pluginName);

    //==============================================================================
    // Known plug-ins and scanning

    void startScan();
    /** Stops a running scan between two files and writes the list as it stands. */
    void stopScanAndSave();
    bool isScanning() const { return scanThread != nullptr; }
    bool hasScanned() const { return scanned; }

    std::vector<juce::PluginDescription> builtInEffects() const;
    std::vector<juce::PluginDescription> effectPlugins() const;
    std::vector<Group> effectPluginsByManufacturer() const;
    static bool isEffectPlugin (const juce::PluginDescription& description);

    juce::KnownPluginList& getKnownList() noexcept { return catalogue->knownList; }
    /** The names of the host's formats, in the order the loader tries them. */
    juce::StringArray formatNames() const;
    const juce::File& getKnownListFile() const noexcept { return knownListFile; }
    const juce::File& getScanCrashFile() const noexcept { return catalogue->scanCrashFile; }
    /** The marker naming the deck and the plug-in file being created (restored or chosen), so that a plug-in
        that takes the program down is known at the next start. */
    const juce::File& getRestoreMarkerFile() const noexcept { return restoreMarkerFile; }

    /** The folders the scan searches for a format: its defaults, then the absolute, existing folders of
        `TARNWICK_PLUGIN_PATH` (";"-separated) that are not already listed, compared ignoring case. */
    static juce::FileSearchPath searchFolders (juce::AudioPluginFormat& format);

    /** Frees the scan threads that a host left running inside a plug-in once they have ended; returns how many
        still run. */
    static int reapLingeringScans();

    //==============================================================================
    /** How long the destructor waits for a running scan to reach the end of its current file. */
    int shutdownScanWaitMs = shutdownScanTimeoutMs;

    std::function<void()> onScanFinished;
    double lastScanSeconds = 0.0;
    juce::String lastError;

private:
    /** What the scan thread uses. Shared, so that a scan still examining a file when the host goes keeps it. */
    struct Catalogue
    {
        juce::AudioPluginFormatManager formatManager;
        juce::KnownPluginList knownList;
        juce::File scanCrashFile;
    };

    /** A load waiting for its turn: plug-ins are created one at a time, so the marker names only the one being
        created. */
    struct PendingLoad
    {
        juce::PluginDescription description;
        int deck = 0;
        std::function<void()> onDone;
        std::optional<juce::MemoryBlock> state;
        bool bypassed = false;
        /** The setting the state was restored from; empty for a plug-in chosen by the user. */
        juce::String storedSetting;
    };

    void enqueueLoad (PendingLoad pending);
    void createNextPending();
    void finishLoad (const PendingLoad& load, bool marked, std::unique_ptr<juce::AudioPluginInstance> instance,
                     const juce::String& error);
    /** Starts the plug-in with its defaults instead of a stored state the guarded reader refuses, keeps the
        stored insert aside and says so. */
    void refuseStoredState (const PendingLoad& pending, const juce::String& problem);
    /** Everything but the built-in effects, whose code is the program's own. */
    static bool isForeignCode (const juce::PluginDescription& description);
    void scanFinished (double seconds);
    void writeKnownList() const;
    bool mayRestore (const juce::PluginDescription& description);

    // Restore marker (message thread)
    void addToRestoreMarker (int deck, const juce::String& file, const juce::String& name);
    void removeFromRestoreMarker (int deck);
    void applyRestoreMarker();
    /** Blacklists a file the program went down on and takes its listings out of the known list. */
    void blacklistCulprit (const juce::String& file);

    DeckEngine& engine;
    juce::PropertiesFile& settings;
    std::shared_ptr<Catalogue> catalogue;
    juce::File knownListFile, restoreMarkerFile;
    std::unique_ptr<ScanThread> scanThread;
    bool scanned = false;
    bool wroteRestoreMarker = false;
    std::array<std::shared_ptr<Insert>, numDecks> inserts;
    std::array<std::unique_ptr<juce::Component>, numDecks> editorWindows;
    std::array<bool, numDecks> bypassed {};
    std::array<int, numDecks> pendingLoads {};
    std::deque<PendingLoad> loadQueue;
    bool creating = false;
    EditorWindowFactory editorWindowFactory;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace tarnwick
