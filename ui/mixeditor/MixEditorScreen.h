// The mix editor screen: owns the controller and every panel of the editor, lays them out around the
// timeline (tracklist left, inspectors right, toolbar above, library browser below), shows an empty state
// while the library holds no mix, gives Space to mix playback, keeps the panels in step with the model and
// follows playback every 33 ms. It installs AppState::onExportMix (the export sheet) and
// AppState::onStopMixPlayback for the other screens, and runs the scripted demonstration from its timer.
// The application's root makes one at start-up and keeps it for the whole run.
#pragma once

#include "export/BackgroundExport.h"
#include "ui/mixeditor/MixEditorController.h"
#include "ui/mixeditor/MixLibraryBrowser.h"
#include "ui/mixeditor/MixTimelineView.h"
#include "ui/mixeditor/MixToolbar.h"
#include "ui/mixeditor/TrackStemInspector.h"
#include "ui/mixeditor/Tracklist.h"
#include "ui/mixeditor/TransitionInspector.h"
#include "ui/theme/ChromeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ExportSheetOverlay;

class MixEditorScreen final : public juce::Component,
                              public juce::DragAndDropContainer,
                              public juce::ChangeListener,
                              public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;

    /** Builds the controller and the panels, installs the two AppState callbacks, listens to the library and
        starts the 33 ms tick. `clock` (milliseconds) drives the controller's rebuild delay and the
        demonstration's play log; it defaults to the high-resolution millisecond counter. */
    explicit MixEditorScreen (AppState& app, MixEditorController::Clock clock = {});
    /** Empties the AppState callbacks and stops listening before the panels and the controller go. */
    ~MixEditorScreen() override;

    /** Visibility, layout and every panel brought in line with the model. */
    void refresh();
    /** The scripted demonstration, driven by TARNWICK_DEMO_ variables; called at the end of every tick. */
    void runDemoHooks();

    /** Hands a mix to the live decks' automatic mix, returning whether it started; installed by whoever
        builds both screens. The demonstration's TARNWICK_DEMO_AUTOMIX_AFTER does nothing while it is empty. */
    std::function<bool (const juce::String& mixId)> startAutoMixOnDecks;
    /** Where the demonstration prints its tagged lines; standard output (flushed per line group) by default. */
    std::function<void (const juce::String&)> printDemoLines;

    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    /** Sizes the transition inspector inside its scroller: the scroller's width (less a scroll bar when needed)
        and at least the height of its content. */
    void layOutTransitionInspector();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // --- Members in building order ------------------------------------------------------------------------
    AppState& app;
    MixEditorController controller;
    Tracklist tracklist;
    MixToolbar toolbar;
    MixTimelineView timeline;
    MixLibraryBrowser browser;
    TransitionInspector transitionInspector;
    juce::Viewport transitionScroller; // holds the transition inspector, which can be taller than the window
    TrackStemInspector stemInspector;
    ChromeButton newMixButton;

    bool shownHasMix = false;
    bool refreshWhenShown = false; // the library changed while the editor was hidden
    bool shownBrowser = true;
    int demoStep = 0;
    double playLogUntil = 0.0;
    double nextLogAt = 0.0;
    juce::String loggedPlayback; // whether the mix plays and why it is silent, as the play log last said

    /** Opens the export sheet over the window that holds the screen. */
    void showExportSheet();

    /** The demonstration's window-less export; its end cancels a running one, waiting for it at most its patience. */
    tarnwick::BackgroundExport backgroundExport;

private:
    double nowSeconds() const;
    void print (const juce::String& lines) const;
    void runDemoSetup();
    void runDemoAutomation (int entryIndex);
    void runDemoDots (bool firstEntry);
    void printMixSummary();
    void startDemoPlay();
    void printPlayLogLine();

    MixEditorController::Clock clock;
    /** The sheet last opened; it holds the controller, so it goes when the screen goes. */
    juce::Component::SafePointer<juce::Component> openSheet;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MixEditorScreen)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixEditorScreen)
};
