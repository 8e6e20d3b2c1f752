// Damaged and hostile "audio" files for the gate's tests, the deck tests, the program tests and the gate's
// benchmark: headers that claim impossible channel counts or rates, XML chunks nested beyond any stack, and
// files of other kinds (random bytes, an archive, a program, a web page, a picture) named as audio.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>

namespace tarnwick::test
{
inline void appendLE (juce::MemoryOutputStream& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

inline void appendBE (juce::MemoryOutputStream& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

/** A PCM WAV header and `dataBytes` bytes of quiet noise, with whatever channel count and rate it is told. */
inline juce::MemoryBlock rawWav (int channels, int bitsPerSample, std::uint32_t sampleRate, std::uint32_t dataBytes)
{
    const auto blockAlign = (std::uint64_t) channels * (std::uint64_t) bitsPerSample / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    appendLE (out, 36 + dataBytes, 4);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    appendLE (out, 16, 4);
    appendLE (out, 1, 2);
    appendLE (out, (std::uint64_t) channels, 2);
    appendLE (out, sampleRate, 4);
    appendLE (out, sampleRate * blockAlign, 4);
    appendLE (out, blockAlign, 2);
    appendLE (out, (std::uint64_t) bitsPerSample, 2);
    out.write ("data", 4);
    appendLE (out, dataBytes, 4);
    juce::Random random (7);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (random.nextInt (16) - 8));
    return out.getMemoryBlock();
}

/** An 80-bit IEEE extended number, as AIFF stores its sample rate. */
inline void appendExtended (juce::MemoryOutputStream& out, double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (value, &exponent); // value = fraction · 2^exponent, fraction in [0.5, 1)
    appendBE (out, (std::uint64_t) (exponent - 1 + 16383), 2);
    appendBE (out, (std::uint64_t) std::ldexp (fraction, 64), 8);
}

/** A 16-bit AIFF header and `frames` frames of quiet noise. */
inline juce::MemoryBlock rawAiff (int channels, double sampleRate, std::uint32_t frames)
{
    const auto dataBytes = (std::uint64_t) frames * (std::uint64_t) channels * 2;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    appendBE (out, 4 + 26 + 16 + dataBytes, 4);
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    appendBE (out, 18, 4);
    appendBE (out, (std::uint64_t) channels, 2);
    appendBE (out, frames, 4);
    appendBE (out, 16, 2);
    appendExtended (out, sampleRate);
    out.write ("SSND", 4);
    appendBE (out, 8 + dataBytes, 4);
    appendBE (out, 0, 8);
    juce::Random random (7);
    for (std::uint64_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (random.nextInt (16) - 8));
    return out.getMemoryBlock();
}

/** `audio` as a 16-bit WAV by the framework's writer, with a chunk of XML nested `depth` deep after the sound. */
inline juce::MemoryBlock wavWithNestedXml (const juce::AudioBuffer<float>& audio, double sampleRate,
                                           const char* chunkId, int depth)
{
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
        auto writer = format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                          .withSampleRate (sampleRate)
                                                          .withNumChannels (audio.getNumChannels())
                                                          .withBitsPerSample (16));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    juce::MemoryOutputStream xml;
    xml << "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        xml << "<a>";
    if ((xml.getDataSize() & 1) != 0)
        xml << " ";

    juce::MemoryOutputStream out;
    out << wav;
    out.write (chunkId, 4);
    appendLE (out, xml.getDataSize(), 4);
    out << xml.getMemoryBlock();
    auto bytes = out.getMemoryBlock();
    const auto riffSize = (std::uint32_t) bytes.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        static_cast<char*> (bytes.getData())[4 + i] = (char) ((riffSize >> (8 * i)) & 0xff);
    return bytes;
}

inline juce::MemoryBlock randomBytes (int count, juce::int64 seed = 99)
{
    juce::MemoryBlock bytes ((size_t) count);
    juce::Random random (seed);
    for (int i = 0; i < count; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) random.nextInt (256);
    return bytes;
}

/** A real archive of random content. */
inline juce::MemoryBlock zipArchive()
{
    juce::ZipFile::Builder builder;
    builder.addEntry (std::make_unique<juce::MemoryInputStream> (randomBytes (150000, 5), true), 0, "track.mp3",
                      juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** The first 200 KB of this test program: a real executable. */
inline juce::MemoryBlock executableStart()
{
    juce::MemoryBlock bytes;
    juce::FileInputStream in (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    in.readIntoMemoryBlock (bytes, 200000);
    return bytes;
}

inline juce::MemoryBlock webPage()
{
    juce::MemoryOutputStream out;
    out << "<!DOCTYPE html>\n<html><head><title>Not found</title></head><body>";
    for (int i = 0; i < 2000; ++i)
        out << "<p>The page you asked for is not here.</p>\n";
    out << "</body></html>\n";
    return out.getMemoryBlock();
}

/** A noisy picture, whose JPEG bytes hold many 0xFF marker bytes as MPEG audio's sync does. */
inline juce::MemoryBlock jpegPicture()
{
    juce::Image image (juce::Image::RGB, 400, 300, false);
    juce::Random random (11);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.95f);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace tarnwick::test
