#include "ui/library/LibraryScreen.h"

#include "app/EnvironmentVariable.h"
#include "ui/theme/ScrollingSheet.h"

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
    , demoHooks (state, *this, demoActions())
{
    addAndMakeVisible (sidebar);
    addAndMakeVisible (panel);
    addChildComponent (findMusic);

    sidebar.onShowFindMusic = [this] (bool show) { showFindMusic (show); };
    sidebar.onNewMix = [this] { panel.createMix ({}); };
    sidebar.onNewMixFromTracks = [this] (const juce::StringArray& ids) { panel.createMix (ids); };

    appState.library.addChangeListener (this);
    appState.onShowTrackInfo = [this] (const juce::String& trackId) { showInfo (trackId); };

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

    // The steps wait for an idle library, which may never change again: look once after start-up.
    if (demoHooks.isPending())
        juce::MessageManager::callAsync (
            [screen = juce::Component::SafePointer (this)]
            {
                if (screen != nullptr)
                    screen->changeListenerCallback (nullptr);
            });
}

LibraryDemoHooks::Actions LibraryScreen::demoActions()
{
    LibraryDemoHooks::Actions actions;
    actions.selectFirst = [this] (int rows)
    {
        // As a click on the rows would, so that keys reach the table.
        panel.trackTable().selectFirst (rows);
        panel.trackTable().grabKeyboardFocus();
    };
    actions.showInfo = [this] (const juce::String& trackId) { showInfo (trackId); };
    actions.clickRowPreview = [this] (const juce::String& trackId) { panel.trackTable().togglePreview (trackId); };
    actions.clickStripStop = [this]
    {
        if (!panel.previewStrip().isVisible())
            return false;
        panel.previewStrip().stopButton().triggerClick();
        return true;
    };
    actions.rowPreview = [this] (const juce::String& trackId)
    {
        const auto shown = panel.trackTable().previewShownFor (trackId);
        return !shown.isPreviewed ? juce::String ("-") : shown.previewPlaying ? "playing" : "paused";
    };
    actions.strip = [this]() -> std::pair<juce::String, juce::String>
    {
        if (!panel.previewStrip().isVisible())
            return {};
        const auto shown = panel.previewStrip().shown();
        return {shown.trackId, shown.playing ? "playing" : "paused"};
    };
    actions.stripStopPlace = [this]() -> std::optional<juce::Point<int>>
    {
        auto& stop = panel.previewStrip().stopButton();
        auto* window = getTopLevelComponent();
        if (!panel.previewStrip().isVisible() || window == nullptr)
            return std::nullopt;
        return window->getLocalArea (&stop, stop.getLocalBounds()).getCentre();
    };
    actions.stripWords = [this]
    {
        juce::StringArray words;
        if (panel.previewStrip().isVisible())
        {
            const auto shown = panel.previewStrip().shown();
            words.add (shown.subtitle);
            if (shown.notice.isNotEmpty())
                words.add (shown.notice);
        }
        return words;
    };
    return actions;
}

LibraryScreen::~LibraryScreen()
{
    stopTimer();
    infoSheet = nullptr;
    sheetOverlay.reset();
    appState.library.removeChangeListener (this);
    appState.onShowTrackInfo = nullptr;
    appState.preview.onChange = previousPreviewChange;
    previousPreviewChange = nullptr;
}

void LibraryScreen::showFindMusic (bool show)
{
    appState.findMusicShown = show;
    panel.setVisible (!show);
    findMusic.setVisible (show);
    if (!show)
        panel.trackTable().refreshIfWaiting();
    sidebar.repaint();
    appState.sendChangeMessage(); // the root follows with the help topic
}

void LibraryScreen::showInfo (const juce::String& trackId)
{
    if (appState.library.findTrack (trackId) == nullptr)
        return;

    infoSheet = nullptr;
    sheetOverlay.reset();

    auto sheet = std::make_unique<TrackInfoSheet> (appState, trackId);
    auto* const opened = sheet.get();
    // The sheet asks to close from its own button handlers, so the overlay goes in a later message. A close
    // that arrives after this sheet was replaced leaves the newer one alone (a new sheet may even reuse the
    // old one's address, so sheets are told apart by number).
    const auto number = ++sheetsOpened;
    opened->onClose = [screen = juce::Component::SafePointer (this), number]
    {
        juce::MessageManager::callAsync (
            [screen, number]
            {
                if (screen == nullptr || screen->sheetsOpened != number || screen->infoSheet == nullptr)
                    return;
                screen->infoSheet = nullptr;
                screen->sheetOverlay.reset();
            });
    };

    sheetOverlay = std::make_unique<SheetOverlay> (
        *this, std::make_unique<ScrollingSheet> (std::move (sheet), TrackInfoSheet::leastHeight));
    infoSheet = opened;
    sheetOverlay->onDismiss = [this]
    {
        if (infoSheet == nullptr)
            return;
        infoSheet->commitEdits();
        if (infoSheet->onClose)
            infoSheet->onClose();
    };
}

void LibraryScreen::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    sidebar.setBounds (layout.sidebar);
    panel.setBounds (layout.right);
    findMusic.setBounds (layout.right);
}

void LibraryScreen::visibilityChanged()
{
    if (isVisible())
        panel.trackTable().refreshIfWaiting(); // changes that came while hidden were not sorted
}

void LibraryScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    panel.refresh();
    sidebar.libraryChanged();
    demoHooks.libraryChanged();
}

void LibraryScreen::updatePreview()
{
    panel.updatePreviewBar();
    demoHooks.previewChanged();
    if (infoSheet != nullptr)
        infoSheet->repaint(); // it shows the preview state of its track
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
    // Under an open sheet only what the card leaves visible: repainting anything under it repaints the sheet.
    const auto repaintVisiblePart = [this] (juce::Component& component, juce::Rectangle<int> area)
    {
        if (sheetOverlay == nullptr)
            component.repaint (area);
        else
            for (const auto& part : sheetOverlay->partsNotHiddenByCard (component, area))
                component.repaint (part);
    };
    repaintVisiblePart (panel.previewStrip(), panel.previewStrip().getLocalBounds());
    if (const auto row = panel.trackTable().previewRowArea())
        repaintVisiblePart (panel.trackTable().list(), *row);
}
