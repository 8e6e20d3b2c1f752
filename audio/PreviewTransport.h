// The preview player's audio source: plays the ring of the preview asked for, resampled to the device rate. Each
// preview's file is read ahead into a ring of its own by a thread of its own (see PreviewPlayer); the message thread
// hands the audio thread a ring by an atomic pointer swap and keeps the one replaced until the callbacks have let go
// of it. Nothing here waits: not the audio thread (no lock, no allocation, no message), not the message thread (a
// read that never returns holds only its reading thread and the ring it reads into, which it shares).
#pragma once

#include "audio/RetireList.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>

namespace tarnwick
{
class DeckEngine;

class PreviewTransport final : public juce::AudioSource
{
public:
    static constexpr int readAheadFrames = 32768;
    static constexpr int readChunkFrames = 4096;
    /** Starting, pausing and seeking glide the level over this many output frames, so they do not click. */
    static constexpr int fadeFrames = 256;

    /** One preview's file from a frame on: the preview's reading thread fills it, the audio thread plays it. A seek
        is a new ring, so neither ever empties one under the other. */
    class Ring final
    {
    public:
        /** Message thread: a ring that plays the file from `startFrame` (limited to its length). */
        Ring (juce::int64 startFrame, juce::int64 lengthFrames, double sourceRate);

        /** Reading thread: reads the next chunk into the ring when it has room and the file more to give, with
            `inARead` set while the reader reads. Returns how long to wait before the next call, in ms (0: at once). A
            read the system refused, or samples no recording holds, give the ring out where that read began: nothing
            more is read into it, and it plays up to there. */
        int readAhead (juce::AudioFormatReader& reader, std::atomic<bool>& inARead);

        // Any thread
        const juce::int64 lengthFrames;
        const double sourceRate;
        /** The file frame being heard next. */
        juce::int64 positionFrames() const noexcept { return position.load(); }
        int bufferedFrames() const noexcept { return fifo.getNumReady(); }
        /** True once nothing more is read into it: it holds the rest of the file, or what came before it gave out. */
        bool hasReadAll() const noexcept { return allRead.load(); }
        bool hasGivenOut() const noexcept { return givenOutAt.load() < noEnd; }
        bool gaveOutOnARefusedRead() const noexcept { return hasGivenOut() && readRefused.load(); }

    private:
        friend class PreviewTransport;
        static constexpr juce::int64 noEnd = std::numeric_limits<juce::int64>::max();

        /** Audio thread: where playback ends, at the file's end or where it gave out. */
        juce::int64 endFrame() const noexcept { return juce::jmin (lengthFrames, givenOutAt.load()); }
        /** Audio thread: the next frame from the ring; false when it is empty before the end. */
        bool pullFrame (float& left, float& right) noexcept;
        /** Audio thread: renders up to numFrames frames at output; returns how many it could (fewer on underrun). */
        int renderResampled (float* left, float* right, int numFrames, double ratio) noexcept;

        juce::AbstractFifo fifo {readAheadFrames};
        juce::AudioBuffer<float> frames {2, readAheadFrames}; // at the file's rate
        juce::int64 nextReadFrame;                            // the reading thread's
        std::atomic<bool> allRead {false};
        std::atomic<juce::int64> givenOutAt {noEnd}; // written by the reading thread after readRefused
        std::atomic<bool> readRefused {false};
        std::atomic<juce::int64> position;

        // The audio thread's: a four-frame window of the file around the playhead for cubic interpolation, window[1]
        // being file frame `playhead`.
        std::array<std::array<float, 4>, 2> window {};
        int filled = 1; // window slots that hold frames; slot 0 starts as silence before the first frame
        double fraction = 0.0;
        juce::int64 playhead;
        float fadeGain = 0.0f; // a ring fades in

        JUCE_DECLARE_NON_COPYABLE (Ring)
    };

    /** Rings handed over are kept until the engine's callbacks have let go of them. */
    explicit PreviewTransport (const DeckEngine& engine);
    ~PreviewTransport() override;

    //==============================================================================
    // Message thread

    /** The audio thread plays `ring` from its next callback on (null: nothing); playing or paused stays as it was. The
        ring replaced is kept until the callbacks have let go of it, then freed here, unless its reading thread still
        holds it. */
    void handOver (std::shared_ptr<Ring> ring);
    bool hasSource() const noexcept { return ring != nullptr; }

    /** Plays the ring from its position; nothing without one, or with one that gave out. */
    void start();
    /** Stops at once for the caller; the audio thread fades the last frames out. */
    void stop() noexcept;
    bool isPlaying() const noexcept { return playing.load(); }
    /** True while the audio thread still outputs sound (playing, or fading out after stop). */
    bool isAudible() const noexcept { return audible.load(); }

    /** The file frame being heard next; 0 without a ring. */
    juce::int64 getPositionFrames() const noexcept { return ring != nullptr ? ring->positionFrames() : 0; }
    juce::int64 getLengthFrames() const noexcept { return ring != nullptr ? ring->lengthFrames : 0; }
    /** The file's own rate; 0 without a ring. */
    double getSourceSampleRate() const noexcept { return ring != nullptr ? ring->sourceRate : 0.0; }
    double getPositionSeconds() const noexcept;
    double getLengthSeconds() const noexcept;
    /** Frames read ahead and waiting for the audio thread. */
    int bufferedFrames() const noexcept { return ring != nullptr ? ring->bufferedFrames() : 0; }
    bool hasReadAll() const noexcept { return ring != nullptr && ring->hasReadAll(); }
    /** True once the ring's file stopped decoding as audio (samples no recording holds), or a read of it failed:
        playback stops where that began. */
    bool hasGivenOut() const noexcept { return ring != nullptr && ring->hasGivenOut(); }
    /** True when it gave out because the system refused a read of the file, not because of what the file holds. */
    bool gaveOutOnARefusedRead() const noexcept { return ring != nullptr && ring->gaveOutOnARefusedRead(); }
    /** The rate the device plays at (any thread). */
    double getDeviceRate() const noexcept { return deviceRate.load(); }

    //==============================================================================
    // Audio thread (the engine prepares on the message thread or when the device starts)

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    const DeckEngine& engine;
    std::shared_ptr<Ring> ring;              // message thread: the ring handed over last
    std::atomic<Ring*> playedRing {nullptr}; // the audio thread's view of it
    RetireList retired;

    std::atomic<double> deviceRate {44100.0};
    std::atomic<bool> playing {false};
    std::atomic<bool> audible {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewTransport)
};
} // namespace tarnwick
