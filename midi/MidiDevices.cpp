/*
 * Adapts JUCE's MIDI classes to the device interfaces the controller works with. The factory at
 * the end hands out a device source that lists, opens and watches, and each open port or watch it
 * returns owns its JUCE object, so destroying the wrapper closes the device or ends the watch.
 * Incoming messages go straight from the device's thread to the handler, tagged with the
 * identifier the input was opened by.
 */
#include "midi/MidiDevices.h"

namespace tarnwick::midi
{
namespace
{
class SystemInput final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    SystemInput (const juce::String& identifierToOpen, MidiInputHandler& handlerToCall)
        : identifier (identifierToOpen)
        , handler (handlerToCall)
        , device (juce::MidiInput::openDevice (identifierToOpen, this))
    {
    }

    // The framework's input stops its thread before it is deleted, so no callback outlives this.
    ~SystemInput() override { device.reset(); }

    // Must be checked before start or stop, which use the device without a null test.
    bool isOpen() const noexcept { return device != nullptr; }
    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    // The device's thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        handler.handleIncomingMidiMessage (identifier, message);
    }

    const juce::String identifier;
    // Not owned: the handler has to outlive this port.
    MidiInputHandler& handler;
    // Declared last, so the identifier and handler a callback reads are set before the device
    // opens.
    std::unique_ptr<juce::MidiInput> device;
};

class SystemOutput final : public MidiOutputPort
{
public:
    explicit SystemOutput (std::unique_ptr<juce::MidiOutput> opened)
        : device (std::move (opened))
    {
    }
    void send (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemListWatch final : public DeviceListWatch
{
public:
    explicit SystemListWatch (std::function<void()> onChange)
        : connection (juce::MidiDeviceListConnection::make (std::move (onChange)))
    {
    }

private:
    juce::MidiDeviceListConnection connection;
};

class SystemMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> inputs() override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> outputs() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiInputHandler& handler) override
    {
        // The port is itself the callback JUCE needs for opening, so it is built first and dropped
        // if the open failed.
        auto input = std::make_unique<SystemInput> (identifier, handler);
        if (!input->isOpen())
            return nullptr;
        return input;
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        // Wrapped only once open, so send never meets a null device.
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemOutput> (std::move (device));
        return nullptr;
    }

    std::unique_ptr<DeviceListWatch> watchDeviceList (std::function<void()> onChange) override
    {
        return std::make_unique<SystemListWatch> (std::move (onChange));
    }
};
} // namespace

std::unique_ptr<MidiDevices> makeSystemMidiDevices()
{
    return std::make_unique<SystemMidiDevices>();
}
} // namespace tarnwick::midi
