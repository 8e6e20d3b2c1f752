// Screen 0 of the three the root switches between: the library sidebar on the left and, on the right,
// the library panel or the "Find music" browser. It wires the sidebar's requests to the panel, is the
// drag container in which table rows are dragged onto the sidebar's mixes, follows the library's changes
// and animates the preview strip and the previewed row while a preview plays. Built once by the root with
// the application state and kept until shut-down. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySidebar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    /** Builds the sidebar, the panel and the find-music view, listens to the library, chains a handler onto
        the preview player's change callback, and starts on find music when the application state says so
        or TARNWICK_DEMO_FIND is set. */
    explicit LibraryScreen (AppState& state);
    /** Stops the timer, stops listening and gives the preview player back its previous change handler. */
    ~LibraryScreen() override;

    /** Switches the right-hand side between the panel (false) and the find-music view (true). */
    void showFindMusic (bool show);

    LibrarySidebar& getSidebar() noexcept { return sidebar; }
    LibraryPanel& getPanel() noexcept { return panel; }
    FindMusicView& getFindMusicView() noexcept { return findMusic; }

    void resized() override;
    /** The library changed: refresh the panel and repaint the sidebar. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** One frame of a playing preview: the strip's position and the previewed row's progress. */
    void timerCallback() override;

private:
    /** Brings the strip and the timer in line with the preview player. */
    void updatePreview();

    AppState& appState;
    LibrarySidebar sidebar;
    LibraryPanel panel;
    FindMusicView findMusic;
    std::function<void()> previousPreviewChange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryScreen)
};
