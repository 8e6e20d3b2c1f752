/*
 * Assembles the window's content, keeps the shown screen in step with the application state, and
 * paints the shared backdrop. The constructor builds the screens before it sets a size and shows
 * one of them. After that AppState::screen is the single source for what is visible: a shortcut
 * changes it through AppState, and a change message from there leads to updateScreen. Painting
 * compares a cached image with the panels found at that moment and renders it anew only when they
 * differ. The destructor cuts outside callbacks and closes windows first, then drops the screens
 * while the services they use still exist.
 */
#include "app/shell/RootComponent.h"

#include "app/EnvironmentVariable.h"
#include "app/WarningBox.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/EmptyScreen.h"
#include "app/statistics/AnalyticsService.h"
#include "fx/ui/TarnwickPro.h"
#include "model/ArtworkCache.h"
#include "model/UnreadableData.h"
#include "online/OnlineFetch.h"
#include "ui/decks/LiveDecksScreen.h"
#include "ui/decks/settings/AudioSettingsPage.h"
#include "ui/library/LibraryScreen.h"
#include "ui/mixeditor/MixEditorScreen.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// Sends catalogue sounds to the pads of whichever feature hub runs when the user asks; the hub comes and
// goes with the decks screen, and without one the pad button does nothing.
class RunningHubPadMenu final : public SoundPadMenu
{
public:
    void showPadMenu (const tarnwick::OnlineTrack& track, std::function<void()> onStart,
                      std::function<void (const juce::String& error)> onDone) override
    {
        // Without a hub neither callback is run, so a caller must not wait for onDone.
        if (auto* hub = TarnwickPro::instance())
            hub->showPadMenu (track, std::move (onStart), std::move (onDone));
    }
};

// Every screen the program has; an index it does not know is an empty panel.
std::unique_ptr<juce::Component> makeScreen (int index, AppState& appState)
{
    switch (index)
    {
        case AppState::libraryScreen:
            return std::make_unique<LibraryScreen> (appState);
        case AppState::mixEditorScreen:
        {
            auto editor = std::make_unique<MixEditorScreen> (appState);
            // The mix editor's demonstration hands its mix to the decks' automatic mix, which stops the
            // editor's playback through AppState::onStopMixPlayback.
            editor->startAutoMixOnDecks = [] (const juce::String& mixId)
            {
                // Looked up at each call instead of being captured, so no pointer to the decks
                // outlives them; false tells the editor that no mix was started.
                auto* decks = LiveDecks::instance();
                if (decks == nullptr)
                    return false;
                decks->startAutoMix (mixId, 0);
                return true;
            };
            return editor;
        }
        case AppState::liveDecksScreen:
            return std::make_unique<LiveDecksScreen> (appState);
        default:
            return std::make_unique<EmptyScreen>();
    }
}
} // namespace

RootComponent::Layout RootComponent::layoutFor (int width, int height)
{
    // 36 is a margin of 18 on either side; 34 is 16 above and 18 below. A root of 1440 × 900
    // leaves 1404 × 866: the bar takes 56 from y 16, the gap 10, and the screens get 800 from y
    // 82, ending at 882.
    const int areaWidth = std::max (0, width - 36);
    const int areaHeight = std::max (0, height - 34);
    Layout layout;
    layout.topBar = {18, 16, areaWidth, std::min (56, areaHeight)};
    // In a low window the bar is served first, then the gap, then the screens, and no height goes
    // negative. At height 95 the area is 61: the bar takes 56, the gap the remaining 5, and the
    // screens 0.
    const int gap = std::min (10, areaHeight - layout.topBar.getHeight());
    const int screensTop = layout.topBar.getBottom() + gap;
    layout.screens = {18, screensTop, areaWidth, areaHeight - layout.topBar.getHeight() - gap};
    return layout;
}

juce::Image RootComponent::renderBackdrop (int width, int height, float scale,
                                           const std::vector<Theme::PanelRect>& panels)
{
    // At least one pixel each way, because a root without a size would otherwise give an invalid
    // image. A root of 1440 × 900 at scale 1.5 gives 2160 × 1350.
    const int imageWidth = std::max (1, juce::roundToInt (static_cast<float> (width) * scale));
    const int imageHeight = std::max (1, juce::roundToInt (static_cast<float> (height) * scale));
    // Opaque and left uncleared: the gradient covers every pixel.
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, false);
    juce::Graphics g (image);
    // With the scale in the transform, the backdrop and the panel rectangles below stay in logical
    // coordinates.
    g.addTransform (juce::AffineTransform::scale (scale));
    Theme::drawBackdrop (g, juce::Rectangle<int> (width, height).toFloat());
    Theme::drawPanelShadows (g, panels);
    return image;
}

RootComponent::RootComponent (std::unique_ptr<juce::AudioIODeviceType> deviceType,
                              std::shared_ptr<tarnwick::TrackAnalyser> analyser)
    : appState (std::move (deviceType), std::move (analyser))
    , topBar (appState)
    , soundPadMenu (std::make_unique<RunningHubPadMenu>())
{
    // Holds because paint covers the whole area with an opaque image.
    setOpaque (true);
    // Set as the default as well, for windows that are not children of this component, such as
    // message boxes. JUCE keeps no ownership of it, so the destructor has to withdraw both.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    // The callback is stored outside this object, hence the weak reference; the destructor clears
    // it too.
    Theme::onPanelsChanged = [weakThis = juce::WeakReference<RootComponent> (this)]
    {
        if (auto* root = weakThis.get())
            root->repaint();
    };

    // Catalogue covers come over the network, which the model's cache may not reach by itself.
    tarnwick::ArtworkCache::getInstance()->setFetchFunction ([] (const juce::String& url, int timeoutMs)
                                                             { return tarnwick::online::fetchBytes (url, timeoutMs); });

    addAndMakeVisible (topBar);

    for (int index = 0; index < (int) screens.size(); ++index)
        screens[(size_t) index] = makeScreen (index, appState);
    // Added hidden; updateScreen below makes the current one visible.
    for (auto& screen : screens)
        addChildComponent (*screen);
    if (auto* library = dynamic_cast<LibraryScreen*> (screens[AppState::libraryScreen].get()))
        library->getFindMusicView().setSoundPadMenu (soundPadMenu.get());

    appState.addChangeListener (this);
    appState.onOpenSettings = [this] { SettingsWindow::show (*this, appState, {}); };

    setWantsKeyboardFocus (true);
    // This calls resized at once, so the screens must exist by now to receive their bounds.
    setSize (initialWidth, initialHeight);
    updateScreen();

    Analytics::init (appState.settings());

    // Stored data that couldn't be read was kept aside while the services above started; the DJ hears of
    // it once the window is up.
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<RootComponent> (this)]
        {
            // The message may run after the root has been destroyed, in which case no box is
            // shown.
            if (weakThis == nullptr)
                return;
            const auto reports = tarnwick::takeUnreadableDataReports();
            if (reports.isEmpty())
                return;
            for (const auto& report : reports)
                std::cout << "[data] " << report << std::endl;
            showWarningBox (unreadableDataTitle, reports.joinIntoString ("\n\n"));
        });

    if (const auto page = environmentVariable ("TARNWICK_DEMO_SETTINGS"); page.isNotEmpty())
    {
        juce::Timer::callAfterDelay (demoSettingsDelayMs,
                                     [weakThis = juce::WeakReference<RootComponent> (this), page]
                                     {
                                         if (auto* root = weakThis.get())
                                             SettingsWindow::show (*root, root->appState, page);
                                     });
    }
}

RootComponent::~RootComponent()
{
    if (Analytics::isActive())
        Analytics::send ("app_quit", {});
    Analytics::drainPool();

    Theme::onPanelsChanged = nullptr;
    // The settings window was opened with a reference to appState, so it goes while that is still
    // alive.
    SettingsWindow::close();
    AudioSettings::closeDeviceDialog(); // it listens to the engine's device manager, which goes with appState
    appState.onOpenSettings = nullptr;
    appState.removeChangeListener (this);

    // Dropped by hand, before the look-and-feel is withdrawn. The slots become null, which the
    // focus watcher, destroyed after this body, takes as having no screen.
    for (auto& screen : screens)
        screen.reset();

    // The look-and-feel is a member and goes after this body; JUCE must not be left pointing at
    // it.
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==================================================================================================
void RootComponent::updateScreen()
{
    // An index outside the array matches no slot and hides them all.
    for (int index = 0; index < (int) screens.size(); ++index)
        if (screens[(size_t) index] != nullptr)
            screens[(size_t) index]->setVisible (appState.screen == index);
    topBar.updateTabs();
}

void RootComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateScreen();
}

void RootComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    topBar.setBounds (layout.topBar);
    // Hidden screens are laid out too, so a switch between tabs only changes visibility.
    for (auto& screen : screens)
        if (screen != nullptr)
            screen->setBounds (layout.screens);
}

//==================================================================================================
bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets JUCE offer the key to the next handler.
    if (!key.getModifiers().isCtrlDown())
        return false;

    const int code = key.getKeyCode();
    if (code >= '1' && code <= '3')
    {
        // The digits count from 1 and the screens from 0: '1' gives 0, the library, and '3' gives
        // 2, the live decks.
        appState.setScreen (code - '1');
        return true;
    }
    if (code == 'O' || code == 'o')
    {
        appState.chooseImport();
        return true;
    }
    if (key.getTextCharacter() == ',')
    {
        if (appState.onOpenSettings)
            appState.onOpenSettings();
        return true;
    }
    return false;
}

void RootComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // Whatever the library cannot import (unsupported, already there) it leaves out by itself.
    appState.library.importFiles (files);
}

//==================================================================================================
void RootComponent::paint (juce::Graphics& g)
{
    // Never below 1, so the image has at least one pixel for each logical one.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const auto panels = Theme::collectPanels (*this);
    const int wantedWidth = std::max (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const int wantedHeight = std::max (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));

    // The tolerance ignores rounding noise in the scale, but a change that moves the pixel size
    // still counts: a width of 1440 is 2160 pixels at 1.5 and 2167 at 1.505.
    const bool stale = !backdrop.image.isValid() || backdrop.image.getWidth() != wantedWidth ||
                       backdrop.image.getHeight() != wantedHeight || std::abs (backdrop.scale - scale) > 0.01f ||
                       backdrop.panels != panels;
    bool layoutMoved = false;
    if (stale)
    {
        // Has to be worked out before the new panels are stored below. The first render does not
        // count as a move, nor does a change of scale alone.
        layoutMoved = backdrop.image.isValid() && backdrop.panels != panels;
        backdrop.image = renderBackdrop (getWidth(), getHeight(), scale, panels);
        backdrop.scale = scale;
        backdrop.panels = panels;
        ++backdropRenders;
    }

    // With an empty clip there is nothing to draw, but the cache above has still been brought up
    // to date.
    if (!g.getClipBounds().isEmpty())
        g.drawImage (backdrop.image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    // A panel that registered or moved while this paint ran has not had its shadow under the children
    // painted since; one more full repaint shows it.
    if (layoutMoved)
    {
        // Posted, so that it runs after the present paint has ended. If the panels are unchanged
        // by then, the cached image is no longer stale, layoutMoved stays false and the chain ends
        // after one extra repaint.
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<RootComponent> (this)]
            {
                if (auto* root = weakThis.get())
                {
                    ++root->followUpRepaints;
                    root->repaint();
                }
            });
    }
}
