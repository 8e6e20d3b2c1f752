// One of the engine's two players. The message thread drives it with fixed-size commands through a lock-free
// queue and reads its state back from values the audio thread publishes once per callback; the audio thread
// applies the commands and renders the deck chunk by chunk. A load decodes a track, or its stems, into memory
// on a decode thread of its own while the deck may already play the decoded part.
#pragma once

#include "audio/ChannelStrip.h"
#include "audio/CommandQueue.h"
#include "audio/DeckEffects.h"
#include "audio/DeckMedia.h"
#include "audio/PublishedDeckState.h"
#include "audio/StemSlotGains.h"
#include "audio/dsp/TimeStretcher.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick
{
class DeckEngine;

class Deck final : private juce::Timer
{
public:
    using Media = DeckMedia;

    enum class CommandType : int
    {
        load = 0,
        play = 1,
        pause = 2,
        seek = 3,
        jump = 4,
        setLoop = 5,
        clearLoop = 6,
        syncedStart = 7,
        handOver = 8
    };

    /** Copied by value into a queue slot. Which fields count depends on the type. */
    struct Command
    {
        CommandType type = CommandType::play;
        double seconds = 0.0;   // load: start; seek: target; jump: offset; setLoop: in; syncedStart: leader's beat
        double seconds2 = 0.0;  // setLoop: out; syncedStart: own start
        double seconds3 = 0.0;  // syncedStart: the leader's beat or bar length, 0 for that one beat only
        int leader = 0;         // syncedStart: the leader deck's index
        Media* media = nullptr; // load, handOver: the media to play; the deck's shared pointers keep it alive
    };

    /** The deck's position in its media's seconds when the engine's sample clock had the given value (the
        first frame of a callback), with the rate then in force. */
    struct Snapshot
    {
        double positionSeconds = 0.0;
        juce::int64 sampleClock = 0;
        double rate = 1.0;
    };

    static constexpr int commandQueueSize = 128; // holds at most 127 unapplied commands
    /** A handed-over media takes over once this much from the play position on is decoded. */
    static constexpr double handOverLeadSeconds = 1.0;
    /** How often replaced media is checked for release while some waits (message thread). */
    static constexpr int mediaReleaseIntervalMs = 50;
    static constexpr double minRate = 0.25, maxRate = 4.0;
    /** A synced start with a unit keeps its beat while the leader is at most a unit and this many seconds of
        its track before it (the look-ahead the message thread aims with). */
    static constexpr double syncSlackSeconds = 0.25;

    Deck (DeckEngine& engine, int index);
    ~Deck() override;

    int getIndex() const noexcept { return deckIndex; }

    //==============================================================================
    // Commands (message thread). Each returns whether its command was queued: a full queue (only possible
    // while no callback drains it) drops the command and leaves the expected values untouched.

    /** Releases the media that later loads replaced and the audio thread no longer uses, then queues the
        command. */
    bool post (const Command& command);

    bool play();                      // nothing without media
    bool pause();                     // also cancels a waiting synced start
    bool seek (double seconds);       // limited to [0, duration] once the media is ready
    bool jump (double offsetSeconds); // relative; kept within [0, duration]
    bool setLoop (double inSeconds, double outSeconds);
    bool clearLoop();
    /** Starts the deck at ownStartSeconds on the frame where the leader deck reaches leaderBeatSeconds. With a
        unit (the leader's beat or bar in seconds of its track), the start follows the leader wherever it goes
        meanwhile: it waits for the next line of that grid along the leader's path, across jumps and loop
        wraps. */
    bool startSynced (int leaderIndex, double leaderBeatSeconds, double ownStartSeconds, double unitSeconds = 0.0);

    /** Limited to [0.25, 4]; reaches the audio thread without the queue. */
    void setRate (double newRate);
    double getRate() const noexcept { return rate; }
    void setKeyLock (bool shouldLockKey);
    bool isKeyLockOn() const noexcept { return keyLock; }

    /** Seconds: the position a recent command asked for until the audio thread has applied it, then the
        published position. */
    double position() const;
    bool isPlaying() const;
    /** Empty while the deck is not playing or waits for its frames (its clock holds), or when the published values
        could not be read consistently. */
    std::optional<Snapshot> snapshot() const;
    /** The deck plays, but its clock holds, silent, where the frames it needs are not decoded yet: the drive brings
        them slower than the track plays, or not at all. It plays on once a second from there is decoded. */
    bool waitsForFrames() const noexcept { return published.waitsForFrames(); }

    juce::uint32 postedCommandCount() const noexcept { return postedCount.load(); }
    juce::uint32 appliedCommandCount() const noexcept { return appliedCount.load(); }

    //==============================================================================
    // Loading (message thread)

    /** Starts decoding `file`, or the stems when two or more are given (at most the first six, in order),
        and queues the load: the deck stops and is placed at the grid's first beat (0 without a grid). Stems
        that cannot be read, or hold less than the track (its analysed length `trackSeconds` when above 0, else
        their longest), give way to `file`, handed over so that a cue or play asked for meanwhile stays.
        While the deck plays, the load waits instead (see isLoadWaiting): the deck plays on, and describes, what it
        has until the new files can play from their start, and is then loaded as above; files that can't be read are
        dropped then, the music still playing, unless they are stems. A load waits also no longer once the deck stops.
        A later load replaces a waiting one.
        Returns false, changing nothing, when the queue refused the load; the deck keeps its current media then. */
    bool load (const juce::File& file, const std::vector<StemFile>& stems = {}, std::optional<BeatGrid> grid = {},
               double trackSeconds = 0.0);

    /** Replaces the media of the track the deck holds (its stems appeared, or changed) without stopping it:
        position, tempo, play state, loop, a waiting synced start and the echo-out stay. The deck plays the
        old media on until the new one is decoded from where it plays, which the decode job does first, and
        then switches on the frame it has reached; stems that cannot be read, or hold less than the track (as
        with a load), are taken back and the old media plays on. Stem controls start afresh as with a load.
        Returns false, changing nothing, when the queue refused it. */
    bool handOver (const juce::File& file, const std::vector<StemFile>& stems = {}, std::optional<BeatGrid> grid = {},
                   double trackSeconds = 0.0);
    /** A load waits for its files while the deck plays on (see load). */
    bool isLoadWaiting() const noexcept { return waitingLoad.has_value(); }
    /** The media of the load that waits, or null. */
    std::shared_ptr<const Media> getWaitingMedia() const noexcept
    {
        return waitingLoad.has_value() ? waitingLoad->media : nullptr;
    }
    /** Times a load that waited while the deck played was dropped because its file couldn't be read. Only grows. */
    juce::uint32 droppedLoadsCount() const noexcept { return droppedLoads; }

    /** A hand-over is waiting for its media to be decoded where the deck plays. */
    bool isHandingOver() const noexcept { return handOverPending; }
    /** Times stems given to the deck could not be read, or held less than the track: a hand-over to them taken
        back, or a load of them that went on to the track's own file. Only grows. */
    juce::uint32 unreadableStemsCount() const noexcept { return unreadableStems; }

    /** Frees the media that later loads replaced once the audio thread has applied those loads and plays
        none of them any more, takes back a hand-over whose media failed, and hands a load whose stems failed
        over to the track's own file. Runs on a timer while some waits; callers that act on
        unreadableStemsCount call it first. */
    void releaseRetiredMedia();

    void setBeatGrid (std::optional<BeatGrid> grid);
    const std::optional<BeatGrid>& getBeatGrid() const noexcept { return beatGrid; }

    // These describe the media of the latest load, except while a hand-over whose files did not open
    // waits to be taken back: the deck still plays what it had, and that is what they describe. Stems that
    // did not open are no failed load (the track's own file follows them).
    double duration() const;    // seconds up to where its audio ends, once the media is ready; else 0
    float loadProgress() const; // 0 until every file is open, then the decoded fraction
    bool loadFailed() const;
    bool isLoaded() const; // ready and not failed
    /** Nothing of the track can play: the load failed, or its file opened holding not a single frame. */
    bool holdsNothingToPlay() const;
    /** The file holds less of the track than its analysed length, or than its own header claims: the deck plays
        what it holds and ends there (see duration). Said only once the decode has read every frame up to that end,
        so that duration() is then where the file really ends. */
    bool isCutShort() const;
    /** The deck's file ends early because reads of it failed (see isCutShort), not because it holds no more. */
    bool readsFailed() const;

    const juce::String& getFilePath() const noexcept { return filePath; }
    const juce::Array<Stem>& getStemKinds() const noexcept { return stemKinds; }
    bool hasStems() const noexcept { return !stemKinds.isEmpty(); }

    /** The media of the latest load (null before the first). */
    std::shared_ptr<const Media> getLoadedMedia() const noexcept { return loadedMedia; }
    /** Media created by this deck and not yet released (the current one and replaced ones in use). */
    size_t liveMediaCount() const noexcept { return liveMedia.size(); }

    /** Stops every decode job of this deck at its next chunk; for shutting down. */
    void cancelDecoding();

    /** The decode job's body, on a decode thread; does nothing when the media was released meanwhile. */
    static void decodeMedia (std::weak_ptr<Media> media, juce::Array<juce::File> files);

    //==============================================================================
    // Stem controls (message thread); each republishes the slot gains

    void setStemGains (std::map<Stem, double> gains);
    void clearStemGains();
    void setSoloStem (int decodedStemIndex); // −1 for none
    void setStemMuted (int decodedStemIndex, bool muted);
    void publishStemGains();
    float stemGain (Stem stem) const;
    float slotGain (int slot) const noexcept;

    //==============================================================================
    // Channel strip

    void setVolume (float volume) noexcept { strip.setVolume (volume); }
    float getPeakLevel() const noexcept { return strip.getPeakLevel(); }
    ChannelStrip& getChannelStrip() noexcept { return strip; }

    //==============================================================================
    // Effects (message thread): see DeckEffects

    void setEq (float lowKnob, float midKnob, float highKnob) noexcept { effects.setEq (lowKnob, midKnob, highKnob); }
    void setFilter (float knob) noexcept { effects.setFilter (knob); }
    void setEchoOut (float sendPercent, float beats) noexcept { effects.setEchoOut (sendPercent, beats); }
    void setEffect (int effect, bool on, float amount) noexcept { effects.setEffect (effect, on, amount); }
    void setEchoBeats (float beats) noexcept { effects.setEchoBeats (beats); }
    DeckEffects& getEffects() noexcept { return effects; }

    /** Times the play position wrapped from a loop's end to its start; only grows. */
    int getLoopWraps() const noexcept { return loopWraps.load(); }

    //==============================================================================
    // Audio thread (the engine's callback; prepare runs before the device starts)

    void prepare (double deviceSampleRate);
    /** Applies every queued command in order, then settles a waiting start position and the loop frames. */
    void drainCommands() noexcept;
    void apply (const Command& command) noexcept;
    void publishState (juce::int64 sampleClockAtCallbackStart) noexcept;

    bool hasPendingSyncedStart() const noexcept { return syncPending; }
    int syncedStartLeader() const noexcept { return syncLeader; }
    /** Starts a pending synced start in this chunk when the leader reaches its beat within it. */
    void placeSyncedStart (const Deck& leader, int numFrames) noexcept;

    /** Renders numFrames (at most 512) frames into the two channels. */
    void render (float* left, float* right, int numFrames) noexcept;

    /** Frames the key-lock path may feed the stretcher in one go. */
    static constexpr int stretchInputFrames = 65536;
    /** Times the stretcher was re-seeded since construction; lets tests see when key lock primes. */
    int getStretcherPrimeCount() const noexcept { return primeCount.load(); }

private:
    /** The media duration, progress and failure are read from (see duration). */
    const Media* reportedMedia() const noexcept;
    /** The part of releaseRetiredMedia that posts nothing, so that posting can run it first. */
    void releaseReplacedMedia();
    /** A load whose stems did not open goes on to the track's own file. */
    void fallBackFromUnreadableStems();
    /** The stems of the latest load are not open yet, or failed and wait for the track's own file. */
    bool stemsMayFail() const noexcept;
    /** Makes `newMedia` the loaded one; the previous one is kept until the command that replaced it was
        applied and the audio thread no longer plays it. */
    void replaceLoadedMedia (std::shared_ptr<Media> newMedia, juce::uint32 commandSequence);
    /** Posts the load of `newMedia`, already decoding, and makes it the deck's; false when the queue refused it. */
    bool queueLoad (std::shared_ptr<Media> newMedia, const juce::File& file, const juce::Array<Stem>& kinds,
                    std::optional<BeatGrid> grid, double startSeconds);
    /** Queues the waiting load once its files can play from their start or the deck no longer plays; drops it when
        they can't be read. */
    void postWaitingLoadWhenDue();
    void dropWaitingLoad();
    std::shared_ptr<Media> makeMedia (const juce::File& file, const std::vector<StemFile>& stems,
                                      juce::Array<Stem>& kinds, juce::Array<juce::File>& files, double playSeconds,
                                      double trackSeconds);
    /** Starts the decode job; a media whose job no thread could run fails. */
    void startDecoding (const std::shared_ptr<Media>& newMedia, const juce::Array<juce::File>& files);
    void timerCallback() override;
    void settleStartAndLoop() noexcept;
    /** Switches to a handed-over media once it is decoded where the deck plays, keeping everything else. */
    void adoptStagedMedia() noexcept;
    void stage (Media* next) noexcept;
    bool mediaUsable() const noexcept;
    /** Whether `candidate`, `decoded` frames of it decoded, holds the `frames` frames the deck plays next from `first`
        (in its frames, up to where its audio ends) and, while a loop is on, the loop, scaled by `rateChange`. */
    bool holdsWhatPlaysNext (const Media& candidate, juce::int64 decoded, juce::int64 first, juce::int64 frames,
                             double rateChange) const noexcept;
    /** The media frames a chunk reads from the position on: the key-lock path reads ahead by its latencies. */
    juce::int64 framesAChunkReads (int numFrames, double step) const noexcept;
    bool loopActive() const noexcept { return loopOutFrame > loopInFrame && loopInFrame >= 0; }
    /** Media frames this (leading) deck has to play until it reaches the next line of the grid through
        `lineFrame` spaced `unitFrames` apart, following its loop. */
    double framesToNextLine (double lineFrame, double unitFrames) const noexcept;
    void renderInterpolated (float* left, float* right, int firstFrame, int numFrames, double step) noexcept;
    float readStored (int file, juce::int64 frame, int channel) const noexcept;
    void renderStretched (float* left, float* right, int firstFrame, int numFrames, double step) noexcept;
    void primeStretcher (double step) noexcept;
    void fillStretchInput (int numInputFrames) noexcept;
    /** Frames the stretcher's input is short of the lead the present ratio needs (negative: too far ahead). */
    double stretcherLeadError (double step) const noexcept;
    /** The same, without forgiving the whole loop lengths by which the input wrapped ahead of the position. */
    double unfoldedLeadError (double step) const noexcept;
    /** Whole loop lengths in a lead error (loop active). */
    double loopLengthsInLeadError (double error) const noexcept;
    /** The stretcher's input has wrapped at the loop's end while the position has not (loop active, media usable). */
    bool stretchInputWrapsAhead() const noexcept;
    /** Drops the loop's frames before the loop changes or ends, re-seeding the stretcher when its input
        already wrapped at the old loop's end. */
    void leaveLoopFrames() noexcept;
    /** A chunk takes at most this share more or less input than its ratio asks while the lead is corrected. */
    static constexpr double maxLeadCorrection = 0.25;
    void advancePosition (double frames) noexcept;

    /** True when counter a has not yet reached b; counters wrap and are compared by difference. */
    static bool isBefore (juce::uint32 a, juce::uint32 b) noexcept { return (juce::int32) (a - b) < 0; }

    DeckEngine& engine;
    const int deckIndex;

    //==============================================================================
    // Message-thread side
    CommandQueue<Command, commandQueueSize> commandQueue;
    std::atomic<juce::uint32> postedCount {0};

    double rate = 1.0;
    std::atomic<double> audioRate {1.0};
    bool keyLock = true;
    std::atomic<bool> audioKeyLock {true};

    double expectedPosition = 0.0;
    bool hasExpectedPosition = false;
    juce::uint32 expectedSequence = 0;
    bool expectedPlaying = false;

    struct RetiredMedia
    {
        std::shared_ptr<Media> media;
        juce::uint32 sequence = 0; // the load command that replaced it
    };

    std::shared_ptr<Media> loadedMedia;
    std::vector<std::shared_ptr<Media>> liveMedia;
    std::vector<RetiredMedia> retiredMedia;
    juce::String filePath;
    juce::Array<Stem> stemKinds;
    bool handOverPending = false;
    juce::Array<Stem> handedOverStemKinds; // the stems of the media still playing while a hand-over waits
    juce::uint32 unreadableStems = 0;

    /** A load asked for while the deck played; its media decodes (and is in liveMedia) while the deck plays on. */
    struct WaitingLoad
    {
        std::shared_ptr<Media> media;
        juce::File file;
        juce::Array<Stem> kinds;
        std::optional<BeatGrid> grid;
        double startSeconds = 0.0;
    };
    std::optional<WaitingLoad> waitingLoad;
    juce::uint32 droppedLoads = 0;

    std::optional<BeatGrid> beatGrid;
    double givenTrackSeconds = 0.0;    // the analysed length given with the latest load or hand-over
    std::atomic<double> gridBpm {0.0}; // for beat-timed effects on the audio thread

    StemControls stemControls;
    std::array<std::atomic<float>, numGainSlots> slotGains;

    ChannelStrip strip;

    //==============================================================================
    // Audio-thread side
    std::atomic<juce::uint32> appliedCount {0};
    Media* media = nullptr;
    Media* stagedMedia = nullptr;                     // handed over, not yet decoded where the deck plays
    std::atomic<const Media*> playingMedia {nullptr}; // `media`, for the message thread's releases
    std::atomic<const Media*> stagedSeen {nullptr};   // `stagedMedia`, likewise: a failed one is freed once dropped
    bool playing = false;
    bool waitingForFrames = false; // playing, the clock held where frames are missing
    double positionFrames = 0.0;   // in frames of the media's own rate
    bool pendingStart = false;
    double pendingStartSeconds = 0.0;
    double loopInSeconds = -1.0, loopOutSeconds = -1.0;
    juce::int64 loopInFrame = -1, loopOutFrame = -1;
    bool syncPending = false;
    int syncLeader = 0;
    double syncLeaderBeat = 0.0;
    double syncStartSeconds = 0.0;
    double syncUnitSeconds = 0.0;
    int startDelay = 0;
    bool reprime = true; // the key-lock path must re-seed its stretcher before the next chunk
    double sampleRate = 44100.0;
    juce::int64 readableFrames = 0;
    std::array<float, numGainSlots> lastSlotGains {};
    std::atomic<int> loopWraps {0};

    TimeStretcher stretcher;
    juce::AudioBuffer<float> stretchInput;
    juce::int64 readHead = 0;  // the next media frame fed to the stretcher
    double stretchCarry = 0.0; // the fraction of an input frame not yet fed
    bool keyLockSeen = true;
    DeckEffects effects;
    std::atomic<int> primeCount {0};

    PublishedDeckState published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Deck)
};
} // namespace tarnwick
