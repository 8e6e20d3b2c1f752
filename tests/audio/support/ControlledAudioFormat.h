// A generated audio "format" for deck tests: a small text file names the length, rate, channels and content
// (a constant, or a ramp whose stored samples count the frames), and the test controls when a reader opens
// and when each read may go on, so loading can be observed at every stage.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwick::test
{
struct TestTone
{
    enum class Kind
    {
        constant, // left and right hold their values
        ramp      // left = (frame mod 16384 + 0.5) / 32767, which is stored as exactly frame mod 16384; right = −left
    };

    juce::int64 lengthFrames = 44100;
    double sampleRate = 44100.0;
    int channels = 2;
    Kind kind = Kind::constant;
    float left = 0.25f;
    float right = -0.5f;
    /** Where the decoder gives out, as one does on a file cut short whose header still claims lengthFrames: a
        read reaching this frame fails and leaves what it was given as garbage. −1: it never does. */
    juce::int64 givesOutAtFrame = -1;
};

class ControlledAudioFormat final : public juce::AudioFormat
{
public:
    static constexpr const char* extension = ".testtone";

    /** Registers the format with the shared format manager, once per process. */
    static void registerOnce();

    /** Writes a file that this format reads as `tone`. */
    static juce::File write (const juce::File& file, const TestTone& tone);

    /** While held, opening a reader waits; decode jobs then stay before "ready". */
    static void holdOpening();
    static void releaseOpening();

    /** While held, the first `readsLetThrough` reads after the hold go on and every later one waits until
        released; a decode then stops part-way, however busy the machine is. */
    static void holdReadingAfter (int readsLetThrough);
    /** True once a read waits at the hold; false when none came within the time. */
    static bool waitUntilAReadIsHeld (int timeoutMs);
    static void releaseReading();

    ControlledAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>&,
                                                              const juce::AudioFormatWriterOptions&) override
    {
        return nullptr;
    }
};

/** Holds reader opening for its lifetime. */
struct ScopedOpeningHold
{
    ScopedOpeningHold() { ControlledAudioFormat::holdOpening(); }
    ~ScopedOpeningHold() { ControlledAudioFormat::releaseOpening(); }
};

/** Holds reading, after the first `readsLetThrough` reads, for its lifetime. */
struct ScopedReadHold
{
    explicit ScopedReadHold (int readsLetThrough) { ControlledAudioFormat::holdReadingAfter (readsLetThrough); }
    ~ScopedReadHold() { ControlledAudioFormat::releaseReading(); }
};
} // namespace tarnwick::test
