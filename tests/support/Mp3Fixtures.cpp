/*
 * Makes MP3 files and tags for tests, and measures files by means other than the code under test.
 * everyMp3Kind() lists the variants and writeMp3() turns one into ffmpeg arguments. The ffmpeg
 * decoders give frame counts and samples to compare with, while mp3AudioFrameOffsets() walks the
 * frame headers itself. The tag builders return bare blocks of bytes without audio, and their
 * filler comes from a seed, so the same arguments give the same bytes.
 */
#include "support/Mp3Fixtures.h"

#include "support/AudioFixtures.h"

#include <cstring>

namespace tarnwick::test
{
const std::vector<Mp3Kind>& everyMp3Kind()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<Mp3Kind> kinds = []
    {
        struct Rate
        {
            const char* name;
            int sampleRate;
            int channels;
            juce::StringArray encoding;
        };
        const Rate rates[] = {
            {"MPEG-1 CBR 128", 44100, 2, {"-b:a", "128k"}},
            {"MPEG-1 CBR 192", 44100, 2, {"-b:a", "192k"}},
            {"MPEG-1 CBR 320", 48000, 2, {"-b:a", "320k"}},
            {"MPEG-1 VBR V0", 44100, 2, {"-q:a", "0"}},
            {"MPEG-1 VBR V2", 44100, 2, {"-q:a", "2"}},
            {"MPEG-1 ABR 160", 44100, 2, {"-abr", "1", "-b:a", "160k"}},
            {"MPEG-1 32 kHz", 32000, 2, {"-b:a", "96k"}},
            {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}},
            {"MPEG-2 24 kHz", 24000, 2, {"-b:a", "96k"}},
            {"MPEG-2 16 kHz VBR", 16000, 1, {"-q:a", "4"}},
            {"MPEG-2.5 11.025 kHz", 11025, 1, {"-b:a", "32k"}},
            {"MPEG-2.5 12 kHz", 12000, 2, {"-b:a", "48k"}},
            {"MPEG-2.5 8 kHz", 8000, 1, {"-b:a", "16k"}},
        };
        std::vector<Mp3Kind> table;
        // Each of the 13 encodings appears with and without an info frame, which with the two
        // joined files makes 28 kinds.
        for (const auto& rate : rates)
            for (const bool info : {true, false})
                table.push_back ({rate.name, rate.sampleRate, rate.channels, rate.encoding, info});
        table.push_back ({"two MPEG-1 files joined", 44100, 2, {"-b:a", "128k"}, true, true});
        table.push_back ({"two MPEG-2 files joined", 22050, 1, {"-b:a", "64k"}, true, true});
        return table;
    }();
    return kinds;
}

juce::AudioBuffer<float> mp3SourceSignal (double seconds)
{
    constexpr double rate = 44100.0;
    auto signal = makeClicks (120.0, seconds, rate, 0.25, 2, 0.7f);
    // Asked for with the same length and rate as the clicks, because addFrom() below reads as many
    // samples from it as the clicks have.
    const auto tone = makeSine (330.0, seconds, rate, 2, 0.1f);
    for (int channel = 0; channel < 2; ++channel)
        signal.addFrom (channel, 0, tone, channel, 0, signal.getNumSamples());
    return signal;
}

bool writeMp3 (const juce::File& source, const Mp3Kind& kind, const juce::File& mp3)
{
    juce::StringArray arguments {
        "-c:a", "libmp3lame", "-ar", juce::String (kind.sampleRate), "-ac", juce::String (kind.channels)};
    arguments.addArray (kind.encoding);
    // Leaves out the extra first frame in which the encoder describes the stream, so a reader has
    // to find the length another way.
    if (!kind.withInfoFrame)
        arguments.addArray ({"-write_xing", "0"});
    arguments.addArray ({"-metadata", "title=Tone"});
    if (!kind.joinedTwice)
        return convertWithFfmpeg (source, mp3, arguments);

    const auto part = mp3.getSiblingFile (mp3.getFileNameWithoutExtension() + "-part.mp3");
    if (!convertWithFfmpeg (source, part, arguments))
        return false;
    juce::MemoryBlock bytes;
    if (!part.loadFileAsData (bytes))
        return false;
    // Appended from a second block, since growing a block while copying from itself could move the
    // source away. Each copy brings its own tag and any info frame, so a second set stands in the
    // middle of the file.
    juce::MemoryBlock joined (bytes);
    joined.append (bytes.getData(), bytes.getSize());
    part.deleteFile();
    return mp3.replaceWithData (joined.getData(), joined.getSize());
}

double secondsTheFrameworkGuesses (const juce::File& file)
{
    juce::MP3AudioFormat framework;
    // The reader takes over the stream, and `true` has the stream deleted if no reader can be
    // made; the result is then 0.
    std::unique_ptr<juce::AudioFormatReader> reader (
        framework.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

juce::int64 framesFfmpegDecodes (const juce::File& file)
{
    juce::ChildProcess process;
    // Mixed down to one channel of 32-bit floats, a frame is 4 bytes, so 176400 bytes are 44100
    // frames. No rate is given, so the count is at the file's own rate.
    if (!process.start (juce::StringArray {"ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", file.getFullPathName(),
                                           "-f", "f32le", "-ac", "1", "-"},
                        juce::ChildProcess::wantStdOut))
        return -1;
    juce::int64 bytes = 0;
    char buffer[65536];
    // The output is drained before the wait below; ffmpeg would block on a full pipe and never
    // finish.
    for (;;)
    {
        const auto got = process.readProcessOutput (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        bytes += got;
    }
    process.waitForProcessToFinish (-1);
    return process.getExitCode() == 0 ? bytes / (juce::int64) sizeof (float) : -1;
}

juce::int64 mostFramesBeyondFfmpeg (int samplesPerFrame)
{
    // With 1152 samples per frame the limit is 3409, with 576 it is 2833.
    return 1105 + 1152 + samplesPerFrame;
}

juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, int channels)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray {"ffmpeg", "-nostdin", "-loglevel", "quiet", "-i", file.getFullPathName(),
                                           "-f", "f32le", "-ac", juce::String (channels), "-"},
                        juce::ChildProcess::wantStdOut))
        return {};
    juce::MemoryOutputStream bytes;
    char buffer[65536];
    for (;;)
    {
        const auto got = process.readProcessOutput (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        bytes.write (buffer, (size_t) got);
    }
    process.waitForProcessToFinish (-1);
    if (process.getExitCode() != 0)
        return {};
    // `channels` must be above 0. An incomplete last frame is dropped by the division.
    const auto frames = (int) (bytes.getDataSize() / sizeof (float) / (size_t) channels);
    juce::AudioBuffer<float> audio (channels, frames);
    const auto* samples = static_cast<const float*> (bytes.getData());
    // The samples arrive interleaved: in stereo, frame 3 of channel 1 is at index 7.
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, i, samples[i * channels + channel]);
    return audio;
}

namespace
{
/** The bytes and the side information's length of the layer III frame this header starts, or {0, 0}. */
std::pair<int, int> layer3FrameBytesAndSideInfo (std::uint32_t header)
{
    // Indexed by the header's four bitrate bits. The entries of 0 at both ends have no usable rate
    // and lead to a length of 0, which ends the caller's walk.
    static constexpr int kbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    const auto version = (header >> 19) & 3;
    const auto bitrate = (header >> 12) & 15;
    const auto rateIndex = (header >> 10) & 3;
    // Needs the eleven sync bits, a version other than the reserved 1, the layer bits of layer III
    // and a sample rate other than the reserved 3.
    if ((header & 0xffe00000) != 0xffe00000 || version == 1 || ((header >> 17) & 3) != 1 || rateIndex == 3)
        return {0, 0};
    const bool mpeg1 = version == 3;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
    const auto rate = (rateIndex == 0 ? 44100 : rateIndex == 1 ? 48000 : 32000) >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const auto kbps = mpeg1 ? kbpsMpeg1[bitrate] : kbpsMpeg2[bitrate];
    const bool mono = ((header >> 6) & 3) == 3;
    // A frame holds 1152 samples in MPEG-1 and 576 otherwise, hence 144 or 72 once bits become
    // bytes. At 128 kbps and 44100 Hz that is 417 bytes, or 418 with the padding bit.
    const auto bytes = (mpeg1 ? 144 : 72) * kbps * 1000 / rate + (int) ((header >> 9) & 1);
    return {kbps == 0 ? 0 : bytes, mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17)};
}
} // namespace

std::vector<juce::int64> mp3AudioFrameOffsets (const juce::MemoryBlock& bytes)
{
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = (juce::int64) bytes.getSize();
    juce::int64 at = 0;
    // The tag's size leaves out its ten-byte header: size bytes 00 00 02 2c mean 300, so the audio
    // starts at 310.
    if (size >= 10 && std::memcmp (b, "ID3", 3) == 0)
        at = 10 + (((juce::int64) b[6] << 21) | ((juce::int64) b[7] << 14) | ((juce::int64) b[8] << 7) | b[9]);
    std::vector<juce::int64> offsets;
    // Steps from header to header and stops at the first thing that isn't a complete layer III
    // frame, such as a tag after the audio or between joined files.
    while (at + 4 <= size)
    {
        const auto header = ((std::uint32_t) b[at] << 24) | ((std::uint32_t) b[at + 1] << 16) |
                            ((std::uint32_t) b[at + 2] << 8) | b[at + 3];
        const auto [frameBytes, sideInfoBytes] = layer3FrameBytesAndSideInfo (header);
        if (frameBytes == 0 || at + frameBytes > size)
            break;
        // The marker follows the header and the side information, at byte 36 of a stereo MPEG-1
        // frame and byte 13 of a mono MPEG-2 one. Such a frame holds no audio, so it is stepped
        // over without being listed.
        const auto tagAt = at + 4 + sideInfoBytes;
        const bool infoFrame =
            tagAt + 4 <= size && (std::memcmp (b + tagAt, "Info", 4) == 0 || std::memcmp (b + tagAt, "Xing", 4) == 0);
        if (!infoFrame)
            offsets.push_back (at);
        at += frameBytes;
    }
    return offsets;
}

namespace
{
void appendBytes (juce::MemoryOutputStream& out, int count, juce::int64 seed)
{
    juce::Random random (seed);
    // Any byte value can occur, so the filler may hold bytes that look like a frame header.
    for (int i = 0; i < count; ++i)
        out.writeByte ((char) random.nextInt (256));
}

void writeSyncsafe (juce::MemoryOutputStream& out, int value)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out.writeByte ((char) ((value >> shift) & 0x7f));
}
} // namespace

juce::MemoryBlock id3v2TagWithCover (int coverBytes, bool withFooter, juce::int64 seed)
{
    // Footers exist only from version 2.4 on. That version also writes frame sizes in 7-bit
    // groups, where 2.3 uses plain 32-bit numbers.
    const auto version = withFooter ? 4 : 3;
    const auto writeFrameSize = [version] (juce::MemoryOutputStream& out, int size)
    {
        if (version == 4)
            writeSyncsafe (out, size);
        else
            out.writeIntBigEndian (size);
    };

    juce::MemoryOutputStream frames;
    frames.write ("TIT2", 4);
    // The encoding byte 0 and the four letters of the title.
    writeFrameSize (frames, 5);
    frames.writeShort (0);
    frames.write ("\0Tone", 5);

    const char mime[] = "image/jpeg";
    frames.write ("APIC", 4);
    // One byte of encoding, 11 of MIME type with its zero, 2 for picture type and empty
    // description, 4 of JPEG start, then the filler: a cover of 1000 gives 1018.
    writeFrameSize (frames, 1 + (int) sizeof (mime) + 2 + 4 + coverBytes);
    frames.writeShort (0);
    frames.writeByte (0);                 // ISO-8859-1
    frames.write (mime, sizeof (mime));   // with its zero
    frames.writeByte (3);                 // front cover
    frames.writeByte (0);                 // no description
    frames.write ("\xff\xd8\xff\xe0", 4); // a JPEG's first bytes
    appendBytes (frames, coverBytes, seed);

    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte ((char) version);
    tag.writeByte (0);
    // This flag announces the footer, which repeats the header with "3DI" in place of "ID3". The
    // size in both leaves out header and footer.
    tag.writeByte (withFooter ? 0x10 : 0);
    writeSyncsafe (tag, (int) frames.getDataSize());
    tag << frames.getMemoryBlock();
    if (withFooter)
    {
        tag.write ("3DI", 3);
        tag.writeByte ((char) version);
        tag.writeByte (0);
        tag.writeByte (0x10);
        writeSyncsafe (tag, (int) frames.getDataSize());
    }
    return tag.getMemoryBlock();
}

juce::MemoryBlock apeTagWithCover (int coverBytes, bool withHeader, juce::int64 seed)
{
    juce::MemoryOutputStream items;
    // An item is the length of its value, its flags, its key with a zero, then the value. The 4 is
    // the length of "Tone"; writeInt() is little-endian, as APE tags need.
    items.writeInt (4);
    items.writeInt (0);
    items.write ("Title\0Tone", 10);
    const char name[] = "cover.jpg";
    // The value of a cover is a file name with its zero, then the picture, so 10 bytes more than
    // the filler.
    items.writeInt ((int) sizeof (name) + coverBytes);
    items.writeInt (2); // binary
    items.write ("Cover Art (Front)", 18);
    items.write (name, sizeof (name));
    appendBytes (items, coverBytes, seed);

    constexpr std::uint32_t hasHeader = 1u << 31, isHeader = 1u << 29;
    const auto headerOrFooter = [&] (juce::MemoryOutputStream& out, std::uint32_t flags)
    {
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt ((int) items.getDataSize() + 32); // items and footer
        out.writeInt (2);
        out.writeInt ((int) flags);
        out.writeRepeatedByte (0, 8);
    };
    juce::MemoryOutputStream tag;
    if (withHeader)
        headerOrFooter (tag, hasHeader | isHeader);
    tag << items.getMemoryBlock();
    // Only the header carries isHeader, which is how a reader tells the two 32-byte blocks apart.
    headerOrFooter (tag, withHeader ? hasHeader : 0);
    return tag.getMemoryBlock();
}

juce::MemoryBlock lyrics3Tag (int lyricsBytes)
{
    juce::MemoryOutputStream tag;
    tag << "LYRICSBEGIN"
        << "IND"
        << "00002"
        << "10";
    // The length has five digits, so `lyricsBytes` must stay below 100000.
    tag << "LYR" << juce::String (lyricsBytes).paddedLeft ('0', 5);
    for (int i = 0; i < lyricsBytes; ++i)
        tag.writeByte (i % 40 == 39 ? '\n' : (char) ('a' + i % 26));
    // The six digits count everything written before them, from "LYRICSBEGIN" on: 100 bytes of
    // lyrics give 000129.
    tag << juce::String ((int) tag.getDataSize()).paddedLeft ('0', 6) << "LYRICS200";
    return tag.getMemoryBlock();
}

juce::MemoryBlock id3v1Tag()
{
    // Starts out as zeros, so the fields after the title read as empty.
    juce::MemoryBlock tag (128, true);
    std::memcpy (tag.getData(), "TAGTone", 7);
    static_cast<char*> (tag.getData())[127] = (char) 255; // no genre
    return tag;
}
} // namespace tarnwick::test
