#include "audio/MixPlayer.h"

#include "platform/WorkerStop.h"

#include <algorithm>

namespace tarnwick
{
MixPlayer::Output::Output()
{
    ring.clear();
    // Both threads go through these pointers only: the buffer's own copy functions would read and write
    // its "is clear" flag from the render thread and the audio thread at once.
    for (int channel = 0; channel < 2; ++channel)
        ringChannels[(size_t) channel] = ring.getWritePointer (channel);
}

void MixPlayer::Output::prepareToPlay (int, double sampleRate)
{
    preparedRate.store (sampleRate);
}

void MixPlayer::Output::write (const juce::AudioBuffer<float>& source, int numFrames) noexcept
{
    const auto scope = fifo.write (juce::jmin (numFrames, fifo.getFreeSpace()));

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* from = source.getReadPointer (channel);
        auto* to = ringChannels[(size_t) channel];

        if (scope.blockSize1 > 0)
            juce::FloatVectorOperations::copy (to + scope.startIndex1, from, scope.blockSize1);

        if (scope.blockSize2 > 0)
            juce::FloatVectorOperations::copy (to + scope.startIndex2, from + scope.blockSize1, scope.blockSize2);
    }
}

void MixPlayer::Output::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();

    if (!playing.load())
        return;

    if (beforeTryingTheLock)
        beforeTryingTheLock();

    const juce::SpinLock::ScopedTryLockType scope (lock);

    if (!scope.isLocked())
        return; // the message thread is resetting the ring

    // Asked again under the lock: a stop that came between the first look and the lock has already counted the
    // position, so frames taken now would be heard twice once playback resumes there.
    if (!playing.load())
        return;

    auto& buffer = *info.buffer;
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    const auto frames = juce::jmin (fifo.getNumReady(), info.numSamples);
    const auto finished = renderFinished.load();

    if (frames < info.numSamples && !finished && playedFrames.load() > 0)
        underrunBlocks.fetch_add (1);

    if (frames > 0)
    {
        const auto read = fifo.read (frames);

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* from = ringChannels[(size_t) channel];
            auto* to = buffer.getWritePointer (channel, info.startSample);

            if (read.blockSize1 > 0)
                juce::FloatVectorOperations::copy (to, from + read.startIndex1, read.blockSize1);

            if (read.blockSize2 > 0)
                juce::FloatVectorOperations::copy (to + read.blockSize1, from + read.startIndex2, read.blockSize2);
        }

        playedFrames.fetch_add (frames);
    }

    // An underrun before the end just leaves the rest of the block silent.
    if (frames < info.numSamples && finished && fifo.getNumReady() == 0)
    {
        ended.store (true);
        playing.store (false);
    }
}

//==============================================================================
MixPlayer::MixPlayer (DeckEngine& engineToUse)
    : juce::Thread ("Tarnwick mix render")
    , engine (engineToUse)
    , output (std::make_shared<Output>())
{
    engine.addAuxSource (output);
}

MixPlayer::~MixPlayer()
{
    output->playing.store (false);
    engine.removeAuxSource (output.get());
    stopRenderThread();
    renderer.reset();
}

void MixPlayer::stopRenderThread()
{
    platform::stopThreadWithoutKilling (*this, threadStopTimeoutMs);
}

void MixPlayer::play (const MixTimeline& timeline, std::map<std::string, juce::File> trackFiles, double start)
{
    output->playing.store (false); // silent until the new playback starts
    stopRenderThread();

    const auto deviceRate = engine.deviceSampleRate();
    rate = deviceRate > 0.0 ? deviceRate : output->preparedRate.load();

    {
        const juce::SpinLock::ScopedLockType scope (output->lock);
        output->fifo.reset();
        output->playedFrames.store (0);
    }

    startSeconds = std::max (0.0, start);
    renderer = std::make_unique<MixRenderer> (timeline, std::move (trackFiles), rate);
    renderer->seek (startSeconds);
    limiter.prepare ({rate, (juce::uint32) renderBlockFrames, 2});

    output->renderFinished.store (false);
    output->ended.store (false);
    output->playing.store (true);
    startThread (juce::Thread::Priority::high);
}

void MixPlayer::stop()
{
    output->playing.store (false);
    double reached = 0.0;

    {
        // Waits out a block that was already copying, so the position counts every frame handed over.
        const juce::SpinLock::ScopedLockType scope (output->lock);
        reached = positionSeconds();
    }

    stopRenderThread();
    startSeconds = reached;
    output->playedFrames.store (0);
}

double MixPlayer::positionSeconds() const noexcept
{
    return startSeconds + (double) output->playedFrames.load() / rate;
}

//==============================================================================
MixRenderer::VoiceStatus MixPlayer::status() const noexcept
{
    // The renderer is only replaced while the render thread is stopped, on this same thread.
    return renderer != nullptr ? renderer->status() : MixRenderer::VoiceStatus {};
}

void MixPlayer::lowerMinLimiterGain (float blockGain) noexcept
{
    auto current = minLimiterGain.load();
    while (blockGain < current && !minLimiterGain.compare_exchange_weak (current, blockGain))
    {
    }
}

void MixPlayer::run()
{
    juce::AudioBuffer<float> block (2, renderBlockFrames);

    while (!threadShouldExit() && renderer != nullptr)
    {
        const auto freeFrames = output->fifo.getFreeSpace();

        if (freeFrames < renderBlockFrames)
        {
            wait (ringFullWaitMs);
            continue;
        }

        const auto rendered = renderer->render (block, renderBlockFrames);

        if (rendered > 0)
        {
            limiter.process (block.getWritePointer (0), block.getWritePointer (1), rendered);
            lowerMinLimiterGain (limiter.lowestGainOfLastBlock());
            output->write (block, rendered);
            continue;
        }

        // The end of the mix: push out what the limiter still holds in its delay line.
        const auto heldFrames = limiter.latencyFrames();

        if (freeFrames < heldFrames)
        {
            wait (ringFullWaitMs);
            continue;
        }

        block.clear (0, heldFrames);
        limiter.process (block.getWritePointer (0), block.getWritePointer (1), heldFrames);
        output->write (block, heldFrames);
        output->renderFinished.store (true);
        break;
    }
}
} // namespace tarnwick
