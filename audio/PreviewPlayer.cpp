#include "audio/PreviewPlayer.h"

#include "model/FileReads.h"

#include <mutex>
#include <utility>

namespace tarnwick
{
struct PreviewPlayer::Reading
{
    explicit Reading (juce::File fileToRead)
        : file (std::move (fileToRead))
    {
    }

    /** Message thread: the thread reads into `ring` from now on, once its read under way returns. */
    void readInto (std::shared_ptr<PreviewTransport::Ring> ring)
    {
        {
            const std::scoped_lock sl (ringLock);
            ringAskedFor = std::move (ring);
        }
        wake.signal();
    }

    /** Reading thread. */
    std::shared_ptr<PreviewTransport::Ring> ringToRead()
    {
        const std::scoped_lock sl (ringLock);
        return ringAskedFor;
    }

    /** Message thread: the preview is no longer asked for; its thread ends after its read under way. */
    void letGo()
    {
        wanted.store (false);
        wake.signal();
    }

    const juce::File file;
    std::atomic<bool> wanted {true};
    std::atomic<bool> inARead {false};            // an open or a read of the file is under way
    std::atomic<std::uint64_t> readsReturned {0}; // the system reads of the file that came back
    juce::WaitableEvent wake;                     // a ring asked for, or the preview no longer wanted

private:
    // Held only to hand the pointer over, never across a read.
    std::mutex ringLock;
    std::shared_ptr<PreviewTransport::Ring> ringAskedFor;
};

PreviewPlayer::PreviewPlayer (DeckEngine& engineToUse, std::function<double()> millisecondsNow)
    : engine (engineToUse)
    , clockMs (millisecondsNow ? std::move (millisecondsNow)
                               : std::function<double()> ([] { return juce::Time::getMillisecondCounterHiRes(); }))
    , transport (std::make_shared<PreviewTransport> (engineToUse))
{
    engine.addAuxSource (transport);
}

PreviewPlayer::~PreviewPlayer()
{
    stopTimer();
    alive->store (false);
    if (reading != nullptr)
        reading->letGo();
    engine.removeAuxSource (transport.get());
    transport->handOver (nullptr);
    (void) threads.stopAll();
}

void PreviewPlayer::play (const juce::String& newKey, const juce::File& file, double fraction)
{
    if (opening.has_value() && newKey == key)
    {
        *opening = {fraction, true}; // it plays from there once open
        notify();
        return;
    }

    if (newKey != key || !transport->hasSource() || transport->hasGivenOut())
    {
        close();
        key = newKey;
        openInTheBackground (file, fraction);
        notify();
        return;
    }

    startAt (fraction);
}

void PreviewPlayer::moveTo (double fraction)
{
    // A preview that gave out plays no more until it is asked for afresh.
    if (!transport->hasSource() || couldNotRead())
        return;
    const auto length = transport->getLengthFrames();
    playFrom ((juce::int64) std::llround (juce::jlimit (0.0, 1.0, fraction) * (double) length), length,
              transport->getSourceSampleRate());
}

void PreviewPlayer::playFrom (juce::int64 frame, juce::int64 lengthFrames, double rate)
{
    auto ring = std::make_shared<PreviewTransport::Ring> (frame, lengthFrames, rate);
    reading->readInto (ring);
    transport->handOver (std::move (ring));
}

void PreviewPlayer::startAt (double fraction)
{
    moveTo (fraction);
    startPlaying();
    notify();
}

void PreviewPlayer::startPlaying()
{
    if (transport->hasSource() && transport->getPositionFrames() >= transport->getLengthFrames())
        moveTo (0.0);
    transport->start();
}

void PreviewPlayer::openInTheBackground (const juce::File& file, double fraction)
{
    opening = Opening {fraction, true};
    reading = std::make_shared<Reading> (file);
    readsWatch.restart (0, clockMs());
    startTimer (readLookIntervalMs);

    const auto opened =
        [player = this, flag = alive, asked = reading] (juce::String problem, juce::int64 lengthFrames, double rate)
    {
        juce::MessageManager::callAsync (
            [player, flag, asked, problem, lengthFrames, rate]
            {
                if (flag->load())
                    player->adoptOpened (asked, problem, lengthFrames, rate);
            });
    };
    const auto started = threads.start ("Tarnwick preview",
                                        [asked = reading, stop = threads.stopFlag(), hold = openingHold, opened]
                                        {
                                            if (hold)
                                                hold();
                                            readPreview (asked, stop, opened);
                                        });
    if (!started)
        opened ("couldn't be opened, as the system wouldn't start a thread to read it", 0, 0.0);
}

void PreviewPlayer::readPreview (
    const std::shared_ptr<Reading>& reading, const std::shared_ptr<const std::atomic<bool>>& stop,
    const std::function<void (juce::String problem, juce::int64 lengthFrames, double rate)>& opened)
{
    const auto stillWanted = [&] { return reading->wanted.load() && !stop->load(); };
    if (!stillWanted())
        return;

    const FileReadWatch reads (reading->readsReturned);
    reading->inARead.store (true);
    auto file = openAudioFile (reading->file);
    reading->inARead.store (false);
    if (!file)
    {
        opened (file.problem.isNotEmpty() ? file.problem : juce::String ("couldn't be opened"), 0, 0.0);
        return;
    }
    opened ({}, file.reader->lengthInSamples, file.reader->sampleRate);

    // The reader and the ring being read are this thread's and shared with nobody it waits for: whichever of it and
    // the player lets go of a ring last frees it.
    std::shared_ptr<PreviewTransport::Ring> ring;
    while (stillWanted())
    {
        if (auto asked = reading->ringToRead(); asked != ring)
            ring = std::move (asked);
        const auto waitMs = ring != nullptr ? ring->readAhead (*file.reader, reading->inARead) : 100;
        if (waitMs > 0)
            reading->wake.wait (waitMs);
    }
}

void PreviewPlayer::adoptOpened (const std::shared_ptr<Reading>& opened, const juce::String& problem,
                                 juce::int64 lengthFrames, double rate)
{
    if (opened != reading || !opening.has_value())
        return; // a stop, or a play of another file, came meanwhile

    const auto asked = *opening;
    opening.reset();
    if (problem.isNotEmpty())
    {
        whyNotOpened = problem;
        notify();
        return;
    }

    const auto length = juce::jmax ((juce::int64) 0, lengthFrames);
    playFrom ((juce::int64) std::llround (juce::jlimit (0.0, 1.0, asked.fraction) * (double) length), length,
              rate > 0.0 ? rate : transport->getDeviceRate());
    if (asked.startsOnceOpen)
        startPlaying();
    notify();
}

void PreviewPlayer::toggle (const juce::String& newKey, const juce::File& file)
{
    if (opening.has_value() && newKey == key)
    {
        opening->startsOnceOpen = !opening->startsOnceOpen;
        notify();
        return;
    }

    if (newKey != key || !transport->hasSource() || transport->hasGivenOut())
    {
        play (newKey, file, 0.0);
        return;
    }

    if (transport->isPlaying())
        transport->stop();
    else
        startPlaying();

    notify();
}

void PreviewPlayer::stop()
{
    close();
    notify();
}

void PreviewPlayer::pause()
{
    if (opening.has_value())
        opening->startsOnceOpen = false;
    transport->stop();
}

void PreviewPlayer::resume()
{
    if (opening.has_value())
        opening->startsOnceOpen = true;
    else
        transport->start();
}

void PreviewPlayer::seekFraction (double fraction)
{
    if (opening.has_value())
        opening->fraction = juce::jlimit (0.0, 1.0, fraction);
    else
        moveTo (fraction);
}

void PreviewPlayer::setInHeadphonesOnly (bool headphonesOnly)
{
    engine.setAuxSourceToCue (transport.get(), headphonesOnly);
}

juce::String PreviewPlayer::whyCouldNotRead() const
{
    if (whyNotOpened.isNotEmpty())
        return whyNotOpened;
    if (transport->gaveOutOnARefusedRead())
        return "couldn't be read further, as the system reported an error while reading it";
    return transport->hasGivenOut() ? juce::String ("stopped decoding as audio partway") : juce::String();
}

void PreviewPlayer::lookAtTheReads()
{
    const auto now = clockMs();
    auto silent = false;
    if (reading != nullptr)
    {
        // Only time spent waiting on a read counts: a preview whose ring is full reads nothing, and waits on nothing.
        const auto returned = reading->readsReturned.load();
        if (!reading->inARead.load())
            readsWatch.restart (returned, now);
        silent = readsWatch.doesntAnswer (returned, now);
    }
    if (std::exchange (driveSilent, silent) != silent)
        notify();
}

void PreviewPlayer::close()
{
    whyNotOpened = {};
    opening.reset();
    if (reading != nullptr)
        reading->letGo(); // its thread ends after its read under way, whenever that returns
    reading = nullptr;
    driveSilent = false;
    stopTimer();
    transport->stop();

    // Lets the audio thread finish its short fade-out, so closing a playing preview does not click. Without a
    // running device nothing is heard and nothing is waited for.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) fadeOutWaitMs;

    while (engine.isRunning() && transport->isAudible() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    transport->handOver (nullptr);
    key = {};
}

void PreviewPlayer::notify()
{
    if (onChange)
        onChange();
}
} // namespace tarnwick
