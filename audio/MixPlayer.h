// Plays a mix in the mix editor: a render thread "Tarnwick mix render" renders the timeline a little ahead of
// time, passes it through a look-ahead limiter with a −1 dBFS ceiling and writes it into a ring, and the engine's
// audio thread drains the ring as one of its auxiliary sources on the master bus. The mix editor's controller
// owns one player for its whole life and drives it with play and stop from the message thread.
#pragma once

#include "audio/DeckEngine.h"
#include "audio/MixRenderer.h"
#include "audio/dsp/LookAheadLimiter.h"
#include "model/MixTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarnwick
{
class MixPlayer final : private juce::Thread
{
public:
    static constexpr int ringFrames = 65536; // at most ringFrames − 1 wait to be played
    static constexpr int renderBlockFrames = 2048;
    static constexpr int ringFullWaitMs = 5;
    /** How long stopping waits before saying the render thread is slow; it then goes on waiting, since a
        thread killed inside a file read would leave the renderer and the ring broken. */
    static constexpr int threadStopTimeoutMs = 4000;

    /** What the engine pulls: the rendered, limited audio waiting in the ring. Shared with the engine, which may
        keep it a moment after the player is gone. The audio thread never waits here: it only tries `lock`, and a
        block that finds it held (the message thread resetting the ring) stays silent. */
    class Output final : public juce::AudioSource
    {
    public:
        Output();

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        /** Render thread: appends frames (at most the free space) to the ring. */
        void write (const juce::AudioBuffer<float>& source, int numFrames) noexcept;

        juce::AbstractFifo fifo {ringFrames};
        juce::AudioBuffer<float> ring {2, ringFrames};
        std::array<float*, 2> ringChannels {}; // the ring's samples, for both threads
        juce::SpinLock lock;
        std::atomic<bool> playing {false};
        std::atomic<bool> renderFinished {false}; // the render thread has pushed the mix's last audio
        std::atomic<bool> ended {false};          // the ring ran dry after renderFinished
        std::atomic<juce::int64> playedFrames {0};
        std::atomic<double> preparedRate {44100.0};
        /** Blocks left partly silent because the render thread fell behind once playback had begun. */
        std::atomic<juce::int64> underrunBlocks {0};
        /** For tests: runs on the audio thread after its first look at `playing` and before it tries the lock,
            so that a test can stop the player exactly in between. Empty in the program. */
        std::function<void()> beforeTryingTheLock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Output)
    };

    /** Registers the output with the engine (master bus); starts no thread. */
    explicit MixPlayer (DeckEngine& engine);
    /** Unregisters the output (waiting for the audio thread), stops the render thread, frees the renderer. */
    ~MixPlayer() override;

    //==============================================================================
    // Message thread

    /** Starts the timeline from startSeconds (limited to 0 and above) at the device's rate, from any state. */
    void play (const MixTimeline& timeline, std::map<std::string, juce::File> trackFiles, double startSeconds);
    /** Stops and remembers the position reached, so that a play from positionSeconds resumes exactly there. */
    void stop();

    /** The timeline position of the audio handed to the engine so far. */
    double positionSeconds() const noexcept;
    bool isPlaying() const noexcept { return output->playing.load(); }
    /** Not playing because the mix played to its end (the editor then rewinds to 0). */
    bool hasEnded() const noexcept { return output->ended.load(); }
    /** The rate the current renderer runs at. */
    double getSampleRate() const noexcept { return rate; }
    /** Frames the limiter delays the output by; the end of a mix is flushed with this much silence. */
    int latencyFrames() const noexcept { return limiter.latencyFrames(); }

    /** What the renderer's two lane voices play now; idle records without a renderer. Message thread. */
    MixRenderer::VoiceStatus status() const noexcept;

    Output& getOutput() noexcept { return *output; }

    /** The lowest gain the output limiter applied since a reader last swapped it back to 1. Lowered by the
        render thread after every block. */
    std::atomic<float> minLimiterGain {1.0f};

private:
    void run() override;
    void stopRenderThread();
    void lowerMinLimiterGain (float blockGain) noexcept;

    DeckEngine& engine;
    std::unique_ptr<MixRenderer> renderer; // used by the render thread while it runs, else the message thread
    const std::shared_ptr<Output> output;
    LookAheadLimiter limiter; // render thread while it runs
    double startSeconds = 0.0;
    double rate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPlayer)
};
} // namespace tarnwick
