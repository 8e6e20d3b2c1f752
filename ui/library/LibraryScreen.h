// Screen 0 of the three the root switches between: the library sidebar on the left and, on the right,
// the library panel or the "Find music" browser. It wires the sidebar's requests to the panel, is the
// drag container in which table rows are dragged onto the sidebar's mixes, opens a track's information
// sheet over the window when anyone asks through the application state, follows the library's changes,
// animates the preview strip and the previewed row while a preview plays, and runs the scripted
// demonstration steps once the library is idle. Built once by the root with the application state and kept
// until shut-down. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/library/LibraryDemoHooks.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/theme/SheetOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LibraryScreen final : public juce::Component,
                            public juce::DragAndDropContainer,
                            public juce::ChangeListener,
                            public juce::Timer
{
public:
    static constexpr int sidebarWidth = 240;
    static constexpr int sidebarGap = 10;
    /** The preview strip's frame interval while a preview plays. */
    static constexpr int previewFrameMs = 33;

    struct Layout
    {
        juce::Rectangle<int> sidebar, right;
    };
    static Layout layoutFor (int width, int height);

    /** Builds the sidebar, the panel and the find-music view, listens to the library, serves
        `AppState::onShowTrackInfo`, chains a handler onto the preview player's change callback, starts on find
        music when the application state says so or TARNWICK_DEMO_FIND is set, and posts the first look at the
        demonstration steps when any is configured. */
    explicit LibraryScreen (AppState& state);
    /** Stops the timer, closes the sheet, stops listening, empties `AppState::onShowTrackInfo` and gives the
        preview player back its previous change handler. */
    ~LibraryScreen() override;

    /** Switches the right-hand side between the panel (false) and the find-music view (true). */
    void showFindMusic (bool show);
    /** Opens the information sheet of a library track over the whole window, replacing an open one (whose
        uncommitted edits are dropped); an id the library doesn't hold changes nothing. Escape commits the
        sheet's edits, then closes it. */
    void showInfo (const juce::String& trackId);
    /** The open information sheet, or null. */
    TrackInfoSheet* openInfoSheet() const noexcept { return infoSheet; }
    SheetOverlay* openSheetOverlay() const noexcept { return sheetOverlay.get(); }

    LibrarySidebar& getSidebar() noexcept { return sidebar; }
    LibraryPanel& getPanel() noexcept { return panel; }
    FindMusicView& getFindMusicView() noexcept { return findMusic; }

    void resized() override;
    /** Shown again: the table catches up with the changes it put off while hidden. */
    void visibilityChanged() override;
    /** The library changed (or the one start-up call): refresh the panel, redraw what changed in the
        sidebar, and run the demonstration steps when they are pending and no analysis runs. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** One frame of a playing preview: the strip's position and the previewed row's progress. */
    void timerCallback() override;

private:
    /** What the scripted runs do and read on this screen. */
    LibraryDemoHooks::Actions demoActions();

    /** Brings the strip, the open sheet and the timer in line with the preview player. */
    void updatePreview();

    AppState& appState;
    LibrarySidebar sidebar;
    LibraryPanel panel;
    FindMusicView findMusic;
    std::unique_ptr<SheetOverlay> sheetOverlay; // owns the sheet
    TrackInfoSheet* infoSheet = nullptr;        // inside sheetOverlay while one is open
    int sheetsOpened = 0;                       // numbers the sheets, so a late close finds only its own
    std::function<void()> previousPreviewChange;
    LibraryDemoHooks demoHooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryScreen)
};
