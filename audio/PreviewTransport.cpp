#include "audio/PreviewTransport.h"

#include "audio/FiniteSamples.h"
#include "model/AudioFileGate.h"
#include "model/FileReads.h"

namespace tarnwick
{
namespace
{
// Four-point cubic (Catmull-Rom) interpolation between x0 and x1; t = 0 gives x0 exactly, so audio at the
// device's own rate passes unchanged.
inline float interpolate (const std::array<float, 4>& x, float t) noexcept
{
    const auto c1 = 0.5f * (x[2] - x[0]);
    const auto c2 = x[0] - 2.5f * x[1] + 2.0f * x[2] - 0.5f * x[3];
    const auto c3 = 0.5f * (x[3] - x[0]) + 1.5f * (x[1] - x[2]);
    return ((c3 * t + c2) * t + c1) * t + x[1];
}
} // namespace

PreviewTransport::PreviewTransport (juce::TimeSliceThread& readAheadThread)
    : thread (&readAheadThread)
{
    ring.clear();
    thread->addTimeSliceClient (this);
}

PreviewTransport::~PreviewTransport()
{
    detachFromThread();
}

void PreviewTransport::detachFromThread()
{
    if (thread != nullptr)
    {
        thread->removeTimeSliceClient (this); // waits for a read in progress
        thread = nullptr;
    }

    setSource (nullptr);
}

//==============================================================================
void PreviewTransport::setSource (std::unique_ptr<juce::AudioFormatReader> newReader)
{
    playing.store (false);
    std::unique_ptr<juce::AudioFormatReader> previous;

    {
        const juce::ScopedLock readerScope (readerLock);
        const juce::SpinLock::ScopedLockType ringScope (ringLock);
        previous = std::move (reader);
        reader = std::move (newReader);

        if (reader != nullptr)
        {
            sourceRate.store (reader->sampleRate > 0.0 ? reader->sampleRate : deviceRate.load());
            lengthFrames.store (juce::jmax ((juce::int64) 0, reader->lengthInSamples));
        }
        else
        {
            sourceRate.store (0.0);
            lengthFrames.store (-1);
        }

        givenOutAt.store (noEnd);
        readRefused.store (false);

        restartAt (0);
        audible.store (false);
    }

    if (thread != nullptr && hasSource())
        thread->moveToFrontOfQueue (this);
}

void PreviewTransport::start()
{
    if (!hasSource() || hasGivenOut())
        return;

    // A preview that has played to its end starts again from the beginning.
    if (positionFrames.load() >= lengthFrames.load())
        setPositionFrames (0);

    playing.store (true);
}

void PreviewTransport::stop() noexcept
{
    playing.store (false);
}

void PreviewTransport::setPositionFrames (juce::int64 sourceFrame)
{
    if (!hasSource())
        return;

    {
        const juce::ScopedLock readerScope (readerLock);
        const juce::SpinLock::ScopedLockType ringScope (ringLock);
        restartAt (juce::jlimit ((juce::int64) 0, lengthFrames.load(), sourceFrame));
    }

    if (thread != nullptr)
        thread->moveToFrontOfQueue (this);
}

double PreviewTransport::getPositionSeconds() const noexcept
{
    const auto rate = sourceRate.load();
    return rate > 0.0 ? (double) positionFrames.load() / rate : 0.0;
}

double PreviewTransport::getLengthSeconds() const noexcept
{
    const auto rate = sourceRate.load();
    return rate > 0.0 ? (double) getLengthFrames() / rate : 0.0;
}

void PreviewTransport::restartAt (juce::int64 sourceFrame) noexcept
{
    fifo.reset();
    readPosition = sourceFrame;
    allRead.store (sourceFrame >= lengthFrames.load());
    playhead = sourceFrame;
    positionFrames.store (sourceFrame);
    window = {};
    filled = 1;
    fraction = 0.0;
    fadeGain = 0.0f; // what follows a jump fades in
}

//==============================================================================
int PreviewTransport::useTimeSlice()
{
    const juce::ScopedLock readerScope (readerLock);

    if (reader == nullptr)
        return 200;

    const auto length = lengthFrames.load();

    if (readPosition >= length || hasGivenOut())
    {
        allRead.store (true);
        return 100;
    }

    const auto wanted = (int) juce::jmin ((juce::int64) readChunkFrames, length - readPosition);
    const auto frames = juce::jmin (wanted, fifo.getFreeSpace());

    if (frames < juce::jmin (wanted, readChunkFrames / 4))
        return 5; // the ring is nearly full: the audio thread has plenty

    const FileReadWatch reads;
    {
        const auto scope = fifo.write (frames);

        if (scope.blockSize1 > 0)
            reader->read (&ring, scope.startIndex1, scope.blockSize1, readPosition, true, true);

        if (scope.blockSize2 > 0)
            reader->read (&ring, scope.startIndex2, scope.blockSize2, readPosition + scope.blockSize1, true, true);

        for (int channel = 0; channel < ring.getNumChannels(); ++channel)
        {
            zeroNonFiniteSamples (ring.getWritePointer (channel, scope.startIndex1), scope.blockSize1);
            zeroNonFiniteSamples (ring.getWritePointer (channel, scope.startIndex2), scope.blockSize2);
        }
    }

    // Samples no recording holds, or a read the system refused: the reader gave silence from that read on. Playback
    // ends where it began, as at the file's end, and nothing more is read.
    if (problemWhileDecoding (*reader).isNotEmpty() || reads.systemRefusedARead())
    {
        readRefused.store (reads.systemRefusedARead());
        givenOutAt.store (readPosition);
        allRead.store (true);
        return 100;
    }

    readPosition += frames;

    if (readPosition >= length)
        allRead.store (true); // only after the frames are published

    return 1;
}

//==============================================================================
void PreviewTransport::prepareToPlay (int, double sampleRate)
{
    deviceRate.store (sampleRate > 0.0 ? sampleRate : 44100.0);
}

bool PreviewTransport::pullFrame (float& left, float& right) noexcept
{
    if (fifo.getNumReady() == 0)
    {
        if (!allRead.load())
            return false; // the read-ahead is behind

        if (fifo.getNumReady() == 0)
        {
            left = right = 0.0f; // past the file's end
            return true;
        }
    }

    const auto scope = fifo.read (1);
    const auto index = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
    left = ring.getSample (0, index);
    right = ring.getSample (1, index);
    return true;
}

int PreviewTransport::renderResampled (float* left, float* right, int numFrames, double ratio) noexcept
{
    const auto length = juce::jmin (lengthFrames.load(), givenOutAt.load());

    const auto shiftWindow = [this]
    {
        for (auto& channel : window)
            channel = {channel[1], channel[2], channel[3], 0.0f};

        filled = 3;
        fraction -= 1.0;
        ++playhead;
    };

    // Fills the window and moves it on by whole frames until the playhead's fraction is below one; false when the
    // ring ran dry first (the read-ahead is behind), leaving the rest for the next call.
    const auto advance = [this, &shiftWindow]
    {
        while (filled < 4 || fraction >= 1.0)
        {
            if (filled < 4)
            {
                float nextLeft = 0.0f, nextRight = 0.0f;

                if (!pullFrame (nextLeft, nextRight))
                    return false;

                window[0][(size_t) filled] = nextLeft;
                window[1][(size_t) filled] = nextRight;
                ++filled;
            }
            else
            {
                shiftWindow();
            }
        }

        return true;
    };

    for (int frame = 0; frame < numFrames; ++frame)
    {
        if (playhead >= length || !advance() || playhead >= length)
            return frame;

        const auto t = (float) fraction;
        left[frame] = interpolate (window[0], t);

        if (right != nullptr)
            right[frame] = interpolate (window[1], t);

        fraction += ratio;

        // Moves the playhead past the frame just played at once (as far as the window allows without reading), so
        // the position counts it.
        if (fraction >= 1.0)
            shiftWindow();
    }

    return numFrames;
}

void PreviewTransport::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    const juce::SpinLock::ScopedTryLockType ringScope (ringLock);

    if (!ringScope.isLocked())
        return; // the message thread is swapping the file or moving the position: this block stays silent

    const auto shouldPlay = playing.load();
    const auto length =
        lengthFrames.load() < 0 ? lengthFrames.load() : juce::jmin (lengthFrames.load(), givenOutAt.load());

    if (length < 0 || (!shouldPlay && fadeGain <= 0.0f))
    {
        fadeGain = 0.0f;
        audible.store (false);
        return;
    }

    auto* left = info.buffer->getWritePointer (0, info.startSample);
    auto* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;
    const auto ratio = sourceRate.load() / deviceRate.load();
    const auto produced = renderResampled (left, right, info.numSamples, ratio);
    positionFrames.store (juce::jmin (playhead, length));

    const auto step = 1.0f / (float) fadeFrames;
    const auto target = shouldPlay ? 1.0f : 0.0f;

    if (fadeGain != target)
    {
        for (int frame = 0; frame < produced; ++frame)
        {
            fadeGain = shouldPlay ? juce::jmin (1.0f, fadeGain + step) : juce::jmax (0.0f, fadeGain - step);
            left[frame] *= fadeGain;

            if (right != nullptr)
                right[frame] *= fadeGain;
        }
    }

    if (playhead >= length)
    {
        // Played to the end: the file stays open and the position stays at its end.
        playing.store (false);
        fadeGain = 0.0f;
    }

    audible.store (playing.load() || fadeGain > 0.0f);
}
} // namespace tarnwick
