/*
 * Stands in for a sound card: the callback fills buffers that stay in memory, and nothing reaches
 * any hardware. Opening fixes the channels, rate and block size, starting installs the callback,
 * and blocks then come from direct renderBlock calls or from a clock thread that makes them in
 * real time. One lock covers the callback and its output pointers, so stopping waits for a block
 * in progress. The device type offers one device per output count and one that refuses to open.
 */
#include "platform/virtual/VirtualAudioDevice.h"

namespace tarnwick
{
namespace
{
// Listed in the order of the device names, so a position here is also the device's index.
constexpr std::array<int, 4> outputCounts {2, 4, 5, 8};
}

//==============================================================================
class VirtualAudioDevice::ClockThread final : public juce::Thread
{
public:
    explicit ClockThread (VirtualAudioDevice& deviceToDrive)
        : juce::Thread ("Virtual audio device")
        , device (deviceToDrive)
    {
    }

    void run() override
    {
        auto nextBlockMs = juce::Time::getMillisecondCounterHiRes();

        while (!threadShouldExit())
        {
            const auto frames = device.getCurrentBufferSizeSamples();
            // The result is ignored: while the device is stalled or has no callback, the thread
            // keeps its pace.
            device.renderBlock (frames);

            // Paced like a sound card: one buffer per buffer period, without drifting.
            nextBlockMs += 1000.0 * frames / device.getCurrentSampleRate();
            const auto nowMs = juce::Time::getMillisecondCounterHiRes();

            // 512 frames at 48000 Hz move the deadline by 10.67 ms; if rendering took 3 ms, the
            // wait is 7 ms, and the fraction cut off isn't lost, as the next deadline counts from
            // this one. After an overrun it restarts from now, so missed blocks aren't made up in
            // a burst.
            if (nextBlockMs > nowMs)
                wait (juce::jmax (1, (int) (nextBlockMs - nowMs)));
            else
                nextBlockMs = nowMs;
        }
    }

private:
    VirtualAudioDevice& device;
};

//==============================================================================
VirtualAudioDevice::VirtualAudioDevice (const juce::String& deviceName, const juce::String& deviceTypeName,
                                        int numOutputs, bool refuseToOpen)
    : juce::AudioIODevice (deviceName, deviceTypeName)
    , outputCount (juce::jlimit (1, 64, numOutputs))
    , refuses (refuseToOpen)
    , outputs (outputCount, maxBlockFrames)
{
    outputs.clear();
}

VirtualAudioDevice::~VirtualAudioDevice()
{
    // The clock thread holds a reference to this device, so it has to end before the members go.
    close();
}

juce::StringArray VirtualAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;

    for (int channel = 0; channel < outputCount; ++channel)
        names.add ("Output " + juce::String (channel + 1));

    return names;
}

juce::String VirtualAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                       double sampleRate, int bufferSizeSamples)
{
    // Ends the old clock and callback before the buffers change; both must be started again after
    // a reopening.
    close();

    if (refuses)
        return refusalMessage;

    const juce::ScopedLock lock (callbackLock);
    activeOutputs = outputChannels;
    // Drops channels the device lacks: with 2 outputs and bits 0 to 3 set, 3 + 1 - 2 = 2 bits are
    // cleared from bit 2 on.
    activeOutputs.setRange (outputCount, juce::jmax (0, activeOutputs.getHighestBit() + 1 - outputCount), false);

    activeOutputCount = 0;
    outputs.clear(); // before taking the pointers: taking them marks the buffer as written

    // Packs the active channels: with bits 0 and 2 set, the callback sees channels 0 and 1.
    for (int channel = 0; channel < outputCount; ++channel)
        if (activeOutputs[channel])
            activeOutputPointers[(size_t) activeOutputCount++] = outputs.getWritePointer (channel);

    // Unsuitable values are replaced, not refused: an unlisted rate becomes the default and a size
    // of 16 becomes 32, so callers must read back what they got.
    currentSampleRate.store (getAvailableSampleRates().contains (sampleRate) ? sampleRate : defaultSampleRate);
    bufferFrames.store (bufferSizeSamples > 0 ? juce::jlimit (32, maxBlockFrames, bufferSizeSamples)
                                              : defaultBlockFrames);
    opened.store (true);
    return {};
}

void VirtualAudioDevice::close()
{
    stopClock();
    stop();
    opened.store (false);
}

void VirtualAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (!opened.load() || newCallback == nullptr)
        return;

    stop();
    // Comes before the callback is installed, so that no block reaches it unprepared.
    newCallback->audioDeviceAboutToStart (this);

    const juce::ScopedLock lock (callbackLock);
    callback = newCallback;
    started.store (true);
}

void VirtualAudioDevice::stop()
{
    juce::AudioIODeviceCallback* previous = nullptr;

    {
        // Waits for a block in progress, so that no callback runs once stop has returned.
        const juce::ScopedLock lock (callbackLock);
        previous = callback;
        callback = nullptr;
        started.store (false);
    }

    // Called after the lock is released, and just once: a second stop finds no callback.
    if (previous != nullptr)
        previous->audioDeviceStopped();
}

juce::BigInteger VirtualAudioDevice::getActiveOutputChannels() const
{
    // No lock: the callback is called under the device's lock and asks for this while the device manager holds
    // its own, so locking here would invert the order. Only open() changes the set, on the same thread.
    return activeOutputs;
}

bool VirtualAudioDevice::renderBlock (int numFrames)
{
    if (stalled.load())
        return false;

    const juce::ScopedLock lock (callbackLock);

    if (callback == nullptr || numFrames < 1 || numFrames > bufferFrames.load())
        return false;

    // Otherwise samples the callback leaves alone would still hold the previous block's sound.
    for (int index = 0; index < activeOutputCount; ++index)
        juce::FloatVectorOperations::fill (activeOutputPointers[(size_t) index], unwrittenSample, numFrames);

    callback->audioDeviceIOCallbackWithContext (nullptr, 0, activeOutputPointers.data(), activeOutputCount, numFrames,
                                                {});
    lastFrames = numFrames;
    blockCount.fetch_add (1);
    return true;
}

void VirtualAudioDevice::startClock()
{
    if (clock == nullptr)
        clock = std::make_unique<ClockThread> (*this);

    clock->startThread (juce::Thread::Priority::highest);
}

void VirtualAudioDevice::stopClock()
{
    if (clock != nullptr)
        clock->stopThread (-1); // the thread leaves within one block; never killed
}

//==============================================================================
VirtualAudioDeviceType::VirtualAudioDeviceType (int defaultOutputCount)
    : juce::AudioIODeviceType (typeName)
    , defaultOutputs (defaultOutputCount)
{
}

juce::String VirtualAudioDeviceType::deviceNameFor (int outputCount)
{
    return "Virtual " + juce::String (outputCount) + " outputs";
}

juce::StringArray VirtualAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;

    if (!wantInputNames)
    {
        for (auto count : outputCounts)
            names.add (deviceNameFor (count));

        names.add (refusingDeviceName);
    }

    return names;
}

int VirtualAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    if (forInput)
        return -1;

    // A default of 5 outputs gives index 2; a count not listed, such as 3, gives 0.
    const auto found = std::find (outputCounts.begin(), outputCounts.end(), defaultOutputs);
    return found == outputCounts.end() ? 0 : (int) std::distance (outputCounts.begin(), found);
}

int VirtualAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || asInput)
        return -1;

    return getDeviceNames().indexOf (device->getName());
}

juce::AudioIODevice* VirtualAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    for (auto count : outputCounts)
        if (outputDeviceName == deviceNameFor (count))
            return new VirtualAudioDevice (outputDeviceName, getTypeName(), count); // the caller owns it

    // Creation succeeds here; the refusal comes as the error text from open().
    if (outputDeviceName == refusingDeviceName)
        return new VirtualAudioDevice (outputDeviceName, getTypeName(), 2, true);

    return nullptr;
}
} // namespace tarnwick
