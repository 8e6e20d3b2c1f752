/*
 * Builds small audio files and their tags byte by byte, as input for tag reading tests. Integer
 * and text helpers produce byte vectors, the frame, chunk, block and box builders wrap them, and
 * the file builders join those into whole files. Construction runs from the inside out, because
 * each wrapper writes the length of content that is already complete. The functions keep no state
 * and return new vectors, and seedFiles gathers one set of named examples from them.
 */
#include "TagFixtures.h"

namespace tarnwick::test::tags
{
// Taking int lets character literals and values such as 0xff stand in one list without casts. Each
// is cut to its low eight bits.
Bytes bytes (std::initializer_list<int> values)
{
    Bytes result;
    for (int v : values)
        result.push_back ((juce::uint8) v);
    return result;
}

// Copies the bytes as they are and does not insist on ASCII; box names with 0xa9 and UTF-8 text
// pass through unchanged.
Bytes ascii (const std::string& text)
{
    return Bytes (text.begin(), text.end());
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes result;
    for (const auto& part : parts)
        result.insert (result.end(), part.begin(), part.end());
    return result;
}

// Fills from the last byte backwards, taking the low eight bits each time: 300 in four bytes gives
// 0, 0, 1, 44. A value too large for the count loses its high bytes without notice.
Bytes bigEndian (juce::uint64 value, int byteCount)
{
    Bytes result ((size_t) byteCount);
    for (int i = byteCount - 1; i >= 0; --i, value >>= 8)
        result[(size_t) i] = (juce::uint8) (value & 0xff);
    return result;
}

// The same from the first byte on: 44100 is 0xac44, so four bytes hold 0x44, 0xac, 0, 0.
Bytes littleEndian (juce::uint64 value, int byteCount)
{
    Bytes result ((size_t) byteCount);
    for (int i = 0; i < byteCount; ++i, value >>= 8)
        result[(size_t) i] = (juce::uint8) (value & 0xff);
    return result;
}

// Seven bits to a byte with the top bit clear, so a size can't look like the start of an MPEG
// frame. 300 = 2 * 128 + 44 becomes 0, 0, 2, 44. Four bytes hold 28 bits; anything above is
// dropped.
Bytes syncsafe (juce::uint32 value)
{
    return bytes ({(int) ((value >> 21) & 0x7f), (int) ((value >> 14) & 0x7f), (int) ((value >> 7) & 0x7f),
                   (int) (value & 0x7f)});
}

Bytes utf16 (const juce::String& text, bool bigEndianOrder, bool withMark)
{
    Bytes result;
    auto addUnit = [&] (juce::uint32 unit)
    {
        const Bytes pair = bigEndianOrder ? bigEndian (unit, 2) : littleEndian (unit, 2);
        result.insert (result.end(), pair.begin(), pair.end());
    };

    // The mark goes through the same helper as the text and so shows the byte order: ff fe for
    // little endian, fe ff for big.
    if (withMark)
        addUnit (0xfeff);

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        // Characters above 0xffff need a surrogate pair. For 0x1f600 the remainder is 0xf600,
        // whose upper bits 0x3d give 0xd83d and whose lower ten bits 0x200 give 0xde00.
        if (c >= 0x10000)
        {
            addUnit (0xd800 + ((c - 0x10000) >> 10));
            addUnit (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
        {
            addUnit (c);
        }
    }
    // No terminator is added; a caller whose field needs one appends two zero bytes itself.
    return result;
}

// A signature followed by filler, enough to recognise the type but not to decode an image. The
// length counts the filler alone, so the result is four bytes longer.
Bytes jpegPicture (size_t length, juce::uint8 fill)
{
    auto result = bytes ({0xff, 0xd8, 0xff, 0xe0});
    result.resize (4 + length, fill);
    return result;
}

Bytes pngPicture (size_t length, juce::uint8 fill)
{
    auto result = bytes ({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a});
    result.resize (8 + length, fill);
    return result;
}

Bytes bmpPicture (size_t length)
{
    auto result = ascii ("BM");
    result.resize (2 + length, 0x33);
    return result;
}

//==================================================================================================
Bytes id3Frame (int version, const std::string& id, const Bytes& body, int secondFlagByte)
{
    // Version 2 has a three-byte size and no flag bytes, so the flag argument has no effect here.
    // The id must already be the three-letter one.
    if (version == 2)
        return concat ({ascii (id), bigEndian (body.size(), 3), body});

    // The versions differ in the size field: a body of 300 bytes is written as 0, 0, 2, 44 in
    // version 4 and as 0, 0, 1, 44 in version 3. The two agree below 128, so a short frame would
    // not tell them apart.
    const auto size = version == 4 ? syncsafe ((juce::uint32) body.size()) : bigEndian (body.size(), 4);
    return concat ({ascii (id), size, bytes ({0, secondFlagByte}), body});
}

Bytes id3TextFrame (int version, const std::string& id, const juce::String& text, int encoding)
{
    // The braces make a vector of one element holding the encoding byte, not a vector of that many
    // bytes.
    Bytes body {(juce::uint8) encoding};
    Bytes encoded;
    switch (encoding)
    {
        // 1 is UTF-16 with a mark, written little endian here; 2 is big endian without a mark; 3
        // is UTF-8. Otherwise each character becomes one byte, as in Latin-1, and one above 0xff
        // would lose its high bits.
        case 1:
            encoded = utf16 (text, false, true);
            break;
        case 2:
            encoded = utf16 (text, true, false);
            break;
        case 3:
            encoded = ascii (text.toStdString());
            break;
        default:
            for (auto p = text.getCharPointer(); !p.isEmpty();)
                encoded.push_back ((juce::uint8) p.getAndAdvance());
            break;
    }
    return id3Frame (version, id, concat ({body, encoded}));
}

Bytes id3PictureFrame (int version, int pictureType, const Bytes& picture, int encoding, bool dataLengthIndicator)
{
    // The description's terminator is as wide as its characters: two zero bytes for both UTF-16
    // encodings, one for the others.
    const bool wide = encoding == 1 || encoding == 2;
    const auto description = wide ? concat ({utf16 ("cover", encoding == 2, encoding == 1), bytes ({0, 0})})
                                  : concat ({ascii ("cover"), bytes ({0})});
    // Version 2 names the picture format with three letters and no terminator, while later
    // versions use a MIME type ended by a zero.
    const auto format = version == 2 ? ascii ("JPG") : concat ({ascii ("image/jpeg"), bytes ({0})});
    auto body = concat ({bytes ({encoding}), format, bytes ({pictureType}), description, picture});

    // The indicator goes in front before the frame is built, so the frame's own size includes its
    // four bytes. It holds the length of the body without them.
    if (dataLengthIndicator)
        body = concat ({syncsafe ((juce::uint32) body.size()), body});

    return id3Frame (version, version == 2 ? "PIC" : "APIC", body, dataLengthIndicator ? 0x01 : 0);
}

Bytes id3Tag (int version, const Bytes& frames, size_t padding, const Bytes& extendedHeader, int flags)
{
    // The ten header bytes are not counted. 300 bytes of frames and 16 of padding give 316,
    // written as 0, 0, 2, 60; the tag's size is syncsafe in every version, unlike a frame's. A
    // caller passing an extended header must also set its flag.
    const auto size = extendedHeader.size() + frames.size() + padding;
    auto tag =
        concat ({ascii ("ID3"), bytes ({version, 0, flags}), syncsafe ((juce::uint32) size), extendedHeader, frames});
    tag.resize (tag.size() + padding, 0);
    return tag;
}

//==================================================================================================
namespace
{
// The size leaves out the padding byte that brings odd content to an even length: three bytes of
// content are stored with size 3 but take 8 + 3 + 1 = 12.
Bytes riffChunk (const std::string& id, const Bytes& content)
{
    auto chunk = concat ({ascii (id), littleEndian (content.size(), 4), content});
    if (content.size() % 2 != 0)
        chunk.push_back (0);
    return chunk;
}

// Padded by the same rule as a RIFF chunk, but with the size in big endian order.
Bytes aiffChunk (const std::string& id, const Bytes& content)
{
    auto chunk = concat ({ascii (id), bigEndian (content.size(), 4), content});
    if (content.size() % 2 != 0)
        chunk.push_back (0);
    return chunk;
}
} // namespace

Bytes wavFile (int frames, const Bytes& id3Chunk, const std::vector<std::pair<std::string, std::string>>& info)
{
    // PCM, one channel, 44100 samples a second, 44100 * 2 = 88200 bytes a second, two bytes a
    // frame and 16 bits a sample. The later figures follow from the earlier ones and must change
    // with them.
    const auto format = concat ({littleEndian (1, 2), littleEndian (1, 2), littleEndian (44100, 4),
                                 littleEndian (88200, 4), littleEndian (2, 2), littleEndian (16, 2)});
    Bytes samples ((size_t) frames * 2);
    for (size_t i = 0; i < samples.size(); i += 2)
        samples[i + 1] = (juce::uint8) ((i / 2) % 64); // a quiet ramp

    auto body = concat ({ascii ("WAVE"), riffChunk ("fmt ", format), riffChunk ("data", samples)});

    if (!info.empty())
    {
        Bytes items = ascii ("INFO");
        // Each text ends in a zero that counts towards its size. "Info title" has 10 letters, so
        // its chunk says 11 and gets a padding byte as well.
        for (const auto& [id, text] : info)
            items = concat ({items, riffChunk (id, concat ({ascii (text), bytes ({0})}))});
        body = concat ({body, riffChunk ("LIST", items)});
    }

    if (!id3Chunk.empty())
        body = concat ({body, riffChunk ("id3 ", id3Chunk)});

    // The size covers "WAVE" and the chunks, not the eight bytes of id and size before them.
    return concat ({ascii ("RIFF"), littleEndian (body.size(), 4), body});
}

Bytes aiffFile (int frames, const Bytes& id3Chunk)
{
    // COMM: channels, frames, bits, then 44100 as an 80-bit extended float.
    const auto common = concat ({bigEndian (1, 2), bigEndian ((juce::uint64) frames, 4), bigEndian (16, 2),
                                 bytes ({0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0})});
    // The eight bytes in front are the chunk's offset and block size, both zero; silent 16-bit
    // samples follow.
    Bytes sound (8 + (size_t) frames * 2, 0);
    const auto body =
        concat ({ascii ("AIFF"), aiffChunk ("COMM", common), aiffChunk ("SSND", sound), aiffChunk ("ID3 ", id3Chunk)});
    return concat ({ascii ("FORM"), bigEndian (body.size(), 4), body});
}

// The top bit of the first byte marks the last metadata block and the rest is the type, so a final
// block of type 6 starts with 0x86. The three-byte length leaves out this four-byte header.
Bytes flacBlock (int type, bool isLast, const Bytes& body)
{
    return concat ({bytes ({(isLast ? 0x80 : 0) | type}), bigEndian (body.size(), 3), body});
}

// Both strings carry a length in front and have no terminator. The width, height, depth and colour
// count are fixed and do not follow from the picture passed in.
Bytes flacPictureBody (int pictureType, const Bytes& picture, const std::string& mime, const std::string& description)
{
    return concat ({bigEndian ((juce::uint64) pictureType, 4), bigEndian (mime.size(), 4), ascii (mime),
                    bigEndian (description.size(), 4), ascii (description), bigEndian (16, 4), bigEndian (16, 4),
                    bigEndian (24, 4), bigEndian (0, 4), bigEndian (picture.size(), 4), picture});
}

Bytes flacFile (const std::vector<Bytes>& blocks, const Bytes& leadingId3)
{
    Bytes streamInfo (34, 0);
    // The rate takes 20 bits: 44100 is 0x0ac44, so its last digit fills the upper half of the
    // third byte.
    streamInfo[10] = 0x0a; // 44100 Hz in the packed sample-rate field
    streamInfo[11] = 0xc4;
    streamInfo[12] = 0x40;

    // The stream info block must come first and is marked as last only when no other block
    // follows.
    auto file = concat ({leadingId3, ascii ("fLaC"), flacBlock (0, blocks.empty(), streamInfo)});
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto block = blocks[i];
        // Marks the final block on a copy. The bit is only ever added, so callers should pass
        // their blocks unmarked; an earlier marked one would end the metadata too soon.
        if (i + 1 == blocks.size())
            block[0] |= 0x80;
        file = concat ({file, block});
    }
    return file;
}

Bytes mp4Box (const std::string& type, const Bytes& content, bool largeSize)
{
    // A 32-bit size of 1 says that the real size follows the type in 64 bits. Both forms count
    // their own header: 100 bytes of content give 108 in the short form and 116 in the long one.
    if (largeSize)
        return concat ({bigEndian (1, 4), ascii (type), bigEndian (content.size() + 16, 8), content});
    return concat ({bigEndian (content.size() + 8, 4), ascii (type), content});
}

Bytes mp4FileWithCover (const Bytes& picture, bool largeSizes)
{
    const auto data = mp4Box ("data", concat ({bigEndian (13, 4), bigEndian (0, 4), picture}));
    // The hex escape ends at "n", which is no hex digit, so the name is the byte 0xa9 and three
    // letters.
    const auto title =
        mp4Box ("\xa9nam", mp4Box ("data", concat ({bigEndian (1, 4), bigEndian (0, 4), ascii ("Song")})));
    // The title stands before the cover, so a reader has to step over one item. Large sizes apply
    // to the cover, "udta" and "moov" while the boxes between them stay short, so both header
    // lengths occur on the way to the picture.
    const auto ilst = mp4Box ("ilst", concat ({title, mp4Box ("covr", data, largeSizes)}));
    const auto handler =
        mp4Box ("hdlr", concat ({bigEndian (0, 4), bigEndian (0, 4), ascii ("mdirappl"), Bytes (9, 0)}));
    // Four bytes of version and flags precede the child boxes here; a reader that starts right
    // after the box header would take them for a size.
    const auto meta = mp4Box ("meta", concat ({bigEndian (0, 4), handler, ilst}));
    const auto moov =
        mp4Box ("moov", concat ({mp4Box ("mvhd", Bytes (100, 0)), mp4Box ("udta", meta, largeSizes)}), largeSizes);
    return concat ({mp4Box ("ftyp", concat ({ascii ("M4A "), bigEndian (0, 4), ascii ("M4A isom")})),
                    mp4Box ("free", Bytes (8, 0)), moov, mp4Box ("mdat", Bytes (64, 0x5a))});
}

//==================================================================================================
std::vector<NamedFile> seedFiles()
{
    std::vector<NamedFile> files;
    for (int version : {2, 3, 4})
    {
        // Picks the four-letter frame id for versions 3 and 4 and the three-letter one for version
        // 2.
        const auto t = [version] (const char* v34, const char* v2) { return version == 2 ? v2 : v34; };
        // The four text encodings each occur once among the first four frames. The PNG of type 0
        // comes before the JPEG of type 3, the front cover, so taking the first picture and taking
        // the cover give different results.
        const auto frames = concat ({id3TextFrame (version, t ("TIT2", "TT2"), "Title", 0),
                                     id3TextFrame (version, t ("TPE1", "TP1"), juce::String::fromUTF8 ("Ärtist"), 1),
                                     id3TextFrame (version, t ("TALB", "TAL"), "Album", 2),
                                     id3TextFrame (version, t ("TCON", "TCO"), "(17)Rock", 3),
                                     id3TextFrame (version, version == 4 ? "TDRC" : t ("TYER", "TYE"), "2019-04-01", 0),
                                     id3PictureFrame (version, 0, pngPicture()),
                                     id3PictureFrame (version, 3, jpegPicture(), 1, version == 4)});
        files.push_back ({"id3v2" + std::to_string (version) + ".mp3",
                          concat ({id3Tag (version, frames, 16), bytes ({0xff, 0xfb, 0x90, 0x00})})});
    }

    // The size of 6 leaves out its own four bytes and covers two flag bytes and a four-byte
    // padding size, ten bytes in all. The flag 0x40 in the tag below announces it.
    const auto extended = concat ({bigEndian (6, 4), bytes ({0, 0}), bigEndian (0, 4)});
    files.push_back ({"id3v23-extended.mp3", id3Tag (3, id3TextFrame (3, "TIT2", "Ext"), 0, extended, 0x40)});

    // The artist appears both here and in the WAV file's INFO list with different text, the title
    // only in the list, so a result shows which source it came from.
    const auto tagInChunk = id3Tag (3, concat ({id3TextFrame (3, "TPE1", "Chunk artist")}));
    files.push_back ({"chunk.wav", wavFile (64, tagInChunk, {{"INAM", "Info title"}, {"IART", "Info artist"}})});
    files.push_back ({"chunk.aiff", aiffFile (64, tagInChunk)});

    // Pictures sit in the leading ID3 tag and in two FLAC blocks, and the tag's has its own length
    // and fill to tell them apart. The comment block uses little endian lengths, unlike the rest
    // of the format.
    files.push_back (
        {"pictures.flac",
         flacFile ({flacBlock (4, false, concat ({littleEndian (4, 4), ascii ("test"), littleEndian (0, 4)})),
                    flacBlock (6, false, flacPictureBody (0, pngPicture())),
                    flacBlock (6, false, flacPictureBody (3, jpegPicture()))},
                   id3Tag (4, id3PictureFrame (4, 0, jpegPicture (40, 0x44))))});

    files.push_back ({"cover.m4a", mp4FileWithCover (jpegPicture (64))});
    files.push_back ({"cover-large-sizes.m4a", mp4FileWithCover (pngPicture (64), true)});
    files.push_back ({"cover-bmp.m4a", mp4FileWithCover (bmpPicture (64))});
    return files;
}
} // namespace tarnwick::test::tags
