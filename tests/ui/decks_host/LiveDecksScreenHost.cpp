// A window that holds the application state and the live decks screen the way the program's main window
// does, on the virtual eight-output device running at real-time pace (no sound card is needed), so that the
// start-up switches (TARNWICK_LOAD_A, TARNWICK_LOAD_B, TARNWICK_SMOKE) can be checked from outside the
// process. Runs for the seconds given as its one argument (7 by default), then closes.
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/LiveDecksScreen.h"
#include "ui/theme/TarnwickLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const int runSeconds = argc > 1 ? std::atoi (argv[1]) : 7;

    juce::ScopedJuceInitialiser_GUI framework;
    TarnwickLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto state = std::make_unique<AppState> (std::make_unique<tarnwick::VirtualAudioDeviceType> (8));
    auto* device =
        dynamic_cast<tarnwick::VirtualAudioDevice*> (state->engine.getDeviceManager().getCurrentAudioDevice());
    if (device == nullptr)
    {
        std::fputs ("the virtual device did not open\n", stderr);
        return 1;
    }
    device->startClock();

    {
        juce::DocumentWindow window ("Tarnwick", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window.setUsingNativeTitleBar (true);
        auto screen = std::make_unique<LiveDecksScreen> (*state);
        screen->setSize (1440, 900);
        window.setContentNonOwned (screen.get(), true);
        window.setVisible (true);

        juce::Timer::callAfterDelay (runSeconds * 1000,
                                     [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();

        window.clearContentComponent();
        screen.reset(); // the screen and its decks before the state they use
    }

    device->stopClock();
    state.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
