#include "model/TagReader.h"

#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "platform/FfmpegAudioFormat.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnwick
{
namespace
{
using juce::uint64;
using juce::uint8;

constexpr uint64 id3HeaderBytes = 10;

uint64 bigEndian16 (const uint8* p)
{
    return ((uint64) p[0] << 8) | p[1];
}
uint64 bigEndian24 (const uint8* p)
{
    return ((uint64) p[0] << 16) | ((uint64) p[1] << 8) | p[2];
}
uint64 bigEndian32 (const uint8* p)
{
    return (bigEndian16 (p) << 16) | bigEndian16 (p + 2);
}
uint64 bigEndian64 (const uint8* p)
{
    return (bigEndian32 (p) << 32) | bigEndian32 (p + 4);
}

/** Four 7-bit groups, most significant first (the top bit of each byte is ignored). */
uint64 syncsafe32 (const uint8* p)
{
    return ((uint64) (p[0] & 0x7f) << 21) | ((uint64) (p[1] & 0x7f) << 14) | ((uint64) (p[2] & 0x7f) << 7) |
           (uint64) (p[3] & 0x7f);
}

bool hasText (const uint8* p, uint64 available, const char* text)
{
    const auto length = std::strlen (text);
    return available >= length && std::memcmp (p, text, length) == 0;
}

const uint8* bytesOf (const juce::MemoryBlock& block)
{
    return static_cast<const uint8*> (block.getData());
}

/** Up to `count` bytes from `offset`; fewer when the stream ends, never more than it holds. */
juce::MemoryBlock readRange (juce::InputStream& stream, uint64 offset, uint64 count)
{
    const auto total = stream.getTotalLength();
    if (total < 0 || offset > (uint64) total || !stream.setPosition ((juce::int64) offset))
        return {};

    count = std::min (count, (uint64) total - offset);
    if (count == 0)
        return {};

    juce::MemoryBlock block ((size_t) count, false);
    const auto got =
        stream.read (block.getData(), (int) std::min<uint64> (count, (uint64) std::numeric_limits<int>::max()));
    block.setSize ((size_t) std::max (0, got));
    return block;
}

//==================================================================================================
// Text decoding: every code point checked, anything malformed becomes U+FFFD.
class TextBuilder
{
public:
    void add (juce::juce_wchar codePoint)
    {
        const bool valid = codePoint < 0x110000 && (codePoint < 0xd800 || codePoint > 0xdfff);
        characters.push_back (valid ? codePoint : replacement);
    }

    juce::String toTrimmedString()
    {
        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data())).trim();
    }

    static constexpr juce::juce_wchar replacement = 0xfffd;

private:
    std::vector<juce::juce_wchar> characters;
};

juce::String decodeLatin1 (const uint8* text, uint64 length)
{
    TextBuilder builder;
    for (uint64 i = 0; i < length && text[i] != 0; ++i)
        builder.add (text[i]);
    return builder.toTrimmedString();
}

juce::String decodeUtf16 (const uint8* text, uint64 length, bool bigEndian)
{
    TextBuilder builder;
    auto unitAt = [&] (uint64 i) -> juce::juce_wchar
    {
        return bigEndian ? (juce::juce_wchar) ((text[i] << 8) | text[i + 1])
                         : (juce::juce_wchar) ((text[i + 1] << 8) | text[i]);
    };

    for (uint64 i = 0; length - i >= 2; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit == 0)
            break;

        if (unit >= 0xd800 && unit <= 0xdbff && length - i >= 4)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                builder.add (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }

        builder.add (unit); // a lone surrogate is replaced
    }

    return builder.toTrimmedString();
}

juce::String decodeUtf8 (const uint8* text, uint64 length)
{
    TextBuilder builder;
    uint64 i = 0;

    while (i < length && text[i] != 0)
    {
        const uint8 lead = text[i];
        int continuationCount = 0;
        juce::juce_wchar codePoint = 0, smallest = 0;

        if (lead < 0x80)
        {
            builder.add (lead);
            ++i;
            continue;
        }

        if ((lead & 0xe0) == 0xc0)
            continuationCount = 1, codePoint = lead & 0x1f, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            continuationCount = 2, codePoint = lead & 0x0f, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            continuationCount = 3, codePoint = lead & 0x07, smallest = 0x10000;
        else
        {
            builder.add (TextBuilder::replacement);
            ++i;
            continue;
        }

        uint64 next = i + 1;
        bool complete = true;
        for (int k = 0; k < continuationCount; ++k, ++next)
        {
            if (next >= length || (text[next] & 0xc0) != 0x80)
            {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (text[next] & 0x3f);
        }

        builder.add (complete && codePoint >= smallest ? codePoint : TextBuilder::replacement);
        i = next;
    }

    return builder.toTrimmedString();
}

/** The first four characters as a decimal number: leading white space skipped, stops at a non-digit. */
int leadingYear (const juce::String& text)
{
    const auto firstFour = text.substring (0, 4);
    auto p = firstFour.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    int year = 0;
    for (; !p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
        year = year * 10 + (int) (*p - '0');
    return year;
}

/** "(13)Pop" gives "Pop"; "(13)" and names that merely contain a bracket stay as they are. */
juce::String genreFromId3 (const juce::String& value)
{
    if (!value.startsWithChar ('('))
        return value;

    const auto afterReference = value.fromFirstOccurrenceOf (")", false, false).trim();
    return afterReference.isNotEmpty() ? afterReference : value;
}

void takePicture (TrackTags& tags, const uint8* data, uint64 length, uint64 pictureType)
{
    constexpr uint64 frontCover = 3;
    if (TagReader::isImage (data, length) && (tags.artwork.isEmpty() || pictureType == frontCover))
        tags.artwork.replaceAll (data, (size_t) length);
}

//==================================================================================================
struct TextFrame
{
    const char* id;      // version 2.3 and 2.4
    const char* shortId; // version 2.2
    juce::String TrackTags::*field;
};

const std::array<TextFrame, 7> plainTextFrames {{
    {"TIT2", "TT2", &TrackTags::title},
    {"TPE1", "TP1", &TrackTags::artist},
    {"TALB", "TAL", &TrackTags::album},
    {"TPE2", "TP2", &TrackTags::albumArtist},
    {"TPUB", "TPB", &TrackTags::label},
    {"TSRC", "TRC", &TrackTags::isrc},
    {"TCOM", "TCM", &TrackTags::composer},
}};

void applyTextFrame (const uint8* id, uint64 idLength, const juce::String& value, TrackTags& tags)
{
    auto is = [&] (const char* candidate)
    { return std::strlen (candidate) == idLength && std::memcmp (id, candidate, idLength) == 0; };

    for (const auto& frame : plainTextFrames)
        if (is (frame.id) || is (frame.shortId))
            tags.*frame.field = value;

    if (is ("TCON") || is ("TCO"))
        tags.genre = genreFromId3 (value);

    if (is ("TYER") || is ("TDRC") || is ("TYE"))
        tags.year = leadingYear (value);
}

/** An APIC (PIC in version 2.2) frame's body. */
void applyPictureFrame (const uint8* body, uint64 length, int majorVersion, bool hasDataLengthIndicator,
                        TrackTags& tags)
{
    if (hasDataLengthIndicator && length > 4)
        body += 4, length -= 4;

    if (length <= 5)
        return;

    const uint8 encoding = body[0];
    uint64 pos = 1;

    if (majorVersion == 2)
    {
        pos += 3; // image format, such as "JPG"
    }
    else
    {
        const auto* mimeEnd = static_cast<const uint8*> (std::memchr (body + pos, 0, (size_t) (length - pos)));
        if (mimeEnd == nullptr)
            return;
        pos = (uint64) (mimeEnd - body) + 1;
    }

    if (pos >= length)
        return;

    const uint64 pictureType = body[pos++];
    bool descriptionEnded = false;

    if (encoding == 1 || encoding == 2)
    {
        for (uint64 i = pos; length - i >= 2; i += 2)
        {
            if (body[i] == 0 && body[i + 1] == 0)
            {
                pos = i + 2;
                descriptionEnded = true;
                break;
            }
        }
    }
    else if (pos < length)
    {
        if (const auto* end = static_cast<const uint8*> (std::memchr (body + pos, 0, (size_t) (length - pos))))
        {
            pos = (uint64) (end - body) + 1;
            descriptionEnded = true;
        }
    }

    if (descriptionEnded && pos <= length)
        takePicture (tags, body + pos, length - pos, pictureType);
}

//==================================================================================================
void readFlacPictures (juce::InputStream& stream, const juce::MemoryBlock& firstLook, TrackTags& tags)
{
    uint64 pos = 0;
    if (hasText (bytesOf (firstLook), firstLook.getSize(), "ID3") && firstLook.getSize() >= id3HeaderBytes)
        pos = syncsafe32 (bytesOf (firstLook) + 6) + id3HeaderBytes;

    const auto marker = readRange (stream, pos, 4);
    if (!hasText (bytesOf (marker), marker.getSize(), "fLaC"))
        return;
    pos += 4;

    constexpr int pictureBlock = 6;
    for (int blockIndex = 0; blockIndex < TagReader::largestFlacBlockCount; ++blockIndex)
    {
        const auto header = readRange (stream, pos, 4);
        if (header.getSize() < 4)
            return;

        const auto* h = bytesOf (header);
        const bool isLast = (h[0] & 0x80) != 0;
        const uint64 bodyLength = bigEndian24 (h + 1);

        if ((h[0] & 0x7f) == pictureBlock)
        {
            const auto body = readRange (stream, pos + 4, bodyLength);
            if (body.getSize() == bodyLength)
                TagReader::parseFlacPicture (bytesOf (body), body.getSize(), tags);
        }

        if (isLast)
            return;
        pos += 4 + bodyLength;
    }
}

//==================================================================================================
/** Walks MP4 boxes in [start, end) for path step `step`; true when the walk has ended at a "data" box. */
bool searchMp4Boxes (juce::InputStream& stream, uint64 start, uint64 end, size_t step, TrackTags& tags)
{
    static constexpr const char* path[] = {"moov", "udta", "meta", "ilst", "covr", "data"};
    constexpr size_t metaStep = 2, dataStep = 5;

    uint64 pos = start;
    while (pos <= end && end - pos >= 8)
    {
        const auto header = readRange (stream, pos, 8);
        if (header.getSize() < 8)
            return false;

        uint64 boxSize = bigEndian32 (bytesOf (header));
        uint64 headerSize = 8;

        if (boxSize == 1)
        {
            const auto largeSize = readRange (stream, pos + 8, 8);
            if (end - pos < 16 || largeSize.getSize() < 8)
                return false;
            boxSize = bigEndian64 (bytesOf (largeSize));
            headerSize = 16;
        }
        else if (boxSize == 0)
        {
            boxSize = end - pos; // runs to the end of its parent
        }

        if (boxSize < headerSize || boxSize > end - pos)
            return false;

        const uint64 boxEnd = pos + boxSize;

        if (std::memcmp (bytesOf (header) + 4, path[step], 4) == 0)
        {
            uint64 contentStart = pos + headerSize;

            if (step == dataStep)
            {
                // Type indicator and locale come first; then the picture up to the end of the box.
                if (boxEnd - contentStart < 8)
                    return false;

                const uint64 payloadStart = contentStart + 8;
                const uint64 payloadLength = boxEnd - payloadStart;
                if (payloadLength < 9 || payloadLength > TagReader::largestTagBytes)
                    return false; // give up inside this "covr"

                const auto payload = readRange (stream, payloadStart, payloadLength);
                if (payload.getSize() == payloadLength && TagReader::isImage (payload.getData(), payload.getSize()))
                    tags.artwork = payload;
                return true;
            }

            if (step == metaStep)
                contentStart += std::min<uint64> (4, boxEnd - contentStart); // version and flags

            if (searchMp4Boxes (stream, contentStart, boxEnd, step + 1, tags))
                return true;
        }

        pos = boxEnd;
    }

    return false;
}

/** Readers' metadata may hold malformed UTF-8, which the framework's string functions do not expect. */
juce::String wellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    if (juce::CharPointer_UTF8::isValidString (
            raw, (int) std::min<size_t> (length, (size_t) std::numeric_limits<int>::max())))
        return text;
    return decodeUtf8 (reinterpret_cast<const uint8*> (raw), length);
}

juce::String firstNonEmptyValue (const juce::StringPairArray& metadata, std::initializer_list<const char*> keys)
{
    const auto& allKeys = metadata.getAllKeys();
    const auto& allValues = metadata.getAllValues();

    for (const auto* key : keys)
        for (int i = 0; i < allKeys.size(); ++i)
            if (allKeys[i].equalsIgnoreCase (key))
                if (const auto value = wellFormed (allValues[i]).trim(); value.isNotEmpty())
                    return value;

    return {};
}
} // namespace

//==================================================================================================
TrackTags TagReader::read (const juce::File& audioFile)
{
    TrackTags tags;
    readEmbeddedTags (audioFile, tags);

    // The reader's metadata without its audio: an MP3's frames are not walked for it.
    if (const auto metadata = readerMetadataOf (audioFile))
    {
        applyReaderMetadata (tags, *metadata);

        // The framework's FLAC and Ogg readers report no usable tags, and its AIFF reader misses an ID3
        // chunk after the sound data: the platform's container reader fills what is still empty.
        if (const auto stream = openFileToRead (audioFile))
            applyReaderMetadata (tags, FfmpegAudioFormat::readContainerTags (*stream));
    }

    return tags;
}

ArtistAndTitle TagReader::tagsFromFileName (const juce::String& path)
{
    return artistAndTitleFromPath (wellFormed (path)); // file names need not be valid UTF-8
}

void TagReader::readEmbeddedTags (const juce::File& audioFile, TrackTags& tags)
{
    if (whyNotARegularFile (audioFile).isNotEmpty()) // a pipe would hold the reader until someone writes
        return;
    if (const auto stream = openFileToRead (audioFile))
        readEmbeddedTags (*stream, tags);
}

void TagReader::readEmbeddedTags (juce::InputStream& file, TrackTags& tags)
{
    const auto firstLook = readRange (file, 0, firstLookBytes);
    const auto* head = bytesOf (firstLook);
    const uint64 headSize = firstLook.getSize();

    if (headSize <= id3HeaderBytes)
        return;

    if (hasText (head, headSize, "ID3"))
    {
        const uint64 tagSize = syncsafe32 (head + 6) + id3HeaderBytes;
        if (tagSize > headSize && tagSize <= largestTagBytes)
            parseId3v2 (readRange (file, 0, tagSize), 0, tags);
        else
            parseId3v2 (firstLook, 0, tags);
    }
    else if (headSize > 12 && std::memcmp (head + 4, "ftyp", 4) == 0)
    {
        readMP4Artwork (file, tags);
        return;
    }
    else
    {
        // An ID3 tag in a RIFF ("id3 ") or AIFF ("ID3 ") chunk: the tag follows the chunk's size field.
        for (uint64 i = 12; i + 18 < headSize; ++i)
        {
            const bool chunkId = std::memcmp (head + i, "ID3 ", 4) == 0 || std::memcmp (head + i, "id3 ", 4) == 0;
            if (!chunkId || std::memcmp (head + i + 8, "ID3", 3) != 0)
                continue;

            const uint64 tagStart = i + 8;
            const uint64 tagSize = syncsafe32 (head + tagStart + 6) + id3HeaderBytes;
            if (tagSize > headSize - tagStart && tagSize <= largestTagBytes)
                parseId3v2 (readRange (file, tagStart, tagSize), 0, tags);
            else
                parseId3v2 (head, headSize, tagStart, tags);
            break;
        }
    }

    readFlacPictures (file, firstLook, tags);
}

void TagReader::parseId3v2 (const juce::MemoryBlock& bytes, juce::uint64 tagOffset, TrackTags& tags)
{
    parseId3v2 (bytesOf (bytes), bytes.getSize(), tagOffset, tags);
}

void TagReader::parseId3v2 (const juce::uint8* bytes, juce::uint64 size, juce::uint64 tagOffset, TrackTags& tags)
{
    if (bytes == nullptr || tagOffset > size || size - tagOffset < id3HeaderBytes)
        return;

    const uint8* tag = bytes + tagOffset;
    const uint64 available = size - tagOffset;
    const int majorVersion = tag[3];

    // Versions 2.2 to 2.4 only: the layout of any other is unknown.
    if (!hasText (tag, available, "ID3") || majorVersion < 2 || majorVersion > 4)
        return;

    const uint64 usable = std::min (syncsafe32 (tag + 6) + id3HeaderBytes, available);
    uint64 pos = id3HeaderBytes;

    if ((tag[5] & 0x40) != 0 && majorVersion >= 3 && usable > 13)
    {
        const uint64 extendedHeaderSize = majorVersion == 4 ? syncsafe32 (tag + 10) : bigEndian32 (tag + 10) + 4;
        if (extendedHeaderSize > usable - id3HeaderBytes)
            return;
        pos += extendedHeaderSize;
    }

    const uint64 frameHeaderSize = majorVersion == 2 ? 6 : 10;
    const uint64 idLength = majorVersion == 2 ? 3 : 4;

    while (usable - pos >= frameHeaderSize)
    {
        const uint8* frame = tag + pos;
        if (frame[0] == 0)
            return; // padding

        uint64 frameSize = 0;
        bool hasDataLengthIndicator = false;

        if (majorVersion == 2)
            frameSize = bigEndian24 (frame + 3);
        else if (majorVersion == 3)
            frameSize = bigEndian32 (frame + 4);
        else
            frameSize = syncsafe32 (frame + 4), hasDataLengthIndicator = (frame[9] & 0x01) != 0;

        if (frameSize == 0 || frameSize > usable - pos - frameHeaderSize)
            return;

        const uint8* body = frame + frameHeaderSize;

        if (frame[0] == 'T')
        {
            if (const auto value = decodeId3Text (body, frameSize); value.isNotEmpty())
                applyTextFrame (frame, idLength, value, tags);
        }
        else if ((majorVersion == 2 && std::memcmp (frame, "PIC", 3) == 0) ||
                 (majorVersion > 2 && std::memcmp (frame, "APIC", 4) == 0))
        {
            applyPictureFrame (body, frameSize, majorVersion, hasDataLengthIndicator, tags);
        }

        pos += frameHeaderSize + frameSize;
    }
}

juce::String TagReader::decodeId3Text (const juce::uint8* body, juce::uint64 length)
{
    if (body == nullptr || length == 0)
        return {};

    const uint8 encoding = body[0];
    const uint8* text = body + 1;
    const uint64 textLength = length - 1;

    switch (encoding)
    {
        case 1:
            // The byte-order mark is always skipped; anything but FE FF counts as little-endian.
            if (textLength < 2)
                return {};
            return decodeUtf16 (text + 2, textLength - 2, text[0] == 0xfe && text[1] == 0xff);
        case 2:
            return decodeUtf16 (text, textLength, true);
        case 3:
            return decodeUtf8 (text, textLength);
        default:
            return decodeLatin1 (text, textLength);
    }
}

void TagReader::readMP4Artwork (juce::InputStream& file, TrackTags& tags)
{
    const auto length = file.getTotalLength();
    if (length > 0)
        searchMp4Boxes (file, 0, (uint64) length, 0, tags);
}

void TagReader::parseFlacPicture (const juce::uint8* body, juce::uint64 length, TrackTags& tags)
{
    if (body == nullptr || length < 32)
        return;

    const uint64 pictureType = bigEndian32 (body);
    const uint64 mimeLength = bigEndian32 (body + 4);
    if (mimeLength > length - 12)
        return;

    // The fixed fields take 32 bytes besides the two texts.
    const uint64 descriptionLength = bigEndian32 (body + 8 + mimeLength);
    if (mimeLength > length - 32 || descriptionLength > length - 32 - mimeLength)
        return;

    // Width, height, colour depth and colour count (16 bytes) lie between the description and the length.
    const uint64 dataLengthAt = 28 + mimeLength + descriptionLength;
    const uint64 dataLength = bigEndian32 (body + dataLengthAt);
    const uint64 dataStart = dataLengthAt + 4;
    if (dataLength > length - dataStart)
        return;

    takePicture (tags, body + dataStart, dataLength, pictureType);
}

void TagReader::applyReaderMetadata (TrackTags& tags, const juce::StringPairArray& metadata)
{
    struct Candidates
    {
        juce::String TrackTags::*field;
        std::initializer_list<const char*> keys;
    };

    const Candidates texts[] = {
        {&TrackTags::title, {"title", "INAM", "TITLE"}},
        {&TrackTags::artist, {"artist", "IART", "ARTIST"}},
        {&TrackTags::album, {"album", "IPRD", "ALBUM"}},
        {&TrackTags::genre, {"genre", "IGNR", "GENRE"}},
        {&TrackTags::comment, {"comments", "ICMT", "COMMENT"}},
        {&TrackTags::composer, {"composer", "COMPOSER"}},
        {&TrackTags::label, {"LABEL", "ORGANIZATION", "publisher"}},
        {&TrackTags::isrc, {"ISRC"}},
    };

    for (const auto& candidate : texts)
        if (auto& field = tags.*candidate.field; field.isEmpty())
            field = firstNonEmptyValue (metadata, candidate.keys);

    if (tags.year == 0)
        if (const auto year = firstNonEmptyValue (metadata, {"year", "ICRD", "DATE"}); year.isNotEmpty())
            tags.year = leadingYear (year);
}

bool TagReader::isImage (const void* bytes, juce::uint64 length)
{
    if (bytes == nullptr || length <= 8)
        return false;

    const auto* b = static_cast<const uint8*> (bytes);
    return (b[0] == 0xff && b[1] == 0xd8) || (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G');
}
} // namespace tarnwick
