// Plays one audio file at a time for listening before use: a library track or a catalogue preview. The
// application state owns the one instance; its transport feeds the engine as an auxiliary source, on the master
// or, when the live decks route it there, in the headphones only. Each preview has a key chosen by the caller,
// so a second request for the same key pauses or resumes instead of reopening the file; the key is the preview's
// from the first request on, while its file still opens and after it turned out unreadable, so that screens show it,
// say what became of it and stop it at once. Message thread only.
//
// Each preview asked for gets a thread of its own ("Tarnwick preview") that opens its file and reads it ahead into
// the preview's ring, looking between reads whether it is still wanted and where to read. A read that never returns
// (a drive that stopped answering) holds that thread and its ring only: every call here returns at once, and the
// next preview opens on a thread of its own.
#pragma once

#include "audio/DeckEngine.h"
#include "audio/PreviewTransport.h"
#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "platform/WorkerStop.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick
{
class PreviewPlayer final : private juce::Timer
{
public:
    /** How long closing a playing preview waits for its fade-out while the device runs. */
    static constexpr int fadeOutWaitMs = 50;
    /** How often the player looks whether the reads of the preview asked for still bring bytes. */
    static constexpr int readLookIntervalMs = 250;

    /** Registers the transport with the engine (master). `millisecondsNow` tells how long the reads of a preview
        brought nothing (the system's clock when none is given; tests step their own). */
    explicit PreviewPlayer (DeckEngine& engine, std::function<double()> millisecondsNow = {});
    /** Unregisters the transport (waiting for the audio thread), lets go of the preview and waits for the threads of
        its previews at most the patience: one held in a read that never returns is left to run on. */
    ~PreviewPlayer() override;

    /** Plays the file from a fraction (0 … 1) of its length; its key is the preview asked for from now on. Another
        key, or nothing open, reopens; the same key only moves the position and starts. A file opens on the preview's
        own thread, never on the caller's (an MP3's frames are walked as long as reading the file takes, and a drive
        that stopped answering holds a read for good): meanwhile isOpening holds and nothing sounds, and every call
        acts on the preview asked for as on an open one, so the last click decides: a toggle or a pause leaves it still
        once open, a stop or a play of another key means it never plays. onChange is called once more when it is
        open, or can't be read (couldNotRead then says why). */
    void play (const juce::String& key, const juce::File& file, double fraction);
    /** The same key pauses or resumes (one still opening stays still, or starts, once open); any other key plays its
        file from the start. */
    void toggle (const juce::String& key, const juce::File& file);
    /** Stops and closes the preview, one still opening included (it never plays), and forgets its key; harmless
        when nothing plays. */
    void stop();
    /** Pause and resume keep the file, the key and the position (one still opening stays still, or starts, once
        open), and call no onChange. */
    void pause();
    void resume();
    /** Moves to a fraction of the length, limited to 0 … 1 (one still opening starts there once open); neither
        starts nor stops playback. The preview's thread reads from there once its read under way returns. */
    void seekFraction (double fraction);

    /** The open file's length and position; 0 while none is open (nor while the file asked for still opens). */
    double lengthSeconds() const noexcept { return transport->getLengthSeconds(); }
    double positionSeconds() const noexcept { return transport->getPositionSeconds(); }
    /** True while the preview sounds: its file is open and plays. */
    bool isPlaying() const noexcept { return transport->isPlaying(); }
    /** True while the preview asked for plays, or still opening will play once open: what a play button shows. */
    bool isAskedToPlay() const noexcept { return opening.has_value() ? opening->startsOnceOpen : isPlaying(); }
    /** True while the file of the preview asked for still opens on its thread. */
    bool isOpening() const noexcept { return opening.has_value(); }
    /** True while a file is open. */
    bool hasSource() const noexcept { return transport->hasSource(); }
    /** True once the file of the preview asked for turned out unreadable: it didn't open, or stopped decoding as
        audio (samples no recording holds) or a read of it failed, and it plays no more. The key stays, so that views
        can say which file it was; a new play or toggle opens it afresh. */
    bool couldNotRead() const noexcept { return whyNotOpened.isNotEmpty() || transport->hasGivenOut(); }
    /** Why, as a phrase after "it": why the gate refused the file ("is missing", "couldn't be read, as …"), that a
        read failed while it played ("couldn't be read further, as …"), or "stopped decoding as audio partway"; empty
        while it can be read. */
    juce::String whyCouldNotRead() const;
    /** True while the preview asked for waits on a read of its file (opening it, or reading ahead) that has brought
        nothing for driveAnswerPatienceMs: its drive doesn't answer. False again once bytes come. onChange is called
        when it turns either way. */
    bool driveDoesntAnswer() const noexcept { return driveSilent; }
    /** Looks now whether the reads of the preview asked for still bring bytes, as a timer does every
        readLookIntervalMs while a preview is asked for (a test that steps the clock looks after each step). */
    void lookAtTheReads();
    /** The key of the preview asked for, its file open or still opening; empty when none. Kept while paused and
        after playing to the end. */
    const juce::String& currentKey() const noexcept { return key; }

    /** true: the preview plays on the headphone-only bus; false: on the master. */
    void setInHeadphonesOnly (bool headphonesOnly);

    /** Called after every play (also one whose file could not be read), toggle and stop, once more when a file
        opening on its thread is open or can't be read, and when the drive of the preview asked for stops or starts
        answering. A part that installs its own handler keeps the previous one and calls it first. */
    std::function<void()> onChange;

    /** For scripted runs and tests: called on a preview's thread before its file is opened, so that clicks can be
        made to land while a file opens. Set it while no opening is under way. */
    std::function<void()> openingHold;

private:
    /** What a preview's thread and the player share: its file, whether it is still wanted, the ring to read into and
        how its reads go. */
    struct Reading;

    /** Closes the open file and forgets a file still opening, or one that couldn't be read. */
    void close();
    void notify();
    /** Starts the preview's own thread, which opens the file and hands what it found to adoptOpened. */
    void openInTheBackground (const juce::File& file, double fraction);
    /** The preview's thread: opens its file, then reads it ahead into the ring asked for until no longer wanted. */
    static void
    readPreview (const std::shared_ptr<Reading>& reading, const std::shared_ptr<const std::atomic<bool>>& stop,
                 const std::function<void (juce::String problem, juce::int64 lengthFrames, double rate)>& opened);
    /** Message thread: plays (or holds still, as asked meanwhile) the file that opened for `opened`, when it is still
        the preview asked for; or keeps why it couldn't. */
    void adoptOpened (const std::shared_ptr<Reading>& opened, const juce::String& problem, juce::int64 lengthFrames,
                      double rate);
    /** A new ring from the frame, read by the preview's thread and played by the audio thread. */
    void playFrom (juce::int64 frame, juce::int64 lengthFrames, double rate);
    void moveTo (double fraction);
    void startAt (double fraction);
    /** Starts the open file, from its start once it has played to its end. */
    void startPlaying();
    void timerCallback() override { lookAtTheReads(); }

    DeckEngine& engine;
    const std::function<double()> clockMs;

    /** What was asked of the preview whose file opens in the background: where it starts, and whether it starts. */
    struct Opening
    {
        double fraction = 0.0;
        bool startsOnceOpen = true;
    };
    std::optional<Opening> opening;   // none unless the file of the preview asked for still opens
    juce::String whyNotOpened;        // why the file of the preview asked for didn't open; empty unless it didn't
    std::shared_ptr<Reading> reading; // the preview asked for; null when none
    DriveAnswerWatch readsWatch;      // of reading, counting only time it waited on a read
    bool driveSilent = false;
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    platform::ThreadsOfTheirOwn threads {"the previews' reading threads"};

public:
    /** The source registered with the engine; shared, because the engine may keep it a little longer. */
    const std::shared_ptr<PreviewTransport> transport;

private:
    juce::String key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewPlayer)
};
} // namespace tarnwick
