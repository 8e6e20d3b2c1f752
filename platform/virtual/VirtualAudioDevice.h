// Replaces the sound card where there is none or where exact timing matters (tests, benchmarks): an audio
// device type whose devices have 2, 4, 5 or 8 outputs and no inputs, plus one that refuses to open, and whose callback
// the owner drives block by block, either synchronously from its own thread or from a clock thread that runs at
// real-time pace.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

namespace tarnwick
{
class VirtualAudioDevice final : public juce::AudioIODevice
{
public:
    static constexpr int maxBlockFrames = 4096;
    static constexpr int defaultBlockFrames = 512;
    static constexpr double defaultSampleRate = 44100.0;

    /** Written into every active output before each callback, so that a test sees any output the callback
        left untouched. */
    static constexpr float unwrittenSample = 1.0e6f;

    static constexpr const char* refusalMessage = "The device refused to open.";

    /** A refusing device fails every open with refusalMessage, as a device taken by another program does. */
    VirtualAudioDevice (const juce::String& deviceName, const juce::String& typeName, int numOutputs,
                        bool refuseToOpen = false);
    ~VirtualAudioDevice() override;

    //==============================================================================
    // Driving the callback

    /** Calls the started callback once, on the calling thread, with numFrames frames (1 to the current buffer
        size). Returns false, without calling back, when the device is not started, is stalled or numFrames is
        out of range. Any thread may drive the device; calls are serialised with each other and with stop(). */
    bool renderBlock (int numFrames);

    /** A stalled device stays open and started but delivers no callbacks, like a driver that has stopped
        calling back without being stopped. */
    void setStalled (bool shouldStall) noexcept { stalled.store (shouldStall); }
    bool isStalled() const noexcept { return stalled.load(); }

    /** Starts a thread that renders one buffer per buffer period, as a sound card would; stopClock ends it. */
    void startClock();
    void stopClock();

    /** The last block's output, one channel per device output (inactive outputs stay 0). Read it from the
        thread that drove the block, or after driving has stopped. */
    const juce::AudioBuffer<float>& lastOutput() const noexcept { return outputs; }
    int lastBlockFrames() const noexcept { return lastFrames; }
    juce::int64 blocksRendered() const noexcept { return blockCount.load(); }

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0, 96000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512, 1024, 2048, 4096}; }
    int getDefaultBufferSize() override { return defaultBlockFrames; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened.load(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return started.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferFrames.load(); }
    double getCurrentSampleRate() override { return currentSampleRate.load(); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    class ClockThread;

    const int outputCount;
    const bool refuses;
    juce::AudioBuffer<float> outputs;
    std::array<float*, 64> activeOutputPointers {};
    int activeOutputCount = 0;
    juce::BigInteger activeOutputs; // changed by open() only, on the thread that opens and starts the device
    int lastFrames = 0;

    std::atomic<bool> opened {false}, started {false}, stalled {false};
    std::atomic<int> bufferFrames {defaultBlockFrames};
    std::atomic<double> currentSampleRate {defaultSampleRate};
    std::atomic<juce::int64> blockCount {0};

    juce::CriticalSection callbackLock; // the device's own lock, as a driver holds one around its callback
    juce::AudioIODeviceCallback* callback = nullptr;
    std::unique_ptr<ClockThread> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualAudioDevice)
};

/** The device type: "Virtual 2 outputs", "Virtual 4 outputs", "Virtual 5 outputs", "Virtual 8 outputs" and
    "Virtual refusing" (two outputs, never opens); no input devices. */
class VirtualAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Virtual";
    static constexpr const char* refusingDeviceName = "Virtual refusing";

    /** defaultOutputCount (2, 4, 5 or 8) names the device the manager opens by default. */
    explicit VirtualAudioDeviceType (int defaultOutputCount = 2);

    static juce::String deviceNameFor (int outputCount);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    int defaultOutputs;
};
} // namespace tarnwick
