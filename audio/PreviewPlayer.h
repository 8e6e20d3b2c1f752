// Plays one audio file at a time for listening before use: a library track or a catalogue preview. The
// application state owns the one instance; its transport feeds the engine as an auxiliary source, on the master
// or, when the live decks route it there, in the headphones only. Each preview has a key chosen by the caller,
// so a second request for the same key pauses or resumes instead of reopening the file; the key is the preview's
// from the first request on, while its file still opens and after it turned out unreadable, so that screens show it,
// say what became of it and stop it at once. Message thread only.
#pragma once

#include "audio/DeckEngine.h"
#include "audio/PreviewTransport.h"
#include "model/AudioFileGate.h"
#include "platform/WorkerStop.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick
{
class PreviewPlayer final
{
public:
    /** How long closing a playing preview waits for its fade-out while the device runs. */
    static constexpr int fadeOutWaitMs = 50;

    /** Starts the read-ahead thread "Tarnwick preview" and registers the transport with the engine (master). */
    explicit PreviewPlayer (DeckEngine& engine, std::function<double()> millisecondsNow = {});
    void lookAtTheReads() {}
    bool driveDoesntAnswer() const noexcept { return false; }
    /** Unregisters the transport (waiting for the audio thread), drops the file and stops the threads. */
    ~PreviewPlayer();

    /** Plays the file from a fraction (0 … 1) of its length; its key is the preview asked for from now on. Another
        key, or nothing open, reopens; the same key only moves the position and starts. A file opens on a thread of
        the player's own, never on the caller's (an MP3's frames are walked as long as reading the file takes, and a
        drive that stopped answering holds a read for good): meanwhile isOpening holds and nothing sounds, and every
        call acts on the preview asked for as on an open one, so the last click decides: a toggle or a pause leaves
        it still once open, a stop or a play of another key means it never plays. onChange is called once more when
        it is open, or can't be read (couldNotRead then says why). */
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
        starts nor stops playback. */
    void seekFraction (double fraction);

    /** The open file's length and position; 0 while none is open (nor while the file asked for still opens). */
    double lengthSeconds() const noexcept { return transport->getLengthSeconds(); }
    double positionSeconds() const noexcept { return transport->getPositionSeconds(); }
    /** True while the preview sounds: its file is open and plays. */
    bool isPlaying() const noexcept { return transport->isPlaying(); }
    /** True while the preview asked for plays, or still opening will play once open: what a play button shows. */
    bool isAskedToPlay() const noexcept { return opening.has_value() ? opening->startsOnceOpen : isPlaying(); }
    /** True while the file of the preview asked for still opens on the player's thread. */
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
    /** The key of the preview asked for, its file open or still opening; empty when none. Kept while paused and
        after playing to the end. */
    const juce::String& currentKey() const noexcept { return key; }

    /** true: the preview plays on the headphone-only bus; false: on the master. */
    void setInHeadphonesOnly (bool headphonesOnly);

    /** Called after every play (also one whose file could not be read), toggle and stop, and once more when a file
        opening on the player's thread is open or can't be read. A part that installs its own handler keeps the
        previous one and calls it first. */
    std::function<void()> onChange;

    /** For scripted runs and tests: called on an opening thread before each file is opened, so that clicks can be
        made to land while a file opens. Set it while no opening is under way. */
    std::function<void()> openingHold;

    /** Threads that open files. A read that never returns holds its thread for good, and can't be stopped: a preview
        asked for after it opens on another, until this many such reads hold them all. */
    static constexpr int openingThreads = 4;

private:
    /** Closes the open file and forgets a file still opening, or one that couldn't be read. */
    void close();
    void notify();
    /** Opens the file on the opening pool, then hands it to adoptOpened on the message thread. */
    void openInTheBackground (const juce::File& file, double fraction);
    /** Message thread: plays (or holds still, as asked meanwhile) what the opening numbered `number` opened, when it
        is still the one asked for; or keeps why it couldn't. */
    void adoptOpened (int number, OpenedAudioFile opened);
    void moveTo (double fraction);
    void startAt (double fraction);

    DeckEngine& engine;
    juce::TimeSliceThread thread {"Tarnwick preview"};

    /** What was asked of the preview whose file opens in the background: where it starts, and whether it starts. */
    struct Opening
    {
        double fraction = 0.0;
        bool startsOnceOpen = true;
    };
    std::optional<Opening> opening; // none unless the file of the preview asked for still opens
    juce::String whyNotOpened;      // why the file of the preview asked for didn't open; empty unless it didn't
    int openings = 0;               // numbers the openings; the last is the one asked for, unless closed since
    // The opening asked for last, for jobs to pass over the ones asked for before.
    const std::shared_ptr<std::atomic<int>> openingAskedFor = std::make_shared<std::atomic<int>> (0);
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    platform::WorkerPool openingPool {
        juce::ThreadPoolOptions {}.withThreadName ("Tarnwick preview opening").withNumberOfThreads (openingThreads),
        "the preview's opening pool"};

public:
    /** The source registered with the engine; shared, because the engine may keep it a little longer. */
    const std::shared_ptr<PreviewTransport> transport;

private:
    juce::String key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewPlayer)
};
} // namespace tarnwick
