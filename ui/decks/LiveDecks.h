// The controller behind the live decks: it turns the screen's clicks and keys and the MIDI controller's
// commands into commands for the engine's two decks, keeps each deck's control state for the panels,
// mixer and waveforms to read, and runs a 16 ms tick that copies the decks' state back, follows late
// analysis and finished stem splits, ends jog bends, clears status texts and drives the automatic mix of a
// stored mix across both decks. Message thread only; the audio thread is reached through each deck's command
// queue and atomic parameters.
#pragma once

#include "app/AppState.h"
#include "midi/MidiController.h"
#include "model/FileReads.h"
#include "model/Mix.h"
#include "model/MixTimeline.h"
#include "platform/WorkerStop.h"
#include "ui/decks/DeckMoveCoalescer.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class LiveDecks final : public juce::Timer
{
public:
    static constexpr int numDecks = 2;
    static constexpr int numDeckHotCues = 4;
    static constexpr int numStemSlots = 6;
    static constexpr int tickIntervalMs = 16;
    /** How long a load waits for the look at its track's file: far more than a drive that answers takes, short
        enough that one which doesn't barely holds the window. */
    static constexpr int defaultTrackFileLookWaitMs = 250;
    /** The wait for a load's look; tests whose outcome needs the look's answer however busy the machine lengthen it. */
    int trackFileLookWaitMs = defaultTrackFileLookWaitMs;
    static constexpr juce::uint32 statusLifetimeMs = 3000;
    static constexpr juce::uint32 stemCheckIntervalMs = 1000;
    static constexpr juce::uint32 jogBendMs = 120;
    static constexpr double defaultPitchRange = 8.0;
    static constexpr double widestPitchRange = 50.0;
    static constexpr int numEffects = 3; // 1 echo, 2 reverb, 3 crush
    /** A stem pad held this long solos its stem instead of toggling its mute on release. */
    static constexpr int stemPadHoldMs = 350;
    /** Absolute EQ, filter and crossfader moves this close to the centre (as −1..1) read as the centre. */
    static constexpr double knobDeadZone = 0.03;
    /** Pitch moves smaller than this share of the range read as no change. */
    static constexpr double pitchDeadZone = 0.02;

    /** A running temporary tempo bend of one deck. */
    struct JogBend
    {
        double restoreRatio = 1.0; // the tempo ratio to return to
        juce::uint32 untilMs = 0;  // millisecond counter at which the bend ends
    };

    /** The control state of one deck, read by the panels, the mixer and the waveforms. */
    struct DeckState
    {
        int index = 0;
        juce::String trackId; // empty: no library track
        bool playing = false;
        double position = 0.0; // seconds
        double jogPhase = 0.0; // degrees of the jog wheel's platter
        float level = 0.0f;    // published peak level
        bool synced = false;
        bool playOnNextArmed = false;
        bool playOnNextBar = false;
        bool keyLock = true;
        double pitchRange = defaultPitchRange; // percent: 8, 16 or 50 (a stored value may differ)
        double pitchPercent = 0.0;             // tempo ratio = 1 + pitchPercent / 100
        double eqLow = 0.0, eqMid = 0.0, eqHigh = 0.0;
        double filter = 0.0; // negative low-pass, positive high-pass
        double volume = 0.85;
        std::array<std::optional<double>, numDeckHotCues> hotCues {}; // seconds
        std::array<bool, numStemSlots> stemMuted {};                  // by stem slot
        int soloStem = -1;
        int loopBeats = 4;
        bool loopOn = false;
        std::optional<double> loopStart; // seconds
        std::array<double, numStemSlots> autoStemGains {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        bool autoStemGainsOn = false;
        juce::String status;
        juce::uint32 statusTime = 0;
        /** What the deck waits for, and why, while it does: a load waiting while the deck plays on, a load whose
            files don't open, frames the drive hasn't brought yet. Empty otherwise. */
        juce::String waiting;
        std::array<bool, 3> effectOn {};                    // echo, reverb, crush
        std::array<double, 3> effectAmount {0.5, 0.5, 0.5}; // 0..1
        double echoBeats = 0.75;
    };

    /** A load onto a deck put off until the lead deck reaches a mix bar. */
    struct DeferredLoad
    {
        int entry = 0;
        int deck = 0;
        double atBar = 0.0;
    };

    /** The running automatic mix: a copy of the stored mix (later edits reach it only through
        syncAutoMixWithLibrary) and how far it has come. Entry i of every list belongs to entry i of the mix. */
    struct AutoMix
    {
        juce::String mixId;
        double masterBPM = tarnwick::MixTimeline::defaultMasterBPM;
        bool followTempo = false;
        juce::StringArray trackIds;
        /** The stored entry each entry was copied from; empty for one loaded onto the free deck. */
        juce::StringArray entryIds;
        std::vector<tarnwick::TransitionSpec> transitions; // out of every entry but the last
        std::vector<int> offsetBars;
        std::vector<std::map<tarnwick::Stem, double>> stemGains;
        std::vector<std::map<tarnwick::Stem, tarnwick::GainCurve>> stemAutomation;
        tarnwick::MixTimeline timeline; // placement i is entry i
        int currentEntry = 0;
        int currentDeck = 0;
        bool inTransition = false;
        std::optional<DeferredLoad> deferredLoad;
        /** What the timeline needs of each track, as it was when the track joined the mix: a track removed
            from the library meanwhile keeps its place, and the deck playing it plays on. */
        struct TrackShape
        {
            double duration = 0.0;
            std::optional<double> bpm;
            double firstBeat = 0.0;
        };
        std::map<juce::String, TrackShape> knownTracks;
        /** The entry each deck was last given, −1 for none: a deck still holding a finished entry is never
            started as the next one. */
        std::array<int, numDecks> loadedEntry {-1, -1};

        int entryCount() const noexcept { return trackIds.size(); }
    };

    /** Milliseconds on a monotonic clock with sub-millisecond resolution. The default is the system's
        high-resolution counter; tests step their own. */
    using Clock = std::function<double()>;

    /** Reads the saved deck settings, pushes them and the headphone settings to the engine, routes the
        preview, installs AppState::onLoadToDeck, builds the MIDI controller on `midiDevices` (the system's
        when null) with its two callbacks, and starts the tick. */
    explicit LiveDecks (AppState& appState, Clock clock = {},
                        std::unique_ptr<tarnwick::midi::MidiDevices> midiDevices = nullptr);
    /** Stops the tick and the pending stem-pad checks, closes the MIDI controller and empties
        AppState::onLoadToDeck; the decks keep playing and nothing is saved. */
    ~LiveDecks() override;

    /** The running instance, or null. */
    static LiveDecks* instance() noexcept;

    /** The application state the decks serve: the screens reach the library, settings, preview, stem service
        and engine here. */
    AppState& appState() noexcept { return app; }

    //==============================================================================
    // Loading

    /** The public way to load a library track onto a deck, and AppState::onLoadToDeck. */
    void loadTrack (const juce::String& trackId, int deck);
    /** Loads at once: starts at the cue point, else the first beat, else 0; asks for a stem split when the
        track has none and a model is installed. False when the id is unknown, the file is missing (shown in
        the error box) or the deck's queue refused the load; the deck's record is then unchanged. Onto a deck that
        plays, the load waits until the track's file can play (see Deck::load): meanwhile the deck and its record stay
        with what plays, and its `waiting` says what it loads; a file that turns out unreadable is dropped, saying so.
     */
    bool loadTrackNow (const juce::String& trackId, int deck, bool switchToDecks);
    /** Loads a file by path: its library track, else the track its import makes, else a status on the deck. */
    void loadFile (const juce::String& fullPath, int deck);

    /** The library track of the deck, or null when it has none. Valid until the library next changes. */
    const tarnwick::Track* trackOf (int deck) const;

    //==============================================================================
    // Transport, cue points, hot cues, loops, jog and pitch

    void togglePlay (int deck);
    /** Stops the deck at its cue point (0 without one), cancelling an armed start. */
    void returnToCue (int deck);
    /** Stores the deck's position as its track's cue point and says so in the status. */
    void setCue (int deck);
    /** The track's cue point, else its first beat when it has a tempo; none without either. */
    std::optional<double> cuePointOf (int deck) const;
    /** Jumps to a set hot cue, or sets it at the position (on the nearest beat when the track has a tempo). */
    void hotCue (int deck, int slot);
    void clearHotCue (int deck, int slot);
    /** Writes the deck's four hot cues over its track's first four and saves the library. */
    void saveHotCues (int deck);
    /** Starts a loop of `beats` beats at the nearest beat (0.5 s beats without a tempo), or ends the running
        loop of the same length. */
    void toggleLoop (int deck, int beats);
    /** Bends the tempo of a playing deck, moves a paused one by 0.012 s a unit. */
    void jog (int deck, double delta);
    /** Multiplies the tempo ratio by `factor` for 120 ms; further bends within that time start from the
        same ratio. */
    void bendTempo (int deck, double factor);
    void setPitch (int deck, double percent);
    /** 8 → 16 → 50 → 8 percent (any other range becomes 8), saved. */
    void cyclePitchRange (int deck);
    /** Moves to a time inside the track, at most 50 ms before its end. */
    void seekClamped (int deck, double seconds);
    /** The track's tempo under the deck's pitch; none without a library track or tempo. */
    std::optional<double> currentBpm (int deck) const;

    //==============================================================================
    // Sync and play on next

    /** Matches the deck's tempo to the other deck (half and double time allowed), widening its pitch range
        when needed, and, when both play, jumps it by less than a beat so that the beats line up. */
    void sync (int deck);
    /** Starts a stopped deck on the other deck's next beat, or bar; called again while armed, cancels. */
    void playOnNext (int deck, bool bar);

    //==============================================================================
    // Mixer

    /** Pushes EQ, filter, volume and key lock, then the effects. */
    void applyMixer (int deck);
    /** Pushes the three effect switches and amounts and the echo length. */
    void applyEffects (int deck);
    /** Effect 1 echo, 2 reverb, 3 crush; others are ignored. */
    void toggleEffect (int deck, int effect);
    void setEffectAmount (int deck, int effect, double amount);
    void setKeyLock (int deck, bool on);
    /** Both decks on, unless both were on: then both off. */
    void toggleKeyLockBoth();
    /** The stem's slot on the deck, −1 when absent; without stems the first four stems' own numbers. */
    int stemIndex (int deck, tarnwick::Stem stem) const;
    /** Mutes or unmutes a loaded stem, or asks for a split when the deck has none. */
    void toggleStem (int deck, int slot);
    /** A tap toggles the stem's mute on release; a hold of stemPadHoldMs solos it until release. */
    void stemPadDown (int deck, int slot);
    void stemPadUp (int deck, int slot);
    /** The hold check of a press made at `pressTime`; run by the pad timer. */
    void soloIfHeld (int deck, int slot, juce::uint32 pressTime);
    /** Runs the hold checks that are due; the pad timer calls it, tests on their own clock. */
    void runDueStemPadChecks();
    void toggleHeadphoneCue (int deck);
    /** The headphone output's first channel, −1 for none; without a usable output every cue ends. */
    void setCueChannel (int pair);
    void setCueMix (double value);
    void setHeadphoneVolume (double value);
    void setCrossfader (double position);
    /** After the output device changed: ends every cue when the headphones are gone, routes the preview and
        saves. */
    void outputDeviceChanged();
    /** The library preview plays in the headphones only when there is a headphone output and the user
        wants it there; else on the master. */
    void updatePreviewRouting();

    //==============================================================================
    // Automatic mix across the decks

    /** Plays the stored mix from `startEntry`: the entry on deck A, the next one waiting on deck B. Nothing
        changes when the mix is unknown, one of its tracks is not in the library, the entry is out of range or
        its track cannot load (a missing file shows the error box). Replaces a running automatic mix. */
    void startAutoMix (const juce::String& mixId, int startEntry);
    /** Ends the automatic mix and hands the stem gains and echo-out back; the decks keep playing. */
    void stopAutoMix();
    /** One step of the automatic mix; the tick runs it after both decks. */
    void tickAutoMix();
    tarnwick::MixTimeline buildAutoMixTimeline (const AutoMix& mix) const;
    /** Loads the entry onto the deck at its timeline tempo; false (showing nothing) when it cannot load. */
    bool loadAutoMixEntry (int entry, int deck);
    void followAutoMixTempo (int deck, int entry, double bar);
    void applyAutoMixStemGains (int deck, int entry, double bar);
    /** Takes over stem levels and stem automation edited in the stored mix; nothing else. */
    void syncAutoMixWithLibrary();
    /** Moves the lead deck to `seconds` (at its tempo) before the next transition. */
    void seekAutoMix (double seconds);
    /** One line for the demonstration log: "off", or the progress and both decks. */
    juce::String autoMixStatusText() const;
    /** One line per deck for the same log. */
    juce::String deckStatusText (int deck) const;

    //==============================================================================
    // Controller commands, lights and the browse knob

    /** MidiController::onCommand. */
    void handleCommand (const tarnwick::midi::Command& command);
    /** MidiController::lightState: lit, dark, or none when the action has no light. */
    std::optional<bool> commandState (const tarnwick::midi::Action& action) const;
    /** Moves the browsed track by one (step +1 or −1) and shows the decks screen. */
    void browse (int step);
    void loadBrowsed (int deck);
    /** The MIDI controller this object owns. */
    MidiController& midiController() noexcept { return *midi; }

    //==============================================================================
    // Status and settings

    /** Shows a short text on the deck; the tick clears it 3000 ms later. */
    void setStatus (int deck, const juce::String& text);
    /** Writes the "decks." keys this object owns. */
    void saveSettings();
    /** "decks." + name + "A" or "B". */
    static juce::String deckSettingKey (const juce::String& name, int deck);

    /** The tick, every 16 ms. */
    void timerCallback() override;

    /** Receives error messages instead of the error box when set (tests record them here). */
    std::function<void (const juce::String&)> onError;

    //==============================================================================
    // State read (and for the mixer fields, written) by the screen's widgets

    std::array<DeckState, numDecks> decks;
    double crossfader = 0.0; // −1 deck A … 1 deck B
    std::array<bool, numDecks> cueOn {};
    double cueMix = 0.0;    // 0 cued decks only … 1 master only
    double cueVolume = 0.8; // headphone level 0..1
    bool previewInHeadphones = true;

    /** Present while an automatic mix runs. */
    std::optional<AutoMix> autoMix;

    /** Set by the sound-pad feature: a pad 0..5 pressed (down) or released. */
    std::function<void (int pad, bool down)> soundPadPress;
    /** Set by the sound-pad feature: a pad's light. */
    std::function<std::optional<bool> (int pad)> soundPadState;
    /** The track ids the browse knob walks, and the browsed one. */
    juce::StringArray browseList;
    /** Set by the list that fills browseList: brings it up to date before the knob walks it (a hidden list
        follows library changes only when asked). */
    std::function<void()> refreshBrowseList;
    juce::String browseSelection;

    std::array<std::optional<JogBend>, numDecks> jogBends;
    /** Millisecond counter of the last stem-pad press per deck and slot, 0 once released. */
    std::array<std::array<juce::uint32, numStemSlots>, numDecks> stemPadPressTime {};
    juce::uint32 lastStemCheck = 0;

private:
    static bool isDeck (int deck) noexcept { return deck == 0 || deck == 1; }
    /** A rate the decks can play at. */
    static double limitedRate (double ratio);
    tarnwick::Deck& deckAt (int deck) { return engine.getDeck (deck); }
    const tarnwick::Deck& deckAt (int deck) const { return engine.getDeck (deck); }
    tarnwick::Track* libraryTrackOf (int deck);

    double nowMs() const;
    juce::uint32 millisecondCounter() const;

    void readSettings();
    void tickDeck (int deck, double elapsedSeconds, juce::uint32 now, bool checkStems);
    void followAnalysis (int deck, const tarnwick::Track& track);
    void checkStems (int deck, const tarnwick::Track& track);
    void reloadStemsIfChanged (int deck);
    /** Learns of stems the deck could not read (a hand-over it took back, or a load that went on to the track's
        own file): remembers the files, which are not tried again until they change, and says so once, unless
        the track's own file can't play either. */
    void noteUnreadableStems (int deck);
    /** Says once per load that the deck's file holds less than the track. */
    void noteCutShortFile (int deck);
    /** The rest of a load once the deck has taken it: the deck's record, tempo, cue point and stem split. */
    void takeOverLoad (int deck, const tarnwick::Track& track, const juce::String& stemsSignature,
                       juce::uint32 unreadableStemsBefore);
    /** Finishes a load that waited once the deck has taken it, or says it was dropped. */
    void followWaitingLoad (int deck);
    /** Sets the deck's `waiting`, judging its drive by the reads that come back. */
    void noteWhatTheDeckWaitsFor (int deck, double now);
    /** Why a file whose end comes early ends there. */
    static juce::String whyTheFileEndsEarly (const tarnwick::Deck& deck);
    /** Empty when the track's file is there to load; otherwise the box's words, saying that it is missing only when
        nothing is there, and why the system won't let it be read when it is. The look runs on a thread of its own and
        is waited for at most trackFileLookWaitMs: a drive that hasn't answered by then is left to the load, whose
        own outcome tells. */
    juce::String whyTrackWontLoad (const tarnwick::Track& track);
    /** The load without the look at the track's file: a file that can't be read ends the deck's load as failed. */
    bool loadTrackUnlooked (const tarnwick::Track& track, int deck, bool switchToDecks);
    void reportError (const juce::String& message);

    /** Fires the stem pads' hold checks on the message thread; stopped with the object, so that no check
        ever runs against a destroyed one. */
    class StemPadTimer final : public juce::Timer
    {
    public:
        explicit StemPadTimer (LiveDecks& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override { owner.runDueStemPadChecks(); }

    private:
        LiveDecks& owner;
    };

    struct PendingHoldCheck
    {
        int deck = 0, slot = 0;
        juce::uint32 pressTime = 0;
        double dueMs = 0.0;
    };

    // Automatic mix helpers (LiveDecksAutoMix.cpp)
    /** The mix bar of a time in the entry's track, and back. */
    double autoMixBarOf (int entry, double trackSeconds) const;
    double autoMixTrackTimeOf (int entry, double bar) const;
    /** Where the entry begins to sound: its file's start for the first, else the start of the transition in. */
    double autoMixEntryStartBar (int entry) const;
    /** While running: a load onto the free deck replaces or appends the next entry, or is refused. */
    void loadDuringAutoMix (const juce::String& trackId, int deck);
    /** Loads the entry onto the deck, dropping it and trying the following one for as long as one cannot
        load; false when none was left. */
    bool loadAutoMixEntryOrSkip (int entry, int deck);
    /** Drops the entry from the running copy; returns the status that says so. */
    juce::String skipAutoMixEntry (int entry);
    /** The lead entry's load failed: the next entry takes the lead from where it begins. */
    void skipAutoMixLead();
    /** Starts the deck, which holds the current entry, from where that entry begins. */
    void startAutoMixLead (int deck);
    bool autoMixDeckHolds (int deck, int entry) const;
    void rememberTrackShape (AutoMix& mix, const juce::String& trackId) const;
    /** The lead ran out before its transition began: the next entry, waiting on the free deck, leads now. */
    void handAutoMixLeadOnEarly();

    void handleAbsolute (const tarnwick::midi::Action& action, double value);
    void handlePress (const tarnwick::midi::Action& action);
    void endCuesWithoutHeadphones();

    /** The deck's position including a move still held back from its queue. */
    double expectedPosition (int deck) const;
    /** Sends a held scrub or jog move first, so that the next command reaches the deck after it. */
    void sendHeldMove (int deck);

    AppState& app;
    tarnwick::DeckEngine& engine;
    Clock clock;
    std::array<tarnwick::DeckMoveCoalescer, numDecks> moves;
    std::optional<double> previousTickMs;
    std::vector<PendingHoldCheck> pendingHoldChecks;
    StemPadTimer stemPadTimer {*this};
    std::unique_ptr<MidiController> midi;
    // Per deck, stem files told apart by path, size and time: those of the latest load or hand-over, and the
    // last ones that could not be read.
    std::array<juce::String, numDecks> stemsGiven, unreadableStems;
    std::array<juce::uint32, numDecks> unreadableStemsSeen {};
    std::array<bool, numDecks> unreadableStemsUntold {};
    /** The media whose file the deck last said was cut short. */
    std::array<std::weak_ptr<const tarnwick::Deck::Media>, numDecks> cutShortTold;

    /** A load waiting on a deck that plays: what its record becomes once the deck takes it. */
    struct WaitingTrack
    {
        tarnwick::Track track;
        juce::String stemsSignature;
        juce::uint32 unreadableStemsBefore = 0;
        juce::uint32 droppedLoadsBefore = 0;
    };
    std::array<std::optional<WaitingTrack>, numDecks> waitingTracks;

    /** The media a deck waits on and when its reads last came back: a drive that doesn't answer brings none for
        tarnwick::driveAnswerPatienceMs. */
    struct DriveWatch
    {
        std::weak_ptr<const tarnwick::Deck::Media> media;
        tarnwick::DriveAnswerWatch drive;
        std::optional<std::uint64_t> readsWhenFramesRanOut;
    };
    std::array<DriveWatch, numDecks> driveWatches;
    // Looks at a track's file before a load; one held by a drive that doesn't answer is left to end on its own.
    tarnwick::platform::ThreadsOfTheirOwn trackFileLooks {"the decks' looks at a track's file", 0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecks)
};
