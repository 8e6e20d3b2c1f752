// The screen a DJ plays on: the side panel on the left, the two waveforms across the top, an optional
// sound-pad strip under them, and a fixed 1240 × 610 deck area (deck A, mixer, deck B) drawn scaled into
// the space left. It owns the LiveDecks controller, refreshes every panel from one 16 ms timer while it is
// showing, turns single keys into deck operations with an overlay that lists them, reads the start-up
// switches TARNWICK_LOAD_A, TARNWICK_LOAD_B and TARNWICK_SMOKE, and runs the decks' scripted
// demonstration ("TARNWICK_DEMO_…" switches) from the same timer. The program builds it once with the
// AppState and shows or hides it as the current screen changes. Message thread only, except the
// demonstration's tap on the master output, which counts on the audio thread.
#pragma once

#include "app/AppState.h"
#include "ui/decks/DeckDemoRules.h"
#include "ui/decks/DeckPanel.h"
#include "ui/decks/DeckSidePanel.h"
#include "ui/decks/DeckWaveforms.h"
#include "ui/decks/LiveDecks.h"
#include "ui/decks/MixerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class LiveDecksScreen final : public juce::Component, public juce::DragAndDropContainer, public juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 16;
    static constexpr int deckAreaWidth = 1240;
    static constexpr int deckAreaHeight = 610;
    static constexpr int sidePanelWidth = 270;
    static constexpr int padStripHeight = 54;
    static constexpr int gap = 10;
    static constexpr int minWaveformHeight = 80;
    static constexpr int maxWaveformHeight = 132;
    static constexpr float maxDeckScale = 1.3f;

    // The demonstration script's timings, in seconds from its set-up or milliseconds from its start steps.
    static constexpr double demoStartAfterSeconds = 1.0;
    static constexpr double demoSkipAfterSeconds = 1.5;
    static constexpr double demoLogIntervalSeconds = 0.5;
    static constexpr double demoDefaultLogSeconds = 12.0;
    static constexpr int demoSyncDelayMs = 500, demoHotCueDelayMs = 600, demoHotCueJumpDelayMs = 2000,
                         demoLoopDelayMs = 700, demoMidiDelayMs = 800, demoKeysDelayMs = 1000,
                         demoNextBeatDelayMs = 1500, demoTapReportDelayMs = 4000;
    static constexpr std::array<int, 2> demoBarPhaseDelaysMs {2300, 3500};

    // The smoke run: both decks start, deck B syncs, then one "SMOKE" line reports where they are.
    static constexpr int smokeStartDelayMs = 2500;
    static constexpr int smokeSyncDelayMs = 300;
    static constexpr int smokeReportDelayMs = 2000;

    /** What the screen takes from outside besides the AppState; every empty member means the real thing. */
    struct Services
    {
        /** The decks' clock (LiveDecks::Clock); the system's high-resolution counter when empty. */
        LiveDecks::Clock clock;
        /** The MIDI devices the controller opens; the system's when null. */
        std::unique_ptr<tarnwick::midi::MidiDevices> midiDevices;
        /** Runs a callback once, `delayMs` later, on the message thread; juce::Timer::callAfterDelay when
            empty. The smoke run's steps go through it. */
        std::function<void (int delayMs, std::function<void()>)> schedule;
        /** Receives the smoke report line (with its newline); standard output, flushed, when empty. */
        std::function<void (const juce::String&)> smokeOutput;
        /** Builds the feature hub (looper, sound pads, deck inserts) that fills the screen's slots; the
            process-wide factory (setFeatureHubFactory) when empty, and no hub when that is empty too. */
        std::function<std::unique_ptr<juce::Timer> (AppState&, LiveDecks&, LiveDecksScreen&)> featureHub;
        /** Reads a demonstration switch by its full name; the process environment when empty. */
        std::function<juce::String (const juce::String& name)> environment;
        /** Receives each line of the demonstration (with its newline); standard output, flushed, when empty. */
        std::function<void (const juce::String&)> demoOutput;
        /** Asks the application to quit; the framework application's system quit request when empty. */
        std::function<void()> quit;
    };

    /** The feature hub lives in a layer above this one: the program registers how to build it. */
    using FeatureHubFactory = std::function<std::unique_ptr<juce::Timer> (AppState&, LiveDecks&, LiveDecksScreen&)>;
    static void setFeatureHubFactory (FeatureHubFactory factory);

    /** Where everything sits on a screen of a given size. */
    struct Layout
    {
        juce::Rectangle<int> sidePanel, waveforms;
        std::optional<juce::Rectangle<int>> padStrip; // only when the slot holds a component
        float deckScale = 0.0f;
        juce::Point<float> deckOffset; // where the deck area's top-left corner lands

        juce::AffineTransform deckTransform() const
        {
            return juce::AffineTransform::scale (deckScale).translated (deckOffset);
        }
    };

    /** The layout of a `width` × `height` screen, with or without the pad strip. */
    static Layout layoutFor (int width, int height, bool withPadStrip);

    /** Builds LiveDecks first, then the panels, starts the 16 ms refresh, builds the feature hub last and then
        applies the start-up switches. */
    explicit LiveDecksScreen (AppState& appState, Services services = {});
    /** Destroys the feature hub first, stops the refresh and destroys the widgets before LiveDecks, which
        every widget refers to. */
    ~LiveDecksScreen() override;

    /** Puts a component into the pad-strip slot (null empties it) and lays the screen out again at once. */
    void setPadStrip (std::unique_ptr<juce::Component> strip);

    //==============================================================================
    // Keyboard shortcuts

    /** One row of the shortcut overlay: the keys and what they do. */
    using ShortcutRow = std::pair<juce::String, juce::String>;
    /** The 14 rows the overlay lists, in order. */
    static const std::vector<ShortcutRow>& shortcutTable();

    /** The digit rows: a key's place in its string is the hot-cue slot (0..3) or the stem pad (0..5). */
    static constexpr const char* deckADigits = "123456";
    static constexpr const char* deckBDigits = "7890-=";
    static constexpr const char* deckAShiftedDigits = "!@#$%^";
    static constexpr const char* deckBShiftedDigits = "&*()_+";

    /** Whether the shortcut overlay is shown; it outlives screen switches and is never saved. */
    bool isShowingShortcuts() const noexcept { return shortcutsShown; }
    /** The overlay's box on a screen of the given size (its top is negative when the screen is too low). */
    static juce::Rectangle<float> shortcutBoxFor (float width, float height);

    //==============================================================================
    // Parts, for the program, its demonstrations and the tests

    LiveDecks& getLiveDecks() noexcept { return liveDecks; }
    DeckSidePanel& getSidePanel() noexcept { return sidePanel; }
    DeckWaveforms& getWaveforms() noexcept { return waveforms; }
    juce::Component& getDeckArea() noexcept { return deckArea; }
    DeckPanel& getDeckPanel (int deck) { return *deckPanels[(size_t) deck]; }
    MixerPanel& getMixer() noexcept { return mixer; }
    juce::Component* getPadStrip() const noexcept { return padStrip.get(); }
    /** The feature hub, or null when none was built. */
    juce::Timer* getFeatureHub() const noexcept { return featureHub.get(); }
    int tickCount() const noexcept { return tick; }
    /** The demonstration's phase: 0 before the first tick, −1 off for good, 1 waiting for the library's
        analyses, 2 set up, 3 running. */
    int getDemoPhase() const noexcept { return demoPhase; }

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // juce::Timer: the 16 ms refresh of every panel while the screen is showing.
    void timerCallback() override;

private:
    void paintShortcutOverlay (juce::Graphics& g);
    /** The digit rows' keys; nullopt when the key is none of them. */
    std::optional<bool> handleDigitKey (juce::juce_wchar upperKey, bool shift);
    /** The letter and punctuation keys of both hands; false when the key is none of them. */
    bool handleDeckKey (juce::juce_wchar upperKey, bool shift);
    void moveCrossfader (double position);

    // The demonstration script (LiveDecksScreenDemo.cpp)
    void runDemoHooks();
    void printDemoLogLine();
    void runDemoSetup();
    void runDemoAutoMix (int trackCount, const juce::StringArray& analysedIds);
    void runDemoStart();
    void scheduleDemoSteps();
    void runDemoSkip (double now);
    void runDemoMidiEvents (const std::vector<tarnwick::midi::Message>& events);
    void runDemoKeys (const juce::String& text);
    void printDemoBarPhases (int delayMs);
    void reportDemoTap (const tarnwick::DeckEngine::MasterHook& hookToRestore);
    /** Runs `step` on the screen `delayMs` later, unless the screen is gone by then. */
    void scheduleDemoStep (int delayMs, std::function<void (LiveDecksScreen&)> step);
    juce::String demoVariable (const char* suffix) const;
    void printDemo (const juce::String& line) const;
    double demoNow() const;

    void applyStartupLoads();
    void scheduleSmokeRun();
    void reportSmoke();
    double deckBpm (int deck) const;

    bool shortcutsShown = false;
    AppState& appState;
    std::function<void (int, std::function<void()>)> schedule;
    std::function<void (const juce::String&)> smokeOutput;
    // Demonstration state (before LiveDecks, which takes the clock over)
    int demoPhase = 0;
    double demoStart = 0.0, demoNextLog = 0.0, demoLogEnd = 0.0; // seconds on demoClock
    int demoSkippedEntry = -1;                                   // the auto-mix entry skipped last
    std::shared_ptr<deckdemo::TapCounters> tapCounters;
    LiveDecks::Clock demoClock; // milliseconds
    std::function<juce::String (const juce::String&)> environment;
    std::function<void (const juce::String&)> demoOutput;
    std::function<void()> quitRequest;
    LiveDecks liveDecks;
    DeckSidePanel sidePanel;
    DeckWaveforms waveforms;
    std::unique_ptr<juce::Component> padStrip;
    juce::Component deckArea;
    std::array<std::unique_ptr<DeckPanel>, LiveDecks::numDecks> deckPanels;
    MixerPanel mixer;
    int tick = 0;
    /** Shown, the screen takes the keyboard focus as soon as its window can give it (at start-up the window
        reaches the desktop only after the screen became visible), unless the DJ put it elsewhere first. */
    bool focusWanted = false;
    void takeFocusWhenPossible();

    // Built last and destroyed first: it fills the slots above and holds the decks' sound-pad callbacks.
    std::unique_ptr<juce::Timer> featureHub;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LiveDecksScreen)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecksScreen)
};
