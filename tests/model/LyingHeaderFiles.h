// Audio files whose headers claim far more samples than the files hold, for the analysis tests and the
// analysis benchmark: an 84-byte RF64 that claims 432 hours, and a FLAC of a few hundred bytes (with an
// ID3 title in front) whose stream information claims 2^31 samples.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tarnwick::test
{
inline void appendLittleEndian (juce::MemoryOutputStream& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** 84 bytes: a mono 16-bit 44.1 kHz RF64 whose "ds64" chunk claims 432 hours of data; 2 frames follow. */
inline juce::MemoryBlock rf64ClaimingHours (double hours = 432.0)
{
    const auto dataBytes = (std::uint64_t) (hours * 3600.0 * 44100.0) * 2;
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    appendLittleEndian (out, 0xffffffff, 4);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    appendLittleEndian (out, 28, 4);
    appendLittleEndian (out, dataBytes + 76, 8); // the RIFF size
    appendLittleEndian (out, dataBytes, 8);
    appendLittleEndian (out, dataBytes / 2, 8); // frames
    appendLittleEndian (out, 0, 4);             // no table
    out.write ("fmt ", 4);
    appendLittleEndian (out, 16, 4);
    appendLittleEndian (out, 1, 2); // PCM
    appendLittleEndian (out, 1, 2); // mono
    appendLittleEndian (out, 44100, 4);
    appendLittleEndian (out, 88200, 4);
    appendLittleEndian (out, 2, 2);
    appendLittleEndian (out, 16, 2);
    out.write ("data", 4);
    appendLittleEndian (out, 4, 4); // what is really there; the 64-bit size above is what counts
    appendLittleEndian (out, 0x10002000, 4);
    return out.getMemoryBlock();
}

/** Sets the 36-bit total-samples field of the STREAMINFO block of a FLAC file that starts with "fLaC". */
inline void setFlacTotalSamples (juce::MemoryBlock& flac, std::uint64_t totalSamples)
{
    auto* streamInfo = static_cast<juce::uint8*> (flac.getData()) + 8;
    streamInfo[13] = (juce::uint8) ((streamInfo[13] & 0xf0) | ((totalSamples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        streamInfo[14 + i] = (juce::uint8) ((totalSamples >> (8 * (3 - i))) & 0xff);
}

/** A minimal ID3v2.3 tag holding one TIT2 (title) frame in Latin-1. */
inline juce::MemoryBlock id3Title (const juce::String& title)
{
    juce::MemoryOutputStream frame;
    frame.write ("TIT2", 4);
    frame.writeIntBigEndian ((int) title.getNumBytesAsUTF8() + 1);
    frame.writeShort (0);
    frame.writeByte (0); // Latin-1
    frame.write (title.toRawUTF8(), title.getNumBytesAsUTF8());

    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte (3);
    tag.writeByte (0);
    tag.writeByte (0);
    const auto size = (int) frame.getDataSize(); // syncsafe: below 128 here
    tag.writeByte (0);
    tag.writeByte (0);
    tag.writeByte ((char) (size >> 7));
    tag.writeByte ((char) (size & 0x7f));
    tag << frame.getMemoryBlock();
    return tag.getMemoryBlock();
}

/** `audio` written as a 16-bit FLAC whose STREAMINFO then claims `claimedSamples`, after an ID3 title. */
inline juce::MemoryBlock flacClaiming (const juce::AudioBuffer<float>& audio, std::uint64_t claimedSamples,
                                       const juce::String& title)
{
    juce::MemoryBlock flac;
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
        auto writer = format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                          .withSampleRate (44100.0)
                                                          .withNumChannels (audio.getNumChannels())
                                                          .withBitsPerSample (16));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    setFlacTotalSamples (flac, claimedSamples);
    auto file = id3Title (title);
    file.append (flac.getData(), flac.getSize());
    return file;
}
} // namespace tarnwick::test
