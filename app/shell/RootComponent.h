// The main window's content: owns the look-and-feel, the application state, the top bar, the three
// screens and the tooltip window; lays them out, shows the current screen, paints the red backdrop with a
// soft shadow under every dark panel (from one cached image), handles the application-wide shortcuts,
// gives the keyboard back to the screen when a sheet or box over the window lets it go, imports files dropped
// where no other target takes them and lets the find-music results send sounds to the decks screen's pads.
// Its constructor and destructor carry most of the program's start-up and shut-down order. Message thread only.
#pragma once

#include "app/AppState.h"
#include "app/shell/KeyboardFocusReturn.h"
#include "app/shell/TopBar.h"
#include "ui/theme/Panels.h"
#include "ui/theme/TarnwickLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class SoundPadMenu;

class RootComponent final : public juce::Component, public juce::FileDragAndDropTarget, public juce::ChangeListener
{
public:
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 900;
    static constexpr int tooltipDelayMs = 600;
    /** Time between the end of start-up and the settings window that TARNWICK_DEMO_SETTINGS asks for. */
    static constexpr int demoSettingsDelayMs = 800;
    /** The title of the box, shown once the window is up, that lists the stored data that couldn't be read
        and where it was kept. */
    static constexpr const char* unreadableDataTitle = "Some saved data couldn't be read";

    /** Where the top bar and the screens go in a root of the given size. */
    struct Layout
    {
        juce::Rectangle<int> topBar, screens;
    };
    static Layout layoutFor (int width, int height);

    /** The backdrop with one shadow per panel, for a root of width × height logical pixels at a display
        scale: an opaque image of the physical size. */
    static juce::Image renderBackdrop (int width, int height, float scale, const std::vector<Theme::PanelRect>& panels);

    /** Builds the whole interface. `deviceType`, when given, is the only audio device type the engine
        uses (the virtual device without a sound card, and in tests); `analyser`, when given, analyses the
        library's tracks (tests). */
    explicit RootComponent (std::unique_ptr<juce::AudioIODeviceType> deviceType = nullptr,
                            std::shared_ptr<tarnwick::TrackAnalyser> analyser = nullptr);
    ~RootComponent() override;

    /** Shows exactly the screen `AppState::screen` names, selects its tab and sets the help topic. */
    void updateScreen();

    AppState& getAppState() noexcept { return appState; }
    TopBar& getTopBar() noexcept { return topBar; }
    /** The screen with that id (0 library, 1 mix editor, 2 live decks). */
    juce::Component* getScreen (int index) const { return screens[(size_t) index].get(); }

    // --- Counters of the backdrop cache, for tests and benchmarks ------------------------------
    /** How often the backdrop image has been rendered. */
    int backdropRenderCount() const noexcept { return backdropRenders; }
    /** How often the repaint that follows a panel layout change has run. */
    int followUpRepaintCount() const noexcept { return followUpRepaints; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    TarnwickLookAndFeel lookAndFeel;
    AppState appState;
    TopBar topBar;
    // The find-music results' way to the decks screen's sound pads; outlives the screens that hold it.
    std::unique_ptr<SoundPadMenu> soundPadMenu;
    std::array<std::unique_ptr<juce::Component>, 3> screens;
    // After the screens: it asks which one shows until it goes.
    KeyboardFocusReturn keyboardReturn {*this, [this]
                                        {
                                            return juce::isPositiveAndBelow (appState.screen, (int) screens.size())
                                                       ? screens[(size_t) appState.screen].get()
                                                       : nullptr;
                                        }};

    struct BackdropCache
    {
        juce::Image image;
        float scale = 0.0f;
        std::vector<Theme::PanelRect> panels;
    } backdrop;
    int backdropRenders = 0;
    int followUpRepaints = 0;

    juce::TooltipWindow tooltipWindow {this, tooltipDelayMs};

    JUCE_DECLARE_WEAK_REFERENCEABLE (RootComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};
