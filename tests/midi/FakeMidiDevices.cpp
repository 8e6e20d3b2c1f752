#include "FakeMidiDevices.h"

#include <algorithm>
#include <thread>

namespace tarnwick::test
{
class FakeMidiSystem::Input final : public midi::MidiInputPort
{
public:
    Input (FakeMidiSystem& owner, juce::String id, midi::MidiInputHandler& handlerToCall)
        : system (owner)
        , identifier (std::move (id))
        , handler (handlerToCall)
    {
        const std::scoped_lock guard (system.lock);
        system.openInputs[identifier] = this;
        ++system.openCounts[identifier];
    }

    ~Input() override
    {
        // Waits for a delivery in progress, as a driver's close does.
        const std::scoped_lock guard (system.lock);
        system.openInputs.erase (identifier);
    }

    void start() override
    {
        const std::scoped_lock guard (system.lock);
        started = true;
    }
    void stop() override
    {
        const std::scoped_lock guard (system.lock);
        started = false;
    }

    FakeMidiSystem& system;
    const juce::String identifier;
    midi::MidiInputHandler& handler;
    bool started = false; // guarded by the system's lock
};

class FakeMidiSystem::Output final : public midi::MidiOutputPort
{
public:
    Output (FakeMidiSystem& owner, juce::String id)
        : system (owner)
        , identifier (std::move (id))
    {
    }

    void send (const juce::MidiMessage& message) override
    {
        const std::scoped_lock guard (system.lock);
        system.sent[identifier].push_back (bytesOf (message));
    }

private:
    FakeMidiSystem& system;
    const juce::String identifier;
};

class FakeMidiSystem::Watch final : public midi::DeviceListWatch
{
public:
    Watch (FakeMidiSystem& owner, std::function<void()> callback)
        : system (owner)
        , onChange (std::move (callback))
    {
        system.watches.push_back (this);
    }
    ~Watch() override { std::erase (system.watches, this); }

    FakeMidiSystem& system;
    std::function<void()> onChange;
};

class FakeMidiSystem::Devices final : public midi::MidiDevices
{
public:
    explicit Devices (FakeMidiSystem& owner)
        : system (owner)
    {
    }

    juce::Array<juce::MidiDeviceInfo> inputs() override
    {
        const std::scoped_lock guard (system.lock);
        return system.inputDevices;
    }

    juce::Array<juce::MidiDeviceInfo> outputs() override
    {
        const std::scoped_lock guard (system.lock);
        return system.outputDevices;
    }

    std::unique_ptr<midi::MidiInputPort> openInput (const juce::String& identifier,
                                                    midi::MidiInputHandler& handler) override
    {
        {
            const std::scoped_lock guard (system.lock);
            const bool listed = std::any_of (system.inputDevices.begin(), system.inputDevices.end(),
                                             [&] (const auto& device) { return device.identifier == identifier; });
            if (!listed || system.refusedInputs.count (identifier) > 0)
                return nullptr;
        }
        return std::make_unique<Input> (system, identifier, handler);
    }

    std::unique_ptr<midi::MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        const std::scoped_lock guard (system.lock);
        system.outputsOpened.add (identifier);
        return std::make_unique<Output> (system, identifier);
    }

    std::unique_ptr<midi::DeviceListWatch> watchDeviceList (std::function<void()> onChange) override
    {
        return std::make_unique<Watch> (system, std::move (onChange));
    }

private:
    FakeMidiSystem& system;
};

FakeMidiSystem::~FakeMidiSystem()
{
    jassert (openInputs.empty() && watches.empty()); // devices must not outlive the system
}

std::unique_ptr<midi::MidiDevices> FakeMidiSystem::makeDevices()
{
    return std::make_unique<Devices> (*this);
}

void FakeMidiSystem::addInput (const juce::String& name, const juce::String& identifier)
{
    const std::scoped_lock guard (lock);
    inputDevices.add ({name, identifier});
}

void FakeMidiSystem::addOutput (const juce::String& name, const juce::String& identifier)
{
    const std::scoped_lock guard (lock);
    outputDevices.add ({name, identifier});
}

void FakeMidiSystem::removeInput (const juce::String& identifier)
{
    const std::scoped_lock guard (lock);
    inputDevices.removeIf ([&] (const auto& device) { return device.identifier == identifier; });
}

void FakeMidiSystem::announceListChange()
{
    const auto current = watches;
    for (auto* watch : current)
        watch->onChange();
}

void FakeMidiSystem::deliverFromDeviceThread (const juce::String& inputIdentifier,
                                              const std::vector<juce::MidiMessage>& messages)
{
    std::thread device (
        [&]
        {
            const std::scoped_lock guard (lock);
            const auto found = openInputs.find (inputIdentifier);
            if (found == openInputs.end() || !found->second->started)
                return;
            for (const auto& message : messages)
                found->second->handler.handleIncomingMidiMessage (inputIdentifier, message);
        });
    device.join();
}

bool FakeMidiSystem::isOpen (const juce::String& inputIdentifier) const
{
    const std::scoped_lock guard (lock);
    return openInputs.count (inputIdentifier) > 0;
}

bool FakeMidiSystem::isStarted (const juce::String& inputIdentifier) const
{
    const std::scoped_lock guard (lock);
    const auto found = openInputs.find (inputIdentifier);
    return found != openInputs.end() && found->second->started;
}

int FakeMidiSystem::timesOpened (const juce::String& inputIdentifier) const
{
    const std::scoped_lock guard (lock);
    const auto found = openCounts.find (inputIdentifier);
    return found == openCounts.end() ? 0 : found->second;
}

std::vector<FakeMidiSystem::Bytes> FakeMidiSystem::sentTo (const juce::String& outputIdentifier) const
{
    const std::scoped_lock guard (lock);
    const auto found = sent.find (outputIdentifier);
    return found == sent.end() ? std::vector<Bytes> {} : found->second;
}

void FakeMidiSystem::clearSent()
{
    const std::scoped_lock guard (lock);
    sent.clear();
}

juce::StringArray FakeMidiSystem::openedOutputs() const
{
    const std::scoped_lock guard (lock);
    return outputsOpened;
}

FakeMidiSystem::Bytes bytesOf (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return {data, data + message.getRawDataSize()};
}
} // namespace tarnwick::test
