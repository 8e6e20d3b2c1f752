// The MIDI devices as MidiController sees them: list the inputs and outputs, open, start and stop an input,
// send to an output, and hear when the system's device list changes. The program uses the framework's
// devices (makeSystemMidiDevices); tests use fakes that deliver from their own thread.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace tarnwick::midi
{
/** Receives what an open input delivers. */
class MidiInputHandler
{
public:
    virtual ~MidiInputHandler() = default;

    /** Called on the device's own thread, never on the message thread; `inputIdentifier` names the input. */
    virtual void handleIncomingMidiMessage (const juce::String& inputIdentifier, const juce::MidiMessage& message) = 0;
};

/** An open input. Destroying it stops it and closes the device; no delivery follows. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

/** An open output. Destroying it closes the device. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    /** Sends at once. */
    virtual void send (const juce::MidiMessage& message) = 0;
};

/** Keeps a device-list watch alive; destroying it ends the calls. */
class DeviceListWatch
{
public:
    virtual ~DeviceListWatch() = default;
};

/** The system's MIDI devices. Message thread only. */
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> inputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> outputs() = 0;

    /** The input with that identifier, opened and not yet started; null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiInputHandler& handler) = 0;
    /** The output with that identifier, opened; null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Calls `onChange` on the message thread whenever the system's device list changes, until the returned
        watch is destroyed. */
    virtual std::unique_ptr<DeviceListWatch> watchDeviceList (std::function<void()> onChange) = 0;
};

/** The framework's MIDI devices (ALSA on Linux). */
std::unique_ptr<MidiDevices> makeSystemMidiDevices();

/** A system without MIDI devices, where a controller opens nothing: for decks that run without the user's
    hardware, as in tests and benchmarks. */
class NoMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> inputs() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> outputs() override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiInputHandler&) override { return nullptr; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }
    std::unique_ptr<DeviceListWatch> watchDeviceList (std::function<void()>) override { return nullptr; }
};
} // namespace tarnwick::midi
