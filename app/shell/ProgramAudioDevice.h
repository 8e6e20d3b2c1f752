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
