// The program's sound output without a sound card: when the system offers no audio output device at all,
// the engine runs on one silent eight-output device, named so in the audio settings and driven by its own
// real-time clock, so that decks play (silently) and their positions move. A real device always wins, also
// one plugged in later (the audio settings look for devices again whenever their list opens).
#pragma once

#include "audio/DeckEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The program's output when the system offers no sound card: one device, named so that the user sees the
    program is silent (platform/SilentOutput.h), with eight outputs driven by the virtual device's clock. The
    virtual device's test outputs are not offered. */
class SilentOutputDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr int outputCount = 8;

    SilentOutputDeviceType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
};

/** The silent output's type when no ALSA or JACK output device exists; null (the platform's devices) else. */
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
