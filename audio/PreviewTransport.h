// The preview player's audio source: one audio file, read ahead into a ring on a background thread and
// resampled to the device rate on the audio thread. The audio thread never waits for a lock, allocates or posts
// a message here: the message thread holds a spin lock only while it swaps the file or moves the position, and
// the audio thread merely tries it, leaving that block silent when it is busy.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>

namespace tarnwick
{
class PreviewTransport final : public juce::AudioSource, private juce::TimeSliceClient
{
public:
    static constexpr int readAheadFrames = 32768;
    static constexpr int readChunkFrames = 4096;
    /** Starting, pausing and seeking glide the level over this many output frames, so they do not click. */
    static constexpr int fadeFrames = 256;

    /** Reads ahead on `readAheadThread`, which must keep running until detachFromThread. */
    explicit PreviewTransport (juce::TimeSliceThread& readAheadThread);
    ~PreviewTransport() override;

    //==============================================================================
    // Message thread

    /** Replaces the file (null closes it): playback stops, the position returns to the start. The old reader
        is freed here, after the read-ahead thread has let go of it. */
    void setSource (std::unique_ptr<juce::AudioFormatReader> newReader);
    bool hasSource() const noexcept { return lengthFrames.load() >= 0; }

    void start();
    /** Stops at once for the caller; the audio thread fades the last frames out. */
    void stop() noexcept;
    bool isPlaying() const noexcept { return playing.load(); }
    /** True once the file stopped decoding as audio (samples no recording holds), or a read of it failed: playback
        stops where that began and starts no more until another file, or the same one afresh, is set. */
    bool hasGivenOut() const noexcept { return givenOutAt.load() < noEnd; }
    /** True once the read-ahead reads no more until the position moves: the ring holds the rest of the file, or
        what was read before the file gave out. */
    bool hasReadAll() const noexcept { return allRead.load(); }
    /** True when it gave out because the system refused a read of the file, not because of what the file holds. */
    bool gaveOutOnARefusedRead() const noexcept { return hasGivenOut() && readRefused.load(); }
    /** True while the audio thread still outputs sound (playing, or fading out after stop). */
    bool isAudible() const noexcept { return audible.load(); }

    /** Moves to a frame of the file, limited to 0 … its length. Neither starts nor stops playback. */
    void setPositionFrames (juce::int64 sourceFrame);
    /** The file frame being heard next; 0 without a file. */
    juce::int64 getPositionFrames() const noexcept { return positionFrames.load(); }
    juce::int64 getLengthFrames() const noexcept { return juce::jmax ((juce::int64) 0, lengthFrames.load()); }
    /** The file's own rate; 0 without a file. */
    double getSourceSampleRate() const noexcept { return sourceRate.load(); }
    double getPositionSeconds() const noexcept;
    /** Frames read ahead and waiting for the audio thread. */
    int bufferedFrames() const noexcept { return fifo.getNumReady(); }
    double getLengthSeconds() const noexcept;

    /** Unregisters from the read-ahead thread and drops the file; for the owner's destructor, after the engine
        has let go of this source (which may outlive the owner). */
    void detachFromThread();

    //==============================================================================
    // Audio thread (the engine prepares on the message thread or when the device starts)

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    int useTimeSlice() override;

    /** Under both locks: empties the ring and starts reading and playing at the frame. */
    void restartAt (juce::int64 sourceFrame) noexcept;
    /** Audio thread: the next frame from the ring; false when the ring is empty before the file's end. */
    bool pullFrame (float& left, float& right) noexcept;
    /** Audio thread: renders up to numFrames frames at output; returns how many it could (fewer on underrun). */
    int renderResampled (float* left, float* right, int numFrames, double ratio) noexcept;

    juce::TimeSliceThread* thread = nullptr;

    // The read-ahead thread holds readerLock while it reads into the ring; the message thread takes it (then
    // ringLock) to swap the reader or restart the ring. The audio thread only ever tries ringLock.
    juce::CriticalSection readerLock;
    juce::SpinLock ringLock;

    std::unique_ptr<juce::AudioFormatReader> reader; // guarded by readerLock
    juce::int64 readPosition = 0;                    // next file frame to read; guarded by readerLock
    std::atomic<bool> allRead {false};               // the ring holds everything up to the file's end

    juce::AbstractFifo fifo {readAheadFrames};
    juce::AudioBuffer<float> ring {2, readAheadFrames}; // at the file's rate

    static constexpr juce::int64 noEnd = std::numeric_limits<juce::int64>::max();

    std::atomic<juce::int64> lengthFrames {-1}; // −1 without a file
    std::atomic<juce::int64> givenOutAt {
        noEnd};                            // the file frame where its decoding gave out; written by the read-ahead
    std::atomic<bool> readRefused {false}; // why it gave out; written by the read-ahead before givenOutAt
    std::atomic<double> sourceRate {0.0};
    std::atomic<double> deviceRate {44100.0};
    std::atomic<bool> playing {false};
    std::atomic<bool> audible {false};
    std::atomic<juce::int64> positionFrames {0};

    // Audio-thread state (reset by the message thread under ringLock): a four-frame window of the file around
    // the playhead for cubic interpolation, window[1] being file frame positionFrames.
    std::array<std::array<float, 4>, 2> window {};
    int filled = 1; // window slots that hold frames; slot 0 starts as silence before the first frame
    double fraction = 0.0;
    juce::int64 playhead = 0;
    float fadeGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewTransport)
};
} // namespace tarnwick
