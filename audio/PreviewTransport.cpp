#include "audio/PreviewTransport.h"

#include "audio/DeckEngine.h"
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

//==============================================================================
PreviewTransport::Ring::Ring (juce::int64 startFrame, juce::int64 length, double rate)
    : lengthFrames (juce::jmax ((juce::int64) 0, length))
    , sourceRate (rate)
    , nextReadFrame (juce::jlimit ((juce::int64) 0, lengthFrames, startFrame))
    , allRead (nextReadFrame >= lengthFrames)
    , position (nextReadFrame)
    , playhead (nextReadFrame)
{
    frames.clear();
}

int PreviewTransport::Ring::readAhead (juce::AudioFormatReader& reader, std::atomic<bool>& inARead)
{
    if (allRead.load())
        return 100; // until a newer ring, or the end of the preview

    const auto wanted = (int) juce::jmin ((juce::int64) readChunkFrames, lengthFrames - nextReadFrame);
    const auto count = juce::jmin (wanted, fifo.getFreeSpace());

    if (count < juce::jmin (wanted, readChunkFrames / 4))
        return 5; // nearly full: the audio thread has plenty

    const FileReadWatch reads;
    {
        const auto scope = fifo.write (count);
        inARead.store (true);

        if (scope.blockSize1 > 0)
            reader.read (&frames, scope.startIndex1, scope.blockSize1, nextReadFrame, true, true);

        if (scope.blockSize2 > 0)
            reader.read (&frames, scope.startIndex2, scope.blockSize2, nextReadFrame + scope.blockSize1, true, true);

        inARead.store (false);

        for (int channel = 0; channel < frames.getNumChannels(); ++channel)
        {
            zeroNonFiniteSamples (frames.getWritePointer (channel, scope.startIndex1), scope.blockSize1);
            zeroNonFiniteSamples (frames.getWritePointer (channel, scope.startIndex2), scope.blockSize2);
        }
    }

    // Samples no recording holds, or a read the system refused: the reader gave silence from that read on. Playback
    // ends where it began, as at the file's end, and nothing more is read.
    if (problemWhileDecoding (reader).isNotEmpty() || reads.systemRefusedARead())
    {
        readRefused.store (reads.systemRefusedARead());
        givenOutAt.store (nextReadFrame);
        allRead.store (true);
        return 100;
    }

    nextReadFrame += count;

    if (nextReadFrame >= lengthFrames)
        allRead.store (true); // only after the frames are published

    return 0;
}

bool PreviewTransport::Ring::pullFrame (float& left, float& right) noexcept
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
    left = frames.getSample (0, index);
    right = frames.getSample (1, index);
    return true;
}

int PreviewTransport::Ring::renderResampled (float* left, float* right, int numFrames, double ratio) noexcept
{
    const auto length = endFrame();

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

//==============================================================================
PreviewTransport::PreviewTransport (const DeckEngine& engineToUse)
    : engine (engineToUse)
    , retired (
          [this] (juce::int64 countAtRetire)
          {
              // A callback in progress when the ring was retired has finished once the counter moved.
              return !engine.isRunning() || engine.getCallbackCount() - countAtRetire >= 1;
          })
{
}

PreviewTransport::~PreviewTransport() = default;

void PreviewTransport::handOver (std::shared_ptr<Ring> newRing)
{
    playedRing.store (newRing.get());
    auto replaced = std::exchange (ring, std::move (newRing));

    // The count is read after the swap: a callback that began before it has ended once the count moved.
    if (replaced != nullptr)
        retired.retire (engine.getCallbackCount(), std::move (replaced));
}

void PreviewTransport::start()
{
    if (ring != nullptr && !ring->hasGivenOut())
        playing.store (true);
}

void PreviewTransport::stop() noexcept
{
    playing.store (false);
}

double PreviewTransport::getPositionSeconds() const noexcept
{
    const auto rate = getSourceSampleRate();
    return rate > 0.0 ? (double) getPositionFrames() / rate : 0.0;
}

double PreviewTransport::getLengthSeconds() const noexcept
{
    const auto rate = getSourceSampleRate();
    return rate > 0.0 ? (double) getLengthFrames() / rate : 0.0;
}

//==============================================================================
void PreviewTransport::prepareToPlay (int, double sampleRate)
{
    deviceRate.store (sampleRate > 0.0 ? sampleRate : 44100.0);
}

void PreviewTransport::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    auto* played = playedRing.load();
    const auto shouldPlay = playing.load();

    if (played == nullptr || (!shouldPlay && played->fadeGain <= 0.0f))
    {
        audible.store (false);
        return;
    }

    const auto length = played->endFrame();
    auto* left = info.buffer->getWritePointer (0, info.startSample);
    auto* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer (1, info.startSample) : nullptr;
    const auto ratio = played->sourceRate / deviceRate.load();
    const auto produced = played->renderResampled (left, right, info.numSamples, ratio);
    played->position.store (juce::jmin (played->playhead, length));

    const auto step = 1.0f / (float) fadeFrames;
    const auto target = shouldPlay ? 1.0f : 0.0f;

    if (played->fadeGain != target)
    {
        for (int frame = 0; frame < produced; ++frame)
        {
            played->fadeGain =
                shouldPlay ? juce::jmin (1.0f, played->fadeGain + step) : juce::jmax (0.0f, played->fadeGain - step);
            left[frame] *= played->fadeGain;

            if (right != nullptr)
                right[frame] *= played->fadeGain;
        }
    }

    // A ring run dry fades nothing out: what it would fade is silence already.
    if (!shouldPlay && produced < info.numSamples)
        played->fadeGain = 0.0f;

    if (played->playhead >= length)
    {
        // Played to the end: the ring stays and the position stays at its end.
        playing.store (false);
        played->fadeGain = 0.0f;
    }

    audible.store (playing.load() || played->fadeGain > 0.0f);
}
} // namespace tarnwick
