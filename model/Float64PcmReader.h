// Reads the 64-bit float samples of a WAV or an AIFF, which the framework's readers stop short of (they read
// up to 32 bits), as 32-bit floats. The audio file gate opens such files with it, after checking them as any other.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tarnwick
{
/** Where a file's 64-bit float samples lie, interleaved frame by frame. */
struct Float64Samples
{
    std::int64_t start = 0; // byte offset of the first frame
    std::int64_t frames = 0;
    unsigned int channels = 0;
    double sampleRate = 0.0;
    bool bigEndian = false; // AIFF's; WAV's are little-endian
};

class Float64PcmReader final : public juce::AudioFormatReader
{
public:
    /** Takes the stream; `readerFormatName` is the container's reader's ("WAV file", "AIFF file"). */
    Float64PcmReader (juce::InputStream* stream, const juce::String& readerFormatName, const Float64Samples& samples);

    /** Gives the samples as floats in the integer buffers, as float readers do. Any one thread at a time. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::int64_t samplesStart;
    bool bigEndian;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Float64PcmReader)
};
} // namespace tarnwick
