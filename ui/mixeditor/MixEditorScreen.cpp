/*
 * Lays out the mix editor's panels around one shared controller and keeps them in step with it.
 * Changes reported by the controller or the library lead to refresh(), which decides what is
 * visible, clears a stale selection and updates the panels; while the screen is hidden, library
 * changes are just noted and made good when it is shown. A timer separately polls playback, moves
 * the transport and playhead, and drives the scripted demo. With no current mix, an invitation and
 * a button take the panels' place.
 */
#include "ui/mixeditor/MixEditorScreen.h"

#include "ui/mixeditor/ExportDialog.h"
#include "ui/theme/Theme.h"

#include <algorithm>

// The controller gets a copy of the clock before the last initialiser moves it away, so the
// members must stay declared in that order. Without a clock, JUCE's millisecond counter is used.
MixEditorScreen::MixEditorScreen (AppState& appState, MixEditorController::Clock clockToUse)
    : app (appState)
    , controller (appState, clockToUse)
    , tracklist (controller)
    , toolbar (controller)
    , timeline (controller)
    , browser (controller)
    , transitionInspector (controller)
    , stemInspector (controller)
    , newMixButton ("New mix", Theme::Icon::plus, Theme::orange)
    , clock (clockToUse ? std::move (clockToUse)
                        : MixEditorController::Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    // Added hidden; the refresh() at the end of the constructor decides which ones show. The
    // transition inspector is not listed because it lives inside its scroller.
    for (juce::Component* panel : std::initializer_list<juce::Component*> {
             &tracklist, &toolbar, &timeline, &browser, &transitionScroller, &stemInspector, &newMixButton})
        addChildComponent (panel);
    // False keeps ownership here: the inspector is a member and must not be deleted by the
    // viewport.
    transitionScroller.setViewedComponent (&transitionInspector, false);
    transitionScroller.setScrollBarsShown (true, false);

    newMixButton.onClick = [this] { controller.newMix(); };
    controller.onMixChanged = [this] { refresh(); };
    controller.onChange = [this] { refresh(); };
    app.library.addChangeListener (this);

    app.onExportMix = [this] { showExportSheet(); };
    app.onStopMixPlayback = [this]
    {
        if (controller.playing)
            controller.stop();
    };

    setWantsKeyboardFocus (true);
    // Listens to nested children too, so that a click on a panel can bring the keyboard focus back
    // to the screen.
    addMouseListener (this, true);

    startTimer (tickIntervalMs);
    refresh();
}

MixEditorScreen::~MixEditorScreen()
{
    // These callbacks hold a bare this and app outlives the screen's use of them, so they are
    // cleared first. The sheet goes last but while the controller it was given still exists;
    // deleting a null one does nothing.
    app.onExportMix = nullptr;
    app.onStopMixPlayback = nullptr;
    app.library.removeChangeListener (this);
    removeMouseListener (this);
    controller.onMixChanged = nullptr;
    controller.onChange = nullptr;
    delete openSheet.getComponent();
}

void MixEditorScreen::showExportSheet()
{
    if (openSheet != nullptr) // one sheet at a time; a running export goes on
    {
        openSheet->toFront (true);
        return;
    }
    openSheet = &ExportSheetOverlay::show (controller, *this);
}

//==============================================================================================================
void MixEditorScreen::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    const int b = newMixButton.idealWidth() + 10;
    newMixButton.setBounds (w / 2 - b / 2, h / 2 + 58, b, 34);

    // The minimums keep narrow windows from giving negative sizes. At 1200 wide the tracklist
    // takes 230, the inspector 250 and the middle 700, with gaps of 10 between them.
    const int l = std::min (w, 230);
    tracklist.setBounds (0, 0, l, h);

    const int g1 = std::min (w - l, 10);
    const int r = w - l - g1;
    const int i = std::min (r, 250);
    transitionScroller.setBounds (w - i, 0, i, h);
    layOutTransitionInspector();
    // Shares the scroller's place, as refresh() shows one or the other.
    stemInspector.setBounds (w - i, 0, i, h);

    const int x = l + g1;
    const int m = r - i - std::min (r - i, 10);

    const int t = std::min (h, 58);
    toolbar.setBounds (x, 0, m, t);

    const int g2 = std::min (h - t, 10);
    const int y = t + g2;
    int c = h - t - g2;

    if (controller.showBrowser)
    {
        // A third of the remaining height, held between 120 and 190 and then to what is left. At a
        // height of 800, 732 remain, so the browser gets 190 and the timeline 532.
        int s = std::max (std::min (c / 3, 190), 120);
        s = std::min (c, s);
        browser.setBounds (x, h - s, m, s);
        c = c - s - std::min (c - s, 10);
    }

    timeline.setBounds (x, y, m, c);
}

void MixEditorScreen::layOutTransitionInspector()
{
    const auto width = transitionScroller.getWidth();
    const auto height = transitionScroller.getHeight();
    const auto content = transitionInspector.contentHeight();
    const auto scrollBar = content > height ? transitionScroller.getScrollBarThickness() : 0;
    // Keeping the current y preserves the scroll position. The inspector fills at least the
    // visible height and gives up the scroll bar's width only when its content is taller than the
    // view.
    transitionInspector.setBounds (0, transitionInspector.getY(), std::max (0, width - scrollBar),
                                   std::max (height, content));
}

void MixEditorScreen::refresh()
{
    refreshWhenShown = false;
    const bool hasMix = controller.currentMix() != nullptr;
    // Panels are laid out again only when a mix appears or goes, or the browser is toggled, since
    // resized() depends on the latter.
    if (hasMix != shownHasMix || controller.showBrowser != shownBrowser)
    {
        shownHasMix = hasMix;
        shownBrowser = controller.showBrowser;
        resized();
    }

    tracklist.setVisible (hasMix);
    toolbar.setVisible (hasMix);
    timeline.setVisible (hasMix);
    browser.setVisible (hasMix && controller.showBrowser);
    newMixButton.setVisible (!hasMix);

    const bool entrySelected = controller.indexOfEntry (controller.selectedEntry) >= 0;
    if (!entrySelected)
        controller.selectedEntry.clear(); // an entry removed or another mix made current

    stemInspector.setVisible (hasMix && entrySelected);
    transitionInspector.setVisible (hasMix && !entrySelected);
    transitionScroller.setVisible (hasMix && !entrySelected);

    // The panels are hidden by now and have no mix to show, so they are not refreshed; paint()
    // draws the invitation.
    if (!hasMix)
    {
        repaint();
        return;
    }

    toolbar.refresh();
    tracklist.updateRows();
    timeline.refresh();
    browser.layoutRows();
    if (entrySelected)
        stemInspector.refresh();
    else
    {
        transitionInspector.refresh();
        layOutTransitionInspector(); // six stems take more rows than four
    }
}

void MixEditorScreen::paint (juce::Graphics& g)
{
    if (shownHasMix)
    {
        Theme::setPanelRadius (*this, 0.0f);
        return;
    }

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    Theme::setPanelRadius (*this, 22.0f);
    Theme::drawPanel (g, {0.0f, 0.0f, w, h}, 22.0f);

    // Centres a block 420 wide and 200 high, raised by 30: in a window of 1200 by 800 it starts at
    // 390, 270.
    const float x0 = (w - 420.0f) * 0.5f;
    const float y0 = (h - 200.0f) * 0.5f - 30.0f;
    Theme::drawIcon (g, Theme::Icon::clip, {x0 + 188.0f, y0 + 3.0f, 44.0f, 44.0f}, Theme::mint, 2.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 2));
    g.drawText ("Build your first mix", juce::Rectangle<float> (x0, y0 + 60.0f, 420.0f, 30.0f),
                juce::Justification::centred, true);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (14.0f));
    g.drawFittedText (juce::String::fromUTF8 ("Create a mix, then add tracks from your library \xe2\x80\x94 they're "
                                              "ordered by key and tempo automatically."),
                      juce::Rectangle<float> (x0, y0 + 90.0f, 420.0f, 44.0f).toNearestInt(),
                      juce::Justification::centred, 2);
}

//==============================================================================================================
bool MixEditorScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::spaceKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        controller.togglePlay();
        return true;
    }
    // Unhandled keys are passed on to the parent component.
    return false;
}

void MixEditorScreen::mouseDown (const juce::MouseEvent& e)
{
    // A text field keeps the focus it was clicked for; otherwise the space bar would start
    // playback instead of typing.
    if (dynamic_cast<juce::TextEditor*> (e.originalComponent) != nullptr)
        return;
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

void MixEditorScreen::visibilityChanged()
{
    // Also catches up when a refresh is owed, even if a parent still hides the screen.
    if (isVisible() && (isShowing() || refreshWhenShown))
        refresh();
    if (!isVisible() || !isShowing())
        return;

    // Focus is taken in a later message, by which time the screen may have been hidden or
    // destroyed, so both are checked again.
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<MixEditorScreen> (this)]
        {
            if (weakThis != nullptr && weakThis->isShowing())
                weakThis->grabKeyboardFocus();
        });
}

void MixEditorScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    browser.libraryChanged();
    controller.libraryChanged();
    // A hidden editor catches up when it is shown: rebuilding it for every analysis result of a large
    // library would keep the message thread busy for nothing.
    if (isVisible())
        refresh();
    else
        refreshWhenShown = true;
}

void MixEditorScreen::timerCallback()
{
    // Polled while hidden too, since playback can go on without the editor being on show.
    controller.pollPlayback();
    if (isShowing())
    {
        toolbar.updateTransport();
        timeline.updatePlayhead();
        browser.refresh();
    }
    runDemoHooks();
}

double MixEditorScreen::nowSeconds() const
{
    // The clock counts in milliseconds.
    return clock() / 1000.0;
}
