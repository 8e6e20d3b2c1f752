#include "model/Mp3Frames.h"

#include "model/FileReads.h"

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

/** The longest frame a free-format stream may have: the framework's decoder holds no longer one. */
constexpr int longestFreeFormatFrame = 2880;

/** The most bytes of main data a layer III frame may take from the frames before it. */
int largestReservoir (bool isMpeg1) noexcept
{
    return isMpeg1 ? 511 : 255;
}

std::uint32_t bigEndian32At (const juce::uint8* b) noexcept
{
    return ((std::uint32_t) b[0] << 24) | ((std::uint32_t) b[1] << 16) | ((std::uint32_t) b[2] << 8) | b[3];
}

/** Where the first of `count` bytes that may begin a frame header lies: 0xFF, then a byte whose three high bits are
    set (the last byte when it is 0xFF, whose next one is not at hand); `count` when none does. A tag's bytes are
    searched for frames, as fast as they come from the file: 64 bytes at a time, sixteen to a register, of which in a
    cover a few hold 0xFF and fewer a frame's sync. */
int firstSyncIn (const juce::uint8* bytes, int count) noexcept
{
    using Sixteen = juce::uint8 __attribute__ ((vector_size (16)));
    const auto syncsAt = [bytes] (int offset)
    {
        Sixteen here, next;
        std::memcpy (&here, bytes + offset, sizeof (here));
        std::memcpy (&next, bytes + offset + 1, sizeof (next));
        return (here == 0xff) & ((next & 0xe0) == 0xe0);
    };
    int at = 0;
    for (; at + 64 + 1 <= count; at += 64)
    {
        const auto syncs = syncsAt (at) | syncsAt (at + 16) | syncsAt (at + 32) | syncsAt (at + 48);
        std::uint64_t halves[2];
        std::memcpy (halves, &syncs, sizeof (halves));
        if ((halves[0] | halves[1]) != 0)
            break;
    }
    for (; at < count; ++at)
        if (bytes[at] == 0xff && (at + 1 == count || (bytes[at + 1] & 0xe0) == 0xe0))
            return at;
    return count;
}

/** The file's bytes around where the walk reads, read from the front to the end in large blocks, each byte once:
    what the walk looks at ahead of it stays in the block, what it has passed is dropped. */
class ByteWindow
{
public:
    /** Reads blocks of `firstBlockBytes`, twice as many each time it reads on, up to 64 KB: a look at the front
        reads little, a walk through the whole file reads it in blocks that stay in the processor's cache while it
        looks at their headers. */
    ByteWindow (juce::InputStream& source, int firstBlockBytes)
        : input (source)
        , fileBytes (source.getTotalLength())
        , blockBytes (firstBlockBytes)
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
        return offset < windowStart + windowBytes ? bytes.get() + (offset - windowStart) : nullptr;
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
        return bigEndian32At (at (offset, 4));
    }

    /** What a search looks for: where a frame header may start (its eleven sync bits), and an ID3v2 tag ('I'), and
        the other tags (an ID3v1 tag, an APE tag's header or footer and a Lyrics3 tag's end: 'T', 'A', 'L'). */
    enum class Candidates
    {
        frames,
        framesAndId3,
        framesAndTags
    };

    /** The first offset from `offset` on, before `end`, whose byte may start what `wanted` says; `end` when there is
        none. */
    std::int64_t nextCandidate (std::int64_t offset, std::int64_t end, Candidates wanted)
    {
        while (offset < end)
        {
            const auto* b = at (offset, 1);
            if (b == nullptr)
                return end;
            const auto inWindow = (int) std::min<std::int64_t> (end - offset, windowStart + windowBytes - offset);
            if (wanted == Candidates::frames)
            {
                if (const auto found = firstSyncIn (b, inWindow); found < inWindow)
                    return offset + found;
            }
            else
            {
                const bool otherTagsToo = wanted == Candidates::framesAndTags;
                for (int i = 0; i < inWindow; ++i)
                    if (b[i] == 0xff || b[i] == 'I' || (otherTagsToo && (b[i] == 'T' || b[i] == 'A' || b[i] == 'L')))
                        return offset + i;
            }
            offset += inWindow;
        }
        return end;
    }

    /** The bytes from `offset` to the end of what the window holds (at least maxRead, or to the end of the file),
        their count in `count`; null when there are none. */
    const juce::uint8* span (std::int64_t offset, int& count)
    {
        count = 0;
        if (at (offset, std::max (1, availableAt (offset))) == nullptr)
            return nullptr;
        count = (int) (windowStart + windowBytes - offset);
        return bytes.get() + (offset - windowStart);
    }

    /** Keeps the bytes from `offset` on (which the window holds) and reads on after them, a whole block. */
    void readOnFrom (std::int64_t offset) { fill (offset); }

    static constexpr int maxRead = 64;

private:
    // Blocks that stay in the processor's cache while the walk looks at their headers, few enough calls to read them.
    static constexpr int largestBlock = 1 << 17;

    void fill (std::int64_t offset)
    {
        // Keeps what lies from `offset` on and reads on after it; anything else starts a new block there.
        if (offset >= windowStart && offset < windowStart + windowBytes)
        {
            const auto kept = (int) (windowStart + windowBytes - offset);
            std::memmove (bytes.get(), bytes.get() + (offset - windowStart), (size_t) kept);
            windowStart = offset;
            windowBytes = kept;
        }
        else
        {
            windowStart = offset;
            windowBytes = 0;
            if (!input.setPosition (offset))
            {
                fileBytes = std::min (fileBytes, offset);
                return;
            }
        }
        while (windowBytes < blockBytes)
        {
            const auto got = input.read (bytes.get() + windowBytes, blockBytes - windowBytes);
            if (got <= 0)
            {
                // A read that fails (an I/O error, the file cut meanwhile) ends the bytes there: nothing after it
                // is looked at as if it had been read.
                fileBytes = std::min (fileBytes, windowStart + windowBytes);
                break;
            }
            windowBytes += got;
        }
        blockBytes = std::min (largestBlock, 2 * blockBytes);
    }

    juce::InputStream& input;
    std::int64_t fileBytes;
    int blockBytes;
    std::unique_ptr<juce::uint8[]> bytes = std::make_unique_for_overwrite<juce::uint8[]> (largestBlock);
    std::int64_t windowStart = 0;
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

/** An APE tag's header or footer: "APETAGEX", its version, the bytes of its items and footer, the count of its
    items and its flags, all little-endian. */
struct ApeTagEnd
{
    std::int64_t itemsAndFooterBytes = 0;
    bool isHeader = false;
    bool hasHeader = false;
};

std::optional<ApeTagEnd> apeTagEndAt (ByteWindow& window, std::int64_t offset)
{
    const auto* b = window.at (offset, 32);
    if (b == nullptr || window.availableAt (offset) < 32 || std::memcmp (b, "APETAGEX", 8) != 0)
        return std::nullopt;
    const auto littleEndian = [b] (int at)
    {
        return (std::uint32_t) b[at] | ((std::uint32_t) b[at + 1] << 8) | ((std::uint32_t) b[at + 2] << 16) |
               ((std::uint32_t) b[at + 3] << 24);
    };
    const auto bytes = (std::int64_t) littleEndian (12);
    const auto flags = littleEndian (20);
    if (bytes < 32)
        return std::nullopt;
    return ApeTagEnd {bytes, (flags & (1u << 29)) != 0, (flags & (1u << 31)) != 0};
}

/** The length that a tag starting at `offset` claims for itself: an ID3v2 tag, and with `otherTagsToo` an ID3v1 tag
    or an APE tag by its header; 0 when none starts there. A claim only: what lies where it points is for the caller
    to look at. */
std::int64_t claimedTagBytesAt (ByteWindow& window, std::int64_t offset, bool otherTagsToo)
{
    if (const auto id3 = id3TagBytesAt (window, offset); id3 > 0 || !otherTagsToo)
        return id3;
    if (window.holdsText (offset, "TAG"))
        return 128;
    if (const auto ape = apeTagEndAt (window, offset); ape && ape->isHeader)
        return 32 + ape->itemsAndFooterBytes;
    return 0;
}

/** Where a tag that ends with what starts at `offset` begins, and where it ends: an APE tag by its footer (its items
    and any header before it) or a Lyrics3 v2 tag by its size and "LYRICS200"; nothing when none ends there. */
std::optional<std::pair<std::int64_t, std::int64_t>> tagEndingAt (ByteWindow& window, std::int64_t offset)
{
    if (const auto ape = apeTagEndAt (window, offset); ape && !ape->isHeader)
    {
        const auto start = offset + 32 - ape->itemsAndFooterBytes - (ape->hasHeader ? 32 : 0);
        const auto header = ape->hasHeader ? apeTagEndAt (window, start) : std::nullopt;
        if (start >= 0 && (!ape->hasHeader || (header && header->isHeader)))
            return std::pair {start, offset + 32};
        return std::nullopt;
    }
    if (offset >= 6 && window.holdsText (offset, "LYRICS200"))
    {
        // Six digits before it give the bytes from "LYRICSBEGIN" up to them.
        const auto* digits = window.at (offset - 6, 6);
        std::int64_t bytes = 0;
        for (int i = 0; digits != nullptr && i < 6; ++i)
        {
            if (digits[i] < '0' || digits[i] > '9')
                return std::nullopt;
            bytes = 10 * bytes + (digits[i] - '0');
        }
        const auto start = offset - 6 - bytes;
        if (digits != nullptr && start >= 0 && window.holdsText (start, "LYRICSBEGIN"))
            return std::pair {start, offset + 9};
    }
    return std::nullopt;
}

/** True when a tag that may follow the last frame of a file (or of one of several joined files) starts here. */
bool tagStartsAt (ByteWindow& window, std::int64_t offset)
{
    return window.holdsText (offset, "TAG") || window.holdsText (offset, "APETAGEX") ||
           window.holdsText (offset, "LYRICSBEGIN") || id3TagBytesAt (window, offset) > 0;
}

bool isFreeFormatHeader (std::uint32_t header) noexcept
{
    return ((header >> 12) & 15) == 0;
}

/** What the walk knows of the stream once it has found it: its first header, and for free format its frames' length. */
struct Stream
{
    std::uint32_t header = 0;
    int freeFormatBytes = 0;

    /** The facts of a header of the stream, remembered for the two last asked about (a stream's frames mostly
        differ only by their padding). */
    std::optional<MpegFrameHeader> factsOf (std::uint32_t frameHeader) const
    {
        for (auto& known : remembered)
            if (known.header == frameHeader && known.facts)
                return known.facts;
        auto& slot = remembered[next++ & 1];
        slot = {frameHeader, readMpegFrameHeader (frameHeader, freeFormatBytes)};
        return slot.facts;
    }

private:
    struct Remembered
    {
        std::uint32_t header = 0;
        std::optional<MpegFrameHeader> facts;
    };
    mutable std::array<Remembered, 2> remembered {};
    mutable unsigned next = 0;
};

/** How many bytes before the layer III frame its main data begins: in the bit reservoir of the frames before. */
int mainDataBeginOf (const juce::uint8* sideInfo, bool isMpeg1) noexcept
{
    return isMpeg1 ? (int) (((unsigned) sideInfo[0] << 1) | ((unsigned) sideInfo[1] >> 7)) : (int) sideInfo[0];
}

/** The bytes of main data the frame carries itself, after its header, checksum and side information. */
int mainDataBytesOf (const MpegFrameHeader& frame)
{
    return std::max (0, frame.bytes - 4 - (frame.hasChecksum ? 2 : 0) - frame.sideInfoBytes);
}

/** Where the side information begins in a layer III frame. */
int sideInfoOffset (const MpegFrameHeader& frame)
{
    return 4 + (frame.hasChecksum ? 2 : 0);
}

struct FrameAt
{
    std::uint32_t header = 0;
    MpegFrameHeader facts;
    /** The frame an encoder writes in front of the audio to describe it (Xing, Info, VBRI): it holds no sound,
        and decoders pass over it. */
    bool describesTheAudio = false;
    int mainDataBegin = 0; // layer III: how far back in the reservoir its main data begins
};

/** True when the first bytes of a layer III frame of `frameBytes` (`available` of them at hand) hold the text of an
    encoder's describing frame. */
inline bool describesTheAudio (const juce::uint8* bytes, int available, int frameBytes, int sideInfoBytes,
                               bool hasChecksum) noexcept
{
    constexpr std::uint32_t xing = 0x58696e67, info = 0x496e666f, vbri = 0x56425249; // "Xing", "Info", "VBRI"
    const auto textAt = [&] (int at)
    { return at + 4 <= frameBytes && at + 4 <= available ? bigEndian32At (bytes + at) : 0u; };
    const auto tagAt = 4 + sideInfoBytes;
    return textAt (tagAt) == xing || textAt (tagAt) == info || textAt (36) == vbri ||
           (hasChecksum && (textAt (tagAt + 2) == xing || textAt (tagAt + 2) == info));
}

/** The whole frame of the stream that starts at `offset`, or nothing (no header, another stream, cut short). */
std::optional<FrameAt> frameAt (ByteWindow& window, std::int64_t offset, const Stream& stream)
{
    const auto available = window.availableAt (offset);
    const auto* bytes = window.at (offset, available);
    if (bytes == nullptr || available < 4)
        return std::nullopt;
    const auto header = bigEndian32At (bytes);
    if (!sameMpegStream (stream.header, header))
        return std::nullopt;
    const auto facts = stream.factsOf (header);
    if (!facts || offset + facts->bytes > window.size())
        return std::nullopt;
    FrameAt frame {header, *facts,
                   facts->isLayer3 &&
                       describesTheAudio (bytes, available, facts->bytes, facts->sideInfoBytes, facts->hasChecksum),
                   0};
    if (facts->isLayer3 && sideInfoOffset (*facts) + 2 <= available)
        frame.mainDataBegin = mainDataBeginOf (bytes + sideInfoOffset (*facts), facts->isMpeg1);
    return frame;
}

/** True when a frame header of the stream starts at `offset`, whole or not. */
bool headerOfStreamAt (ByteWindow& window, std::int64_t offset, const Stream& stream)
{
    const auto header = window.bigEndian32 (offset);
    return header && sameMpegStream (stream.header, *header) && stream.factsOf (*header).has_value();
}

/** For a free-format header at `offset`: its frame's bytes without padding, by the distance to the next header of the
    same stream that gives no bit rate either; 0 when none follows near enough. */
int freeFormatBytesAt (ByteWindow& window, std::int64_t offset, std::uint32_t header)
{
    const auto padding = (int) ((header >> 9) & 1) * (((header >> 17) & 3) == 3 ? 4 : 1);
    const auto end = std::min (window.size(), offset + longestFreeFormatFrame + 5);
    // Only where a byte may start a header: in bytes that are no frames, few are.
    for (auto at = window.nextCandidate (offset + 48, end, ByteWindow::Candidates::frames); at < end;
         at = window.nextCandidate (at + 1, end, ByteWindow::Candidates::frames))
    {
        const auto next = window.bigEndian32 (at);
        if (!next)
            return 0;
        if (isFreeFormatHeader (*next) && sameMpegStream (header, *next) && readMpegFrameHeader (*next, 1000))
            return (int) (at - offset) - padding;
    }
    return 0;
}

/** The stream a run of frames that begins at `offset` belongs to: `known` once the walk has found it, else the one
    the header there starts. */
std::optional<Stream> streamAt (ByteWindow& window, std::int64_t offset, std::optional<Stream> known)
{
    if (known)
        return known;
    const auto header = window.bigEndian32 (offset);
    if (!header || (*header & 0xffe00000) != 0xffe00000)
        return std::nullopt;
    Stream stream;
    stream.header = *header;
    if (isFreeFormatHeader (*header))
        if (stream.freeFormatBytes = freeFormatBytesAt (window, offset, *header); stream.freeFormatBytes == 0)
            return std::nullopt;
    if (!readMpegFrameHeader (*header, stream.freeFormatBytes))
        return std::nullopt;
    return stream;
}

/** True when a run of frames of the stream begins at `offset`: framesInABelievedRun whole frames one after another, or
    fewer that end the file or meet a tag. */
bool runStartsAt (ByteWindow& window, std::int64_t offset, const Stream& stream)
{
    auto at = offset;
    for (int frames = 0; frames < framesInABelievedRun; ++frames)
    {
        const auto frame = frameAt (window, at, stream);
        if (!frame)
            return frames > 0 && (at == window.size() || tagStartsAt (window, at));
        at += frame->facts.bytes;
    }
    return true;
}

struct RunFound
{
    std::int64_t offset = -1;
    Stream stream;
};

/** The bytes the walk passes over after a frame: which of them are tags (or an encoder's describing frame), as
    ranges of the file. */
class BytesAfterAFrame
{
public:
    /** Starts afresh after a frame that ends at `frameEnd`. */
    void startAt (std::int64_t frameEnd)
    {
        start = frameEnd;
        tags.clear();
    }

    /** The bytes from `from` to `to` are a tag; one said to begin before the frame's end is none. */
    void addTag (std::int64_t from, std::int64_t to)
    {
        if (from >= start && to > from)
            tags.push_back ({from, to});
    }

    void addTagsOf (const BytesAfterAFrame& other)
    {
        for (const auto& [from, to] : other.tags)
            addTag (from, to);
    }

    /** How many of the bytes up to `end` are tags (a tag found by its footer holds what was taken for tags in it). */
    std::int64_t tagBytesBefore (std::int64_t end)
    {
        std::sort (tags.begin(), tags.end());
        std::int64_t bytes = 0, covered = start;
        for (const auto& [from, to] : tags)
        {
            const auto tagEnd = std::min (to, end);
            bytes += std::max<std::int64_t> (0, tagEnd - std::max (from, covered));
            covered = std::max (covered, tagEnd);
        }
        return bytes;
    }

private:
    std::int64_t start = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> tags;
};

/** A run of frames that begins at `offset`: of the stream when it is `known`, else of the one whose header is there. */
std::optional<RunFound> runAt (ByteWindow& window, std::int64_t offset, const std::optional<Stream>& known)
{
    if (known)
        return runStartsAt (window, offset, *known) ? std::optional (RunFound {offset, *known}) : std::nullopt;
    if (const auto stream = streamAt (window, offset, std::nullopt); stream && runStartsAt (window, offset, *stream))
        return RunFound {offset, *stream};
    return std::nullopt;
}

/** The first run of frames that begins at or after `offset` and before `end`, looked for only where a frame may
    start. */
std::optional<RunFound> firstRunBetween (ByteWindow& window, std::int64_t offset, std::int64_t end,
                                         const std::optional<Stream>& known)
{
    for (; (offset = window.nextCandidate (offset, end, ByteWindow::Candidates::frames)) < end; ++offset)
        if (auto found = runAt (window, offset, known))
            return found;
    return std::nullopt;
}

/** Where the next run of frames begins at or after `offset`, before `end`; nothing when none does. A tag's size is a
    claim, believed only as far as no frames lie within it: the bytes it claims are searched for frames alone (what
    else they hold is the tag's), frames found there end it, and where none are the search goes on from where it
    says it ends, as from any other bytes. With `passed`, it knows the other tags besides ID3v2 too, and says which
    bytes they were. */
std::optional<RunFound> nextRunFrom (ByteWindow& window, std::int64_t offset, std::optional<Stream> known,
                                     std::int64_t end = std::numeric_limits<std::int64_t>::max(),
                                     BytesAfterAFrame* passed = nullptr)
{
    using Candidates = ByteWindow::Candidates;
    end = std::min (end, window.size());
    const auto candidates = passed != nullptr ? Candidates::framesAndTags : Candidates::framesAndId3;
    while ((offset = window.nextCandidate (offset, end, candidates)) < end)
    {
        if (const auto tagBytes = claimedTagBytesAt (window, offset, passed != nullptr); tagBytes > 0)
        {
            const auto tagEnd = tagBytes < end - offset ? offset + tagBytes : end;
            const auto within = firstRunBetween (window, offset + 1, tagEnd, known);
            if (passed != nullptr)
                passed->addTag (offset, within ? within->offset : offset + tagBytes);
            if (within)
                return within;
            offset = tagEnd;
            continue;
        }
        if (passed != nullptr)
            if (const auto tag = tagEndingAt (window, offset))
            {
                passed->addTag (tag->first, tag->second);
                offset = tag->second;
                continue;
            }
        if (const auto found = runAt (window, offset, known))
            return found;
        ++offset;
    }
    return std::nullopt;
}

/** The first run of frames before `end`: where the ID3v2 tags at the front say the audio begins (`behindTags`), when
    frames begin right there, or else the first within what those tags claim, or the first after them. Their sizes are
    taken at their word where frames follow them, so that a look at the front reads past a cover without reading it;
    where none follow, their bytes are searched as any tag's are. */
std::optional<RunFound> firstRun (ByteWindow& window, std::int64_t behindTags, std::int64_t end)
{
    auto found = nextRunFrom (window, behindTags, std::nullopt, end);
    if (behindTags > 0 && (!found || found->offset != behindTags))
        if (auto within = nextRunFrom (window, 0, std::nullopt, std::min (behindTags, end)))
            return within;
    return found;
}

/** Of a layer III frame's main data: the bytes of the reservoir it leaves unused at its end, where the next frame's
    main data may begin (what it reaches back, and its own bytes, less the bits its granules take); negative when its
    side information says more than it holds. */
int reservoirLeftAfter (const juce::uint8* sideInfo, const MpegFrameHeader& frame, int mainDataBegin)
{
    const auto mono = frame.channels == 1;
    // After main_data_begin and the private bits (and for MPEG-1 the scale factor selection), each granule of each
    // channel starts with the length of its data in bits: 59 bits apart in MPEG-1, 63 in MPEG-2 and 2.5.
    auto bit = frame.isMpeg1 ? 9 + (mono ? 5 : 3) + 4 * frame.channels : 8 + (mono ? 1 : 2);
    const auto granules = (frame.isMpeg1 ? 2 : 1) * frame.channels;
    std::int64_t dataBits = 0;
    for (int granule = 0; granule < granules; ++granule, bit += frame.isMpeg1 ? 59 : 63)
    {
        const auto* b = sideInfo + bit / 8;
        const auto threeBytes = ((unsigned) b[0] << 16) | ((unsigned) b[1] << 8) | b[2];
        dataBits += (threeBytes >> (12 - bit % 8)) & 0xfff;
    }
    return (int) (mainDataBegin + mainDataBytesOf (frame) - (dataBits + 7) / 8);
}

/** Walks the frames of one stream from its first run to the end of the file, reading each byte once, and indexes
    them: frame after frame where each follows the one before exactly, carefully wherever anything else lies. */
class FrameWalk
{
public:
    FrameWalk (ByteWindow& bytes, const Stream& found, std::int64_t framesToIndex)
        : window (bytes)
        , stream (found)
        , mostFrames (framesToIndex)
    {
        const auto first = *readMpegFrameHeader (stream.header, stream.freeFormatBytes);
        index.streamHeader = stream.header;
        index.freeFormatBytes = stream.freeFormatBytes;
        index.samplesPerFrame = first.samples;
        index.sampleRate = first.sampleRate;
        index.channels = first.channels;
        isLayer3 = first.isLayer3;
        sideInfoBytes = first.sideInfoBytes;
        reservoirLimit = largestReservoir (first.isMpeg1);
        // The length of a frame of the stream by its bit rate, sampling rate, padding and channel mode bits (0 for a
        // mono frame in a stereo stream, or the other way round).
        for (std::uint32_t bits = 0; bits < bytesByModeRateAndPadding.size(); ++bits)
        {
            const auto header = (stream.header & ~(1023u << 6)) | (bits << 6);
            const auto facts = readMpegFrameHeader (header, stream.freeFormatBytes);
            bytesByModeRateAndPadding[bits] = facts && sameMpegStream (stream.header, header) ? facts->bytes : 0;
            if (bytesByModeRateAndPadding[bits] > 0)
                shortestFrameBytes = std::min<int> (shortestFrameBytes, bytesByModeRateAndPadding[bits]);
        }
    }

    Mp3FrameIndex walkFrom (std::int64_t at) &&
    {
        const auto framesGuessed =
            std::min (mostFrames, (window.size() - at) / std::max (1, bytesOfFrame (stream.header)) + 1);
        index.checkpoints.reserve ((size_t) (framesGuessed / Mp3FrameIndex::framesPerCheckpoint + 2));
        while (at >= 0 && at < window.size() && index.frames < mostFrames)
        {
            if (index.frames > 0 && at == lastFrameEnd)
                at = addFramesFollowingOneAnother (at);
            if (at < window.size() && index.frames < mostFrames)
                at = stepCarefully (at);
        }
        return std::move (index);
    }

private:
    /** The bytes of the frame of the stream this header starts (free format included); 0 when it starts none. */
    int bytesOfFrame (std::uint32_t header) const noexcept
    {
        constexpr std::uint32_t syncVersionLayerRate = 0xffe00000u | (3u << 19) | (3u << 17) | (3u << 10);
        if (((header ^ stream.header) & syncVersionLayerRate) != 0)
            return 0;
        return bytesByModeRateAndPadding[(header >> 6) & 1023];
    }

    /** From `at`, where the run goes on: every frame that the window holds whole and the header of a frame of the
        stream follows there, added with as little work as each needs (no call, nothing kept anywhere but in
        registers while it goes). Returns where it stopped: a frame (or none) that the careful step looks at, or the
        end. The first frames of a reservoir, whose main data may lie before it, are left to the careful step. */
    std::int64_t addFramesFollowingOneAnother (std::int64_t at)
    {
        if (isLayer3 && mainDataInRun < reservoirLimit)
            return at;
        static_assert ((Mp3FrameIndex::framesPerCheckpoint & (Mp3FrameIndex::framesPerCheckpoint - 1)) == 0);
        auto& run = index.runs.back();
        for (;;)
        {
            int available = 0;
            const auto* bytes = window.span (at, available);
            if (bytes == nullptr || available < 4)
                return at;
            // Room for the checkpoints of as many frames as the bytes can hold.
            const auto checkpointsBefore = index.checkpoints.size();
            index.checkpoints.resize (
                checkpointsBefore + (size_t) (available / shortestFrameBytes) / Mp3FrameIndex::framesPerCheckpoint + 2);
            auto* checkpoint = index.checkpoints.data() + checkpointsBefore;

            int position = 0, lastStart = 0;
            auto frames = index.frames;
            bool wantsMoreBytes = false;
            // Each frame's header is read once: as the one that follows the frame before, then as its own.
            auto header = bigEndian32At (bytes);
            auto frameBytes = bytesOfFrame (header);
            while (frames < mostFrames && frameBytes > 0)
            {
                if (position + frameBytes + 4 > available)
                {
                    wantsMoreBytes = true;
                    break;
                }
                const auto* frame = bytes + position;
                const auto nextHeader = bigEndian32At (frame + frameBytes);
                const auto nextBytes = bytesOfFrame (nextHeader);
                if (nextBytes == 0)
                    break;
                // An encoder's frame that describes the audio: the careful step passes over it.
                if (isLayer3 &&
                    describesTheAudio (frame, frameBytes, frameBytes, sideInfoBytes, (header & (1u << 16)) == 0))
                    break;
                if ((frames & (Mp3FrameIndex::framesPerCheckpoint - 1)) == 0)
                    *checkpoint++ = at + position;
                ++frames;
                lastStart = position;
                position += frameBytes;
                header = nextHeader;
                frameBytes = nextBytes;
            }
            index.checkpoints.resize ((size_t) (checkpoint - index.checkpoints.data()));
            if (position > 0)
            {
                run.bytes += position;
                index.frames = frames;
                lastFrameOffset = at + lastStart;
                lastFrameEnd = at + position;
                passed.startAt (lastFrameEnd);
            }
            at += position;
            if (!wantsMoreBytes || frames >= mostFrames)
                return at;
            // The window ends within the next frame or the header after it: read on, keeping them.
            const auto held = available - position;
            window.readOnFrom (at);
            if (window.span (at, available) == nullptr || available <= held)
                return at;
        }
    }

    /** Looks at what lies at `at` as the search for the first run does, adds the frame there when it is one of the
        stream that something believable follows, and returns where to go on; -1 where the walk ends. */
    std::int64_t stepCarefully (std::int64_t at)
    {
        const auto frame = frameAt (window, at, stream);
        if (!frame)
        {
            // Bytes that are no frame of the stream: tags between joined files or put into the stream, or damage. A
            // last frame cut short is no frame either.
            const auto further = nextRunFrom (window, at, stream, window.size(), &passed);
            return further ? further->offset : -1;
        }
        // A frame is believed when another frame of the stream, a tag or the end of the file follows it, or when no
        // frame of the stream follows it at all: the last frame, with bytes that are no tag after it. One that other
        // frames follow after some bytes lies in damage.
        const auto next = at + frame->facts.bytes;
        if (next != window.size() && !headerOfStreamAt (window, next, stream) && !tagStartsAt (window, next))
        {
            BytesAfterAFrame after;
            after.startAt (next);
            const auto further = nextRunFrom (window, at + 1, stream, window.size(), &after);
            // Tags that say where they begin only at their end (an APE tag without its header) end a file too.
            const bool onlyTagsAfter =
                further && further->offset >= next && after.tagBytesBefore (further->offset) == further->offset - next;
            if (!further || onlyTagsAfter)
                pass (at, *frame);
            passed.addTagsOf (after);
            return further ? further->offset : -1;
        }
        pass (at, *frame);
        return next;
    }

    /** Adds the frame, or passes over it when it is an encoder's that describes the audio. */
    void pass (std::int64_t at, const FrameAt& frame)
    {
        if (frame.describesTheAudio)
            passed.addTag (at, at + frame.facts.bytes);
        else
            addFrame (at, frame);
    }

    void addFrame (std::int64_t offset, const FrameAt& frame)
    {
        if (index.frames == 0 || offset != lastFrameEnd)
            startRunAt (offset, frame);
        auto& run = index.runs.back();
        if (index.frames % Mp3FrameIndex::framesPerCheckpoint == 0)
            index.checkpoints.push_back (offset);
        if (frame.facts.isLayer3 && mainDataInRun < reservoirLimit)
            noteMainData (index.frames, run.streamOffset + run.bytes, frame.header, frame.mainDataBegin,
                          mainDataBytesOf (frame.facts));
        run.bytes += frame.facts.bytes;
        ++index.frames;
        lastFrameOffset = offset;
        lastFrameEnd = offset + frame.facts.bytes;
        passed.startAt (lastFrameEnd);
    }

    /** A run begins with the frame: after the tags and damage the walk passed over since the last frame, which
        decide whether the bit reservoir goes on across them. */
    void startRunAt (std::int64_t offset, const FrameAt& frame)
    {
        bool reservoirGoesOn = false;
        if (index.frames > 0)
        {
            const auto tagBytes = passed.tagBytesBefore (offset);
            index.tagBytesBetweenFrames += tagBytes;
            // Nothing but tags between: a tag put into one stream, whose frames take main data from before it, or a
            // file joined after another, whose first frame's main data begins after the last one's (it starts
            // afresh). A frame reaching back further is the front of a file cut out of a longer stream.
            reservoirGoesOn = tagBytes == offset - lastFrameEnd &&
                              (frame.mainDataBegin == 0 || frame.mainDataBegin <= reservoirLeftAfterTheLastFrame());
        }
        const auto streamOffset = index.runs.empty() ? 0 : index.runs.back().streamOffset + index.runs.back().bytes;
        index.runs.push_back ({offset, 0, index.frames, streamOffset, reservoirGoesOn});
        if (!reservoirGoesOn)
            mainDataInRun = 0;
    }

    /** While the reservoir a run's frames hold is shorter than the longest reach: notes a frame whose main data
        begins before the run's first byte of main data. */
    void noteMainData (std::int64_t frame, std::int64_t streamOffset, std::uint32_t header, int mainDataBegin,
                       int mainDataBytes)
    {
        if (mainDataBegin > mainDataInRun)
            index.framesWithoutTheirData.push_back ({frame, streamOffset, header, (std::uint16_t) mainDataInRun});
        mainDataInRun += mainDataBytes;
    }

    int reservoirLeftAfterTheLastFrame()
    {
        if (!isLayer3)
            return 0;
        constexpr int sideInfoEnd = 4 + 2 + 32;
        const auto* bytes = window.at (lastFrameOffset, sideInfoEnd);
        if (bytes == nullptr || window.availableAt (lastFrameOffset) < sideInfoEnd)
            return -1;
        const auto facts = stream.factsOf (bigEndian32At (bytes));
        if (!facts)
            return -1;
        const auto* sideInfo = bytes + sideInfoOffset (*facts);
        return reservoirLeftAfter (sideInfo, *facts, mainDataBeginOf (sideInfo, facts->isMpeg1));
    }

    ByteWindow& window;
    const Stream stream;
    const std::int64_t mostFrames;
    Mp3FrameIndex index;
    std::array<std::uint16_t, 1024> bytesByModeRateAndPadding {};
    int shortestFrameBytes = std::numeric_limits<int>::max();
    bool isLayer3 = false;
    int sideInfoBytes = 0, reservoirLimit = 0;
    int mainDataInRun = 0; // the main data the frames of the run carried so far, while less than a reservoir reaches
    std::int64_t lastFrameOffset = -1, lastFrameEnd = -1;
    BytesAfterAFrame passed; // since the last frame
};

/** The frame the reader gives the decoder in place of one whose main data it can't have: the frame's own header
    without its stereo modes, and side information saying no sound, whose main data begins `reservoirBytes` back, so
    that the decoder carries the reservoir on. Written over the frame's first bytes; its checksum stays. */
std::array<juce::uint8, 4 + 2 + 32> silentFrameStart (std::uint32_t header, int reservoirBytes,
                                                      const MpegFrameHeader& frame)
{
    std::array<juce::uint8, 4 + 2 + 32> bytes {};
    header &= ~(3u << 4);
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) i] = (juce::uint8) (header >> (8 * (3 - i)));
    auto* sideInfo = bytes.data() + sideInfoOffset (frame);
    if (frame.isMpeg1)
    {
        sideInfo[0] = (juce::uint8) (reservoirBytes >> 1);
        sideInfo[1] = (juce::uint8) ((reservoirBytes & 1) << 7);
    }
    else
    {
        sideInfo[0] = (juce::uint8) reservoirBytes;
    }
    return bytes;
}

//==================================================================================================

/** The frames of the index one after another, as one stream that starts at a given frame: what the framework's
    decoder reads, so that it sees no tag, no stray byte and nothing after the last frame. A frame whose main data
    lies before its run reads as a silent frame that carries the reservoir on. */
class FrameRunStream final : public juce::InputStream
{
public:
    FrameRunStream (juce::InputStream& fileToRead, const Mp3FrameIndex& frameIndex, std::int64_t firstByte,
                    juce::MemoryBlock frameBefore)
        : file (fileToRead)
        , index (frameIndex)
        , prefix (std::move (frameBefore))
        , start (firstByte)
        , total (index.runs.empty() ? 0 : index.runs.back().streamOffset + index.runs.back().bytes)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) prefix.getSize() + total - start; }
    // A read of the file that failed (an I/O error, the file cut meanwhile) ends the frames there: the decoder, which
    // reads on until the stream is exhausted, would otherwise wait for them for ever.
    bool isExhausted() override { return readFailed || position >= getTotalLength(); }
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
            const auto run = std::prev (std::upper_bound (index.runs.begin(), index.runs.end(), streamOffset,
                                                          [] (std::int64_t offset, const Mp3FrameIndex::Run& r)
                                                          { return offset < r.streamOffset; }));
            const auto within = streamOffset - run->streamOffset;
            const auto wanted = (int) std::min<std::int64_t> (maxBytes - done, run->bytes - within);
            const auto got = file.setPosition (run->fileOffset + within) ? file.read (out + done, wanted) : 0;
            if (got <= 0)
            {
                readFailed = true;
                break;
            }
            putSilentFramesOver (out + done, streamOffset, got);
            done += got;
            position += got;
            if (got < wanted)
                break;
        }
        return done;
    }

private:
    /** Writes the silent frames' first bytes over what was read of their frames. */
    void putSilentFramesOver (char* bytes, std::int64_t streamOffset, int count) const
    {
        const auto& silent = index.framesWithoutTheirData;
        constexpr int longest = 4 + 2 + 32;
        auto frame = std::lower_bound (silent.begin(), silent.end(), streamOffset - longest,
                                       [] (const Mp3FrameIndex::FrameWithoutItsData& f, std::int64_t offset)
                                       { return f.streamOffset < offset; });
        for (; frame != silent.end() && frame->streamOffset < streamOffset + count; ++frame)
        {
            const auto facts = readMpegFrameHeader (frame->header, index.freeFormatBytes);
            if (!facts)
                continue;
            const auto replaced = silentFrameStart (frame->header, frame->reservoirBytes, *facts);
            const auto length = sideInfoOffset (*facts) + facts->sideInfoBytes;
            for (int i = 0; i < length; ++i)
            {
                const auto at = frame->streamOffset + i - streamOffset;
                const bool checksum = i >= 4 && i < sideInfoOffset (*facts);
                if (at >= 0 && at < count && !checksum)
                    bytes[at] = (char) replaced[(size_t) i];
            }
        }
    }

    juce::InputStream& file;
    const Mp3FrameIndex& index;
    const juce::MemoryBlock prefix; // a frame made to carry the bit reservoir of the first frame
    const std::int64_t start, total;
    juce::int64 position = 0;
    bool readFailed = false;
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
            // Outside the frames: silence.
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
    // The decoder starts this many frames before the one holding a position it is sent to: from the third granule
    // on, the transform's overlap and the synthesis filter's memory hold what a decode from the front gives them,
    // and a frame of MPEG-2 and 2.5 holds one granule.
    static constexpr int leadInFrames = 2;
    // Frames before the first one decoded that may hold its bit reservoir: the shortest frames carry 58 bytes of
    // main data, the reservoir reaches 511 bytes back.
    static constexpr int reservoirFrames = 10;

    static void clear (int* const* channels, int channelCount, int offset, int count)
    {
        for (int channel = 0; channel < channelCount; ++channel)
            if (channels[channel] != nullptr)
                std::fill_n (channels[channel] + offset, count, 0);
    }

    /** Makes the decoder's next sample the one at `position`. */
    bool moveDecoderTo (juce::int64 position)
    {
        // Where the decoder stands, or a little before: decode up to the position.
        const bool aLittleAhead =
            position >= decoderPosition &&
            position - decoderPosition <= (leadInFrames + 1) * (juce::int64) index.samplesPerFrame;
        if (decoder == nullptr || !aLittleAhead)
            if (!startDecoderAt (position))
                return false;

        while (decoderPosition < position)
        {
            const auto count = (int) std::min<juce::int64> (dropBlockFrames, position - decoderPosition);
            decodeInto (dropped.getArrayOfWritePointers(), 2, 0, count);
        }
        return true;
    }

    /** Reads the frames from `firstFrame` (at `fileOffset`) up to and including `lastFrame`, one after another as
        the decoder reads them, across the tags between runs: their bytes into `frameBytes`, where each begins into
        `frameStarts`. False when the file doesn't hold them as the index says. */
    bool readFrames (std::int64_t firstFrame, std::int64_t fileOffset, std::int64_t lastFrame)
    {
        frameBytes.clear();
        frameStarts.clear();
        if (!file->setPosition (fileOffset))
            return false;
        auto nextRun = std::next (index.runs.begin() + (&index.runOf (firstFrame) - index.runs.data()));
        int at = 0;
        for (auto frame = firstFrame; frame <= lastFrame; ++frame)
        {
            if (nextRun != index.runs.end() && frame == nextRun->firstFrame)
            {
                // What was read past the run's last frame is no frame: the next run's frames follow it here.
                frameBytes.resize ((size_t) at);
                if (!file->setPosition (nextRun->fileOffset))
                    return false;
                ++nextRun;
            }
            if (!readMore (at + 4))
                return false;
            const auto bytes = index.frameBytes (bigEndian32At (frameBytes.data() + at));
            if (bytes == 0 || !readMore (at + bytes))
                return false;
            frameStarts.push_back (at);
            at += bytes;
        }
        frameStarts.push_back (at);
        return true;
    }

    /** Reads on until `frameBytes` holds `count` bytes. */
    bool readMore (int count)
    {
        while ((int) frameBytes.size() < count)
        {
            const auto had = frameBytes.size();
            frameBytes.resize (had + readChunkBytes);
            const auto got = file->read (frameBytes.data() + had, readChunkBytes);
            frameBytes.resize (had + (size_t) std::max (0, got));
            if (got <= 0)
                return false;
        }
        return true;
    }

    /** The bytes of main data before the frame that the frame decoded first needs: its main data's reach, or what a
        silent frame in its place carries on. */
    int reachOf (std::int64_t frame, const juce::uint8* frameStart, const MpegFrameHeader& facts) const
    {
        const auto& silent = index.framesWithoutTheirData;
        const auto found =
            std::lower_bound (silent.begin(), silent.end(), frame,
                              [] (const Mp3FrameIndex::FrameWithoutItsData& f, std::int64_t i) { return f.frame < i; });
        if (found != silent.end() && found->frame == frame)
            return found->reservoirBytes;
        return facts.isLayer3 ? mainDataBeginOf (frameStart + sideInfoOffset (facts), facts.isMpeg1) : 0;
    }

    /** A layer III frame of silence in front of the frame `first`, whose main data region ends with the bytes of
        main data the frames of its run before it carry that its own main data begins with: a decoder started on
        it decodes `first` whole, as when the file is decoded from its front. Empty when `first` needs none. Sets
        `firstByte` to where `first` begins among the runs' bytes. */
    std::optional<juce::MemoryBlock> reservoirCarrierFor (std::int64_t first, std::int64_t& firstByte)
    {
        // The frames before it that hold its reservoir: as many as the shortest frames need, or more when they are
        // shorter still.
        for (auto framesBack = reservoirFrames;; framesBack *= 4)
        {
            bool filled = false;
            auto carrier = reservoirCarrierFor (first, firstByte, framesBack, filled);
            if (!carrier || filled || first - framesBack <= index.reservoirStartOf (first))
                return carrier;
        }
    }

    std::optional<juce::MemoryBlock> reservoirCarrierFor (std::int64_t first, std::int64_t& firstByte,
                                                          std::int64_t framesBack, bool& filledWhole)
    {
        // Frames of the runs before whose reservoir goes on into the frame's run hold its reservoir too.
        const auto reservoirStart = index.reservoirStartOf (first);
        const auto earliest = std::max (reservoirStart, first - framesBack);
        const auto checkpoint = earliest / Mp3FrameIndex::framesPerCheckpoint;
        const auto checkpointFrame = checkpoint * Mp3FrameIndex::framesPerCheckpoint;
        const auto& earliestRun = index.runOf (earliest);
        const bool fromCheckpoint =
            checkpointFrame >= earliestRun.firstFrame && checkpoint < (std::int64_t) index.checkpoints.size();
        const auto walkFrom = fromCheckpoint ? checkpointFrame : earliestRun.firstFrame;
        const auto walkOffset = fromCheckpoint ? index.checkpoints[(size_t) checkpoint] : earliestRun.fileOffset;
        if (!readFrames (walkFrom, walkOffset, first))
            return std::nullopt;

        const auto* firstFrameBytes = frameBytes.data() + frameStarts[(size_t) (first - walkFrom)];
        firstByte =
            earliestRun.streamOffset + (walkOffset - earliestRun.fileOffset) + frameStarts[(size_t) (first - walkFrom)];
        const auto header = bigEndian32At (firstFrameBytes);
        const auto facts = readMpegFrameHeader (header, index.freeFormatBytes);
        if (!facts)
            return std::nullopt;
        const auto reach = reachOf (first, firstFrameBytes, *facts);
        filledWhole = true;
        if (reach == 0 || first == reservoirStart)
            return juce::MemoryBlock();

        // The same stream at its highest bit rate, with no checksum and no stereo modes: room for the longest reach.
        const auto carrierHeader = (header & ~((15u << 12) | (1u << 9) | (3u << 4))) | (14u << 12) | (1u << 16);
        const auto carrier = readMpegFrameHeader (carrierHeader);
        if (!carrier || carrier->bytes - 4 - carrier->sideInfoBytes < reach)
            return juce::MemoryBlock();

        // Zeros: the header, side information saying no main data and no sound, then the reservoir at the end.
        juce::MemoryBlock frame ((size_t) carrier->bytes, true);
        auto* bytes = static_cast<juce::uint8*> (frame.getData());
        for (int i = 0; i < 4; ++i)
            bytes[i] = (juce::uint8) (carrierHeader >> (8 * (3 - i)));
        auto filled = 0;
        for (auto earlier = first - 1; earlier >= walkFrom && filled < reach; --earlier)
        {
            const auto frameEnd = frameStarts[(size_t) (earlier - walkFrom + 1)];
            const auto earlierFacts = readMpegFrameHeader (
                bigEndian32At (frameBytes.data() + frameStarts[(size_t) (earlier - walkFrom)]), index.freeFormatBytes);
            if (!earlierFacts)
                break;
            const auto count = std::min (mainDataBytesOf (*earlierFacts), reach - filled);
            filled += count;
            std::memcpy (bytes + carrier->bytes - filled, frameBytes.data() + frameEnd - count, (size_t) count);
        }
        filledWhole = filled == reach;
        return frame;
    }

    /** A fresh decoder on the frames from far enough before the frame holding `position`. */
    bool startDecoderAt (juce::int64 position)
    {
        decoder.reset();
        if (index.frameCount() == 0)
            return false;

        const auto frame = std::clamp<juce::int64> (position / index.samplesPerFrame, 0, index.frameCount() - 1);
        const auto first = std::max<juce::int64> (0, frame - leadInFrames);
        std::int64_t firstByte = 0;
        auto carrier = reservoirCarrierFor (first, firstByte);
        if (!carrier)
            return false;
        const bool carried = !carrier->isEmpty();

        decoder.reset (
            mp3Format.createReaderFor (new FrameRunStream (*file, index, firstByte, std::move (*carrier)), true));
        if (decoder == nullptr)
            return false;

        // Every frame the decoder is given makes its samples: the carrier's silence stands before the first one.
        decoderOrigin = first * index.samplesPerFrame - (carried ? index.samplesPerFrame : 0);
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

    static constexpr int readChunkBytes = 16384;

    std::unique_ptr<juce::InputStream> file;
    const std::shared_ptr<const Mp3FrameIndex> indexHeld;
    const Mp3FrameIndex& index;
    juce::AudioFormat& mp3Format;
    std::unique_ptr<juce::AudioFormatReader> decoder;
    juce::int64 decoderOrigin = 0;       // the sample of the track the decoder's first sample stands for
    juce::int64 decoderPosition = 0;     // the sample of the track the decoder gives next
    juce::AudioBuffer<int> dropped;      // what the decoder gives before a position it was sent to
    std::vector<juce::uint8> frameBytes; // the frames read to start the decoder
    std::vector<int> frameStarts;        // where each of them begins in frameBytes, and where the last ends
};
} // namespace

std::optional<MpegFrameHeader> readMpegFrameHeader (std::uint32_t header, int freeFormatBytes) noexcept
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
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (bitrateIndex == 0 && freeFormatBytes <= 0))
        return std::nullopt;

    MpegFrameHeader frame;
    const auto layer = (int) (3 - layerBits); // 0 layer I, 1 layer II, 2 layer III
    frame.isMpeg1 = version == 3;
    frame.isLayer3 = layer == 2;
    frame.freeFormat = bitrateIndex == 0;
    const auto kbps = frame.isMpeg1 ? kbpsVersion1[layer][bitrateIndex] : kbpsVersion2[layer][bitrateIndex];
    frame.sampleRate = ratesVersion1[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    frame.channels = ((header >> 6) & 3) == 3 ? 1 : 2;
    frame.hasChecksum = ((header >> 16) & 1) == 0;
    const auto padding = (int) ((header >> 9) & 1);
    if (layer == 0)
    {
        frame.bytes =
            frame.freeFormat ? freeFormatBytes + padding * 4 : (12 * kbps * 1000 / frame.sampleRate + padding) * 4;
        frame.samples = 384;
        return frame;
    }
    const auto halfFrames = frame.isLayer3 && !frame.isMpeg1;
    frame.bytes = frame.freeFormat ? freeFormatBytes + padding
                                   : (halfFrames ? 72 : 144) * kbps * 1000 / frame.sampleRate + padding;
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
    ByteWindow window (input, 2048);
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

int Mp3FrameIndex::frameBytes (std::uint32_t header) const noexcept
{
    if (!sameMpegStream (streamHeader, header))
        return 0;
    const auto frame = readMpegFrameHeader (header, freeFormatBytes);
    return frame ? frame->bytes : 0;
}

const Mp3FrameIndex::Run& Mp3FrameIndex::runOf (std::int64_t frame) const noexcept
{
    return *std::prev (std::upper_bound (runs.begin(), runs.end(), frame,
                                         [] (std::int64_t frameIndex, const Run& r)
                                         { return frameIndex < r.firstFrame; }));
}

std::int64_t Mp3FrameIndex::reservoirStartOf (std::int64_t frame) const noexcept
{
    auto run = runs.begin() + (&runOf (frame) - runs.data());
    while (run != runs.begin() && run->reservoirGoesOn)
        --run;
    return run->firstFrame;
}

bool Mp3FrameIndex::framesFillTheirStretch() const noexcept
{
    if (runs.empty())
        return false;
    std::int64_t frameBytes = 0;
    for (const auto& run : runs)
        frameBytes += run.bytes;
    const auto stretch = runs.back().fileOffset + runs.back().bytes - runs.front().fileOffset - tagBytesBetweenFrames;
    return frameBytes * 2 >= stretch;
}

std::optional<FirstMp3Frames> findFirstMp3Frames (juce::InputStream& input, std::int64_t searchBytes)
{
    const auto start = afterLeadingId3Tags (input);
    ByteWindow window (input, 16384);
    const auto found =
        firstRun (window, start, start + std::min (searchBytes, std::numeric_limits<std::int64_t>::max() - start));
    if (!found)
        return std::nullopt;
    return FirstMp3Frames {found->offset, found->stream.header, found->stream.freeFormatBytes > 0};
}

std::optional<Mp3FrameIndex> indexMp3Frames (juce::InputStream& input, std::int64_t mostFrames)
{
    const auto start = afterLeadingId3Tags (input);
    ByteWindow window (input, 1 << 14);
    const auto found = firstRun (window, start, std::numeric_limits<std::int64_t>::max());
    if (!found || mostFrames <= 0)
        return std::nullopt;
    auto index = FrameWalk (window, found->stream, mostFrames).walkFrom (found->offset);
    if (index.frames == 0)
        return std::nullopt;
    index.runs.shrink_to_fit();
    index.checkpoints.shrink_to_fit();
    index.framesWithoutTheirData.shrink_to_fit();
    return index;
}

namespace
{
struct KeptFrames
{
    juce::String path;
    juce::int64 bytes;
    juce::int64 modifiedMs;
    std::shared_ptr<const Mp3FrameIndex> index;
};

// A file is opened several times in a row (checked, then opened to play or measure), and an index takes about a
// byte for every 4,000 of the file's: a few dozen are kept, the most recently used in front.
constexpr size_t mostKept = 32;
std::mutex keptLock;
std::list<KeptFrames> kept;

std::shared_ptr<const Mp3FrameIndex> keptFor (const juce::String& path, juce::int64 bytes, juce::int64 modifiedMs)
{
    const std::scoped_lock lock (keptLock);
    for (auto entry = kept.begin(); entry != kept.end(); ++entry)
        if (entry->path == path && entry->bytes == bytes && entry->modifiedMs == modifiedMs)
        {
            kept.splice (kept.begin(), kept, entry);
            return entry->index;
        }
    return nullptr;
}
} // namespace

std::shared_ptr<const Mp3FrameIndex> mp3FramesOf (const juce::File& file, juce::InputStream& input)
{
    const auto path = file.getFullPathName();
    const auto bytes = input.getTotalLength();
    const auto modifiedMs = file.getLastModificationTime().toMilliseconds();
    if (auto index = keptFor (path, bytes, modifiedMs))
        return index;

    const FileReadWatch reads;
    auto found = indexMp3Frames (input);
    if (!found)
        return nullptr;
    auto index = std::make_shared<const Mp3FrameIndex> (std::move (*found));
    if (reads.systemRefusedARead())
        return index; // the frames up to a read that failed: not the file's, so not kept for it

    const std::scoped_lock lock (keptLock);
    kept.push_front ({path, bytes, modifiedMs, index});
    if (kept.size() > mostKept)
        kept.pop_back();
    return index;
}

std::shared_ptr<const Mp3FrameIndex> keptMp3FramesOf (const juce::File& file)
{
    return keptFor (file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds());
}

bool mp3BeginsInsideItsBitReservoir (const juce::File& file)
{
    const auto input = openFileToRead (file);
    if (input == nullptr)
        return false;
    const auto index = mp3FramesOf (file, *input);
    if (index == nullptr || index->framesWithoutTheirData.empty())
        return false;
    // Only those of the first runs, which share the first frames' reservoir: frames without their data after a
    // damaged stretch leave the front where it was.
    const auto& frontFrames = index->framesWithoutTheirData.front();
    return index->reservoirStartOf (frontFrames.frame) == 0;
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
