#include "audio/PreviewPlayer.h"

#include "model/AudioFileGate.h"
#include "platform/WorkerStop.h"

namespace tarnwick
{
PreviewPlayer::PreviewPlayer (DeckEngine& engineToUse)
    : engine (engineToUse)
    , transport (std::make_shared<PreviewTransport> (thread))
{
    thread.startThread (juce::Thread::Priority::normal);
    engine.addAuxSource (transport);
}

PreviewPlayer::~PreviewPlayer()
{
    engine.removeAuxSource (transport.get());
    transport->detachFromThread();
    platform::stopThreadWithoutKilling (thread);
}

void PreviewPlayer::play (const juce::String& newKey, const juce::File& file, double fraction)
{
    if (newKey != key || !transport->hasSource() || transport->hasGivenOut())
    {
        close();

        auto reader = openAudioFile (file).reader;

        if (reader == nullptr)
        {
            notify();
            return;
        }

        transport->setSource (std::move (reader));
        key = newKey;
    }

    const auto limited = juce::jlimit (0.0, 1.0, fraction);

    if (transport->getSourceSampleRate() > 0.0)
        transport->setPositionFrames ((juce::int64) std::llround (limited * (double) transport->getLengthFrames()));

    transport->start();
    notify();
}

void PreviewPlayer::toggle (const juce::String& newKey, const juce::File& file)
{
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
    transport->stop();
}

void PreviewPlayer::resume()
{
    transport->start();
}

void PreviewPlayer::seekFraction (double fraction)
{
    const auto limited = juce::jlimit (0.0, 1.0, fraction);

    if (transport->getSourceSampleRate() > 0.0)
        transport->setPositionFrames ((juce::int64) std::llround (limited * (double) transport->getLengthFrames()));
}

void PreviewPlayer::setInHeadphonesOnly (bool headphonesOnly)
{
    engine.setAuxSourceToCue (transport.get(), headphonesOnly);
}

void PreviewPlayer::close()
{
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
