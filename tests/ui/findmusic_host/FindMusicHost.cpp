// The application state and the find-music view as the library screen builds them, on the virtual device, so
// that the demonstration switches (TARNWICK_DEMO_FIND and its companions) and the "[find]" lines on standard
// output can be checked from outside the process. Ends once the demonstration has nothing more to wait for, or
// after the seconds given as its one argument (20 by default).
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/theme/TarnwickLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
/** Stops the message loop when the demonstration finished (or stopped early) and no job is left. */
class DemoWatch final : public juce::Timer
{
public:
    explicit DemoWatch (FindMusicView& viewToWatch)
        : view (viewToWatch)
    {
        startTimer (50);
    }

    void timerCallback() override
    {
        const bool settled = view.jobsPending() == 0 && !view.searching && view.expandingId.isEmpty() &&
                             view.loadingId.isEmpty() && view.busyIds.empty();
        const bool stoppedEarly = view.demoStep == 0 && ++quietTicks > 10; // FMA, or an unaccepted licence
        if (settled && (view.demoStep == 2 || view.demoStep < 0 || stoppedEarly))
            juce::MessageManager::getInstance()->stopDispatchLoop();
        if (!settled)
            quietTicks = 0;
    }

private:
    FindMusicView& view;
    int quietTicks = 0;
};
} // namespace

int main (int argc, char** argv)
{
    const int limitSeconds = argc > 1 ? std::atoi (argv[1]) : 20;

    juce::ScopedJuceInitialiser_GUI framework;
    TarnwickLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        AppState state (std::make_unique<tarnwick::VirtualAudioDeviceType> (2));
        {
            FindMusicView view (state);
            view.setSize (1200, 760);
            view.setVisible (true);
            DemoWatch watch (view);
            juce::Timer::callAfterDelay (limitSeconds * 1000,
                                         [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
            std::printf ("HOST demoStep=%d source=%s\n", view.demoStep,
                         state.settings().getValue ("findMusicSource").toRawUTF8());
            std::fflush (stdout);
        }
        state.library.waitUntilSaved();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
