#include "ui/library/LibraryScreen.h"

#include "app/EnvironmentVariable.h"

LibraryScreen::Layout LibraryScreen::layoutFor (int w, int h)
{
    const auto left = std::min (w, sidebarWidth);
    const auto gap = std::min (w - left, sidebarGap);
    return {{0, 0, left, h}, {left + gap, 0, w - left - gap, h}};
}

LibraryScreen::LibraryScreen (AppState& state)
    : appState (state)
    , sidebar (state)
    , panel (state)
    , findMusic (state)
{
    addAndMakeVisible (sidebar);
    addAndMakeVisible (panel);
    addChildComponent (findMusic);

    sidebar.onShowFindMusic = [this] (bool show) { showFindMusic (show); };
    sidebar.onNewMix = [this] { panel.createMix ({}); };
    sidebar.onNewMixFromTracks = [this] (const juce::StringArray& ids) { panel.createMix (ids); };

    appState.library.addChangeListener (this);

    // The handler keeps its own copy of the one it chains to and reaches the screen only through a weak
    // pointer: a part that chained onto it later may hand it back to the player after this screen is gone.
    previousPreviewChange = appState.preview.onChange;
    appState.preview.onChange = [previous = previousPreviewChange, screen = juce::Component::SafePointer (this)]
    {
        if (previous)
            previous();
        if (screen != nullptr)
            screen->updatePreview();
    };

    showFindMusic (appState.findMusicShown || environmentVariable ("TARNWICK_DEMO_FIND").isNotEmpty());
}

LibraryScreen::~LibraryScreen()
{
    stopTimer();
    appState.library.removeChangeListener (this);
    appState.preview.onChange = previousPreviewChange;
    previousPreviewChange = nullptr;
}

void LibraryScreen::showFindMusic (bool show)
{
    appState.findMusicShown = show;
    panel.setVisible (!show);
    findMusic.setVisible (show);
    sidebar.repaint();
    appState.sendChangeMessage(); // the root follows with the help topic
}

void LibraryScreen::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    sidebar.setBounds (layout.sidebar);
    panel.setBounds (layout.right);
    findMusic.setBounds (layout.right);
}

void LibraryScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    panel.refresh();
    sidebar.repaint();
}

void LibraryScreen::updatePreview()
{
    panel.updatePreviewBar();
    if (appState.preview.isPlaying())
        startTimer (previewFrameMs);
    else
        stopTimer();
}

void LibraryScreen::timerCallback()
{
    if (!appState.preview.isPlaying())
    {
        updatePreview();
        return;
    }
    panel.previewStrip().repaint();
    panel.trackTable().repaintPreviewRow();
}
