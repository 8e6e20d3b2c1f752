// The program's sound output without a sound card: when the system offers no audio output device at all,
// the engine runs on the project's virtual eight-output device, driven by its own real-time clock, so that
// decks play (silently) and their positions move. A real device always wins.
#pragma once

#include "audio/DeckEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The virtual device type when no ALSA or JACK output device exists; null (the platform's devices) else. */
std::unique_ptr<juce::AudioIODeviceType> virtualDeviceTypeWhenNoOutput();

/** Starts the clock of the virtual device when the engine runs on one; true when it did. */
bool startVirtualDeviceClock (tarnwick::DeckEngine& engine);

/** Starts the virtual device's clock now and again whenever the engine opens a device (the audio settings
    page may reopen it); destroy it before the engine. Message thread. */
class VirtualDeviceClockKeeper final : private juce::ChangeListener
{
public:
    explicit VirtualDeviceClockKeeper (tarnwick::DeckEngine& engineToWatch);
    ~VirtualDeviceClockKeeper() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    tarnwick::DeckEngine& engine;

    JUCE_DECLARE_NON_COPYABLE (VirtualDeviceClockKeeper)
};
