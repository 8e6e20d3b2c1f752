#include "audio/PreviewPlayer.h"

#include "platform/WorkerStop.h"

#include <utility>

namespace tarnwick
{
PreviewPlayer::PreviewPlayer (DeckEngine& engineToUse, std::function<double()>)
    : engine (engineToUse)
    , transport (std::make_shared<PreviewTransport> (thread))
{
    thread.startThread (juce::Thread::Priority::normal);
    engine.addAuxSource (transport);
}

PreviewPlayer::~PreviewPlayer()
{
    alive->store (false);
    platform::stopPoolJobs (openingPool, "the preview's opening pool");
    engine.removeAuxSource (transport.get());
    transport->detachFromThread();
    platform::stopThreadWithoutKilling (thread);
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
    const auto limited = juce::jlimit (0.0, 1.0, fraction);

    if (transport->getSourceSampleRate() > 0.0)
        transport->setPositionFrames ((juce::int64) std::llround (limited * (double) transport->getLengthFrames()));
}

void PreviewPlayer::startAt (double fraction)
{
    moveTo (fraction);
    transport->start();
    notify();
}

void PreviewPlayer::openInTheBackground (const juce::File& file, double fraction)
{
    opening = Opening {fraction, true};
    const auto number = ++openings;
    openingAskedFor->store (number);

    // An opening asked for before that still runs (a slow drive) or waits on a read that never returns keeps its
    // thread; the others take this one, and an opening not begun yet that is no longer asked for is passed over.
    openingPool.addJob (
        [player = this, file, number, askedFor = openingAskedFor, flag = alive, hold = openingHold]
        {
            if (hold)
                hold();
            if (askedFor->load() != number || !flag->load())
                return;
            // Held in a shared pointer, as a posted message is copied; this message is its only owner.
            auto opened = std::make_shared<OpenedAudioFile> (openAudioFile (file));
            juce::MessageManager::callAsync (
                [player, number, opened, flag]
                {
                    if (flag->load())
                        player->adoptOpened (number, std::move (*opened));
                });
        });
}

void PreviewPlayer::adoptOpened (int number, OpenedAudioFile opened)
{
    if (number != openings || !opening.has_value())
        return; // a stop, or a play of another file, came meanwhile

    const auto asked = *opening;
    opening.reset();
    if (!opened)
    {
        whyNotOpened = opened.problem.isNotEmpty() ? opened.problem : juce::String ("couldn't be opened");
        notify();
        return;
    }

    transport->setSource (std::move (opened.reader));
    if (asked.startsOnceOpen)
    {
        startAt (asked.fraction);
        return;
    }
    moveTo (asked.fraction); // paused before it was open: it waits there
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
        transport->start();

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

void PreviewPlayer::close()
{
    whyNotOpened = {};
    if (opening.has_value())
    {
        // Whatever it opens now plays no more, and an opening not begun yet is skipped.
        opening.reset();
        openingAskedFor->store (++openings);
    }
    transport->stop();

    // Lets the audio thread finish its short fade-out, so closing a playing preview does not click. Without a
    // running device nothing is heard and nothing is waited for.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) fadeOutWaitMs;

    while (engine.isRunning() && transport->isAudible() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    transport->setSource (nullptr);
    key = {};
}

void PreviewPlayer::notify()
{
    if (onChange)
        onChange();
}
} // namespace tarnwick
