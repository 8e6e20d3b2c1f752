/*
 * Records the master into a buffer reserved in advance and, once it is full, mixes that buffer
 * back into the output at a position worked out from the engine's clock. The message thread builds
 * a recording, hands its preparation to a background job and publishes a raw pointer; the audio
 * thread loads the pointer once per chunk and fills the buffer. `poll` then turns the complete
 * recording into the loop and publishes that the same way. The shared pointers stay on the message
 * side, so a buffer is unpublished first and only then retired through the hand-over. In each
 * chunk `getNextAudioBlock` comes before `capture`, which supplies the clock that the next chunk
 * plays from.
 */
#include "fx/performance/Looper.h"

#include "audio/FiniteSamples.h"
#include "platform/BackgroundPriority.h"
#include "platform/WorkerStop.h"

#include <cmath>
#include <limits>

namespace tarnwick::pro
{
namespace
{
// The preparation checks for abandonment once per slice, so this bounds the work left after a
// cancel: 65536 frames, about 1.4 seconds of audio at 48 kHz.
constexpr int preparationSliceFrames = 1 << 16;
} // namespace

Looper::Looper (double rate, Clock clockToUse, AudioHandOver::Functions handOverFunctions, Preparer preparerToUse)
    : sampleRate (rate)
    , clock (std::move (clockToUse))
    , preparer (std::move (preparerToUse))
    , handOver (std::move (handOverFunctions))
{
    if (preparer == nullptr)
    {
        preparationThread =
            std::make_unique<platform::WorkerPool> (juce::ThreadPoolOptions {}
                                                        .withThreadName ("Tarnwick looper prepare")
                                                        .withNumberOfThreads (1)
                                                        .withDesiredThreadPriority (juce::Thread::Priority::low),
                                                    "the looper's preparation");
        // The raw pool pointer holds because the pool is declared before `preparer` and so is
        // destroyed after it.
        preparer = [pool = preparationThread.get()] (std::function<void()> preparation)
        {
            pool->addJob (
                [preparation = std::move (preparation)]
                {
                    platform::yieldProcessorToForegroundThreads();
                    preparation();
                });
        };
    }
}

Looper::Looper (double rate, Clock clockToUse, AudioHandOver::Functions handOverFunctions)
    : Looper (rate, std::move (clockToUse), std::move (handOverFunctions), nullptr)
{
}

Looper::~Looper()
{
    published.store (nullptr);
    recorder.abandon(); // a preparation still running stops at its next slice

    // Only the looper's own pool is stopped. An injected preparer may still run a job later, which
    // is why each job shares ownership of its recording and captures nothing of the looper.
    if (preparationThread != nullptr)
        platform::stopPoolJobs (*preparationThread, "the looper's preparation");
}

//==============================================================================
// Audio source

void Looper::prepareToPlay (int, double rate)
{
    if (rate > 0.0)
        sampleRate.store (rate);

    // While the device is stopped the barrier returns at once, so the loop of the last chunk may be gone.
    lastPlayed = nullptr;
    rampGain = 0.0f;
    // A negative clock means the next chunk's place in time is unknown; nothing is mixed until
    // `capture` has supplied one.
    playClock = -1;
}

void Looper::releaseResources()
{
    lastPlayed = nullptr;
    rampGain = 0.0f;
    playClock = -1;
}

void Looper::getNextAudioBlock (const juce::AudioSourceChannelInfo& region)
{
    // The acquire pairs with the release in `publishLoop`, so the samples and the origin stored
    // before it are visible along with the pointer.
    const auto* loopNow = published.load (std::memory_order_acquire);
    const auto target = loopNow != nullptr ? level.load (std::memory_order_relaxed) : 0.0f;
    // After an unpublish the target gain is 0 and the last chunk's loop is read once more to fade
    // it out. The audio thread can therefore still read a buffer that is no longer published, so
    // nothing may free one without the hand-over.
    const auto* source = loopNow != nullptr ? loopNow : lastPlayed;
    const auto numFrames = region.numSamples;

    const auto chunkClock = playClock;

    // A forecast of the next chunk's clock; `capture` replaces it with the engine's own value,
    // which also follows a clock that jumps.
    if (chunkClock >= 0)
        playClock = chunkClock + numFrames;

    if (source != nullptr && chunkClock >= 0 && !(target == 0.0f && rampGain == 0.0f) && numFrames > 0 &&
        source->getNumSamples() > 0)
    {
        const auto lengthFrames = (juce::int64) source->getNumSamples();
        // The second modulo keeps the position in range for a chunk before the origin, where the
        // first is negative. With a 1000-frame loop, a distance of -300 gives -300 + 1000 = 700,
        // and 2300 gives 300.
        auto position = (int) (((chunkClock - loopOrigin.load()) % lengthFrames + lengthFrames) % lengthFrames);
        auto& destination = *region.buffer;
        destination.setNotClear();

        auto* left = destination.getWritePointer (0, region.startSample);
        auto* right = destination.getNumChannels() >= 2 ? destination.getWritePointer (1, region.startSample) : nullptr;
        const auto* loopLeft = source->getReadPointer (0);
        const auto* loopRight = source->getReadPointer (1);
        const auto loopFrames = source->getNumSamples();
        const auto startGain = rampGain;
        const auto gainStep = (target - startGain);

        for (int frame = 0; frame < numFrames; ++frame)
        {
            // The ramp stops one step short of the target because the next chunk starts exactly on
            // it: from 0 to 0.8 over 4 frames the gains are 0, 0.2, 0.4 and 0.6.
            const auto gain = startGain + gainStep * (float) frame / (float) numFrames;
            left[frame] += gain * loopLeft[position];

            if (right != nullptr)
                right[frame] += gain * loopRight[position];

            // Wrapping frame by frame also covers a loop shorter than the chunk, which then
            // repeats within it.
            if (++position == loopFrames)
                position = 0;
        }
    }

    rampGain = target;
    // Null after a fade-out chunk, so an unpublished loop is read for one chunk at most.
    lastPlayed = loopNow;
}

void Looper::capture (const juce::AudioBuffer<float>& master, juce::int64 chunkClock) noexcept
{
    recorder.capture (master, chunkClock);
    playClock = chunkClock + master.getNumSamples();
}

//==============================================================================
// Recorder

void Looper::Recorder::arm (std::shared_ptr<Recording> recording)
{
    // The release makes the plain fields, such as the length and the first beat, visible to
    // `capture`. The new pointer goes out before the old recording is retired, as a callback may
    // still be writing to the old one.
    published.store (recording.get(), std::memory_order_release);
    auto previous = std::move (owned);
    owned = std::move (recording);

    if (previous != nullptr)
        previous->abandoned.store (true);

    handOver.retire (std::move (previous));
}

void Looper::Recorder::capture (const Audio& master, juce::int64 chunkClock) noexcept
{
    auto* recording = published.load (std::memory_order_acquire);

    // A complete recording is never written again; this is what lets the message thread use its
    // samples before the hand-over has finished.
    if (recording == nullptr || recording->complete.load (std::memory_order_relaxed))
        return;

    const auto numFrames = (juce::int64) master.getNumSamples();
    const auto channels = master.getNumChannels();

    if (channels < 1 || numFrames < 1)
        return;

    auto written = recording->writtenFrames.load (std::memory_order_relaxed);
    const auto startSample = recording->startSample.load (std::memory_order_relaxed);

    if (!recording->prepared.load (std::memory_order_acquire))
    {
        // Writing now would fault its pages in here and race the preparation: the start moves to the first
        // beat after this chunk, in phase with the one asked for.
        const auto chunkEnd = chunkClock + numFrames;

        if (startSample < chunkEnd)
        {
            // Each candidate is counted from the first beat, so rounding doesn't add up over many
            // beats. With the first beat at 1000, 24000 frames a beat and a chunk ending at 25512,
            // the floor gives beat 1 at 25000, still inside the chunk, and the loop goes on to
            // 49000.
            auto beats = std::floor ((double) (chunkEnd - recording->firstBeat) / recording->beatFrames);
            auto later = recording->firstBeat + (juce::int64) std::llround (beats * recording->beatFrames);

            while (later < chunkEnd)
                later = recording->firstBeat + (juce::int64) std::llround (++beats * recording->beatFrames);

            recording->startSample.store (later, std::memory_order_relaxed);
        }

        return;
    }

    juce::int64 offset = 0;

    // Only the first write looks at the start; later chunks are appended. With the start at 49000,
    // a 512-frame chunk at 48900 skips 100 frames and records 412. A start already behind the
    // chunk records from the chunk's first frame.
    if (written == 0 && chunkClock < startSample)
    {
        offset = startSample - chunkClock;

        if (offset >= numFrames)
            return;
    }

    // The last chunk is cut to the frames still missing, so the buffer is never overrun.
    const auto count = std::min (recording->lengthFrames - written, numFrames - offset);

    if (count <= 0)
        return;

    auto& audio = *recording->audio;
    audio.copyFrom (0, (int) written, master, 0, (int) offset, (int) count);
    // A mono master fills both channels, because playback reads two.
    audio.copyFrom (1, (int) written, master, channels > 1 ? 1 : 0, (int) offset, (int) count);

    // The loop replays on every pass, long after whatever made a NaN or infinity is gone: those are recorded as
    // silence.
    float* recorded[] = {audio.getWritePointer (0, (int) written), audio.getWritePointer (1, (int) written)};
    zeroNonFiniteSamples (recorded, 2, (int) count);
    written += count;
    recording->writtenFrames.store (written, std::memory_order_relaxed);

    if (written >= recording->lengthFrames)
    {
        // The clock just after the last recorded frame, where the loop's frame 0 is due again:
        // 96000 frames recorded from 49000 end at 145000. It must be set before the release below,
        // which makes it readable for `take`.
        recording->endClock = chunkClock + offset + count;
        recording->complete.store (true, std::memory_order_release);
    }
}

std::shared_ptr<Looper::Recording> Looper::Recorder::take()
{
    // The acquire pairs with the release in `capture`; a true flag means the samples and
    // `endClock` can be read.
    if (owned == nullptr || !owned->complete.load (std::memory_order_acquire))
        return nullptr;

    published.store (nullptr, std::memory_order_release);
    auto done = std::move (owned);
    // The audio thread never reads a complete recording's samples, only its flag: the caller may use the
    // audio at once, while the record itself waits out the hand-over.
    handOver.retire (done);
    return done;
}

void Looper::Recorder::clear()
{
    // Unpublishing comes first, as the hand-over covers only what was unpublished before the call.
    published.store (nullptr, std::memory_order_release);

    if (owned != nullptr)
        owned->abandoned.store (true);

    handOver.retire (std::move (owned));
}

void Looper::Recorder::abandon() noexcept
{
    if (owned != nullptr)
        owned->abandoned.store (true);
}

bool Looper::Recorder::isGettingReady() const noexcept
{
    return owned != nullptr && !owned->prepared.load (std::memory_order_acquire);
}

juce::int64 Looper::Recorder::startSample() const noexcept
{
    return owned != nullptr ? owned->startSample.load (std::memory_order_relaxed) : 0;
}

void Looper::prepare (Recording& recording)
{
    auto& audio = *recording.audio;
    const auto frames = audio.getNumSamples();

    for (int first = 0; first < frames; first += preparationSliceFrames)
    {
        // Returning here leaves `prepared` false, so the audio thread never writes to a
        // half-cleared buffer.
        if (recording.abandoned.load())
            return;

        const auto count = std::min (preparationSliceFrames, frames - first);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            juce::FloatVectorOperations::clear (audio.getWritePointer (channel, first), count);
    }

    // Set after the last clear, since a clear running later would wipe recorded samples.
    recording.prepared.store (true, std::memory_order_release);
}

double Looper::Recorder::progress() const
{
    if (owned == nullptr || owned->complete.load (std::memory_order_acquire))
        return 0.0;

    return (double) owned->writtenFrames.load (std::memory_order_relaxed) /
           (double) std::max<juce::int64> (1, owned->lengthFrames);
}

//==============================================================================
// Operations

juce::Result Looper::record (int barCount, double bpm, juce::int64 firstSample)
{
    if (!std::isfinite (bpm) || bpm <= 0.0)
        return juce::Result::fail (badTempoText);

    // Four bars at 120 BPM are 16 beats of half a second, so 8 seconds, or 384000 frames at 48
    // kHz.
    const auto seconds = (barCount * 4.0) * 60.0 / bpm;

    // Written as a negation so that a NaN is refused as well; a tiny tempo that makes the length
    // infinite also ends here.
    if (!(seconds <= maxLoopSeconds))
        return juce::Result::fail (tooLongText);

    // At least one frame, because playback takes the position modulo the length.
    const auto frames = std::max<juce::int64> (1, std::llround (seconds * sampleRate.load()));

    // A buffer's length is an int; only an absurd device rate gets here.
    if (frames > std::numeric_limits<int>::max())
        return juce::Result::fail (tooLongText);

    auto recording = std::make_shared<Recording>();

    try
    {
        // Only reserved here: the preparation touches the pages.
        recording->audio = std::make_shared<Audio> (2, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("There isn't enough memory for a loop that long.");
    }

    recording->firstBeat = firstSample;
    recording->beatFrames = std::max (1.0, 60.0 / bpm * sampleRate.load());
    recording->startSample.store (firstSample);
    recording->lengthFrames = frames;

    // The stored loop fades out in the next chunk and stays stored until the recording replaces it.
    unpublishLoop();
    // The result can be ignored: nothing is freed here, as `loop` still owns the buffer.
    handOver.wait();

    bars = barCount;
    loopSeconds = seconds;
    startSample = firstSample;
    // The job copies the shared pointer, so the recording outlives being replaced or cleared while
    // it is prepared. This has to come before `arm`, which moves the pointer away.
    preparer ([recording] { prepare (*recording); });
    recorder.arm (std::move (recording));
    state = State::waiting;
    return juce::Result::ok();
}

void Looper::poll()
{
    if (state == State::waiting || state == State::recording)
    {
        // A start moved while the buffer was being prepared may put a recording back to waiting.
        startSample = recorder.startSample();
        state = readClock() >= startSample ? State::recording : State::waiting;
    }

    if (state != State::waiting && state != State::recording)
        return;

    if (auto done = recorder.take())
    {
        auto previous = std::move (loop);
        loop = done->audio;
        // Stored before the loop is published, so a callback that sees the new loop also sees its
        // origin. A late tick does no harm to the phase: with the origin at 145000, playback first
        // heard at 150000 starts at frame 5000.
        loopOrigin.store (done->endClock);
        publishLoop();
        state = State::playing;
        // Retired last, when the published pointer already leads to the new loop.
        handOver.retire (std::move (previous));
    }
}

void Looper::toggle()
{
    // Stopping keeps the buffer, and the position comes from the clock, so a restarted loop is
    // back in phase. While empty, waiting or recording this does nothing.
    if (state == State::playing)
    {
        unpublishLoop();
        state = State::stopped;
    }
    else if (state == State::stopped && loop != nullptr)
    {
        publishLoop();
        state = State::playing;
    }
}

void Looper::play()
{
    if (loop != nullptr)
    {
        publishLoop();
        state = State::playing;
    }
    else
    {
        state = State::stopped;
    }
}

void Looper::clear()
{
    recorder.clear();
    unpublishLoop();
    handOver.retire (std::move (loop));
    state = State::empty;
    loopSeconds = 0.0;
}

bool Looper::isGettingReady() const noexcept
{
    return state == State::waiting && recorder.isGettingReady();
}

double Looper::progress() const
{
    switch (state)
    {
        case State::waiting:
        case State::recording:
            return recorder.progress();

        case State::playing:
        {
            const auto lengthFrames = loopLengthFrames();
            const auto sinceOrigin = readClock() - loopOrigin.load();

            // With 96000 frames and the origin at 145000, a clock of 265000 is 120000 frames on,
            // 24000 into the second pass: 0.25.
            if (lengthFrames > 0 && sinceOrigin > 0)
                return (double) (sinceOrigin % lengthFrames) / (double) lengthFrames;

            return 0.0;
        }

        case State::empty:
        case State::stopped:
        default:
            return 0.0;
    }
}

void Looper::publishLoop()
{
    published.store (loop.get(), std::memory_order_release);
}

void Looper::unpublishLoop()
{
    published.store (nullptr, std::memory_order_release);
}

juce::String Looper::stateName (State value)
{
    switch (value)
    {
        case State::empty:
            return "empty";
        case State::waiting:
            return "waiting";
        case State::recording:
            return "recording";
        case State::playing:
            return "playing";
        case State::stopped:
            return "stopped";
        default:
            return "?";
    }
}
} // namespace tarnwick::pro
