/*
 * Generates test tones and lets a test stop their decoding at two points: before a reader opens
 * and before a chosen read. A tone is stored as eight words of text, and opening the file parses
 * them into a reader that computes its samples on request. Both gates are process-wide statics
 * shared by the test and the threads that open or read, so a hold affects every reader of this
 * format until it is released.
 */
#include "audio/support/ControlledAudioFormat.h"

#include "model/AudioFileTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarnwick::test
{
namespace
{
juce::WaitableEvent& openingGate()
{
    static juce::WaitableEvent gate (true); // manual reset, starts open
    // The signal runs once, on first use; run on each call, it would reopen a gate that
    // holdOpening() had closed.
    static const bool opened = []
    {
        gate.signal();
        return true;
    }();
    juce::ignoreUnused (opened);
    return gate;
}

class ReadGate
{
public:
    void holdAfter (int reads)
    {
        const std::scoped_lock lock (mutex);
        holding = true;
        readsLeft = reads;
    }

    void release()
    {
        {
            const std::scoped_lock lock (mutex);
            holding = false;
            // Cleared so that a wait during the next hold is not satisfied by reads from this one.
            readsWaiting = 0;
        }
        // Held reads and a waiting test share this condition, so all of them must wake and check
        // their own predicate.
        changed.notify_all();
    }

    // Takes one of the reads left, or blocks when none remain. After holdAfter (2), two reads
    // bring readsLeft from 2 to 0; the third counts itself in readsWaiting, wakes the test and
    // waits. Without a hold nothing is counted down.
    void passOrWait()
    {
        std::unique_lock lock (mutex);
        if (holding && readsLeft == 0)
        {
            ++readsWaiting;
            changed.notify_all();
        }
        changed.wait (lock, [this] { return !holding || readsLeft > 0; });

        if (holding)
            --readsLeft;
    }

    bool waitUntilAReadWaits (int timeoutMs)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return readsWaiting > 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed; // a release, or a read that came to wait
    bool holding = false;
    int readsLeft = 0;
    int readsWaiting = 0;
};

ReadGate& readGate()
{
    static ReadGate gate;
    return gate;
}

constexpr const char* magic = "tarnwick-test-tone";

class ToneReader final : public juce::AudioFormatReader
{
public:
    ToneReader (juce::InputStream* stream, const TestTone& toneToPlay)
        : juce::AudioFormatReader (stream, "Test tone")
        , tone (toneToPlay)
    {
        sampleRate = tone.sampleRate;
        // The claimed length stands even when the tone gives out earlier, so callers go on asking
        // for the missing frames.
        lengthInSamples = tone.lengthFrames;
        numChannels = (unsigned int) tone.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        readGate().passOrWait();

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            // With usesFloatingPointData set, JUCE passes float buffers through these int
            // pointers; a null entry is a channel the caller does not want.
            auto* dest = reinterpret_cast<float*> (destChannels[channel]);

            if (dest == nullptr)
                continue;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto frame = startSampleInFile + i;
                dest[startOffsetInDestBuffer + i] = givenOut (frame)            ? garbage
                                                    : frame < tone.lengthFrames ? sampleAt (frame, channel)
                                                                                : 0.0f;
            }
        }

        // Checking the last frame is enough, as giving out lasts to the end. With givesOutAtFrame
        // 1000, a read of 512 frames from 512 ends at 1023 and fails, its frames from 1000 on
        // being garbage.
        return !givenOut (startSampleInFile + numSamples - 1);
    }

private:
    static constexpr float garbage = 0.75f;

    bool givenOut (juce::int64 frame) const noexcept
    {
        return tone.givesOutAtFrame >= 0 && frame >= tone.givesOutAtFrame;
    }

    float sampleAt (juce::int64 frame, int channel) const
    {
        if (tone.kind == TestTone::Kind::constant)
            return channel == 0 ? tone.left : tone.right;

        // The ramp repeats every 16384 frames: frame 16385 gives 1.5 / 32767, just as frame 1
        // does.
        const auto value = ((float) (frame % 16384) + 0.5f) / 32767.0f;
        return channel == 0 ? value : -value;
    }

    TestTone tone;
};
} // namespace

ControlledAudioFormat::ControlledAudioFormat()
    : juce::AudioFormat ("Test tone", juce::StringArray {extension})
{
}

void ControlledAudioFormat::registerOnce()
{
    static const bool registered = []
    {
        sharedFormatManager().registerFormat (new ControlledAudioFormat(), false); // the manager owns it
        return true;
    }();
    juce::ignoreUnused (registered);
}

juce::File ControlledAudioFormat::write (const juce::File& file, const TestTone& tone)
{
    // createReaderFor() picks these words by position and requires exactly eight, so a change here
    // needs the same change there.
    file.replaceWithText (
        juce::String (magic) + " " + juce::String (tone.lengthFrames) + " " + juce::String (tone.sampleRate) + " " +
        juce::String (tone.channels) + " " + juce::String (tone.kind == TestTone::Kind::ramp ? "ramp" : "constant") +
        " " + juce::String (tone.left) + " " + juce::String (tone.right) + " " + juce::String (tone.givesOutAtFrame));
    return file;
}

void ControlledAudioFormat::holdOpening()
{
    openingGate().reset();
}
void ControlledAudioFormat::releaseOpening()
{
    openingGate().signal();
}
void ControlledAudioFormat::holdReadingAfter (int readsLetThrough)
{
    readGate().holdAfter (readsLetThrough);
}
bool ControlledAudioFormat::waitUntilAReadIsHeld (int timeoutMs)
{
    return readGate().waitUntilAReadWaits (timeoutMs);
}
void ControlledAudioFormat::releaseReading()
{
    readGate().release();
}

juce::AudioFormatReader* ControlledAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    const auto words = juce::StringArray::fromTokens (sourceStream->readEntireStreamAsString(), " ", {});

    if (words.size() != 8 || words[0] != magic)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    // Waits without a timeout, but only after the magic word has matched, so files of other
    // formats are never held up.
    openingGate().wait (-1);

    TestTone tone;
    tone.lengthFrames = words[1].getLargeIntValue();
    tone.sampleRate = words[2].getDoubleValue();
    tone.channels = words[3].getIntValue();
    tone.kind = words[4] == "ramp" ? TestTone::Kind::ramp : TestTone::Kind::constant;
    tone.left = words[5].getFloatValue();
    tone.right = words[6].getFloatValue();
    tone.givesOutAtFrame = words[7].getLargeIntValue();
    // The base class takes the stream and deletes it with the reader.
    return new ToneReader (sourceStream, tone); // the caller owns it
}
} // namespace tarnwick::test
