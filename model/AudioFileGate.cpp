#include "model/AudioFileGate.h"

#include "model/AudioFileTypes.h"
#include "model/FileReads.h"
#include "model/Float64PcmReader.h"
#include "model/Mp3Frames.h"
#include "platform/FfmpegAudioFormat.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace tarnwick
{
namespace
{
enum class AudioContainer
{
    wav,
    aiff,
    flac,
    ogg,
    mp3,
    mediaContainer, // m4a, aac, alac, caf and Opus in Ogg: FFmpeg's reader checks these itself
    unknown
};

/** The container a format's reader takes, by the format itself: the framework's WAV format also claims
    ".bwf", so what a file is checked as must follow the reader that will open it, not its extension. */
AudioContainer containerOfFormat (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr)
        return AudioContainer::wav;
    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return AudioContainer::aiff;
        // The fuzzing build leaves the compressed formats out of the framework.
#if JUCE_USE_FLAC
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return AudioContainer::flac;
#endif
#if JUCE_USE_OGGVORBIS
    if (dynamic_cast<const juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return AudioContainer::ogg;
#endif
#if JUCE_USE_MP3AUDIOFORMAT
    if (dynamic_cast<const juce::MP3AudioFormat*> (&format) != nullptr)
        return AudioContainer::mp3;
#endif
    // By name, not type: the fuzzing build links the gate without FFmpeg's format.
    if (format.getFormatName() == FfmpegAudioFormat::displayName)
        return AudioContainer::mediaContainer;
    return AudioContainer::unknown;
}

const char* extensionOf (AudioContainer container)
{
    switch (container)
    {
        case AudioContainer::wav:
            return ".wav";
        case AudioContainer::aiff:
            return ".aiff";
        case AudioContainer::flac:
            return ".flac";
        case AudioContainer::ogg:
            return ".ogg";
        case AudioContainer::mp3:
            return ".mp3";
        case AudioContainer::mediaContainer:
            return ".m4a";
        case AudioContainer::unknown:
            break;
    }
    return "";
}

//==================================================================================================
// Bytes of the file, read with explicit bounds: every length in a header is checked against what remains.

/** Up to `count` bytes from `offset`; fewer at the end of the file. */
juce::MemoryBlock readFileBytes (juce::InputStream& input, std::int64_t offset, int count)
{
    juce::MemoryBlock bytes;
    if (offset < 0 || !input.setPosition (offset))
        return bytes;
    bytes.setSize ((size_t) count);
    const auto got = input.read (bytes.getData(), count);
    bytes.setSize ((size_t) std::max (0, got));
    return bytes;
}

const juce::uint8* rawBytes (const juce::MemoryBlock& block)
{
    return static_cast<const juce::uint8*> (block.getData());
}

bool holdsTextAt (const juce::MemoryBlock& block, size_t offset, const char* text)
{
    const auto length = std::strlen (text);
    return block.getSize() >= offset + length && std::memcmp (rawBytes (block) + offset, text, length) == 0;
}

std::uint32_t readLittleEndian32 (const juce::uint8* bytes)
{
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16) |
           ((std::uint32_t) bytes[3] << 24);
}

std::uint64_t readLittleEndian64 (const juce::uint8* bytes)
{
    return (std::uint64_t) readLittleEndian32 (bytes) | ((std::uint64_t) readLittleEndian32 (bytes + 4) << 32);
}

std::uint32_t readBigEndian32 (const juce::uint8* bytes)
{
    return ((std::uint32_t) bytes[0] << 24) | ((std::uint32_t) bytes[1] << 16) | ((std::uint32_t) bytes[2] << 8) |
           (std::uint32_t) bytes[3];
}

juce::String checkChannelsAndRate (std::uint64_t channels, double sampleRate)
{
    if (channels == 0)
        return "has no channels";
    if (channels > AudioFileLimits::maxChannels)
        return "claims " + juce::String ((juce::int64) channels) + " channels";
    if (!std::isfinite (sampleRate) || sampleRate < AudioFileLimits::lowestSampleRate ||
        sampleRate > AudioFileLimits::highestSampleRate)
        return "claims a sample rate of " + juce::String (sampleRate, 1) + " Hz";
    return {};
}

//==================================================================================================
// WAV and RF64: the chunks are walked as the framework's reader walks them, to read the format and to find
// the chunks that reader would hand to its recursive XML parser.

constexpr int mostChunks = 10000;

/** Four bytes of the file as its reader is shown them: a chunk's id hidden as "JUNK", or the size of a cut chunk
    lowered to what the file holds. */
struct BytePatch
{
    std::int64_t offset = 0;
    std::array<char, 4> bytes {};
};

BytePatch hiddenChunkId (std::int64_t idOffset)
{
    return {idOffset, {'J', 'U', 'N', 'K'}};
}

BytePatch chunkSize (std::int64_t sizeOffset, std::uint32_t size, bool bigEndian)
{
    BytePatch patch {sizeOffset, {}};
    for (int i = 0; i < 4; ++i)
        patch.bytes[(size_t) (bigEndian ? 3 - i : i)] = (char) ((size >> (8 * i)) & 0xff);
    return patch;
}

/** What a file cut inside its sound holds, and what its header claims. */
juce::String cutShortText (std::uint64_t heldFrames, std::uint64_t claimedFrames, double sampleRate)
{
    return "is cut short: it holds " + juce::String ((double) heldFrames / sampleRate, 1) + " s of the " +
           juce::String ((double) claimedFrames / sampleRate, 1) + " s its header claims";
}

bool isXmlChunk (const juce::uint8* id)
{
    for (const char* name : {"iXML", "axml", "_PMX"})
        if (std::memcmp (id, name, 4) == 0)
            return true;
    return false;
}

struct WavLayout
{
    juce::String problem;
    std::vector<BytePatch> patches;               // chunks the reader must not parse, a cut data chunk's size
    std::optional<Float64Samples> float64Samples; // where 64-bit float samples lie, for a reader of our own
};

/** IEEE float samples, in a plain format chunk or (by its sub-format) an extensible one. */
bool holdsFloatSamples (juce::InputStream& input, std::int64_t formatBody, std::uint64_t formatBytes)
{
    const auto format = readFileBytes (input, formatBody, 26);
    const auto tag = format.getSize() >= 2 ? (rawBytes (format)[0] | (rawBytes (format)[1] << 8)) : 0;
    if (tag == 3)
        return true;
    return tag == 0xfffe && formatBytes >= 40 && format.getSize() >= 26 &&
           (rawBytes (format)[24] | (rawBytes (format)[25] << 8)) == 3;
}

WavLayout inspectWav (juce::InputStream& input)
{
    WavLayout layout;
    const auto fileBytes = input.getTotalLength();
    const auto head = readFileBytes (input, 0, 12);
    const bool isRf64 = holdsTextAt (head, 0, "RF64");
    if (!(holdsTextAt (head, 0, "RIFF") || isRf64) || !holdsTextAt (head, 8, "WAVE"))
    {
        layout.problem = "isn't a WAV file";
        return layout;
    }

    // The framework's reader takes an RF64's sizes only from a ds64 chunk right after "WAVE" (and reads no
    // chunk at all without one), and then skips every data chunk by the ds64's data size whatever the
    // chunk's own 32-bit size says.
    std::int64_t rf64DataBytes = 0;
    if (isRf64)
    {
        const auto sizes = readFileBytes (input, 12, 8 + 16);
        if (!holdsTextAt (sizes, 0, "ds64") || sizes.getSize() < 8 + 16 ||
            readLittleEndian32 (rawBytes (sizes) + 4) < 28)
        {
            layout.problem = "has a damaged RF64 header";
            return layout;
        }
        rf64DataBytes = (std::int64_t) readLittleEndian64 (rawBytes (sizes) + 16); // signed, as that reader takes it
    }

    bool sawFormat = false;
    std::uint64_t bytesPerFrame = 0;
    double sampleRate = 0.0;
    std::int64_t offset = 12;
    for (int chunk = 0; offset + 8 <= fileBytes; ++chunk)
    {
        if (chunk == mostChunks)
        {
            layout.problem = "holds more chunks than any recording";
            return layout;
        }
        const auto header = readFileBytes (input, offset, 8);
        if (header.getSize() < 8)
            break;
        const auto* id = rawBytes (header);
        std::uint64_t length = readLittleEndian32 (id + 4);
        const auto body = offset + 8;
        const auto remaining = (std::uint64_t) (fileBytes - body);

        // A chunk reaching past the end is where the framework's reader stops, reporting none of it. The sound of
        // a file cut short (a download cut off) is shown to it as long as the whole frames that are there, so it
        // plays what it holds; one that holds not a frame is refused, saying so.
        if (length > remaining)
        {
            if (std::memcmp (id, "data", 4) == 0 && !isRf64 && bytesPerFrame > 0)
            {
                const auto heldFrames = remaining / bytesPerFrame;
                if (heldFrames == 0)
                    layout.problem = cutShortText (heldFrames, length / bytesPerFrame, sampleRate);
                else
                    layout.patches.push_back (
                        chunkSize (offset + 4, (std::uint32_t) (heldFrames * bytesPerFrame), false));
                if (layout.float64Samples)
                    layout.float64Samples->start = body, layout.float64Samples->frames = (std::int64_t) heldFrames;
            }
            break;
        }

        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            const auto format = readFileBytes (input, body, 16);
            if (format.getSize() < 16)
            {
                layout.problem = "has a damaged format chunk";
                return layout;
            }
            const auto* f = rawBytes (format);
            const auto channels = (std::uint64_t) (f[2] | (f[3] << 8));
            sampleRate = (double) readLittleEndian32 (f + 4);
            layout.problem = checkChannelsAndRate (channels, sampleRate);
            if (layout.problem.isNotEmpty())
                return layout;
            const auto bits = (std::uint64_t) (f[14] | (f[15] << 8));
            bytesPerFrame = channels * bits / 8; // as the framework's reader counts
            sawFormat = true;
            if (bits == 64 && holdsFloatSamples (input, body, length))
                layout.float64Samples = Float64Samples {-1, 0, (unsigned int) channels, sampleRate, false};
            else
                layout.float64Samples.reset();
        }
        else if (std::memcmp (id, "data", 4) == 0 && isRf64 && rf64DataBytes > 0)
        {
            length = (std::uint64_t) rf64DataBytes;
            if (length > remaining)
                break;
        }
        else if (isXmlChunk (id))
        {
            layout.patches.push_back (hiddenChunkId (offset));
        }
        if (std::memcmp (id, "data", 4) == 0 && layout.float64Samples && bytesPerFrame > 0)
            layout.float64Samples->start = body,
            layout.float64Samples->frames = (std::int64_t) (length / bytesPerFrame);

        // Chunks are padded to an even length.
        offset = body + (std::int64_t) length + (std::int64_t) (length & 1);
    }
    if (!sawFormat && layout.problem.isEmpty())
        layout.problem = "has no format chunk";
    if (layout.float64Samples && layout.float64Samples->start < 0)
        layout.float64Samples.reset(); // no sound: the framework's reader says so
    return layout;
}

/** The file's bytes with a few patched as the reader must see them: the ids of some chunks read as "JUNK", which
    every WAV reader skips, and the size of a cut chunk as what the file holds. */
class PatchedBytesStream final : public juce::InputStream
{
public:
    PatchedBytesStream (std::unique_ptr<juce::InputStream> sourceToRead, std::vector<BytePatch> patchesToApply)
        : source (std::move (sourceToRead))
        , patches (std::move (patchesToApply))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = (std::int64_t) source->getPosition();
        const auto got = source->read (destination, maxBytes);
        auto* bytes = static_cast<char*> (destination);
        for (const auto& patch : patches)
            for (std::int64_t i = std::max (patch.offset, start); i < std::min (patch.offset + 4, start + got); ++i)
                bytes[i - start] = patch.bytes[(size_t) (i - patch.offset)];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<BytePatch> patches;
};

//==================================================================================================
// AIFF: the common chunk's channels and its 80-bit extended sample rate.

double extendedToDouble (const juce::uint8* bytes)
{
    const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    if (exponent == 0x7fff)
        return std::numeric_limits<double>::infinity();
    const auto magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (bytes[0] & 0x80) != 0 ? -magnitude : magnitude;
}

juce::String inspectAiff (juce::InputStream& input, std::vector<BytePatch>& patches,
                          std::optional<Float64Samples>& float64Samples)
{
    const auto fileBytes = input.getTotalLength();
    const auto head = readFileBytes (input, 0, 12);
    if (!holdsTextAt (head, 0, "FORM") || !(holdsTextAt (head, 8, "AIFF") || holdsTextAt (head, 8, "AIFC")))
        return "isn't an AIFF file";

    std::optional<juce::MemoryBlock> common; // channels, frames, bits, rate and, in an AIFC, the compression
    std::int64_t soundOffset = -1;           // of the SSND chunk's header
    std::int64_t offset = 12;
    for (int chunk = 0; chunk < mostChunks && offset + 8 <= fileBytes; ++chunk)
    {
        const auto header = readFileBytes (input, offset, 8);
        if (header.getSize() < 8)
            break;
        const auto length = (std::int64_t) readBigEndian32 (rawBytes (header) + 4);
        if (holdsTextAt (header, 0, "COMM") && !common)
        {
            common = readFileBytes (input, offset + 8, length >= 22 ? 22 : 18);
            if (common->getSize() < 18)
                return "has a damaged common chunk";
            const auto* c = rawBytes (*common);
            if (auto problem = checkChannelsAndRate ((std::uint64_t) ((c[0] << 8) | c[1]), extendedToDouble (c + 8));
                problem.isNotEmpty())
                return problem;
        }
        else if (holdsTextAt (header, 0, "SSND"))
        {
            soundOffset = offset;
        }
        if (length > fileBytes - offset - 8)
            break;
        offset += 8 + length + (length & 1);
    }
    if (!common)
        return "has no common chunk";

    // Sound cut short, as in a WAV: shown to the reader as the whole frames that are there. The chunk holds an
    // offset and a block size before its samples.
    const auto soundHeader = soundOffset >= 0 ? readFileBytes (input, soundOffset, 16) : juce::MemoryBlock();
    if (soundHeader.getSize() < 16)
        return {};
    const auto* c = rawBytes (*common);
    const auto channels = (std::int64_t) ((c[0] << 8) | c[1]);
    const auto claimedFrames = (std::uint64_t) readBigEndian32 (c + 2);
    const auto bits = (c[6] << 8) | c[7];
    const auto bytesPerFrame = (channels * bits) / 8; // as the framework's reader counts
    const auto sampleRate = extendedToDouble (c + 8);
    const auto soundBytes = (std::int64_t) readBigEndian32 (rawBytes (soundHeader) + 4);
    const auto samplesStart = soundOffset + 16 + (std::int64_t) readBigEndian32 (rawBytes (soundHeader) + 8);
    if (bytesPerFrame <= 0)
        return {};
    const auto heldBytes =
        std::max<std::int64_t> (0, std::min<std::int64_t> (fileBytes, soundOffset + 8 + soundBytes) - samplesStart);
    const auto heldFrames = (std::uint64_t) (heldBytes / bytesPerFrame);
    if (bits == 64 && (holdsTextAt (*common, 18, "fl64") || holdsTextAt (*common, 18, "FL64")))
        float64Samples = Float64Samples {samplesStart, (std::int64_t) std::min (claimedFrames, heldFrames),
                                         (unsigned int) channels, sampleRate, true};
    if (soundBytes <= fileBytes - soundOffset - 8)
        return {};
    if (heldFrames == 0)
        return cutShortText (0, claimedFrames, sampleRate);
    patches.push_back (chunkSize (soundOffset + 4, (std::uint32_t) (heldFrames * (std::uint64_t) bytesPerFrame), true));
    return {};
}

//==================================================================================================
// FLAC and Ogg: a signature, and for FLAC the stream information's rate and channels.

juce::String inspectFlac (juce::InputStream& input)
{
    const auto start = afterLeadingId3Tags (input);
    const auto head = readFileBytes (input, start, 8 + 34);
    if (!holdsTextAt (head, 0, "fLaC"))
        return "isn't a FLAC file";
    if (head.getSize() < 8 + 34 || (rawBytes (head)[4] & 0x7f) != 0)
        return "has no stream information";
    const auto* info = rawBytes (head) + 8;
    const auto sampleRate =
        (double) (((std::uint32_t) info[10] << 12) | ((std::uint32_t) info[11] << 4) | (info[12] >> 4));
    const auto channels = (std::uint64_t) (((info[12] >> 1) & 7) + 1);
    return checkChannelsAndRate (channels, sampleRate);
}

//==================================================================================================
// FLAC's true length: the frame that ends the file says which sample it starts at and how many it holds.
// A frame's header carries a CRC-8 and the whole frame a CRC-16, so a frame is recognised only where an
// encoder wrote one.

constexpr int flacShortTailBytes = 1 << 15;
constexpr int flacTailBytes = 1 << 20; // far beyond the largest frame any encoder writes
constexpr int mostFlacFrameCandidates = 64;
constexpr int plausibleFlacFramesPerByte = 64; // far beyond any recorded music, quiet or not
constexpr int id3v1Bytes = 128;

juce::uint8 flacCrc8 (const juce::uint8* bytes, size_t count)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint16_t flacCrc16 (const juce::uint8* bytes, size_t count)
{
    static const auto table = []
    {
        std::array<std::uint16_t, 256> entries {};
        for (unsigned value = 0; value < 256; ++value)
        {
            auto crc = (std::uint16_t) (value << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
            entries[value] = crc;
        }
        return entries;
    }();

    std::uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = (std::uint16_t) ((crc << 8) ^ table[(size_t) ((crc >> 8) ^ bytes[i])]);
    return crc;
}

struct FlacFrameHeader
{
    std::uint64_t firstSample = 0;
    std::uint32_t blockSize = 0;
};

/** The frame header at `bytes` (up to `available` bytes), when it is one whose CRC-8 holds. */
std::optional<FlacFrameHeader> readFlacFrameHeader (const juce::uint8* bytes, size_t available, unsigned channels,
                                                    std::uint32_t fixedBlockSize)
{
    if (available < 6 || bytes[0] != 0xff || (bytes[1] & 0xfe) != 0xf8 || (bytes[3] & 1) != 0)
        return std::nullopt;
    const bool variableBlocks = (bytes[1] & 1) != 0;
    const auto blockCode = bytes[2] >> 4;
    const auto rateCode = bytes[2] & 0x0f;
    const auto channelCode = (unsigned) (bytes[3] >> 4);
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || (channelCode < 8 ? channelCode + 1 : 2u) != channels)
        return std::nullopt;

    // The frame (fixed blocks) or sample (variable blocks) number, coded the way UTF-8 codes characters.
    size_t at = 4;
    const auto lead = bytes[at++];
    int continuations = 0;
    std::uint64_t number = 0;
    if (lead < 0x80)
        number = lead;
    else if ((lead & 0xe0) == 0xc0)
        number = lead & 0x1f, continuations = 1;
    else if ((lead & 0xf0) == 0xe0)
        number = lead & 0x0f, continuations = 2;
    else if ((lead & 0xf8) == 0xf0)
        number = lead & 0x07, continuations = 3;
    else if ((lead & 0xfc) == 0xf8)
        number = lead & 0x03, continuations = 4;
    else if ((lead & 0xfe) == 0xfc)
        number = lead & 0x01, continuations = 5;
    else if (lead == 0xfe && variableBlocks)
        continuations = 6;
    else
        return std::nullopt;
    const size_t extraBytes = (blockCode == 6   ? 1u
                               : blockCode == 7 ? 2u
                                                : 0u) +
                              (rateCode == 12                       ? 1u
                               : (rateCode == 13 || rateCode == 14) ? 2u
                                                                    : 0u);
    if (available < at + (size_t) continuations + extraBytes + 1)
        return std::nullopt;
    for (int i = 0; i < continuations; ++i)
    {
        const auto next = bytes[at++];
        if ((next & 0xc0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (next & 0x3f);
    }

    FlacFrameHeader header;
    if (blockCode == 1)
        header.blockSize = 192;
    else if (blockCode <= 5)
        header.blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6)
        header.blockSize = bytes[at] + 1u;
    else if (blockCode == 7)
        header.blockSize = ((std::uint32_t) bytes[at] << 8 | bytes[at + 1]) + 1u;
    else
        header.blockSize = 256u << (blockCode - 8);
    at += extraBytes;
    if (flacCrc8 (bytes, at) != bytes[at])
        return std::nullopt;
    header.firstSample = variableBlocks ? number : number * fixedBlockSize;
    return header;
}
} // namespace

std::optional<FlacFramesEnd> flacFramesByItsLastFrame (juce::InputStream& input)
{
    const auto fileBytes = (std::int64_t) input.getTotalLength();
    const auto head = readFileBytes (input, afterLeadingId3Tags (input), 8 + 34);
    if (!holdsTextAt (head, 0, "fLaC") || head.getSize() < 8 + 34)
        return std::nullopt;
    const auto* info = rawBytes (head) + 8;
    const auto channels = (unsigned) (((info[12] >> 1) & 7) + 1);
    const auto fixedBlockSize = ((std::uint32_t) info[2] << 8) | info[3]; // the largest block; all but the last

    // Most last frames lie within the last 32 KB; a larger tail only when that one holds none.
    for (const auto tailBytes : {flacShortTailBytes, flacTailBytes})
    {
        const auto tailStart = std::max<std::int64_t> (0, fileBytes - tailBytes);
        const auto tail = readFileBytes (input, tailStart, (int) (fileBytes - tailStart));
        const auto* bytes = rawBytes (tail);
        const auto size = tail.getSize();

        std::vector<size_t> frameEnds {size};
        if (size >= (size_t) id3v1Bytes && holdsTextAt (tail, size - id3v1Bytes, "TAG"))
            frameEnds.push_back (size - id3v1Bytes);
        const auto endsAt = [bytes] (size_t frameStart, size_t end)
        {
            return end >= frameStart + 8 && flacCrc16 (bytes + frameStart, end - frameStart - 2) ==
                                                (std::uint16_t) (bytes[end - 2] << 8 | bytes[end - 1]);
        };

        struct FoundHeader
        {
            size_t at;
            FlacFrameHeader header;
        };
        std::vector<FoundHeader> later; // the headers found after the one looked at
        int candidates = 0;             // a tail packed with headers must not cost a checksum over it for each
        for (auto at = size; at-- > 0 && candidates < mostFlacFrameCandidates;)
        {
            if (bytes[at] != 0xff)
                continue;
            const auto header = readFlacFrameHeader (bytes + at, size - at, channels, fixedBlockSize);
            if (!header)
                continue;
            ++candidates;
            const auto frameEnd = header->firstSample + header->blockSize;
            for (const auto end : frameEnds)
                if (endsAt (at, end))
                    return FlacFramesEnd {(std::int64_t) frameEnd, true};

            // A whole frame that the next one follows, cut (or followed by other bytes): the decoder gives no
            // more than the whole frames and, at most, that one.
            for (const auto& next : later)
                if (next.header.firstSample == frameEnd && endsAt (at, next.at))
                    return FlacFramesEnd {(std::int64_t) (next.header.firstSample + next.header.blockSize), false};
            later.push_back ({at, *header});
        }
        if (tailStart == 0)
            break;
    }
    return std::nullopt;
}

namespace
{
juce::String inspectOgg (juce::InputStream& input)
{
    return holdsTextAt (readFileBytes (input, 0, 4), 0, "OggS") ? juce::String() : juce::String ("isn't an Ogg file");
}

/** True when the first packet of an Ogg file opens an Opus stream, which the framework's Ogg reader (Vorbis
    only) can't decode. The first page holds that packet alone, after its 27-byte header and lacing table. */
bool holdsOpus (juce::InputStream& input)
{
    const auto page = readFileBytes (input, 0, 27 + 255 + 8);
    if (!holdsTextAt (page, 0, "OggS") || page.getSize() < 27)
        return false;
    return holdsTextAt (page, 27 + (size_t) rawBytes (page)[26], "OpusHead");
}

//==================================================================================================
// MP3: a decoder for MPEG audio finds "frames" in any bytes, so the file must show a run of frames that
// follow one another exactly, as only an encoder writes them: where the frame walk would begin, however far behind
// the tags at the front (a tag's padding its size leaves out, a picture written after it).

const char* const freeFormatMp3Reason = "is a free-format MP3, whose frames the program's MP3 decoder can't decode";

/** How far behind the tags at the front a look that must not take long searches for an MP3's first frames. */
constexpr std::int64_t mp3GlanceBytes = 1 << 20;

juce::String inspectMp3 (juce::InputStream& input, std::int64_t searchBytes = std::numeric_limits<std::int64_t>::max())
{
    const auto first = findFirstMp3Frames (input, searchBytes);
    if (!first)
        return "holds no MPEG audio frames";
    if (first->freeFormat)
        return freeFormatMp3Reason;
    return {};
}

//==================================================================================================

juce::String inspectContainer (AudioContainer container, juce::InputStream& input, std::vector<BytePatch>& patches,
                               std::optional<Float64Samples>& float64Samples)
{
    switch (container)
    {
        case AudioContainer::wav:
        {
            auto layout = inspectWav (input);
            patches = std::move (layout.patches);
            float64Samples = layout.float64Samples;
            return layout.problem;
        }
        case AudioContainer::aiff:
            return inspectAiff (input, patches, float64Samples);
        case AudioContainer::flac:
            return inspectFlac (input);
        case AudioContainer::ogg:
            return inspectOgg (input);
        case AudioContainer::mp3:
            return inspectMp3 (input);
        case AudioContainer::mediaContainer: // FFmpeg's reader accepts only its own containers and limits
        case AudioContainer::unknown:        // a format registered by name only (none in the program itself)
            break;
    }
    return {};
}

/** For a file named without a known extension: the container its first bytes show. */
AudioContainer containerOfContent (juce::InputStream& input)
{
    const auto head = readFileBytes (input, 0, 12);
    if ((holdsTextAt (head, 0, "RIFF") || holdsTextAt (head, 0, "RF64")) && holdsTextAt (head, 8, "WAVE"))
        return AudioContainer::wav;
    if (holdsTextAt (head, 0, "FORM"))
        return AudioContainer::aiff;
    if (holdsTextAt (head, 0, "OggS"))
        return AudioContainer::ogg;
    if (holdsTextAt (head, 4, "ftyp") || holdsTextAt (head, 0, "caff"))
        return AudioContainer::mediaContainer;
    const auto start = afterLeadingId3Tags (input);
    if (holdsTextAt (readFileBytes (input, start, 4), 0, "fLaC"))
        return AudioContainer::flac;
    if (inspectMp3 (input).isEmpty())
        return AudioContainer::mp3;
    return AudioContainer::unknown;
}

std::unique_ptr<juce::InputStream> streamFor (const juce::File& file, const std::vector<BytePatch>& patches)
{
    auto stream = openFileToRead (file);
    if (stream == nullptr || patches.empty())
        return stream;
    return std::make_unique<PatchedBytesStream> (std::move (stream), patches);
}

// What the system wouldn't let the program read is another finding than bytes read in whole that are no audio: each
// of these reasons begins with couldNotBeRead, and a check that met a refused read along the way says so instead of
// what it made of the bytes it got.
const char* const couldNotBeRead = "couldn't be read";
const char* const openRefusedReason = "couldn't be read, as the system doesn't let the program open it";
const char* const openFailedReason = "couldn't be read, as the system reported an error while opening it";
const char* const readFailedReason = "couldn't be read, as the system reported an error while reading it";

/** Why openFileToRead gave no stream, by the system's answer to the open, which it leaves in errno: only a refusal is
    a matter of permission; a drive that gives errors is not. Read at once after the open. */
juce::String whyTheOpenFailed()
{
    const auto error = errno;
    return error == EACCES || error == EPERM ? openRefusedReason : openFailedReason;
}

/** The check's reason, or where the system refused a read while it ran, that refusal's. */
juce::String reasonAfterReads (const FileReadWatch& reads, const juce::String& problem)
{
    return reads.systemRefusedARead() && !problem.startsWith (couldNotBeRead) ? juce::String (readFailedReason)
                                                                              : problem;
}

juce::String checkReader (const juce::AudioFormatReader& reader, std::int64_t fileBytes)
{
    if (auto problem = checkChannelsAndRate (reader.numChannels, reader.sampleRate); problem.isNotEmpty())
        return problem;
    if (reader.lengthInSamples < 0)
        return "claims a negative length";
    if (reader.bitsPerSample == 0 || reader.bitsPerSample > 64)
        return "claims " + juce::String (reader.bitsPerSample) + "-bit samples";
    if (reader.lengthInSamples > mostFramesIn (reader, fileBytes))
        return "claims more audio than the file holds";
    return {};
}

/** A FLAC's header may claim more than its frames hold (a cut download, or a lie): its length is where the
    last frame ends, or for a file cut inside a frame, where that frame would have ended. Without a frame that
    ends the file, only a claim recorded sound could fill is believed. */
juce::String trimFlacToItsLastFrame (const juce::File& file, juce::AudioFormatReader& reader, std::int64_t fileBytes)
{
    auto input = openFileToRead (file);
    if (input == nullptr)
        return whyTheOpenFailed();
    const auto end = flacFramesByItsLastFrame (*input);
    if ((!end || !end->endsTheFile) && reader.lengthInSamples > fileBytes * plausibleFlacFramesPerByte)
        return "claims more audio than the file holds";
    if (end)
        reader.lengthInSamples = std::min<std::int64_t> (reader.lengthInSamples, end->frames);
    return {};
}

constexpr int mostFramesPerCompressedByte = 8192; // FLAC's tightest frame: 65535 samples in about a dozen bytes
constexpr int sniffFrames = 4096;
// +60 dBFS: a float file or a codec's overshoot goes past full scale by a few dB, never by a thousand times.
constexpr float loudestRecordedSample = 1000.0f;
const char* const farBeyondFullScaleReason = "decodes to samples far beyond full scale";
const char* const notFiniteReason = "decodes to NaN or infinite samples";

/** What a float reader's decoded samples can hold that no recording does. */
enum class BadSamples
{
    none,
    farBeyondFullScale,
    notFinite
};

/** Whether any sample is NaN, infinite or louder than loudestRecordedSample, in one comparison per sample: the
    magnitudes of IEEE floats order as their bits do, and NaN and the infinities lie above every finite value. No
    early exit, so that the loop vectorises; a clean block, the usual case, costs a fraction of its decoding. */
bool holdsAnyBadSample (const float* samples, int count) noexcept
{
    constexpr auto loudestBits = std::bit_cast<std::uint32_t> (loudestRecordedSample);
    constexpr int lanes = 16; // a whole number of vectors, which the compiler's cheapest vectorising asks for
    std::uint32_t bad = 0;
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
            bad |= (std::uint32_t) ((std::bit_cast<std::uint32_t> (samples[i + lane]) & 0x7fffffffu) > loudestBits);
    for (; i < count; ++i)
        bad |= (std::uint32_t) ((std::bit_cast<std::uint32_t> (samples[i]) & 0x7fffffffu) > loudestBits);
    return bad != 0;
}

BadSamples badSamplesIn (const int* const* channels, int channelCount, int offset, int frames)
{
    auto found = BadSamples::none;
    for (int channel = 0; channel < channelCount; ++channel)
        if (channels[channel] != nullptr)
        {
            // Only float readers are watched: their samples arrive as floats in the integer buffers.
            const auto* samples = reinterpret_cast<const float*> (channels[channel]) + offset;
            if (!holdsAnyBadSample (samples, frames))
                continue;
            if (std::any_of (samples, samples + frames, [] (float sample) { return !std::isfinite (sample); }))
                return BadSamples::notFinite;
            found = BadSamples::farBeyondFullScale;
        }
    return found;
}

/** What every caller reads a float format through. Bytes that only look like frames (a program's tables repeat as
    evenly as an encoder's frames) decode to levels no recording holds, and a damaged float file to NaN or infinite
    samples, anywhere in a file: from the first block that does, the reader gives silence and reports each read as
    failed, so nothing plays, measures or writes it. Integer samples can't go past full scale, so other readers are
    not wrapped. */
class FullScaleWatch final : public juce::AudioFormatReader
{
public:
    explicit FullScaleWatch (std::unique_ptr<juce::AudioFormatReader> readerToWatch)
        : juce::AudioFormatReader (nullptr, readerToWatch->getFormatName())
        , source (std::move (readerToWatch))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
        metadataValues = source->metadataValues;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (seen.load() == BadSamples::none)
        {
            const bool delivered = source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                                                        startSampleInFile, numSamples);
            const auto bad = badSamplesIn (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            if (bad == BadSamples::none)
                return delivered;
            seen.store (bad);
        }
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n (destChannels[channel] + startOffsetInDestBuffer, numSamples, 0);
        return false;
    }

    juce::AudioChannelSet getChannelLayout() override { return source->getChannelLayout(); }

    /** Empty while every block decoded as audio does. */
    juce::String problem() const
    {
        switch (seen.load())
        {
            case BadSamples::farBeyondFullScale:
                return farBeyondFullScaleReason;
            case BadSamples::notFinite:
                return notFiniteReason;
            case BadSamples::none:
                break;
        }
        return {};
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::atomic<BadSamples> seen {BadSamples::none};
};

/** Why the file's first frames are no audio, or empty: they fail to decode, or hold samples no recording holds. No
    more than half the claimed length is read, as a reader's last frames may fall short of what its header claims. */
juce::String lookAtTheFirstFrames (juce::AudioFormatReader& reader)
{
    const auto frames = (int) std::min<juce::int64> (sniffFrames, (reader.lengthInSamples + 1) / 2);
    if (frames <= 0)
        return {};
    juce::AudioBuffer<float> block ((int) reader.numChannels, frames);
    block.clear();
    const bool decoded = reader.read (&block, 0, frames, 0, true, true);
    if (auto problem = problemWhileDecoding (reader); problem.isNotEmpty())
        return problem;
    if (!decoded)
        return "can't be decoded";
    return {};
}
} // namespace

std::int64_t mostFramesIn (const juce::AudioFormatReader& reader, std::int64_t fileBytes)
{
    const auto& name = reader.getFormatName();
    if (name == "WAV file" || name == "AIFF file")
    {
        const auto bytesPerFrame = (std::int64_t) reader.numChannels * (((std::int64_t) reader.bitsPerSample + 7) / 8);
        return std::max<std::int64_t> (0, fileBytes) / std::max<std::int64_t> (1, bytesPerFrame);
    }
    // The tightest packing each codec allows: an MPEG frame of 1152 samples takes at least 24 bytes, a
    // Vorbis packet of at most 4096 frames a byte and its lacing byte, a FLAC frame of 65535 samples about
    // a dozen bytes (what else FFmpeg reads packs no tighter).
    const auto framesPerByte = name == "MP3 file"                                  ? 64
                               : name == "Ogg-Vorbis file"                         ? 2048
                               : (name == "FLAC file" || name.contains ("FFmpeg")) ? mostFramesPerCompressedByte
                                                                                   : 0;
    if (framesPerByte > 0)
    {
        if (fileBytes > std::numeric_limits<std::int64_t>::max() / framesPerByte)
            return std::numeric_limits<std::int64_t>::max();
        return std::max<std::int64_t> (0, fileBytes) * framesPerByte;
    }
    return std::numeric_limits<std::int64_t>::max();
}

juce::String whyNotARegularFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return "is missing";
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::path (file.getFullPathName().toStdString()), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "is missing";
    if (error)
    {
        // There, but the system won't let the program look: a folder on the way it may not enter, a drive that answers
        // with an error.
        noteReadRefused();
        if (error == std::errc::permission_denied)
            return juce::String (couldNotBeRead) + ", as the system doesn't let the program into its folder";
        return juce::String (couldNotBeRead) + ", as the system couldn't look at it (" + error.message() + ")";
    }
    if (!std::filesystem::is_regular_file (status))
        return std::filesystem::is_directory (status) ? "is a folder" : "isn't a regular file";
    return {};
}

namespace
{
/** How the gate finds the frames of an MP3: by walking them all (the length of an MP3 is the count of its frames), or
    only its first frames, to see that they decode (for a reader that is never handed out: its length is not the
    file's). */
enum class WhichMp3Frames
{
    walked,
    firstOnly
};

/** The first frames looked at for WhichMp3Frames::firstOnly: more than the first frames the gate decodes. */
constexpr std::int64_t firstMp3FramesLookedAt = 16;

/** openAudioFile, with the frames of an MP3 found as `mp3Frames` says, but for reads the system refused. */
OpenedAudioFile checkAndOpen (const juce::File& file, juce::AudioFormatManager& formats, bool byContentToo,
                              WhichMp3Frames mp3Frames)
{
    OpenedAudioFile opened;
    opened.problem = whyNotARegularFile (file);
    if (opened.problem.isNotEmpty())
        return opened;

    auto probe = openFileToRead (file);
    if (probe == nullptr)
    {
        opened.problem = whyTheOpenFailed();
        return opened;
    }
    const auto fileBytes = probe->getTotalLength();

    // Which format reads the file: the first that takes its extension, as the format manager chooses, or
    // for a name without one (a download), the one whose container the bytes show. The file is checked as
    // the container that format reads, whatever extension brought it there.
    juce::AudioFormat* format = nullptr;
    for (int i = 0; i < formats.getNumKnownFormats() && format == nullptr; ++i)
        if (formats.getKnownFormat (i)->canHandleFile (file))
            format = formats.getKnownFormat (i);
    if (format == nullptr && byContentToo)
    {
        const auto container = containerOfContent (*probe);
        for (int i = 0; i < formats.getNumKnownFormats() && format == nullptr; ++i)
            if (formats.getKnownFormat (i)->getFileExtensions().contains (extensionOf (container), true))
                format = formats.getKnownFormat (i);
    }
    if (format != nullptr && containerOfFormat (*format) == AudioContainer::ogg && holdsOpus (*probe))
    {
        // Opus in Ogg: FFmpeg's reader decodes it, the framework's Ogg reader does not.
        format = nullptr;
        for (int i = 0; i < formats.getNumKnownFormats() && format == nullptr; ++i)
            if (containerOfFormat (*formats.getKnownFormat (i)) == AudioContainer::mediaContainer)
                format = formats.getKnownFormat (i);
    }
    if (format == nullptr)
    {
        opened.problem = "isn't a kind of audio file the program reads";
        return opened;
    }
    const auto container = containerOfFormat (*format);

    std::vector<BytePatch> patches;
    std::optional<Float64Samples> float64Samples; // the framework's readers stop at 32 bits
    opened.problem = container == AudioContainer::mp3 && mp3Frames == WhichMp3Frames::firstOnly
                         ? inspectMp3 (*probe, mp3GlanceBytes)
                         : inspectContainer (container, *probe, patches, float64Samples);
    probe.reset();
    if (opened.problem.isNotEmpty())
        return opened;

    auto stream = streamFor (file, patches);
    if (stream == nullptr)
    {
        opened.problem = whyTheOpenFailed();
        return opened;
    }
    auto* streamToWatch = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool framesFilled = true; // an MP3's frames fill the bytes from the first to the last, tags between left out
    if (container == AudioContainer::mp3)
    {
        // The framework decodes the frames; how many there are and where they lie is read from the frames.
        std::shared_ptr<const Mp3FrameIndex> frames;
        if (mp3Frames == WhichMp3Frames::walked)
        {
            frames = mp3FramesOf (file, *stream);
        }
        else if (auto first = indexMp3Frames (*stream, firstMp3FramesLookedAt))
        {
            frames = std::make_shared<const Mp3FrameIndex> (std::move (*first));
        }
        if (frames != nullptr)
        {
            framesFilled = frames->framesFillTheirStretch();
            reader = readMp3ByItsFrames (std::move (stream), std::move (frames), *format);
        }
    }
    else if (float64Samples)
    {
        reader = std::make_unique<Float64PcmReader> (stream.release(), format->getFormatName(), *float64Samples);
    }
    else
    {
        reader.reset (format->createReaderFor (stream.release(), true));
    }
    if (reader == nullptr)
    {
        opened.problem = "can't be decoded";
        return opened;
    }
    opened.problem = checkReader (*reader, fileBytes);
    if (opened.problem.isEmpty() && container == AudioContainer::flac && reader->getFormatName() == "FLAC file")
        opened.problem = trimFlacToItsLastFrame (file, *reader, fileBytes);
    if (opened.problem.isNotEmpty())
        return opened;

    // Integer samples can't go past full scale, and their readers give every frame they're asked for. A format
    // registered by name only is one a test made.
    if (reader->usesFloatingPointData)
    {
        reader = std::make_unique<FullScaleWatch> (std::move (reader));
        if (container != AudioContainer::unknown)
            opened.problem = lookAtTheFirstFrames (*reader);
    }
    // Frames here and there among other bytes that decode as sound all the same: a program's, not an encoder's.
    if (opened.problem.isEmpty() && !framesFilled)
        opened.problem = "holds no MPEG audio frames";
    if (opened.problem.isEmpty())
    {
        opened.reader = std::move (reader);
        opened.stream = streamToWatch;
    }
    return opened;
}

OpenedAudioFile openThroughTheGate (const juce::File& file, juce::AudioFormatManager& formats, bool byContentToo,
                                    WhichMp3Frames mp3Frames)
{
    const FileReadWatch reads;
    auto opened = checkAndOpen (file, formats, byContentToo, mp3Frames);
    opened.problem = reasonAfterReads (reads, opened.problem);
    if (opened.problem.isNotEmpty())
    {
        // Checked on bytes that stopped short, it is not the file: nothing of it is handed out.
        opened.reader.reset();
        opened.stream = nullptr;
    }
    return opened;
}
} // namespace

OpenedAudioFile openAudioFile (const juce::File& file, juce::AudioFormatManager& formats, bool byContentToo)
{
    return openThroughTheGate (file, formats, byContentToo, WhichMp3Frames::walked);
}

OpenedAudioFile openAudioFile (const juce::File& file)
{
    return openAudioFile (file, sharedFormatManager());
}

std::optional<juce::StringPairArray> readerMetadataOf (const juce::File& file)
{
    const auto opened = openThroughTheGate (file, sharedFormatManager(), false, WhichMp3Frames::firstOnly);
    if (!opened)
        return std::nullopt;
    return opened.reader->metadataValues;
}

juce::String problemWhileDecoding (const juce::AudioFormatReader& reader)
{
    const auto* watch = dynamic_cast<const FullScaleWatch*> (&reader);
    return watch != nullptr ? watch->problem() : juce::String();
}

juce::String whyNotAudio (const juce::File& file)
{
    const auto opened = openAudioFile (file);
    if (!opened)
        return opened.problem;
    if (opened.reader->lengthInSamples == 0)
        return "holds no audio frames";
    return {};
}

namespace
{
juce::String whyNotAudioByItsFirstBytes (const juce::File& file)
{
    if (auto problem = whyNotARegularFile (file); problem.isNotEmpty())
        return problem;
    auto probe = openFileToRead (file);
    if (probe == nullptr)
        return whyTheOpenFailed();
    auto& formats = sharedFormatManager();
    juce::AudioFormat* format = nullptr;
    for (int i = 0; i < formats.getNumKnownFormats() && format == nullptr; ++i)
        if (formats.getKnownFormat (i)->canHandleFile (file))
            format = formats.getKnownFormat (i);
    if (format == nullptr)
        return "isn't a kind of audio file the program reads";

    const auto container = containerOfFormat (*format);
    if (container == AudioContainer::mp3)
    {
        // Frames the first megabyte behind the tags doesn't show may lie further on: only what it shows is said.
        const auto first = findFirstMp3Frames (*probe, mp3GlanceBytes);
        return first && first->freeFormat ? freeFormatMp3Reason : "";
    }
    std::vector<BytePatch> patches;
    std::optional<Float64Samples> float64Samples;
    return inspectContainer (container, *probe, patches, float64Samples);
}
} // namespace

juce::String whyNotAudioAtAGlance (const juce::File& file)
{
    const FileReadWatch reads;
    return reasonAfterReads (reads, whyNotAudioByItsFirstBytes (file));
}

bool isReadableAudio (const juce::File& file)
{
    return whyNotAudio (file).isEmpty();
}

} // namespace tarnwick
