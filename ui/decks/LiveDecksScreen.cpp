#include "ui/decks/LiveDecksScreen.h"

#include "app/EnvironmentVariable.h"
#include "ui/decks/settings/AudioSettingsPage.h"

#include <cmath>
#include <cstdio>

LiveDecksScreen::Layout LiveDecksScreen::layoutFor (int width, int height, bool withPadStrip)
{
    Layout layout;

    const auto sideWidth = std::min (width, sidePanelWidth);
    layout.sidePanel = {0, 0, sideWidth, height};

    const auto sideGap = std::min (width - sideWidth, gap);
    const auto columnX = sideWidth + sideGap;
    const auto columnWidth = width - sideWidth - sideGap;

    // The waveforms take what the deck area leaves at its width-limited scale, within 80..132 px.
    const auto widthScale = (float) columnWidth / (float) deckAreaWidth;
    const auto trialDeckHeight = (int) std::ceil (std::min (maxDeckScale, widthScale) * (float) deckAreaHeight);
    auto stripHeight = withPadStrip ? padStripHeight : 0;
    auto waveformHeight =
        juce::jlimit (minWaveformHeight, maxWaveformHeight, height - trialDeckHeight - stripHeight - 2 * gap);
    waveformHeight = std::min (height, waveformHeight);
    layout.waveforms = {columnX, 0, columnWidth, waveformHeight};

    const auto waveformGap = std::min (height - waveformHeight, gap);
    auto remaining = height - waveformHeight - waveformGap;
    auto top = waveformHeight + waveformGap;

    if (withPadStrip)
    {
        stripHeight = std::min (stripHeight, remaining);
        layout.padStrip = juce::Rectangle<int> {columnX, top, columnWidth, stripHeight};
        const auto stripGap = std::min (remaining - stripHeight, gap);
        remaining -= stripHeight + stripGap;
        top += stripHeight + stripGap;
    }

    const auto scale = std::min ({maxDeckScale, widthScale, (float) remaining / (float) deckAreaHeight});
    layout.deckScale = std::max (0.0f, scale);
    layout.deckOffset = {((float) columnWidth - (float) deckAreaWidth * layout.deckScale) / 2.0f + (float) columnX,
                         ((float) remaining - (float) deckAreaHeight * layout.deckScale) / 2.0f + (float) top};
    return layout;
}

namespace
{
LiveDecksScreen::FeatureHubFactory& processFeatureHubFactory()
{
    static LiveDecksScreen::FeatureHubFactory factory;
    return factory;
}
} // namespace

void LiveDecksScreen::setFeatureHubFactory (FeatureHubFactory factory)
{
    processFeatureHubFactory() = std::move (factory);
}

LiveDecksScreen::LiveDecksScreen (AppState& state, Services services)
    : appState (state)
    , schedule (std::move (services.schedule))
    , smokeOutput (std::move (services.smokeOutput))
    , demoClock (services.clock)
    , environment (std::move (services.environment))
    , demoOutput (std::move (services.demoOutput))
    , quitRequest (std::move (services.quit))
    , liveDecks (state, std::move (services.clock), std::move (services.midiDevices))
    , sidePanel (liveDecks)
    , waveforms (liveDecks)
    , mixer (liveDecks)
{
    // The MIDI tab's pages sit in a layer above this one; the program registers them.
    AudioSettings::registerSection();

    addAndMakeVisible (sidePanel);
    addAndMakeVisible (waveforms);
    addAndMakeVisible (deckArea);

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
    {
        deckPanels[(size_t) deck] = std::make_unique<DeckPanel> (liveDecks, deck);
        deckArea.addAndMakeVisible (*deckPanels[(size_t) deck]);
    }
    deckArea.addAndMakeVisible (mixer);

    deckPanels[0]->setBounds (0, 0, DeckPanel::panelWidth, DeckPanel::panelHeight);
    mixer.setBounds (490, 0, 260, deckAreaHeight);
    deckPanels[1]->setBounds (760, 0, DeckPanel::panelWidth, DeckPanel::panelHeight);
    deckArea.setSize (deckAreaWidth, deckAreaHeight);

    // A press in a gap of the deck area reaches the screen, which then takes the keyboard focus.
    deckArea.setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (true);

    startTimer (refreshIntervalMs);

    if (auto makeHub = services.featureHub != nullptr ? services.featureHub : processFeatureHubFactory())
        featureHub = makeHub (appState, liveDecks, *this);

    applyStartupLoads();
    scheduleSmokeRun();
}

LiveDecksScreen::~LiveDecksScreen()
{
    featureHub.reset();
    stopTimer();
}

void LiveDecksScreen::setPadStrip (std::unique_ptr<juce::Component> strip)
{
    if (padStrip != nullptr)
        removeChildComponent (padStrip.get());

    padStrip = std::move (strip);

    if (padStrip != nullptr)
        addAndMakeVisible (*padStrip);

    resized();
}

void LiveDecksScreen::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight(), padStrip != nullptr);
    sidePanel.setBounds (layout.sidePanel);
    waveforms.setBounds (layout.waveforms);

    if (padStrip != nullptr && layout.padStrip.has_value())
        padStrip->setBounds (*layout.padStrip);

    // The deck area keeps its logical bounds and is only scaled; an area scaled to nothing cannot be seen
    // and must not take clicks through a transform that cannot be inverted.
    deckArea.setBounds (0, 0, deckAreaWidth, deckAreaHeight);
    deckArea.setTransform (layout.deckTransform());
    deckArea.setVisible (layout.deckScale > 0.0f);
}

void LiveDecksScreen::timerCallback()
{
    ++tick;

    // The demonstration runs while the screen is hidden too.
    runDemoHooks();

    // LiveDecks keeps ticking on its own timer; hidden, the screen only stops drawing.
    if (!isShowing())
        return;

    takeFocusWhenPossible();

    waveforms.repaintLanes();
    for (auto& panel : deckPanels)
        panel->refresh (tick);
    mixer.refresh (tick);
    sidePanel.refresh (tick);
}

void LiveDecksScreen::visibilityChanged()
{
    // Visible is not yet showing at start-up: the window is put on the desktop afterwards, and only then can
    // it give the focus. The refresh timer keeps asking until it can.
    focusWanted = isVisible();

    if (!isShowing())
        return;

    // After the screen switch has finished, not in the middle of it.
    juce::MessageManager::callAsync (
        [weakScreen = juce::WeakReference<LiveDecksScreen> (this)]
        {
            if (auto* screen = weakScreen.get(); screen != nullptr && screen->isShowing())
                screen->takeFocusWhenPossible();
        });
}

void LiveDecksScreen::takeFocusWhenPossible()
{
    if (!focusWanted)
        return;

    if (hasKeyboardFocus (true))
    {
        focusWanted = false;
        return;
    }

    // Only from nobody or from the window around the screen: a field the DJ clicked keeps its focus.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr && !focused->isParentOf (this))
    {
        focusWanted = false;
        return;
    }

    grabKeyboardFocus(); // succeeds once the window has the desktop's focus; else the next refresh tries again
}

void LiveDecksScreen::mouseDown (const juce::MouseEvent&)
{
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
// Start-up switches

void LiveDecksScreen::applyStartupLoads()
{
    const std::array<const char*, LiveDecks::numDecks> variables {"TARNWICK_LOAD_A", "TARNWICK_LOAD_B"};

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
    {
        const auto value = environmentVariable (variables[(size_t) deck]);
        if (value.isEmpty())
            continue;

        // A relative path counts from the working folder, as TARNWICK_IMPORT's does.
        liveDecks.loadFile (juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName(), deck);
    }
}

void LiveDecksScreen::scheduleSmokeRun()
{
    if (environmentVariable ("TARNWICK_SMOKE") != "1")
        return;

    if (!schedule)
        schedule = [] (int delayMs, std::function<void()> step)
        { juce::Timer::callAfterDelay (delayMs, std::move (step)); };

    // Each step holds the screen weakly: a screen destroyed meanwhile ends the run.
    const juce::WeakReference<LiveDecksScreen> weakScreen (this);

    schedule (smokeStartDelayMs,
              [weakScreen]
              {
                  auto* screen = weakScreen.get();
                  if (screen == nullptr)
                      return;

                  screen->liveDecks.togglePlay (0);
                  screen->liveDecks.togglePlay (1);

                  screen->schedule (smokeSyncDelayMs,
                                    [weakScreen]
                                    {
                                        auto* syncing = weakScreen.get();
                                        if (syncing == nullptr)
                                            return;

                                        syncing->liveDecks.sync (1);
                                        syncing->schedule (smokeReportDelayMs,
                                                           [weakScreen]
                                                           {
                                                               if (auto* reporting = weakScreen.get())
                                                                   reporting->reportSmoke();
                                                           });
                                    });
              });
}

double LiveDecksScreen::deckBpm (int deck) const
{
    const auto& engineDeck = appState.engine.getDeck (deck);
    const auto& grid = engineDeck.getBeatGrid();
    return grid.has_value() ? grid->bpm * engineDeck.getRate() : 0.0;
}

void LiveDecksScreen::reportSmoke()
{
    const auto& deckA = appState.engine.getDeck (0);
    const auto& deckB = appState.engine.getDeck (1);

    char line[256];
    std::snprintf (line, sizeof (line), "SMOKE a=%.2fs playing=%d b=%.2fs rate=%.4f synced=%d bpmA=%.2f bpmB=%.2f\n",
                   deckA.position(), deckA.isPlaying() ? 1 : 0, deckB.position(), deckB.getRate(),
                   liveDecks.decks[1].synced ? 1 : 0, deckBpm (0), deckBpm (1));

    if (smokeOutput)
    {
        smokeOutput (line);
        return;
    }

    std::fputs (line, stdout);
    std::fflush (stdout);
}
