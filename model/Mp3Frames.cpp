#include "model/Mp3Frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>

namespace tarnwick
{
namespace
{
/** A run of frames found by a search must be this long, or reach the end of the audio, to be believed: a
    decoder finds "frames" in any bytes, but only an encoder writes several that follow one another exactly. */
constexpr int framesInABelievedRun = 4;

/** Bytes of the file around where the walk reads, so that reading a frame's first bytes costs no system call. */
class ByteWindow
{
public:
    explicit ByteWindow (juce::InputStream& source)
        : input (source)
        , fileBytes (source.getTotalLength())
    {
    }

    std::int64_t size() const noexcept { return fileBytes; }

    /** Up to `count` bytes from `offset` (fewer at the end of the file), or null when none are there. */
    const juce::uint8* at (std::int64_t offset, int count)
    {
        if (offset < 0 || offset >= fileBytes || count > maxRead)
            return nullptr;
        if (offset < windowStart || offset + count > windowStart + windowBytes)
            fill (offset);
        return offset < windowStart + windowBytes ? bytes.data() + (offset - windowStart) : nullptr;
    }

    /** How many bytes `at (offset, …)` gives at most. */
    int availableAt (std::int64_t offset) const noexcept
    {
        return (int) std::clamp<std::int64_t> (fileBytes - offset, 0, maxRead);
    }

    bool holdsText (std::int64_t offset, const char* text)
    {
        const auto length = (int) std::strlen (text);
        const auto* b = at (offset, length);
        return b != nullptr && availableAt (offset) >= length && std::memcmp (b, text, (size_t) length) == 0;
    }

    std::optional<std::uint32_t> bigEndian32 (std::int64_t offset)
    {
        if (availableAt (offset) < 4)
            return std::nullopt;
        const auto* b = at (offset, 4);
        return ((std::uint32_t) b[0] << 24) | ((std::uint32_t) b[1] << 16) | ((std::uint32_t) b[2] << 8) | b[3];
    }

    static constexpr int maxRead = 64;

private:
    static constexpr int capacity = 1 << 16;

    void fill (std::int64_t offset)
    {
        windowStart = offset;
        windowBytes = 0;
        if (input.setPosition (offset))
            windowBytes = std::max (0, input.read (bytes.data(), capacity));
    }

    juce::InputStream& input;
    const std::int64_t fileBytes;
    std::vector<juce::uint8> bytes = std::vector<juce::uint8> (capacity);
    std::int64_t windowStart = -1;
    int windowBytes = 0;
};

/** The ID3v2 tag's whole length when one starts at `offset` (10 bytes of header, its body, a footer), else 0. */
std::int64_t id3TagBytesAt (ByteWindow& window, std::int64_t offset)
{
    const auto* b = window.at (offset, 10);
    if (b == nullptr || window.availableAt (offset) < 10 || std::memcmp (b, "ID3", 3) != 0)
        return 0;
    if (((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
        return 0;
    const auto size = ((std::int64_t) b[6] << 21) | ((std::int64_t) b[7] << 14) | ((std::int64_t) b[8] << 7) | b[9];
    return 10 + size + ((b[5] & 0x10) != 0 ? 10 : 0);
}

/** True when a tag that may follow the last frame of a file (or of one of several joined files) starts here. */
bool tagStartsAt (ByteWindow& window, std::int64_t offset)
{
    return window.holdsText (offset, "TAG") || window.holdsText (offset, "APETAGEX") ||
           window.holdsText (offset, "LYRICSBEGIN") || id3TagBytesAt (window, offset) > 0;
}

struct FrameAt
{
    std::uint32_t header = 0;
    MpegFrameHeader facts;
};

/** The whole frame of the stream that starts at `offset`, or nothing (no header, another stream, cut short). */
std::optional<FrameAt> frameAt (ByteWindow& window, std::int64_t offset, std::optional<std::uint32_t> streamHeader)
{
    const auto header = window.bigEndian32 (offset);
    if (!header)
        return std::nullopt;
    const auto facts = readMpegFrameHeader (*header);
    if (!facts || (streamHeader && !sameMpegStream (*streamHeader, *header)) || offset + facts->bytes > window.size())
        return std::nullopt;
    return FrameAt {*header, *facts};
}

/** True when a frame header of the stream starts at `offset`, whole or not. */
bool headerOfStreamAt (ByteWindow& window, std::int64_t offset, std::uint32_t streamHeader)
{
    const auto header = window.bigEndian32 (offset);
    return header && readMpegFrameHeader (*header) && sameMpegStream (streamHeader, *header);
}

/** True when a run of frames of the stream begins at `offset`: framesInABelievedRun whole frames one after another, or
    fewer that end the file or meet a tag. */
bool runStartsAt (ByteWindow& window, std::int64_t offset, std::optional<std::uint32_t> streamHeader)
{
    auto at = offset;
    for (int frames = 0; frames < framesInABelievedRun; ++frames)
    {
        const auto frame = frameAt (window, at, streamHeader);
        if (!frame)
            return frames > 0 && (at == window.size() || tagStartsAt (window, at));
        streamHeader = frame->header;
        at += frame->facts.bytes;
    }
    return true;
}

/** Where the next run of frames begins at or after `offset`, passing over ID3v2 tags whole; −1 when none does. */
std::int64_t nextRunFrom (ByteWindow& window, std::int64_t offset, std::optional<std::uint32_t> streamHeader)
{
    while (offset < window.size())
    {
        if (const auto tagBytes = id3TagBytesAt (window, offset); tagBytes > 0)
        {
            offset += tagBytes;
            continue;
        }
        if (runStartsAt (window, offset, streamHeader))
            return offset;
        ++offset;
    }
    return -1;
}

/** True for the frame an encoder writes in front of the audio to describe it (Xing, Info, VBRI): it holds no
    sound, and decoders pass over it. */
bool isEncoderTagFrame (ByteWindow& window, std::int64_t offset, const MpegFrameHeader& frame)
{
    if (!frame.isLayer3)
        return false;
    for (const auto tagOffset : {4 + frame.sideInfoBytes, 4 + frame.sideInfoBytes + (frame.hasChecksum ? 2 : 0)})
        if (tagOffset + 4 <= frame.bytes &&
            (window.holdsText (offset + tagOffset, "Xing") || window.holdsText (offset + tagOffset, "Info")))
            return true;
    return 36 + 4 <= frame.bytes && window.holdsText (offset + 36, "VBRI");
}

/** How many bytes before the layer III frame its main data begins: in the bit reservoir of the frames before. */
std::uint16_t mainDataBeginOf (ByteWindow& window, std::int64_t offset, const MpegFrameHeader& frame)
{
    if (!frame.isLayer3)
        return 0;
    const auto sideInfo = offset + 4 + (frame.hasChecksum ? 2 : 0);
    const auto* b = window.at (sideInfo, 2);
    if (b == nullptr || window.availableAt (sideInfo) < 2)
        return 0;
    return (std::uint16_t) (frame.isMpeg1 ? (((unsigned) b[0] << 1) | ((unsigned) b[1] >> 7)) : (unsigned) b[0]);
}

/** The bytes of main data the frame carries itself, after its header, checksum and side information. */
std::uint16_t mainDataBytesOf (const MpegFrameHeader& frame)
{
    return (std::uint16_t) std::max (0, frame.bytes - 4 - (frame.hasChecksum ? 2 : 0) - frame.sideInfoBytes);
}

//==================================================================================================

/** The frames of the index one after another, as one stream that starts at a given frame: what the framework's
    decoder reads, so that it sees no tag, no stray byte and nothing after the last frame. */
class FrameRunStream final : public juce::InputStream
{
public:
    FrameRunStream (juce::InputStream& fileToRead, const std::vector<Mp3FrameIndex::Run>& runsToRead,
                    std::int64_t firstByte, juce::MemoryBlock frameBefore)
        : file (fileToRead)
        , runs (runsToRead)
        , prefix (std::move (frameBefore))
        , start (firstByte)
        , total (runs.empty() ? 0 : runs.back().streamOffset + runs.back().bytes)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) prefix.getSize() + total - start; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64> (newPosition, 0, getTotalLength());
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        while (done < maxBytes && !isExhausted())
        {
            if (position < (juce::int64) prefix.getSize())
            {
                const auto count =
                    (int) std::min<juce::int64> (maxBytes - done, (juce::int64) prefix.getSize() - position);
                std::memcpy (out + done, static_cast<const char*> (prefix.getData()) + position, (size_t) count);
                done += count;
                position += count;
                continue;
            }
            const auto streamOffset = start + position - (juce::int64) prefix.getSize();
            // The run holding this byte: the last whose stream offset is not beyond it.
            const auto run = std::prev (std::upper_bound (runs.begin(), runs.end(), streamOffset,
                                                          [] (std::int64_t offset, const Mp3FrameIndex::Run& r)
                                                          { return offset < r.streamOffset; }));
            const auto within = streamOffset - run->streamOffset;
            const auto wanted = (int) std::min<std::int64_t> (maxBytes - done, run->bytes - within);
            if (!file.setPosition (run->fileOffset + within))
                break;
            const auto got = file.read (out + done, wanted);
            if (got <= 0)
                break;
            done += got;
            position += got;
            if (got < wanted)
                break;
        }
        return done;
    }

private:
    juce::InputStream& file;
    const std::vector<Mp3FrameIndex::Run>& runs;
    const juce::MemoryBlock prefix; // a frame made to carry the bit reservoir of the first frame
    const std::int64_t start, total;
    juce::int64 position = 0;
};

class Mp3FrameReader final : public juce::AudioFormatReader
{
public:
    Mp3FrameReader (std::unique_ptr<juce::InputStream> fileToRead, std::shared_ptr<const Mp3FrameIndex> frameIndex,
                    juce::AudioFormat& format)
        : juce::AudioFormatReader (nullptr, format.getFormatName())
        , file (std::move (fileToRead))
        , indexHeld (std::move (frameIndex))
        , index (*indexHeld)
        , mp3Format (format)
        , dropped (2, dropBlockFrames)
    {
        sampleRate = index.sampleRate;
        numChannels = (unsigned int) index.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = index.lengthInSamples();
    }

    /** False when the decoder can't even start on the first frame. */
    bool canDecode() { return startDecoderAt (0); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        bool delivered = true;
        while (numSamples > 0)
        {
            // Outside the frames, and where a decoder started on a frame whose main data lay before it makes
            // nothing: silence.
            const auto silentFrames = [&]() -> juce::int64
            {
                if (startSampleInFile < 0)
                    return -startSampleInFile;
                if (startSampleInFile >= lengthInSamples)
                    return numSamples;
                return 0;
            }();
            if (silentFrames > 0)
            {
                const auto count = (int) std::min<juce::int64> (numSamples, silentFrames);
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, count);
                startOffsetInDestBuffer += count;
                startSampleInFile += count;
                numSamples -= count;
                continue;
            }

            if (!moveDecoderTo (startSampleInFile))
            {
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return false;
            }
            if (startSampleInFile < decoderOrigin)
            {
                const auto count = (int) std::min<juce::int64> (numSamples, decoderOrigin - startSampleInFile);
                clear (destChannels, numDestChannels, startOffsetInDestBuffer, count);
                startOffsetInDestBuffer += count;
                startSampleInFile += count;
                numSamples -= count;
                continue;
            }

            const auto count = (int) std::min<juce::int64> (numSamples, lengthInSamples - startSampleInFile);
            delivered = decodeInto (destChannels, numDestChannels, startOffsetInDestBuffer, count) && delivered;
            startOffsetInDestBuffer += count;
            startSampleInFile += count;
            numSamples -= count;
        }
        return delivered;
    }

private:
    static constexpr int dropBlockFrames = 4096;
    // The decoder starts this many frames before the one holding a position it is sent to: the frames before
    // it must decode whole for its overlap and its synthesis filter to be right.
    static constexpr int leadInFrames = 3;

    static void clear (int* const* channels, int channelCount, int offset, int count)
    {
        for (int channel = 0; channel < channelCount; ++channel)
            if (channels[channel] != nullptr)
                std::fill_n (channels[channel] + offset, count, 0);
    }

    /** Makes the decoder's next sample the one at `position` (or the origin, when the position lies before it). */
    bool moveDecoderTo (juce::int64 position)
    {
        // Where the decoder stands, or a little before: decode up to the position. A position inside the frame
        // it started on that it makes nothing of (see startDecoderAt) needs no new start either.
        const bool beforeTheOrigin =
            decoderPosition == decoderOrigin && position >= decoderFirstSample && position < decoderOrigin;
        const bool aLittleAhead =
            position >= decoderPosition &&
            position - decoderPosition <= (leadInFrames + 1) * (juce::int64) index.samplesPerFrame;
        if (decoder == nullptr || !(aLittleAhead || beforeTheOrigin))
            if (!startDecoderAt (position))
                return false;

        while (decoderPosition < position)
        {
            const auto count = (int) std::min<juce::int64> (dropBlockFrames, position - decoderPosition);
            decodeInto (dropped.getArrayOfWritePointers(), 2, 0, count);
        }
        return true;
    }

    /** A layer III frame of silence in front of the frame `first`, whose main data region ends with the bytes
        of main data the frames before `first` carry that its own main data begins with: a decoder started on
        it decodes `first` whole, as when the file is decoded from its front. Empty when `first` needs none. */
    juce::MemoryBlock reservoirCarrierFor (juce::int64 first)
    {
        const auto reach = (int) index.mainDataBegin[(size_t) first];
        if (first == 0 || reach == 0)
            return {};

        juce::uint8 headerBytes[4];
        if (!file->setPosition (index.frameOffsets[(size_t) first]) || file->read (headerBytes, 4) != 4)
            return {};
        // The same stream at its highest bit rate, with no checksum: room for the longest reach.
        auto header = ((std::uint32_t) headerBytes[0] << 24) | ((std::uint32_t) headerBytes[1] << 16) |
                      ((std::uint32_t) headerBytes[2] << 8) | headerBytes[3];
        header = (header & ~((15u << 12) | (1u << 9))) | (14u << 12) | (1u << 16);
        const auto carrier = readMpegFrameHeader (header);
        if (!carrier || carrier->bytes - 4 - carrier->sideInfoBytes < reach)
            return {};

        // Zeros: the header, side information saying no main data and no sound, then the reservoir at the end.
        juce::MemoryBlock frame ((size_t) carrier->bytes, true);
        auto* bytes = static_cast<juce::uint8*> (frame.getData());
        for (int i = 0; i < 4; ++i)
            bytes[i] = (juce::uint8) (header >> (8 * (3 - i)));
        auto filled = 0;
        for (auto earlier = first - 1; earlier >= 0 && filled < reach; --earlier)
        {
            const auto dataBytes = (int) index.mainDataBytes[(size_t) earlier];
            const auto frameEnd = frameEndOf (earlier);
            const auto count = std::min (dataBytes, reach - filled);
            filled += count;
            if (!file->setPosition (frameEnd - count) || file->read (bytes + carrier->bytes - filled, count) != count)
                return {};
        }
        return frame;
    }

    /** The byte after the frame's last. */
    juce::int64 frameEndOf (juce::int64 frame) const
    {
        const auto run = std::prev (std::upper_bound (index.runs.begin(), index.runs.end(), frame,
                                                      [] (juce::int64 frameIndex, const Mp3FrameIndex::Run& r)
                                                      { return frameIndex < r.firstFrame; }));
        const auto next = frame + 1;
        if (next < index.frameCount() && (std::next (run) == index.runs.end() || next < std::next (run)->firstFrame))
            return index.frameOffsets[(size_t) next];
        return run->fileOffset + run->bytes;
    }

    /** A fresh decoder on the frames from far enough before the frame holding `position`. */
    bool startDecoderAt (juce::int64 position)
    {
        decoder.reset();
        if (index.frameCount() == 0)
            return false;

        const auto frame = std::clamp<juce::int64> (position / index.samplesPerFrame, 0, index.frameCount() - 1);
        const auto first = std::max<juce::int64> (0, frame - leadInFrames);
        auto carrier = reservoirCarrierFor (first);
        const bool carried = !carrier.isEmpty();
        const auto run = std::prev (std::upper_bound (index.runs.begin(), index.runs.end(), first,
                                                      [] (juce::int64 frameIndex, const Mp3FrameIndex::Run& r)
                                                      { return frameIndex < r.firstFrame; }));
        const auto firstByte = run->streamOffset + (index.frameOffsets[(size_t) first] - run->fileOffset);

        decoder.reset (
            mp3Format.createReaderFor (new FrameRunStream (*file, index.runs, firstByte, std::move (carrier)), true));
        if (decoder == nullptr)
            return false;

        // A decoder makes nothing of a first frame whose main data lay in frames it never saw.
        // The carrier's silence stands before the first frame; without one, a decoder makes nothing of a first
        // frame whose main data lay in frames it never saw (only a file cut at its front starts so).
        decoderFirstSample = first * index.samplesPerFrame;
        decoderOrigin = decoderFirstSample + (carried                                   ? -index.samplesPerFrame
                                              : index.mainDataBegin[(size_t) first] > 0 ? index.samplesPerFrame
                                                                                        : 0);
        decoderPosition = decoderOrigin;
        return true;
    }

    /** The decoder's next `count` samples into the channels (as floats in the integer buffers). */
    bool decodeInto (int* const* channels, int channelCount, int offset, int count)
    {
        const bool delivered =
            decoder->readSamples (channels, channelCount, offset, decoderPosition - decoderOrigin, count);
        decoderPosition += count;
        return delivered;
    }

    std::unique_ptr<juce::InputStream> file;
    const std::shared_ptr<const Mp3FrameIndex> indexHeld;
    const Mp3FrameIndex& index;
    juce::AudioFormat& mp3Format;
    std::unique_ptr<juce::AudioFormatReader> decoder;
    juce::int64 decoderFirstSample = 0; // where the frame the decoder started on begins
    juce::int64 decoderOrigin = 0;      // the sample of the track the decoder's first sample stands for
    juce::int64 decoderPosition = 0;    // the sample of the track the decoder gives next
    juce::AudioBuffer<int> dropped;     // what the decoder gives before a position it was sent to
};
} // namespace

std::optional<MpegFrameHeader> readMpegFrameHeader (std::uint32_t header) noexcept
{
    static constexpr int kbpsVersion1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // layer III
    };
    static constexpr int kbpsVersion2[3][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static constexpr int ratesVersion1[3] = {44100, 48000, 32000};

    if ((header & 0xffe00000) != 0xffe00000)
        return std::nullopt;
    const auto version = (header >> 19) & 3; // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    const auto layerBits = (header >> 17) & 3;
    const auto bitrateIndex = (header >> 12) & 15;
    const auto rateIndex = (header >> 10) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    MpegFrameHeader frame;
    const auto layer = (int) (3 - layerBits); // 0 layer I, 1 layer II, 2 layer III
    frame.isMpeg1 = version == 3;
    frame.isLayer3 = layer == 2;
    const auto kbps = frame.isMpeg1 ? kbpsVersion1[layer][bitrateIndex] : kbpsVersion2[layer][bitrateIndex];
    frame.sampleRate = ratesVersion1[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    frame.channels = ((header >> 6) & 3) == 3 ? 1 : 2;
    frame.hasChecksum = ((header >> 16) & 1) == 0;
    const auto padding = (int) ((header >> 9) & 1);
    if (layer == 0)
    {
        frame.bytes = (12 * kbps * 1000 / frame.sampleRate + padding) * 4;
        frame.samples = 384;
        return frame;
    }
    const auto halfFrames = frame.isLayer3 && !frame.isMpeg1;
    frame.bytes = (halfFrames ? 72 : 144) * kbps * 1000 / frame.sampleRate + padding;
    frame.samples = halfFrames ? 576 : 1152;
    if (frame.isLayer3)
        frame.sideInfoBytes = frame.isMpeg1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
    return frame;
}

bool sameMpegStream (std::uint32_t first, std::uint32_t next) noexcept
{
    constexpr std::uint32_t versionLayerRate = (3u << 19) | (3u << 17) | (3u << 10);
    const auto mono = [] (std::uint32_t header) { return ((header >> 6) & 3) == 3; };
    return (first & versionLayerRate) == (next & versionLayerRate) && mono (first) == mono (next);
}

std::int64_t afterLeadingId3Tags (juce::InputStream& input)
{
    ByteWindow window (input);
    std::int64_t offset = 0;
    for (int tag = 0; tag < 4; ++tag) // a few tags in a row happen; more is not a tag but a trap
    {
        const auto tagBytes = id3TagBytesAt (window, offset);
        if (tagBytes == 0)
            break;
        offset += tagBytes;
    }
    return offset;
}

std::optional<Mp3FrameIndex> indexMp3Frames (juce::InputStream& input)
{
    const auto start = afterLeadingId3Tags (input);
    auto window = std::make_unique<ByteWindow> (input);

    auto at = nextRunFrom (*window, start, std::nullopt);
    if (at < 0)
        return std::nullopt;
    const auto streamHeader = *window->bigEndian32 (at);

    Mp3FrameIndex index;
    const auto first = readMpegFrameHeader (streamHeader);
    index.samplesPerFrame = first->samples;
    index.sampleRate = first->sampleRate;
    index.channels = first->channels;

    const auto addFrame =
        [&index] (std::int64_t offset, int bytes, std::uint16_t mainDataBegin, std::uint16_t mainDataBytes)
    {
        auto& runs = index.runs;
        if (runs.empty() || runs.back().fileOffset + runs.back().bytes != offset)
        {
            const auto streamOffset = runs.empty() ? 0 : runs.back().streamOffset + runs.back().bytes;
            runs.push_back ({offset, 0, index.frameCount(), streamOffset});
        }
        runs.back().bytes += bytes;
        index.frameOffsets.push_back (offset);
        index.mainDataBegin.push_back (mainDataBegin);
        index.mainDataBytes.push_back (mainDataBytes);
    };

    while (at >= 0 && at < window->size())
    {
        const auto frame = frameAt (*window, at, streamHeader);
        if (!frame)
        {
            // Bytes that are no frame of the stream: a tag between joined files, or damage. A last frame cut
            // short is no frame either.
            at = nextRunFrom (*window, at + 1, streamHeader);
            continue;
        }
        const auto next = at + frame->facts.bytes;
        // A frame is believed when the next frame, a tag or the end of the file follows it.
        const bool followed =
            next == window->size() || headerOfStreamAt (*window, next, streamHeader) || tagStartsAt (*window, next);
        if (!followed)
        {
            at = nextRunFrom (*window, at + 1, streamHeader);
            continue;
        }
        if (!isEncoderTagFrame (*window, at, frame->facts))
            addFrame (at, frame->facts.bytes, mainDataBeginOf (*window, at, frame->facts),
                      mainDataBytesOf (frame->facts));
        at = next;
    }

    if (index.frameCount() == 0)
        return std::nullopt;
    return index;
}

std::shared_ptr<const Mp3FrameIndex> mp3FramesOf (const juce::File& file, juce::InputStream& input)
{
    struct Kept
    {
        juce::String path;
        juce::int64 bytes;
        juce::int64 modifiedMs;
        std::shared_ptr<const Mp3FrameIndex> index;
    };
    // A file is opened several times in a row (checked, then opened to play or measure), and an index takes about a
    // byte for every 30 of the file's: a few dozen are kept, the most recently used in front.
    static constexpr size_t mostKept = 32;
    static std::mutex keptLock;
    static std::list<Kept> kept;

    const Kept key {
        file.getFullPathName(), input.getTotalLength(), file.getLastModificationTime().toMilliseconds(), {}};
    {
        const std::scoped_lock lock (keptLock);
        for (auto entry = kept.begin(); entry != kept.end(); ++entry)
            if (entry->path == key.path && entry->bytes == key.bytes && entry->modifiedMs == key.modifiedMs)
            {
                kept.splice (kept.begin(), kept, entry);
                return entry->index;
            }
    }

    auto found = indexMp3Frames (input);
    if (!found)
        return nullptr;
    auto index = std::make_shared<const Mp3FrameIndex> (std::move (*found));

    const std::scoped_lock lock (keptLock);
    kept.push_front ({key.path, key.bytes, key.modifiedMs, index});
    if (kept.size() > mostKept)
        kept.pop_back();
    return index;
}

bool mp3BeginsInsideItsBitReservoir (const juce::File& file)
{
    const auto input = file.createInputStream();
    if (input == nullptr)
        return false;
    const auto index = mp3FramesOf (file, *input);
    return index != nullptr && index->frameCount() > 0 && index->mainDataBegin.front() > 0;
}

std::unique_ptr<juce::AudioFormatReader> readMp3ByItsFrames (std::unique_ptr<juce::InputStream> file,
                                                             std::shared_ptr<const Mp3FrameIndex> index,
                                                             juce::AudioFormat& mp3Format)
{
    if (file == nullptr || index == nullptr || index->frameCount() == 0)
        return nullptr;
    auto reader = std::make_unique<Mp3FrameReader> (std::move (file), std::move (index), mp3Format);
    if (!reader->canDecode())
        return nullptr;
    return reader;
}
} // namespace tarnwick
