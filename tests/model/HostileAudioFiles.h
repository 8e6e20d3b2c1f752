// Damaged and hostile "audio" files for the gate's tests, the deck tests, the program tests and the gate's
// benchmark: headers that claim impossible channel counts or rates, XML chunks nested beyond any stack, files
// of other kinds (random bytes, an archive, a program, a web page, a picture) named as audio, and float files
// whose samples go bad late (far beyond full scale, NaN, infinite). Beside them, float audio at the edges of
// what recordings hold, which must pass.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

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

/** XML nested `depth` deep, padded to an even length as a chunk's body. */
inline juce::MemoryBlock nestedXml (int depth)
{
    juce::MemoryOutputStream xml;
    xml << "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        xml << "<a>";
    if ((xml.getDataSize() & 1) != 0)
        xml << " ";
    return xml.getMemoryBlock();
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
    const auto xml = nestedXml (depth);

    juce::MemoryOutputStream out;
    out << wav;
    out.write (chunkId, 4);
    appendLE (out, xml.getSize(), 4);
    out << xml;
    auto bytes = out.getMemoryBlock();
    const auto riffSize = (std::uint32_t) bytes.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        static_cast<char*> (bytes.getData())[4 + i] = (char) ((riffSize >> (8 * i)) & 0xff);
    return bytes;
}

/** `audio` as a 16-bit RF64 whose data chunk says, in its own 32-bit size, that it runs to the end of the
    file, while the ds64 chunk's data size (which is what readers of RF64 go by) ends it at the sound: the
    iXML chunk of XML nested `depth` deep that follows lies inside the data by the one size and after it
    by the other. */
inline juce::MemoryBlock rf64WithXmlAfterItsDs64DataSize (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                          int depth)
{
    const auto channels = (std::uint64_t) audio.getNumChannels();
    const auto frames = (std::uint64_t) audio.getNumSamples();
    const auto soundBytes = frames * channels * 2;
    const auto xml = nestedXml (depth);
    const auto fileBytes = 12 + (8 + 28) + (8 + 16) + 8 + soundBytes + 8 + xml.getSize();

    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    appendLE (out, 0xffffffff, 4);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    appendLE (out, 28, 4);
    appendLE (out, fileBytes - 8, 8); // the RIFF size
    appendLE (out, soundBytes, 8);    // the data size
    appendLE (out, frames, 8);
    appendLE (out, 0, 4); // no table
    out.write ("fmt ", 4);
    appendLE (out, 16, 4);
    appendLE (out, 1, 2); // PCM
    appendLE (out, channels, 2);
    appendLE (out, (std::uint64_t) sampleRate, 4);
    appendLE (out, (std::uint64_t) sampleRate * channels * 2, 4);
    appendLE (out, channels * 2, 2);
    appendLE (out, 16, 2);
    out.write ("data", 4);
    appendLE (out, soundBytes + 8 + xml.getSize(), 4);
    for (std::uint64_t frame = 0; frame < frames; ++frame)
        for (std::uint64_t channel = 0; channel < channels; ++channel)
            appendLE (out,
                      (std::uint64_t) (std::uint16_t) (std::int16_t) std::lround (
                          32767.0f * juce::jlimit (-1.0f, 1.0f, audio.getSample ((int) channel, (int) frame))),
                      2);
    out.write ("iXML", 4);
    appendLE (out, xml.getSize(), 4);
    out << xml;
    return out.getMemoryBlock();
}

/** The start of a program as the linker lays it out, shaped as system programs are that pass for MPEG audio: a
    table of 16-byte jump stubs (jump through a slot, push the stub's number, jump back to the first), whose
    bytes read as layer I frame headers 64 bytes apart, each frame running into the next as an encoder's do;
    then code that calls one routine over and over, which the framework's MP3 reader decodes as frames of
    samples a million times beyond full scale. */
inline juce::MemoryBlock programWithALinkageTable()
{
    juce::MemoryOutputStream out;
    out.write ("\x7f"
               "ELF",
               4);
    out.writeRepeatedByte (0, 0x1000 - 4 - 15);
    out.write ("\xff\x35\xca\xff\x01\x00\xf2\xff\x25\xcb\xff\x01\x00\x0f\x1f", 15); // the first stub's tail
    for (int stub = 0; stub < 400; ++stub)
    {
        out.write ("\xff\x25", 2);
        appendLE (out, 0x1ffc2 - 8u * (std::uint64_t) stub, 4);
        out.writeByte ((char) 0x68);
        appendLE (out, (std::uint64_t) stub + 1, 4);
        out.writeByte ((char) 0xe9);
        appendLE (out, (std::uint32_t) (-16 * (stub + 1) - 32), 4);
    }
    for (int call = 0; call < 3000; ++call)
    {
        out.writeByte ((char) 0xe8);
        appendLE (out, (std::uint32_t) (-0x626 - 5 * call), 4);
    }
    return out.getMemoryBlock();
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

/** A copy of the system's `program` (following links) named "<program>.mp3" in `folder`: "ls" runs frames of
    MPEG audio together in its first kilobytes, and its code decodes to samples billions of times beyond full
    scale. None when the system has no such program. */
inline juce::File systemProgramNamedMp3 (const juce::File& folder, const juce::String& program = "ls")
{
    const auto source = juce::File ("/usr/bin").getChildFile (program).getLinkedTarget();
    const auto copy = folder.getChildFile (program + ".mp3");
    if (!source.existsAsFile() || !folder.createDirectory() || !source.copyFileTo (copy))
        return {};
    return copy;
}

/** `audio` as a 32-bit float WAV by the framework's writer, which keeps every value as it is. */
inline juce::MemoryBlock floatWav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
        auto writer = format.createWriterFor (
            stream, juce::AudioFormatWriterOptions {}
                        .withSampleRate (sampleRate)
                        .withNumChannels (audio.getNumChannels())
                        .withBitsPerSample (32)
                        .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    return wav;
}

/** A stereo 440 Hz sine at half scale whose samples go bad from `badFromSeconds` on: to `badLevel` times the sine
    (5000 is +74 dBFS), or, when `badLevel` is NaN or infinite, to that value itself. */
inline juce::AudioBuffer<float> toneGoingBadFrom (double badFromSeconds, float badLevel, double seconds = 3.0,
                                                  double sampleRate = 44100.0)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * sampleRate));
    const auto badFrom = (int) (badFromSeconds * sampleRate);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto sine = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate);
        const auto sample = i < badFrom ? 0.5f * sine : std::isfinite (badLevel) ? badLevel * sine : badLevel;
        audio.setSample (0, i, sample);
        audio.setSample (1, i, sample);
    }
    return audio;
}

/** toneGoingBadFrom as a 32-bit float WAV. */
inline juce::MemoryBlock floatWavGoingBadFrom (double badFromSeconds, float badLevel, double seconds = 3.0,
                                               double sampleRate = 44100.0)
{
    return floatWav (toneGoingBadFrom (badFromSeconds, badLevel, seconds, sampleRate), sampleRate);
}

/** What a float file's samples can go bad to, none of which any recording holds, with the reason the gate gives. */
struct BadSamples
{
    const char* what;
    float level; // for floatWavGoingBadFrom
    const char* reason;
};

inline std::vector<BadSamples> badSampleKinds()
{
    return {{"far beyond full scale", 5000.0f, "decodes to samples far beyond full scale"},
            {"NaN", std::numeric_limits<float>::quiet_NaN(), "decodes to NaN or infinite samples"},
            {"+inf", std::numeric_limits<float>::infinity(), "decodes to NaN or infinite samples"},
            {"-inf", -std::numeric_limits<float>::infinity(), "decodes to NaN or infinite samples"}};
}

/** Float WAVs whose samples go bad, one of each kind, from `badFromSeconds` on: later than a look at a file's first
    frames reaches. */
struct FileGoingBadLate
{
    BadSamples bad;
    juce::String fileName;
    juce::MemoryBlock bytes;
};

inline std::vector<FileGoingBadLate> filesGoingBadLate (double badFromSeconds = 1.5, double seconds = 3.0)
{
    std::vector<FileGoingBadLate> files;
    for (const auto& bad : badSampleKinds())
        files.push_back ({bad, juce::String ("late ") + bad.what + ".wav",
                          floatWavGoingBadFrom (badFromSeconds, bad.level, seconds)});
    return files;
}

/** Float audio at the edges of what recordings hold, which every route must take as it is: silence, a sine far
    below hearing, and full scale as a sine and as a square wave (every sample at ±1). */
struct OrdinaryFloatAudio
{
    const char* what;
    juce::AudioBuffer<float> audio;
};

inline std::vector<OrdinaryFloatAudio> ordinaryFloatAudio (double seconds = 3.0, double sampleRate = 44100.0)
{
    const auto frames = (int) (seconds * sampleRate);
    const auto shaped = [&] (const std::function<float (int)>& sampleAt)
    {
        juce::AudioBuffer<float> audio (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, sampleAt (i));
        return audio;
    };
    const auto sine = [sampleRate] (float level)
    {
        return [sampleRate, level] (int i)
        { return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate); };
    };
    return {{"silence", shaped ([] (int) { return 0.0f; })},
            {"a sine at -100 dBFS", shaped (sine (juce::Decibels::decibelsToGain (-100.0f)))},
            {"a full-scale sine", shaped (sine (1.0f))},
            {"a full-scale square wave", shaped ([] (int i) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; })}};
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
