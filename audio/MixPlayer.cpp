#include "audio/MixPlayer.h"

#include "audio/ReadsUnderWay.h"
#include "audio/dsp/LookAheadLimiter.h"
#include "model/FileReads.h"

#include <algorithm>
#include <thread>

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

void MixPlayer::Output::lowerMinLimiterGain (float blockGain) noexcept
{
    auto current = minLimiterGain.load();
    while (blockGain < current && !minLimiterGain.compare_exchange_weak (current, blockGain))
    {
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
/** What one play shares with the thread that renders it; freed by whichever of the two lets go last. */
struct MixPlayer::Playback
{
    /** Cleared, under the output's handOver, when the player lets the playback go. */
    std::atomic<bool> wanted {true};
    /** The render thread has returned. */
    std::atomic<bool> ended {false};
    LookAheadLimiter limiter; // prepared by play, then the render thread's
    ReadsUnderWay reads;

    void publish (const MixRenderer::VoiceStatus& next) noexcept
    {
        const juce::SpinLock::ScopedLockType hold (statusLock);
        status = next;
    }
    MixRenderer::VoiceStatus published() const noexcept
    {
        const juce::SpinLock::ScopedLockType hold (statusLock);
        return status;
    }

private:
    mutable juce::SpinLock statusLock;
    MixRenderer::VoiceStatus status;
};

MixPlayer::MixPlayer (DeckEngine& engineToUse)
    : engine (engineToUse)
    , output (std::make_shared<Output>())
{
    engine.addAuxSource (output);
}

MixPlayer::~MixPlayer()
{
    output->playing.store (false);
    engine.removeAuxSource (output.get());
    letGoOfThePlayback();
    (void) renderThreads.stopAll();
}

void MixPlayer::letGoOfThePlayback()
{
    if (playback == nullptr)
        return;
    // Waits at most for a block being copied into the ring: the render thread never holds this across a read.
    const std::scoped_lock handingOver (output->handOver);
    playback->wanted.store (false);
}

void MixPlayer::play (const MixTimeline& timeline, std::map<std::string, juce::File> trackFiles, double start)
{
    output->playing.store (false); // silent until the new playback starts
    letGoOfThePlayback();

    const auto deviceRate = engine.deviceSampleRate();
    rate = deviceRate > 0.0 ? deviceRate : output->preparedRate.load();

    {
        const juce::SpinLock::ScopedLockType scope (output->lock);
        output->fifo.reset();
        output->playedFrames.store (0);
    }

    startSeconds = std::max (0.0, start);
    playback = std::make_shared<Playback>();
    playback->limiter.prepare ({rate, (juce::uint32) renderBlockFrames, 2});
    limiterLatencyFrames = playback->limiter.latencyFrames();

    output->renderFinished.store (false);
    output->ended.store (false);
    output->playing.store (true);
    const auto started = renderThreads.start (
        "Tarnwick mix render",
        [out = output, next = playback, stopping = renderThreads.stopFlag(), timeline, files = std::move (trackFiles),
         rendered = rate, from = startSeconds]() mutable
        {
            render (*out, *next, *stopping, std::move (timeline), std::move (files), rendered, from);
            next->ended.store (true);
        },
        juce::Thread::Priority::high);
    if (!started)
        output->playing.store (false);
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

    letGoOfThePlayback();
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
    return playback != nullptr ? playback->published() : MixRenderer::VoiceStatus {};
}

std::optional<juce::File> MixPlayer::fileNotAnswering (double nowMs)
{
    if (playback == nullptr || !output->playing.load() || playback->ended.load())
        return std::nullopt;
    return playback->reads.fileNotAnswering (nowMs);
}

void MixPlayer::render (Output& output, Playback& playback, const std::atomic<bool>& stopping, MixTimeline timeline,
                        std::map<std::string, juce::File> trackFiles, double rate, double startSeconds)
{
    // Every read this thread makes, the track files' opens included, moves the count the message thread watches.
    const FileReadWatch reads (playback.reads.counter());
    MixRenderer renderer (std::move (timeline), std::move (trackFiles), rate, &playback.reads);
    renderer.seek (startSeconds);
    auto& limiter = playback.limiter;
    juce::AudioBuffer<float> block (2, renderBlockFrames);
    const auto stillWanted = [&] { return playback.wanted.load() && !stopping.load(); };

    while (stillWanted())
    {
        playback.reads.goesOn();
        const auto freeFrames = output.fifo.getFreeSpace();

        if (freeFrames < renderBlockFrames)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ringFullWaitMs));
            continue;
        }

        const auto rendered = renderer.render (block, renderBlockFrames);
        playback.publish (renderer.status());

        if (rendered > 0)
        {
            limiter.process (block.getWritePointer (0), block.getWritePointer (1), rendered);
            const std::scoped_lock handingOver (output.handOver);
            if (!playback.wanted.load())
                return;
            output.lowerMinLimiterGain (limiter.lowestGainOfLastBlock());
            output.write (block, rendered);
            continue;
        }

        // The end of the mix: push out what the limiter still holds in its delay line.
        const auto heldFrames = limiter.latencyFrames();

        if (freeFrames < heldFrames)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ringFullWaitMs));
            continue;
        }

        block.clear (0, heldFrames);
        limiter.process (block.getWritePointer (0), block.getWritePointer (1), heldFrames);
        const std::scoped_lock handingOver (output.handOver);
        if (!playback.wanted.load())
            return;
        output.write (block, heldFrames);
        output.renderFinished.store (true);
        return;
    }
}
} // namespace tarnwick
