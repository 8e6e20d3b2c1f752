// Renders a mix timeline into stereo float audio at a rate its owner chooses, chunk by chunk and faster
// than real time: the mix player pulls from it on its render thread and the export pulls from it on its
// own. Built for one playback or one export and thrown away afterwards; it has no thread of its own.
#pragma once

#include "model/MixEnums.h"
#include "model/MixTimeline.h"
#include "model/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick
{
class ReadsUnderWay;

/** The arithmetic mean of the timeline's stem gain over `stems` for one placement at one bar; an empty list
    means vocals, drums, bass and other. Tracks that play without stems use it as their overall gain. */
double averageStemGain (const MixTimeline& timeline, int placement, double bar, std::span<const Stem> stems = {});

/** Plays every placement of the timeline from its audio file, or from its stem files when the stem lookup
    knows them, time-stretched to the timeline's tempo, with the transitions' stem gains, the drawn lanes
    (volume, pan, filter, echo, reverb, crush) and the echo-out of echo transitions.

    Successive placements alternate between two lanes and each lane has its own voice, so the outgoing and
    the incoming track of a transition play on different voices. When a short track lets the next track on
    the same lane start before the earlier one's file has ended, the later placement plays on the lane's
    second voice and the earlier one plays on to its end: each placement is loaded once, never per chunk.

    The constructor, render and seek are called from one thread at a time (the owner's render thread, or the
    message thread while that thread is stopped). Files are opened when a voice is loaded; buffers are sized
    at construction and only grow when a larger file layout or read needs it. */
class MixRenderer final
{
public:
    class Voice;

    static constexpr int maxChunkFrames = 512;
    static constexpr int laneCount = 2;
    static constexpr int voicesPerLane = 2; // voices k and k + laneCount serve lane k
    static constexpr int maxStems = 6;
    static constexpr double defaultTailSeconds = 3.0;

    /** What one lane's first voice played at the end of the last render call. */
    struct Status
    {
        int placement = -1;         // −1: no placement
        double ratio = 1.0;         // source seconds per timeline second
        double level = 0.0;         // the mean stem gain of the placement at that bar
        double sourceSeconds = 0.0; // read position in the placement's file
        double echoSend = 0.0;
    };
    using VoiceStatus = std::array<Status, laneCount>;

    /** Both containers are moved in. trackFiles is keyed like the timeline's placements (by mix entry id for
        timelines the library builds). Opens no file. A sample rate that is not a positive finite number is
        taken as 44100 Hz. `reads`, when given, is told each file before it is opened or read, for whoever waits
        on the thread that renders; it must outlive the renderer. */
    MixRenderer (MixTimeline timeline, std::map<std::string, juce::File> trackFiles, double sampleRate,
                 ReadsUnderWay* reads = nullptr);
    ~MixRenderer();

    // --- Rendering ----------------------------------------------------------------------------------------
    /** Writes up to numFrames frames into channels 0 and 1 of buffer from frame 0 and returns how many. Fewer
        than numFrames only when the end (last placement's end plus tailSeconds) is reached, 0 after it;
        frames after the returned count are left untouched. The buffer needs 2 channels and numFrames frames;
        a smaller buffer is rendered into only as far as it reaches. */
    int render (juce::AudioBuffer<float>& buffer, int numFrames);

    /** Moves the playhead to max(0, seconds) from the timeline's start and silences every voice and its
        echo; the next render loads whatever lies under the new playhead, fading it in over one chunk. */
    void seek (double seconds);

    // --- Read by the owner ----------------------------------------------------------------------------------
    const MixTimeline& getTimeline() const noexcept { return timeline; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The end of the last placement in seconds from the timeline's start; rendering goes on tailSeconds past
        it. */
    double endSeconds() const noexcept { return endOfPlacementsSeconds; }

    /** When each placement's file begins, in seconds from the timeline's start; chunks are cut there. */
    const std::vector<double>& getEventSeconds() const noexcept { return eventSeconds; }

    /** The stems a placement's key plays from, as the stem lookup gave them at construction; none for a track
        that plays its whole file. */
    const std::vector<StemFile>* stemsFor (const std::string& trackId) const;

    /** The placement a voice plays, or −1 when it is idle. Voice k (0 or 1) is lane k's first voice; voices 2
        and 3 only play when two placements of one lane overlap. */
    int voicePlacement (int voiceIndex) const noexcept;

    /** The status of voices 0 and 1, copied under a spin lock: any thread may call it while another renders. */
    VoiceStatus status() const noexcept;

    /** Loads of any voice since construction: each one reopens or reuses readers and primes a stretcher.
        Lets tests and profiling see that a voice is not reloaded more than the timeline needs. */
    std::int64_t voiceLoadCount() const noexcept { return loadCount; }

    /** A file that failed to give frames inside its length: its decoder ran out (a file cut short whose header
        still claims the whole length) or refused to go on (`problem` says why), the system failed a read of it, or
        it didn't open when its placement began. Those frames played as silence. */
    struct ShortRead
    {
        juce::File file;
        int placement = -1;       // the placement that asked for them
        double fromSeconds = 0.0; // where in the file the failed read began
        juce::String problem;     // empty when the decoder simply gave out
        bool readFailed = false;  // the system failed a read of it or refused its open: not its bytes' fault
    };
    /** The first short read of each file since construction, in the order they happened; for the export, which
        must not pass silence off as the mix. */
    const std::vector<ShortRead>& shortReads() const noexcept { return shortReadList; }

    // --- Public settings and state ---------------------------------------------------------------------
    /** Seconds rendered after the end of the last placement; the export sets 2.0 right after construction. */
    double tailSeconds = defaultTailSeconds;
    /** The render position in seconds from the timeline's start bar. Written by render and seek. */
    double playheadSeconds = 0.0;

private:
    bool hasStarted (int placementIndex) const noexcept;
    void assignVoices (double bar);
    void loadVoice (Voice& voice, int placementIndex, double bar);
    bool renderVoice (Voice& voice, double bar, int chunkFrames);
    float echoSendFor (int placementIndex, double bar) const noexcept;
    void publishStatus (double bar) noexcept;

    MixTimeline timeline;
    double sampleRate = 44100.0;
    std::map<std::string, juce::File> trackFiles;
    std::map<std::string, std::vector<StemFile>> stems;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<double> eventSeconds;
    juce::AudioBuffer<float> scratch;
    double startBarSeconds = 0.0;
    double endOfPlacementsSeconds = 0.0;
    std::int64_t loadCount = 0;
    std::vector<ShortRead> shortReadList;
    VoiceStatus publishedStatus;
    mutable juce::SpinLock statusLock; // guards publishedStatus only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixRenderer)
};
} // namespace tarnwick
