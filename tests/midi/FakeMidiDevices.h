// MIDI devices for tests: named inputs and outputs that the test lists, inputs that deliver from a thread of
// their own as a driver does, outputs that record every byte sent, and a device-list change on demand.
#pragma once

#include "midi/MidiDevices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tarnwick::test
{
class FakeMidiSystem final
{
public:
    FakeMidiSystem() = default;
    ~FakeMidiSystem();

    /** Devices for one controller; they refer back to this system, which must outlive them. */
    std::unique_ptr<midi::MidiDevices> makeDevices();

    // --- The device lists (message thread) ---------------------------------------------------------
    void addInput (const juce::String& name, const juce::String& identifier);
    void addOutput (const juce::String& name, const juce::String& identifier);
    void removeInput (const juce::String& identifier);
    /** An input that is listed but fails to open. */
    void refuseToOpen (const juce::String& identifier) { refusedInputs.insert (identifier); }
    /** Tells every watcher that the list changed, as the system does on the message thread. */
    void announceListChange();

    // --- Input (any thread) -------------------------------------------------------------------------
    /** Delivers the messages in order from a new thread, as a driver would, and returns once that thread has
        delivered them. An input that is not open and started delivers nothing. */
    void deliverFromDeviceThread (const juce::String& inputIdentifier, const std::vector<juce::MidiMessage>& messages);

    bool isOpen (const juce::String& inputIdentifier) const;
    bool isStarted (const juce::String& inputIdentifier) const;
    /** How often each input has been opened. */
    int timesOpened (const juce::String& inputIdentifier) const;

    // --- Output -------------------------------------------------------------------------------------
    using Bytes = std::vector<std::uint8_t>;
    /** Everything sent to the output, one entry per message. */
    std::vector<Bytes> sentTo (const juce::String& outputIdentifier) const;
    void clearSent();
    /** The outputs opened so far, in order. */
    juce::StringArray openedOutputs() const;

private:
    class Devices;
    class Input;
    class Output;
    class Watch;

    mutable std::mutex lock;
    juce::Array<juce::MidiDeviceInfo> inputDevices, outputDevices;
    std::set<juce::String> refusedInputs;
    std::map<juce::String, Input*> openInputs;
    std::map<juce::String, int> openCounts;
    std::map<juce::String, std::vector<Bytes>> sent;
    juce::StringArray outputsOpened;
    std::vector<Watch*> watches;
};

/** Raw bytes of a message, for comparing with what an output received. */
FakeMidiSystem::Bytes bytesOf (const juce::MidiMessage& message);
} // namespace tarnwick::test
