// The real live decks screen (on the decks tests' screen rig) with the feature hub built by the screen, on test
// services: its reports, boxes and errors are kept, its clock and delayed steps are the test's, its environment
// is a table, and its host knows the fake and the built-in effect formats. The hub's timer is stopped: a test
// ticks it.
#pragma once

#include "fx/host/PluginFixtures.h"
#include "fx/ui/TarnwickPro.h"
#include "support/MessagePump.h"
#include "ui/decks/support/ScreenRig.h"

#include <map>
#include <ostream>

namespace juce
{
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "{" << lines.joinIntoString (" | ").toStdString() << "}";
}
} // namespace juce

namespace tarnwick::test
{
class ProRig final
{
public:
    ProRig()
    {
        screens.featureHub = [this] (AppState& state, LiveDecks& decks, LiveDecksScreen& screen)
        {
            auto made = std::make_unique<TarnwickPro> (state, decks, screen, services());
            made->stopTimer();
            builtHubs++;
            return made;
        };
    }

    ~ProRig()
    {
        screens.screen.reset();
        pumpFor (10);
    }

    LiveDecksScreen& build()
    {
        auto& screen = screens.build();
        screen.setSize (1440, 900);
        return screen;
    }

    TarnwickPro& hub() { return *TarnwickPro::instance(); }
    LiveDecksScreen& screen() { return *screens.screen; }
    DecksRig& decks() { return screens.rig; }

    /** Loads a library track onto a deck through the screen's controller and lets the deck apply it. */
    bool loadAndSettle (const juce::String& trackId, int deck)
    {
        if (!screen().getLiveDecks().loadTrackNow (trackId, deck, false) || !decks().waitUntilDecoded (deck))
            return false;
        decks().render();
        return true;
    }

    void tick() { hub().timerCallback(); }
    void advanceAndTick (double seconds)
    {
        clockSeconds += seconds;
        tick();
    }

    /** Runs every delayed step asked for so far; returns how many ran. */
    int runDelayed()
    {
        auto steps = std::move (delayed);
        delayed.clear();
        for (auto& step : steps)
            step.second();
        return (int) steps.size();
    }

    bool waitForScan()
    {
        return pumpUntil ([this] { return !hub().pluginHost->isScanning(); });
    }

    TarnwickPro::Services services()
    {
        TarnwickPro::Services result;
        result.output = [this] (const juce::String& line) { lines.add (line); };
        result.showBox = [this] (const juce::String& title, const juce::String& message)
        { boxes.add (title + ": " + message); };
        result.showError = [this] (const juce::String& message) { errors.add (message); };
        result.clockSeconds = [this] { return clockSeconds; };
        result.schedule = [this] (int delayMs, std::function<void()> step)
        { delayed.emplace_back (delayMs, std::move (step)); };
        result.pluginFormats = [] { return fakeAndBuiltinFormats(); };
        result.environment = [this] (const char* name)
        {
            const auto found = environment.find (name);
            return found != environment.end() ? found->second : juce::String();
        };
        return result;
    }

    ScreenRig screens;
    juce::StringArray lines, boxes, errors;
    double clockSeconds = 5000.0;
    std::vector<std::pair<int, std::function<void()>>> delayed;
    std::map<juce::String, juce::String> environment;
    int builtHubs = 0;
};
} // namespace tarnwick::test
