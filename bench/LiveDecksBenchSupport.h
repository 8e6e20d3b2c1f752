// Shared set-up of the live decks benchmarks: noise stems for a library track, and the application state with its
// live decks on the virtual device, the controller's timer stopped so that the benchmark ticks it on a clock of its
// own. The data folder and its noise tracks come from BenchDataFolder.h, "library.json" from the tests' support.
#pragma once

#include "BenchDataFolder.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "tests/support/StoredLibrary.h"
#include "ui/decks/LiveDecks.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick::bench
{
/** The track's stem files as 24-bit FLAC noise of `seconds`, stem s drawn from `firstSeed` + s; files already there
    from an earlier run are reused. */
inline void writeNoiseStems (const juce::String& trackId, const std::vector<Stem>& stems, double seconds,
                             double sampleRate, int firstSeed)
{
    for (const auto stem : stems)
        writeNoiseFlac (stemFilePath (trackId, stem), seconds, sampleRate, firstSeed + (int) stem);
}

/** The application on the virtual device with the live decks reading `clockMs`, which only the benchmark moves. */
struct LiveDecksBenchRig
{
    /** Lets `writeDataFolder` write the library first, then starts the application on it. */
    explicit LiveDecksBenchRig (const std::function<void()>& writeDataFolder)
    {
        writeDataFolder();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        live = std::make_unique<LiveDecks> (*app, [this] { return clockMs; });
        live->stopTimer();
        device = dynamic_cast<VirtualAudioDevice*> (app->engine.getDeviceManager().getCurrentAudioDevice());
    }

    ~LiveDecksBenchRig()
    {
        if (clockStarted)
            device->stopClock();
        live.reset();
        app.reset();
    }

    /** Whether the deck's track is decoded to the end, or could not be. */
    bool decodedOrFailed (int deck) const
    {
        const auto& target = app->engine.getDeck (deck);
        return (target.isLoaded() && target.loadProgress() >= 1.0f) || target.loadFailed();
    }

    /** Waits, asleep, until the deck's track is decoded or has failed. */
    void waitWhileDecoding (int deck) const
    {
        while (!decodedOrFailed (deck))
            juce::Thread::sleep (5);
    }

    /** Lets the device render at real-time pace on a thread of its own until the rig goes. */
    void startDeviceClock()
    {
        if (device != nullptr)
        {
            device->startClock();
            clockStarted = true;
        }
    }

    /** One controller tick, one tick interval later on its clock. */
    void tick()
    {
        clockMs += LiveDecks::tickIntervalMs;
        live->timerCallback();
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecks> live;
    VirtualAudioDevice* device = nullptr;
    double clockMs = 1000000.0;

private:
    bool clockStarted = false;
};
} // namespace tarnwick::bench
