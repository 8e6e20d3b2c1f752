// The live decks screen on a real application state with a fixture library: the decks' clock is stepped by
// the test, no MIDI devices open, both timers are stopped (the test ticks them), delayed steps wait in a
// list until the test runs them, the smoke report and the demonstration's lines are kept instead of printed,
// and the demonstration reads its switches from the rig (recording every name it asks for).
#pragma once

#include "ui/decks/LiveDecksScreen.h"
#include "ui/decks/support/DecksRig.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwick::test
{
class ScreenRig final
{
public:
    /** A delayed step the screen asked for, not yet run. */
    struct ScheduledStep
    {
        int delayMs = 0;
        std::function<void()> step;
    };

    /** Writes the library and builds the state (unless the test built it), then the screen. */
    LiveDecksScreen& build()
    {
        if (!stateBuilt)
            rig.createState();
        stateBuilt = true;

        LiveDecksScreen::Services services;
        services.clock = [this] { return rig.clock.now(); };
        services.midiDevices = makeNoMidiDevices();
        services.schedule = [this] (int delayMs, std::function<void()> step) {
            scheduled.push_back ({delayMs, std::move (step)});
        };
        services.smokeOutput = [this] (const juce::String& line) { smokeLines.add (line); };
        services.featureHub = featureHub;
        services.environment = [this] (const juce::String& name)
        {
            switchesRead.add (name);
            const auto found = demoSwitches.find (name);
            return found != demoSwitches.end() ? found->second : juce::String();
        };
        services.demoOutput = [this] (const juce::String& line) { demoLines.add (line); };
        services.quit = [this] { ++quitRequests; };

        screen = std::make_unique<LiveDecksScreen> (rig.app(), std::move (services));
        screen->stopTimer();
        screen->getLiveDecks().stopTimer();
        screen->getLiveDecks().onError = [this] (const juce::String& message) { rig.errors.add (message); };
        return *screen;
    }

    AppState& createState()
    {
        stateBuilt = true;
        return rig.createState();
    }

    /** Runs the oldest scheduled step; false when none is waiting. */
    bool runNextScheduled()
    {
        if (scheduled.empty())
            return false;
        auto next = std::move (scheduled.front());
        scheduled.erase (scheduled.begin());
        next.step();
        return true;
    }

    DecksRig rig;
    /** Builds the screen's feature hub; none when empty. */
    LiveDecksScreen::FeatureHubFactory featureHub;
    std::vector<ScheduledStep> scheduled;
    juce::StringArray smokeLines;
    /** The demonstration's switches by full name ("TARNWICK_DEMO_LOG"); unset when absent. */
    std::map<juce::String, juce::String> demoSwitches;
    juce::StringArray switchesRead;
    juce::StringArray demoLines;
    int quitRequests = 0;
    std::unique_ptr<LiveDecksScreen> screen; // destroyed before the rig's state

private:
    bool stateBuilt = false;
};
} // namespace tarnwick::test
