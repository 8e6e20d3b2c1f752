// The live audio engine: it opens the audio device, owns the two decks and their decode threads, and in the
// device callback renders the decks through their inserts and channel strips, mixes the auxiliary sources
// (mix player, preview, looper, pads), offers the master to a listener and writes the master and headphone
// outputs. The message thread reaches the audio thread only through atomics, the decks' command queues and
// atomically swapped pointers; the callback never waits for a lock, allocates or touches files.
#pragma once

#include "audio/Deck.h"
#include "audio/RetireList.h"
#include "platform/WorkerStop.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick
{
class DeckEngine final : public juce::AudioIODeviceCallback, public juce::ChangeListener
{
public:
    static constexpr int numDecks = 2;
    static constexpr int maxChunkFrames = 512;
    static constexpr int numAuxSlots = 16;
    static constexpr int handOverTimeoutMs = 300;
    static constexpr int maxOutputChannels = 64;

    /** Listens to the master bus on the audio thread: two channels of one chunk (read-only) and the sample
        clock of the chunk's first frame. It must neither block nor allocate. */
    using MasterHook = std::function<void (const juce::AudioBuffer<float>&, juce::int64)>;

    /** Opens the device stored in "audio-device.xml" in the data folder, or the default device, with no
        inputs and eight outputs requested. `deviceType`, when given, is the only device type used (a
        virtual device in tests and benchmarks); otherwise the platform's types are. Without any usable
        device the engine still exists and simply receives no callbacks. */
    explicit DeckEngine (std::unique_ptr<juce::AudioIODeviceType> deviceType = nullptr);
    ~DeckEngine() override;

    Deck& getDeck (int index) noexcept { return *decks[(size_t) juce::jlimit (0, numDecks - 1, index)]; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    /** Runs a deck's decode job on a thread of its own named "Tarnwick deck decode", so that a read that never
        returns holds that load only (message thread). False, and the job not run, when no thread could start. */
    bool startDecode (std::function<void()> job);
    /** For scripted runs and tests: called on a decode thread before the job's files open, so that loads can be
        held undecoded. Set it while no load is started; each job keeps the one set when it started. */
    std::function<void()> decodeHold;

    //==============================================================================
    // Device state and queries (message thread)

    /** Writes the device manager's chosen settings, when it has any, to "audio-device.xml". */
    void saveDeviceState();
    /** The headphone pair is set (2 or above) and both of its channels are active outputs of the open device. */
    bool hasHeadphoneOutput() const;
    int outputChannelCount() const;
    double deviceSampleRate() const;

    //==============================================================================
    // Output settings (message thread; each is read by the next chunk)

    void setCue (int deckIndex, bool shouldCue);
    bool isCued (int deckIndex) const;
    void setCueMix (float cueToMaster);       // 0 = cue only, 1 = master only
    void setHeadphoneLevel (float level);     // 0..1
    void setHeadphonePair (int firstChannel); // 0-based device output; −1 for none
    int getHeadphonePair() const noexcept { return headphonePair.load(); }
    void setCrossfader (double position); // −1 (deck A) … 1 (deck B)
    double getCrossfader() const noexcept { return crossfader; }

    //==============================================================================
    // Auxiliary sources (message thread)

    /** Registers a source in the first free of the 16 slots, routed to the master; prepared first when the
        device runs. The engine shares ownership, so a source it may still be rendering outlives its removal.
        Returns false for null, a source already registered, or when every slot is taken. */
    bool addAuxSource (std::shared_ptr<juce::AudioSource> source);
    /** Unregisters the source, waits until the callback has let go of it and releases its resources. After a
        timed-out wait both happen later, once the callbacks have moved on; a source added again meanwhile keeps
        its resources. Unknown sources are ignored. */
    void removeAuxSource (juce::AudioSource* source);
    /** true: the source plays in the headphones only; false: in the master. */
    void setAuxSourceToCue (juce::AudioSource* source, bool toCue);
    int auxSourceCount() const noexcept { return (int) auxSources.size(); }

    //==============================================================================
    // Inserts (message thread)

    /** Puts an effect processor into the deck's insert slot (null removes it). The processor is prepared for
        the device rate and 512-frame blocks before the audio thread can see it. The engine shares ownership
        and keeps a replaced processor alive until the audio thread has let go of it, even when that takes
        longer than the hand-over wait. */
    void setInsert (int deckIndex, std::shared_ptr<juce::AudioProcessor> processor);

    //==============================================================================
    // Master hook (message thread)

    /** An empty function clears the hook. */
    void setMasterHook (MasterHook hook);
    /** A copy of the hook now installed (empty when none), so that a listener can chain in front of it. */
    MasterHook getMasterHook() const;

    //==============================================================================
    // Hand-over (message thread)

    /** Waits until the callback counter has grown by two (every callback that could have read a pointer
        replaced before the call has finished), at most 300 ms, sleeping 1 ms between checks. Returns at once,
        true, while the device does not run; false when the wait timed out. */
    bool waitForAudioCallbacks();

    /** Objects kept because a hand-over wait timed out, not yet freed. */
    size_t retiredObjectCount() const noexcept { return retired.size(); }
    void releaseRetiredObjects() { retired.releaseReleasable(); }

    //==============================================================================
    // Clocks (any thread)

    juce::int64 getSampleClock() const noexcept { return sampleClock.load(); }
    juce::int64 getCallbackCount() const noexcept { return callbackCount.load(); }
    bool isRunning() const noexcept { return running.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    bool isSilent() const noexcept { return silent; }

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numFrames,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct AuxSlot
    {
        std::atomic<juce::AudioSource*> source {nullptr}; // empty when null
        std::atomic<bool> toCue {false};
    };

    struct InsertSlot
    {
        std::shared_ptr<juce::AudioProcessor> processor;
        juce::AudioBuffer<float> buffer; // max (2, inputs, outputs) channels × 512 frames
        juce::MidiBuffer midi;
    };

    struct InsertHolder
    {
        std::atomic<InsertSlot*> active {nullptr};
        std::unique_ptr<InsertSlot> owner;
    };

    void renderChunk (float* const* outputs, int numOutputs, int offset, int numFrames, juce::int64 clock0) noexcept;
    void placeSyncedStarts (int numFrames) noexcept;
    void processInsert (InsertSlot& slot, float* left, float* right, int numFrames) noexcept;
    void writeOutputs (float* const* outputs, int numOutputs, int offset, int numFrames) noexcept;

    /** Frees `replaced` (after running onRelease) once the callbacks have let go of it: now when the
        hand-over wait succeeds, else from the retire list. */
    void handOver (std::shared_ptr<void> replaced, std::function<void()> onRelease = {});
    static juce::File deviceStateFile();
    static std::unique_ptr<juce::XmlElement> readDeviceState();

    juce::AudioDeviceManager deviceManager;
    std::array<std::unique_ptr<Deck>, numDecks> decks;
    double crossfader = 0.0;
    // A decode job shares nothing with the engine but its media: the engine's end never waits for one.
    platform::ThreadsOfTheirOwn decodeThreads {"the deck decode threads", 0};

    std::array<AuxSlot, numAuxSlots> auxSlots;
    std::vector<std::shared_ptr<juce::AudioSource>> auxSources; // registered, in order

    std::array<InsertHolder, numDecks> inserts;

    std::atomic<MasterHook*> masterHook {nullptr};
    std::unique_ptr<MasterHook> masterHookOwner;

    std::array<std::atomic<bool>, numDecks> cue {};
    std::atomic<float> cueMix {0.0f};
    std::atomic<float> headphoneLevel {0.8f};
    const float masterLevel = 1.0f;
    std::atomic<int> headphonePair {-1};
    const bool silent;

    juce::AudioBuffer<float> deckBuffer, masterBus, cueBus, cueOnlyBus, auxBuffer;
    std::array<int, maxOutputChannels> outputMap {}; // device output channel → callback output index, or −1

    std::atomic<juce::int64> sampleClock {0};
    std::atomic<juce::int64> callbackCount {0};
    std::atomic<bool> running {false};
    std::atomic<double> sampleRate {44100.0};

    RetireList retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckEngine)
};
} // namespace tarnwick
