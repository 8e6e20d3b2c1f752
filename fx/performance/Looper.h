// Records a whole number of bars of the master output from an exact sample of the engine's clock and loops
// the recording into the master, in phase with that clock. The feature hub registers it as an auxiliary
// source, feeds it the master from the engine's master hook, picks the start sample and polls it; the
// looper strip shows its state and sets its level. A recording's buffer is allocated when armed and its pages
// are touched on a background thread, so neither the message thread nor the audio thread pays for them; a beat
// that comes before the buffer is ready moves the start to a later beat.
#pragma once

#include "fx/performance/AudioHandOver.h"
#include "platform/WorkerStop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwick::pro
{
class Looper final : public juce::AudioSource
{
public:
    enum class State : juce::int32
    {
        empty = 0,
        waiting = 1,
        recording = 2,
        playing = 3,
        stopped = 4
    };

    static constexpr double maxLoopSeconds = 120.0;
    static constexpr const char* tooLongText = "Loops can be up to 120 seconds long.";
    static constexpr const char* badTempoText = "A loop needs a tempo above 0 BPM.";

    using Clock = std::function<juce::int64()>;

    /** Runs a recording buffer's preparation; the default runs it on the looper's own background thread. */
    using Preparer = std::function<void (std::function<void()> preparation)>;

    /** `clock` returns the engine's sample clock; `handOver` is the engine's barrier and callback counter. */
    Looper (double sampleRate, Clock clock, AudioHandOver::Functions handOver, Preparer preparer);
    Looper (double sampleRate, Clock clock, AudioHandOver::Functions handOver);
    ~Looper() override;

    //==============================================================================
    // Audio source (the engine calls these)

    /** Stores a positive rate for the next recordings, and forgets the loop and gain of the last chunk, so
        nothing freed while the device was stopped is read when it starts again. */
    void prepareToPlay (int expectedBlockSize, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread: adds the published loop, ramping its gain across the chunk. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& region) override;

    /** Audio thread, from the master hook after the sources: records the master chunk whose first frame
        has the clock `chunkClock`. */
    void capture (const juce::AudioBuffer<float>& master, juce::int64 chunkClock) noexcept;

    //==============================================================================
    // Operations (message thread)

    /** Arms a recording of bars × 4 beats at `bpm`, from `startSample` on (from a later beat when its buffer is
        not ready by then). Refuses, changing nothing, a tempo that is not a finite number above 0 and a loop
        longer than 120 seconds. */
    juce::Result record (int bars, double bpm, juce::int64 startSample);
    /** Timer tick: waiting becomes recording once the clock reaches the start; a complete recording
        becomes the playing loop. */
    void poll();
    void toggle();
    void play();
    void clear();
    /** 0..1: recorded share while waiting or recording, loop position while playing, else 0. */
    double progress() const;
    /** True while the armed recording's buffer is still being prepared. */
    bool isGettingReady() const noexcept;

    State getState() const noexcept { return state; }
    int getBars() const noexcept { return bars; }
    double getLoopSeconds() const noexcept { return loopSeconds; }
    juce::int64 getStartSample() const noexcept { return startSample; }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    /** Frames of the stored loop; 0 without one. */
    juce::int64 loopLengthFrames() const noexcept { return loop != nullptr ? loop->getNumSamples() : 0; }
    const juce::AudioBuffer<float>* storedLoop() const noexcept { return loop.get(); }
    juce::int64 getLoopOrigin() const noexcept { return loopOrigin.load(); }
    /** Buffers kept after a timed-out hand-over, not yet freed. */
    size_t pendingFrees() const noexcept { return handOver.pendingCount(); }

    /** Playback gain, written by the strip already clamped to 0..1. */
    std::atomic<float> level {0.9f};

    static juce::String stateName (State state);

private:
    using Audio = juce::AudioBuffer<float>;

    struct Recording
    {
        std::shared_ptr<Audio> audio; // 2 channels × lengthFrames, written only once `prepared`
        juce::int64 firstBeat = 0;
        double beatFrames = 1.0;
        std::atomic<juce::int64> startSample {0}; // a later beat when the buffer was not ready at the first
        juce::int64 lengthFrames = 1;
        std::atomic<bool> prepared {false}; // set by the preparation after it touched every page
        std::atomic<bool> abandoned {false};
        juce::int64 endClock = 0;                   // audio thread; valid once complete
        std::atomic<juce::int64> writtenFrames {0}; // audio thread writes
        std::atomic<bool> complete {false};         // set after the samples and endClock
    };

    /** The armed recording: filled by the audio thread, owned and freed by the message thread. */
    class Recorder
    {
    public:
        explicit Recorder (AudioHandOver& sharedHandOver)
            : handOver (sharedHandOver)
        {
        }

        void arm (std::shared_ptr<Recording> recording);
        void capture (const Audio& master, juce::int64 chunkClock) noexcept;
        /** A complete recording, unpublished and handed over; null while none is complete. */
        std::shared_ptr<Recording> take();
        void clear();
        /** Tells a preparation still running to stop; the recording stays armed (the looper is going away). */
        void abandon() noexcept;
        double progress() const;
        bool isGettingReady() const noexcept;
        juce::int64 startSample() const noexcept;

    private:
        AudioHandOver& handOver;
        std::atomic<Recording*> published {nullptr};
        std::shared_ptr<Recording> owned;
    };

    /** Background: clears the buffer in slices, stopping early once the recording is abandoned. */
    static void prepare (Recording& recording);

    void publishLoop();
    void unpublishLoop();
    juce::int64 readClock() const { return clock != nullptr ? clock() : 0; }

    std::atomic<double> sampleRate; // the device may prepare the source from its own thread
    Clock clock;
    std::unique_ptr<platform::WorkerPool> preparationThread; // only without an injected preparer
    Preparer preparer;
    AudioHandOver handOver;
    Recorder recorder {handOver};
    State state = State::empty;
    int bars = 4;
    double loopSeconds = 0.0;
    juce::int64 startSample = 0;
    std::shared_ptr<Audio> loop;
    std::atomic<Audio*> published {nullptr};
    std::atomic<juce::int64> loopOrigin {0};

    // Audio thread only.
    juce::int64 playClock = -1;
    float rampGain = 0.0f;
    const Audio* lastPlayed = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Looper)
};
} // namespace tarnwick::pro
