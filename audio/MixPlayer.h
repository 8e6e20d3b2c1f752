// Plays a mix in the mix editor: a render thread "Tarnwick mix render" renders the timeline a little ahead of
// time, passes it through a look-ahead limiter with a −1 dBFS ceiling and writes it into a ring, and the engine's
// audio thread drains the ring as one of its auxiliary sources on the master bus. The mix editor's controller
// owns one player for its whole life and drives it with play and stop from the message thread. Each play renders
// on a thread of its own, which opens the track files: a read that never returns (a drive that stopped answering)
// holds that thread only, and stop, a seek or the next play let it go without waiting for it.
#pragma once

#include "audio/DeckEngine.h"
#include "audio/MixRenderer.h"
#include "model/MixTimeline.h"
#include "platform/WorkerStop.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick
{
class MixPlayer final
{
public:
    static constexpr int ringFrames = 65536; // at most ringFrames − 1 wait to be played
    static constexpr int renderBlockFrames = 2048;
    static constexpr int ringFullWaitMs = 5;

    /** What the engine pulls: the rendered, limited audio waiting in the ring. Shared with the engine, which may
        keep it a moment after the player is gone, and with the render threads, one of which may still be held in a
        read long after. The audio thread never waits here: it only tries `lock`, and a block that finds it held
        (the message thread resetting the ring) stays silent. */
    class Output final : public juce::AudioSource
    {
    public:
        Output();

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        /** Render thread, holding handOver: appends frames (at most the free space) to the ring. */
        void write (const juce::AudioBuffer<float>& source, int numFrames) noexcept;
        /** Render thread: lowers minLimiterGain to the block's lowest gain when that is lower. */
        void lowerMinLimiterGain (float blockGain) noexcept;

        juce::AbstractFifo fifo {ringFrames};
        /** Held by a render thread while it hands a block to the ring, and by the message thread while it lets a
            playback go, so that a playback let go writes nothing more; never held across a file read. */
        std::mutex handOver;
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
        /** The lowest gain the output limiter applied since a reader last swapped it back to 1; lowered by the
            render thread after every block. */
        std::atomic<float> minLimiterGain {1.0f};
        /** For tests: runs on the audio thread after its first look at `playing` and before it tries the lock,
            so that a test can stop the player exactly in between. Empty in the program. */
        std::function<void()> beforeTryingTheLock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Output)
    };

    /** Registers the output with the engine (master bus); starts no thread. */
    explicit MixPlayer (DeckEngine& engine);
    /** Unregisters the output (waiting for the audio thread) and asks the render threads to stop, waiting for them
        at most the workers' patience; one still held in a read is left to end by itself. */
    ~MixPlayer();

    //==============================================================================
    // Message thread

    /** Starts the timeline from startSeconds (limited to 0 and above) at the device's rate, from any state. A new
        thread renders it with a renderer of its own; the playback before is let go, not waited for. */
    void play (const MixTimeline& timeline, std::map<std::string, juce::File> trackFiles, double startSeconds);
    /** Stops and remembers the position reached, so that a play from positionSeconds resumes exactly there. Lets
        the render thread go without waiting for it. */
    void stop();

    /** The timeline position of the audio handed to the engine so far. */
    double positionSeconds() const noexcept;
    bool isPlaying() const noexcept { return output->playing.load(); }
    /** Not playing because the mix played to its end (the editor then rewinds to 0). */
    bool hasEnded() const noexcept { return output->ended.load(); }
    /** The rate the current renderer runs at. */
    double getSampleRate() const noexcept { return rate; }
    /** Frames the limiter delays the output by; the end of a mix is flushed with this much silence. */
    int latencyFrames() const noexcept { return limiterLatencyFrames; }

    /** What the last playback's renderer's two lane voices played at the end of its last block; idle records
        before the first. */
    MixRenderer::VoiceStatus status() const noexcept;

    /** The track file the playback has waited on, reading nothing, for the drive's patience up to `nowMs` (any
        steadily rising clock, looked at every frame or so); none while its reads come back, or when it doesn't
        play. */
    std::optional<juce::File> fileNotAnswering (double nowMs);

    Output& getOutput() noexcept { return *output; }

private:
    struct Playback;
    static void render (Output& output, Playback& playback, const std::atomic<bool>& stopping, MixTimeline timeline,
                        std::map<std::string, juce::File> trackFiles, double rate, double startSeconds);
    /** The playback writes nothing more; its thread ends at its next look. */
    void letGoOfThePlayback();

    DeckEngine& engine;
    const std::shared_ptr<Output> output;
    std::shared_ptr<Playback> playback; // the last one started; shared with its render thread
    double startSeconds = 0.0;
    double rate = 44100.0;
    int limiterLatencyFrames = 0;
    platform::ThreadsOfTheirOwn renderThreads {"the mix player's render"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPlayer)
};
} // namespace tarnwick
