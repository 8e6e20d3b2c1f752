/*
 * Decodes interleaved 64-bit float samples into 32-bit floats, one block of frames at a time. The
 * constructor fills in the format fields that callers of the base class go by. readSamples then
 * seeks to the wanted frame, reads through a fixed buffer on the stack and spreads each block over
 * the destination channels. Each call that reads sets the stream position anew, so calls may ask
 * for frames in any order, but they share the one stream.
 */
#include "model/Float64PcmReader.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tarnwick
{
Float64PcmReader::Float64PcmReader (juce::InputStream* stream, const juce::String& readerFormatName,
                                    const Float64Samples& samples)
    : juce::AudioFormatReader (stream, readerFormatName)
    , samplesStart (samples.start)
    , bigEndian (samples.bigEndian)
{
    sampleRate = samples.sampleRate;
    bitsPerSample = 64;
    lengthInSamples = samples.frames;
    numChannels = samples.channels;
    // Tells callers that the integer buffers hold float bit patterns, not integers to be scaled.
    usesFloatingPointData = true;
}

bool Float64PcmReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Silences the part of the request past the end and lowers numSamples to what is left, so it
    // comes before the test for nothing to do.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    const auto bytesPerFrame = (int) numChannels * 8;
    if (!input->setPosition (samplesStart + startSampleInFile * bytesPerFrame))
        return false;

    std::array<juce::uint8, 16384> bytes; // a whole number of frames of up to 2,048 channels
    bool complete = true;
    while (numSamples > 0)
    {
        // Whole frames only: a stereo frame takes 16 bytes, so a block holds at most 1,024 of
        // them.
        const auto frames = std::min (numSamples, (int) bytes.size() / bytesPerFrame);
        const auto wanted = frames * bytesPerFrame;
        const auto got = std::max (0, input->read (bytes.data(), wanted));
        if (got < wanted)
        {
            std::fill (bytes.begin() + got, bytes.begin() + wanted, juce::uint8 {0}); // what a file cut short lacks
            // The loop goes on, so the remaining frames are still written, though the call reports
            // failure.
            complete = false;
        }

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destChannels[channel] + startOffsetInDestBuffer);
            if (channel >= (int) numChannels)
            {
                // A destination channel that the file doesn't have gets silence rather than what
                // its buffer held before.
                std::fill_n (out, frames, 0.0f);
                continue;
            }
            for (int frame = 0; frame < frames; ++frame)
            {
                const auto* sample = bytes.data() + frame * bytesPerFrame + channel * 8;
                const auto bits =
                    bigEndian ? juce::ByteOrder::bigEndianInt64 (sample) : juce::ByteOrder::littleEndianInt64 (sample);
                out[frame] = (float) std::bit_cast<double> (bits);
            }
        }
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return complete;
}
} // namespace tarnwick
