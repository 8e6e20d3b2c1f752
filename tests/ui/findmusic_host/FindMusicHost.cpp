// The application state and the find-music view as the library screen builds them, on the virtual device, so
// that the demonstration switches (TARNWICK_DEMO_FIND and its companions) and the "[find]" lines on standard
// output can be checked from outside the process. Ends once the demonstration has nothing more to wait for, or
// after the seconds given as its one argument (20 by default), which only keeps a broken run from hanging.
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/theme/TarnwickLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
/** Stops the message loop once the demonstration is over: it is off, it stopped before sending anything (FMA, or an
    unaccepted licence), or it took its last step and no job is left. Nothing is judged by time passing: a search
    on its way keeps the view searching until its answer, and the answer moves the demonstration on. */
class DemoWatch final : public juce::Timer
{
public:
    explicit DemoWatch (FindMusicView& viewToWatch)
        : view (viewToWatch)
    {
        // Posted after the view's own start of the demonstration, so it runs once that has happened.
        juce::MessageManager::callAsync (
            [watch = juce::WeakReference<DemoWatch> (this)]
            {
                if (watch == nullptr)
                    return;
                watch->startTimer (50);
                watch->check();
            });
    }

    void timerCallback() override { check(); }

private:
    void check()
    {
        const bool settled = view.jobsPending() == 0 && !view.searching && view.expandingId.isEmpty() &&
                             view.loadingId.isEmpty() && view.busyIds.empty();
        // At the first step with nothing searching, no search was sent and none will be.
        if (settled && view.demoStep != 1)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    FindMusicView& view;
    JUCE_DECLARE_WEAK_REFERENCEABLE (DemoWatch)
};
} // namespace

int main (int argc, char** argv)
{
    const int limitSeconds = argc > 1 ? std::atoi (argv[1]) : 20;
    static bool limitReached = false;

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
                                         []
                                         {
                                             limitReached = true;
                                             juce::MessageManager::getInstance()->stopDispatchLoop();
                                         });
            juce::MessageManager::getInstance()->runDispatchLoop();
            if (limitReached)
                std::printf ("HOST gave up after %d s\n", limitSeconds);
            std::printf ("HOST demoStep=%d source=%s\n", view.demoStep,
                         state.settings().getValue ("findMusicSource").toRawUTF8());
            std::fflush (stdout);
        }
        state.library.waitUntilSaved();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
