// The tag reader on files built byte by byte, on damaged copies of them, and on files made by ffmpeg.
#include "TagFixtures.h"
#include "model/TagReader.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using namespace tarnwick;
using namespace tarnwick::test::tags;

namespace
{
// Runs the stream-based path from raw bytes. The `false` makes the stream refer to `file` instead
// of copying it, so the bytes must outlive the call, which the reference parameter ensures.
// Starting from a default TrackTags lets a test tell a field that was found from one that was not.
TrackTags embeddedTagsOf (const Bytes& file)
{
    juce::MemoryInputStream stream (file.data(), file.size(), false);
    TrackTags tags;
    TagReader::readEmbeddedTags (stream, tags);
    return tags;
}

// Goes straight to the ID3v2 parser at offset 0, without a stream or container detection, so a
// failure here points at the parser and not at the code that finds the tag.
TrackTags id3TagsOf (const Bytes& tag)
{
    TrackTags tags;
    TagReader::parseId3v2 (tag.data(), tag.size(), 0, tags);
    return tags;
}

// Copies the bytes into the type that TrackTags uses for artwork, so expected and actual pictures
// compare by size and content.
juce::MemoryBlock block (const Bytes& b)
{
    return {b.data(), b.size()};
}

// JUCE's plain `const char*` constructor is meant for ASCII, so expected texts with accents,
// symbols or emoji go through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// A year of 0 counts as no year. The "nothing was read" tests rest on this list, so a field added
// to TrackTags goes unnoticed by them until it is added here too.
bool isEmpty (const TrackTags& tags)
{
    return tags.title.isEmpty() && tags.artist.isEmpty() && tags.album.isEmpty() && tags.albumArtist.isEmpty() &&
           tags.label.isEmpty() && tags.isrc.isEmpty() && tags.genre.isEmpty() && tags.composer.isEmpty() &&
           tags.comment.isEmpty() && tags.year == 0 && tags.artwork.isEmpty();
}

// Gives each test its own directory. TemporaryFile only picks a unique path and creates nothing
// there, so SetUp turns that path into a directory and TearDown removes it with all that the test
// or ffmpeg wrote.
class TagReaderFiles : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const Bytes& content)
    {
        auto file = folder.getFile().getChildFile (name);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so do not compile in a function that returns a File.
        EXPECT_TRUE (file.replaceWithData (content.data(), content.size()));
        return file;
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::TemporaryFile folder;
};
} // namespace

//==================================================================================================
TEST (TagReaderText, decodesEveryId3TextEncoding)
{
    struct Case
    {
        const char* name;
        Bytes body;
        juce::String expected;
    };
    // The first byte of each body names the encoding. The damaged cases fix how much one
    // replacement character stands for: in 41 C3 42 FF E2 82 the C3 is replaced but the following
    // B survives, FF is replaced alone, and the cut-off pair E2 82 gives a single replacement. The
    // overlong pair C0 AF likewise becomes one replacement, never a slash. Literals are split
    // before A and B because both are hex digits and would otherwise be read as part of the
    // preceding escape.
    const Case cases[] = {
        {"latin-1", concat ({bytes ({0}), bytes ({'C', 'a', 'f', 0xe9})}), utf8 ("Café")},
        {"utf-16 little-endian mark", concat ({bytes ({1}), utf16 (utf8 ("Zoë ♪"), false, true)}), utf8 ("Zoë ♪")},
        {"utf-16 big-endian mark", concat ({bytes ({1}), utf16 (utf8 ("Zoë ♪"), true, true)}), utf8 ("Zoë ♪")},
        {"utf-16 big-endian without mark", concat ({bytes ({2}), utf16 (utf8 ("Größe"), true, false)}), utf8 ("Größe")},
        {"utf-8", concat ({bytes ({3}), ascii ("Ni\xc3\xb1o \xe2\x82\xac")}), utf8 ("Niño €")},
        {"surrogate pair", concat ({bytes ({1}), utf16 (utf8 ("Hi 🎧"), false, true)}), utf8 ("Hi 🎧")},
        {"lone surrogate", concat ({bytes ({2}), bytes ({0xd8, 0x3c, 0, 'A'})}),
         utf8 ("\xef\xbf\xbd"
               "A")},
        {"broken utf-8", concat ({bytes ({3}), bytes ({'A', 0xc3, 'B', 0xff, 0xe2, 0x82})}),
         utf8 ("A\xef\xbf\xbd"
               "B\xef\xbf\xbd\xef\xbf\xbd")},
        {"overlong utf-8", concat ({bytes ({3}), bytes ({0xc0, 0xaf, 'x'})}), utf8 ("\xef\xbf\xbdx")},
        {"first of several strings", concat ({bytes ({0}), ascii ("One"), bytes ({0}), ascii ("Two")}), "One"},
        {"trimmed", concat ({bytes ({3}), ascii ("  spaced \t")}), "spaced"},
        {"unknown encoding reads as latin-1", concat ({bytes ({9}), bytes ({'x', 0xe9})}), utf8 ("xé")},
        {"odd utf-16 byte ignored", concat ({bytes ({2}), bytes ({0, 'O', 0, 'K', 0})}), "OK"},
        {"mark only", bytes ({1, 0xff, 0xfe}), ""},
        {"half a mark", bytes ({1, 0xff}), ""},
        {"encoding byte only", bytes ({1}), ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (TagReader::decodeId3Text (c.body.data(), c.body.size()), c.expected) << c.name;

    // A null pointer with length zero must give an empty string, so the encoding byte may not be
    // read before the length is checked.
    EXPECT_EQ (TagReader::decodeId3Text (nullptr, 0), "");
}

TEST (TagReaderId3, readsUtf16ArtistsInEitherByteOrder)
{
    // Both bodies carry encoding byte 1 and differ only in the mark and the byte order after it,
    // so the order has to come from the mark.
    for (bool bigEndianOrder : {false, true})
    {
        const auto body = concat ({bytes ({1}), utf16 (utf8 ("Sigur Rós"), bigEndianOrder, true)});
        const auto tags = id3TagsOf (id3Tag (3, id3Frame (3, "TPE1", body)));
        EXPECT_EQ (tags.artist, utf8 ("Sigur Rós")) << (bigEndianOrder ? "FE FF" : "FF FE");
    }
}

TEST (TagReaderId3, readsEveryFieldInEachVersion)
{
    for (int version : {2, 3, 4})
    {
        // Version 2 frame ids have three letters and the later versions four, so one list of
        // frames can serve all three versions.
        const auto id = [version] (const char* v34, const char* v2) { return version == 2 ? v2 : v34; };
        // Below 128 the plain and syncsafe forms are identical, and a mix-up would go unseen. A
        // size of 301, for example, is 00 00 01 2D plain but 00 00 02 2D syncsafe; reading the
        // latter as plain gives 557, which would misplace the frames that follow.
        const auto longTitle = juce::String::repeatedString ("x", 300); // a size that is not its syncsafe form
        // The title comes first so that a misread size harms the fields after it as well. The
        // encodings vary so that 0 to 3 each pass through a complete tag, not just through
        // decodeId3Text.
        const auto frames = concat ({
            id3TextFrame (version, id ("TIT2", "TT2"), longTitle),
            id3TextFrame (version, id ("TPE1", "TP1"), "Artist", 1),
            id3TextFrame (version, id ("TALB", "TAL"), "Album", 2),
            id3TextFrame (version, id ("TPE2", "TP2"), "Album Artist", 0),
            id3TextFrame (version, id ("TPUB", "TPB"), "Label"),
            id3TextFrame (version, id ("TSRC", "TRC"), "GBAAA0000001"),
            id3TextFrame (version, id ("TCOM", "TCM"), "Composer"),
            id3TextFrame (version, id ("TCON", "TCO"), "(13)Pop"),
            id3TextFrame (version, id ("TYER", "TYE"), "1999"),
            id3TextFrame (version, id ("COMM", "COM"), "not read"),
        });
        const auto tags = id3TagsOf (id3Tag (version, frames, 32));
        EXPECT_EQ (tags.title, longTitle) << version;
        EXPECT_EQ (tags.artist, "Artist") << version;
        EXPECT_EQ (tags.album, "Album") << version;
        EXPECT_EQ (tags.albumArtist, "Album Artist") << version;
        EXPECT_EQ (tags.label, "Label") << version;
        EXPECT_EQ (tags.isrc, "GBAAA0000001") << version;
        EXPECT_EQ (tags.composer, "Composer") << version;
        EXPECT_EQ (tags.genre, "Pop") << version;
        EXPECT_EQ (tags.year, 1999) << version;
        // Comment frames are passed over on purpose; the comment field is filled from the audio
        // reader's metadata instead, as the TagReaderMetadata test shows.
        EXPECT_EQ (tags.comment, "") << version;
    }
}

TEST (TagReaderId3, readsGenresAndYearsAsTheirTextSays)
{
    // A leading number in parentheses is dropped only when text follows it. "(17)" alone stays
    // whole, as removing it would leave nothing, and parentheses further inside the text are left
    // as they are.
    const std::pair<const char*, const char*> genres[] = {
        {"(17)Rock", "Rock"},
        {"(17)", "(17)"},
        {"(13) Pop ", "Pop"},
        {"Rock", "Rock"},
        {"Drum (and) Bass", "Drum (and) Bass"},
    };
    for (const auto& [text, expected] : genres)
        EXPECT_EQ (id3TagsOf (id3Tag (3, id3TextFrame (3, "TCON", text))).genre, expected) << text;

    // The year is the run of digits at the start, cut off after four characters: "20x9" stops at
    // the x and gives 20, "12345" gives 1234, and "abcd" gives 0, which means no year. Both frame
    // ids are accepted within a version 4 tag.
    const std::tuple<const char*, const char*, int> years[] = {
        {"TDRC", "2019-04-01", 2019}, {"TYER", "1987", 1987}, {"TDRC", "20x9", 20},
        {"TYER", "abcd", 0},          {"TDRC", "201", 201},   {"TYER", "12345", 1234},
    };
    for (const auto& [id, text, expected] : years)
        EXPECT_EQ (id3TagsOf (id3Tag (4, id3TextFrame (4, id, text))).year, expected) << id << " " << text;
}

TEST (TagReaderId3, letsALaterFrameReplaceAndIgnoresEmptyValues)
{
    // The second artist is blank once trimmed, so it counts as absent and leaves "Kept" in place,
    // whereas a second title with real text overwrites the first.
    const auto frames = concat ({id3TextFrame (3, "TIT2", "First"), id3TextFrame (3, "TIT2", "Second"),
                                 id3TextFrame (3, "TPE1", "Kept"), id3TextFrame (3, "TPE1", "   ")});
    const auto tags = id3TagsOf (id3Tag (3, frames));
    EXPECT_EQ (tags.title, "Second");
    EXPECT_EQ (tags.artist, "Kept");
}

TEST (TagReaderId3, skipsExtendedHeadersOfBothVersions)
{
    // Version 2.3 counts the size without its own four bytes; 2.4 counts them, syncsafe.
    const auto v3Header = concat ({bigEndian (6, 4), bytes ({0, 0}), bigEndian (0, 4)});
    // Here 6 covers the whole header of 4 + 2 bytes, while the version 3 header above also says 6
    // but occupies 4 + 6 = 10. Applying one rule to both versions would start the frames four
    // bytes off and lose the title.
    const auto v4Header = concat ({syncsafe (6), bytes ({1, 0})});
    // Flag 0x40 in the tag header announces the extended header; without it those bytes would be
    // taken for the first frame.
    EXPECT_EQ (id3TagsOf (id3Tag (3, id3TextFrame (3, "TIT2", "Three"), 0, v3Header, 0x40)).title, "Three");
    EXPECT_EQ (id3TagsOf (id3Tag (4, id3TextFrame (4, "TIT2", "Four"), 0, v4Header, 0x40)).title, "Four");

    // The flag means nothing in version 2.2; an extended header larger than the tag stops the parse.
    EXPECT_EQ (id3TagsOf (id3Tag (2, id3TextFrame (2, "TT2", "Two"), 0, {}, 0x40)).title, "Two");
    // The size lies just below 2^32, where an end position added up in 32 bits can wrap round to a
    // small number. The expected result is no tags at all, not a title found by searching on.
    const auto hugeHeader = concat ({bigEndian (0xfffffff0, 4), bytes ({0, 0})});
    EXPECT_TRUE (isEmpty (id3TagsOf (id3Tag (3, id3TextFrame (3, "TIT2", "Lost"), 0, hugeHeader, 0x40))));
}

TEST (TagReaderId3, prefersTheFrontCoverAndOtherwiseTheFirstPicture)
{
    // Different signatures and fill bytes make the two pictures unequal, so the comparison shows
    // which one was chosen.
    const auto first = jpegPicture (20, 0x01), second = pngPicture (20, 0x02);
    const auto typeZeroThenThree = id3Tag (3, concat ({id3PictureFrame (3, 0, first), id3PictureFrame (3, 3, second)}));
    const auto typeThreeThenZero = id3Tag (3, concat ({id3PictureFrame (3, 3, first), id3PictureFrame (3, 0, second)}));
    // The bitmap is marked as the front cover but has no accepted signature. It must not take the
    // front cover's place, or the usable picture after it would be turned away.
    const auto bmpThenZero =
        id3Tag (3, concat ({id3PictureFrame (3, 3, bmpPicture()), id3PictureFrame (3, 0, second)}));

    EXPECT_EQ (id3TagsOf (typeZeroThenThree).artwork, block (second));
    EXPECT_EQ (id3TagsOf (typeThreeThenZero).artwork, block (first));
    EXPECT_EQ (id3TagsOf (bmpThenZero).artwork, block (second));
}

TEST (TagReaderId3, readsPicturesInEveryDescriptionEncodingAndVersion)
{
    const auto picture = jpegPicture (50);
    // The encoding decides where the description ends, and so where the picture starts: one zero
    // byte for 0 and 3, two for 1 and 2. In UTF-16 the word "cover" itself holds a zero byte in
    // each letter, so a search for a single zero would end too early and put text in front of the
    // picture.
    for (int version : {2, 3, 4})
        for (int encoding : {0, 1, 2, 3})
            EXPECT_EQ (id3TagsOf (id3Tag (version, id3PictureFrame (version, 3, picture, encoding))).artwork,
                       block (picture))
                << "version " << version << " encoding " << encoding;
}

TEST (TagReaderId3, skipsTheDataLengthIndicatorOfAVersion4Picture)
{
    // The indicator puts four extra bytes between the frame header and the body. They have to be
    // skipped before the encoding byte is read, or all later positions shift by four.
    const auto picture = pngPicture (40);
    EXPECT_EQ (id3TagsOf (id3Tag (4, id3PictureFrame (4, 3, picture, 0, true))).artwork, block (picture));

    // The bit means nothing before version 2.4: the four bytes are then part of the body.
    auto frame = id3PictureFrame (3, 3, picture);
    // The frame header is four bytes of id, four of size and two of flags, so index 9 is the
    // second flag byte.
    frame[9] = 0x01;
    EXPECT_EQ (id3TagsOf (id3Tag (3, frame)).artwork, block (picture));
}

TEST (TagReaderId3, stopsAtPaddingZeroSizesAndFramesPastTheEnd)
{
    const auto good = id3TextFrame (3, "TIT2", "Good");
    const auto after = id3TextFrame (3, "TPE1", "After");
    EXPECT_EQ (id3TagsOf (id3Tag (3, good, 40)).title, "Good");

    // A size of zero is treated as the start of padding, so the intact artist frame behind it is
    // deliberately left unread.
    auto zeroSize = id3Frame (3, "TALB", {});
    EXPECT_EQ (id3TagsOf (id3Tag (3, concat ({good, zeroSize, after}))).artist, "");

    // Index 7 is the lowest byte of the 32-bit size, so the frame below declares 255 bytes
    // although only a few dozen are left in the tag. Parsing ends there: the album is not taken in
    // shortened form, and the artist after it is not searched for.
    auto tooLong = id3TextFrame (3, "TALB", "Album");
    tooLong[7] = 0xff; // claims 255 bytes more than there are
    const auto tags = id3TagsOf (id3Tag (3, concat ({good, tooLong, after})));
    EXPECT_EQ (tags.title, "Good");
    EXPECT_EQ (tags.album, "");
    EXPECT_EQ (tags.artist, "");
}

TEST (TagReaderId3, readsOnlyTheDeclaredTagAndNothingOfUnknownVersions)
{
    // The artist frame is well formed and inside the buffer, but past the size in the tag header.
    // That size has to end the parse, not the buffer's length.
    const auto tag = concat ({id3Tag (3, id3TextFrame (3, "TIT2", "Inside")), id3TextFrame (3, "TPE1", "Outside")});
    EXPECT_EQ (id3TagsOf (tag).title, "Inside");
    EXPECT_EQ (id3TagsOf (tag).artist, "");

    // The frame inside is valid version 3 data, so a parser that ignored the version number would
    // find the title and fail here.
    for (int version : {0, 1, 5, 255})
        EXPECT_TRUE (isEmpty (id3TagsOf (id3Tag (version, id3TextFrame (3, "TIT2", "Future"))))) << version;

    TrackTags tags;
    const auto valid = id3Tag (3, id3TextFrame (3, "TIT2", "Offset"));
    // Seven bytes of filler come first, so frame positions must be counted from the given offset
    // and not from the start of the buffer.
    auto shifted = concat ({Bytes (7, 0xaa), valid});
    TagReader::parseId3v2 (shifted.data(), shifted.size(), 7, tags);
    EXPECT_EQ (tags.title, "Offset");
    // Nothing is compared here; the call just has to return without touching memory. With unsigned
    // sizes, `size - offset` would not be -5 but a huge number, so the offset must be compared
    // before anything is subtracted.
    TagReader::parseId3v2 (shifted.data(), shifted.size(), shifted.size() + 5, tags); // offset past the end
}

//==================================================================================================
TEST (TagReaderEmbedded, readsATagLargerThanTheFirstLook)
{
    // The title stands behind some 600000 bytes of picture, so finding it shows that the whole tag
    // was loaded and not merely its first part. The 0xff bytes after the tag must not disturb the
    // result.
    const auto picture = jpegPicture (600000, 0x5c);
    const auto frames = concat ({id3PictureFrame (4, 3, picture), id3TextFrame (4, "TIT2", "After the picture")});
    const auto tags = embeddedTagsOf (concat ({id3Tag (4, frames), Bytes (1000, 0xff)}));
    EXPECT_EQ (tags.artwork, block (picture));
    EXPECT_EQ (tags.title, "After the picture");
}

TEST (TagReaderEmbedded, readsAnId3ChunkOfRiffAndAiffFiles)
{
    const auto tag =
        id3Tag (3, concat ({id3TextFrame (3, "TIT2", "Chunk title"), id3PictureFrame (3, 3, pngPicture())}));
    // One tag serves both containers, which differ in the byte order of their chunk sizes
    // (little-endian in RIFF, big-endian in AIFF) and in the case of the chunk id.
    for (const auto& file : {wavFile (100, tag), aiffFile (100, tag)})
    {
        const auto tags = embeddedTagsOf (file);
        EXPECT_EQ (tags.title, "Chunk title");
        EXPECT_EQ (tags.artwork, block (pngPicture()));
    }

    // A chunk tag that reaches past the first look is read again from its own offset.
    const auto bigTag =
        id3Tag (3, concat ({id3PictureFrame (3, 3, jpegPicture (700000)), id3TextFrame (3, "TIT2", "Far")}));
    EXPECT_EQ (embeddedTagsOf (wavFile (1000, bigTag)).title, "Far");
}

TEST (TagReaderEmbedded, readsFlacPicturesAfterALeadingId3Tag)
{
    // Three pictures with different fill bytes, so each expectation below identifies exactly one
    // source.
    const auto id3Picture = jpegPicture (30, 0x41), flacFront = pngPicture (30, 0x42),
               flacOther = pngPicture (30, 0x43);
    const auto leading = id3Tag (3, concat ({id3TextFrame (3, "TIT2", "Both"), id3PictureFrame (3, 0, id3Picture)}));

    // The ID3 picture has type 0 and the FLAC picture type 3, the front cover, so the later one
    // replaces the earlier. The title still comes from the ID3 tag: the two sources are merged.
    const auto replaced = embeddedTagsOf (flacFile ({flacBlock (6, false, flacPictureBody (3, flacFront))}, leading));
    EXPECT_EQ (replaced.title, "Both");
    EXPECT_EQ (replaced.artwork, block (flacFront));

    // A FLAC picture of another type only fills a gap, so the ID3 picture found first remains.
    const auto kept = embeddedTagsOf (flacFile ({flacBlock (6, false, flacPictureBody (4, flacOther))}, leading));
    EXPECT_EQ (kept.artwork, block (id3Picture));

    // With no front cover and no ID3 tag, the first picture stays and the second does not displace
    // it.
    const auto firstOfTwo = embeddedTagsOf (flacFile (
        {flacBlock (6, false, flacPictureBody (4, flacOther)), flacBlock (6, false, flacPictureBody (5, flacFront))}));
    EXPECT_EQ (firstOfTwo.artwork, block (flacOther));
}

TEST (TagReaderEmbedded, visitsAtMost128FlacBlocks)
{
    const auto padding = flacBlock (1, false, Bytes (4, 0));
    std::vector<Bytes> blocks (126, padding);
    blocks.push_back (flacBlock (6, false, flacPictureBody (3, jpegPicture())));
    EXPECT_FALSE (embeddedTagsOf (flacFile (blocks)).artwork.isEmpty()); // STREAMINFO + 126 + picture = 128

    // One more padding block makes the picture the 129th block, just past the limit. The two
    // expectations together pin the limit exactly, so changing it in the reader means changing the
    // 126 here.
    blocks.insert (blocks.begin(), padding);
    EXPECT_TRUE (embeddedTagsOf (flacFile (blocks)).artwork.isEmpty());
}

TEST (TagReaderFlac, checksEveryLengthInAPictureBlock)
{
    const auto picture = jpegPicture (20);
    const auto good = flacPictureBody (3, picture);
    TrackTags tags;
    // The undamaged body has to parse first; otherwise an empty result in the loop below would not
    // show that the damage caused it.
    TagReader::parseFlacPicture (good.data(), good.size(), tags);
    EXPECT_EQ (tags.artwork, block (picture));

    struct Damage
    {
        const char* name;
        size_t offset;
        Bytes value;
    };
    // The fixed fields are four bytes each: type at 0, MIME length at 4, then "image/jpeg" (10
    // bytes) from 8, so the description length is at 18. "front" (5 bytes) follows at 22, then
    // four image fields (16 bytes) from 27, so the data length is at 43. These sums hold only for
    // the default MIME type and description of flacPictureBody.
    const auto mimeLengthAt = 4u, descriptionLengthAt = 8u + 10u, dataLengthAt = 28u + 10u + 5u;
    // The huge values test for wrap-around: 22 + 0xffffffff is 21 in 32 bits and would pass a
    // plain end check. The length that is too long by one tests the exact boundary.
    const Damage damages[] = {
        {"mime length too long", mimeLengthAt, bigEndian (0xfffffff0, 4)},
        {"description length too long", descriptionLengthAt, bigEndian (0xffffffff, 4)},
        {"data length one too long", dataLengthAt, bigEndian (picture.size() + 1, 4)},
        {"data length huge", dataLengthAt, bigEndian (0xffffffff, 4)},
    };
    for (const auto& damage : damages)
    {
        // Each case starts from a fresh copy, so just one length is wrong at a time.
        auto body = good;
        std::copy (damage.value.begin(), damage.value.end(), body.begin() + (long) damage.offset);
        TrackTags damaged;
        TagReader::parseFlacPicture (body.data(), body.size(), damaged);
        EXPECT_TRUE (damaged.artwork.isEmpty()) << damage.name;
    }

    TrackTags shortBody;
    // Eight four-byte fields need 32 bytes even when both strings and the picture are empty, so 31
    // is the longest body that cannot be complete.
    TagReader::parseFlacPicture (good.data(), 31, shortBody);
    EXPECT_TRUE (shortBody.artwork.isEmpty());
}

TEST (TagReaderMp4, takesJpegAndPngCoversButNoBitmap)
{
    EXPECT_EQ (embeddedTagsOf (mp4FileWithCover (jpegPicture (64))).artwork, block (jpegPicture (64)));
    EXPECT_EQ (embeddedTagsOf (mp4FileWithCover (pngPicture (64))).artwork, block (pngPicture (64)));
    EXPECT_TRUE (embeddedTagsOf (mp4FileWithCover (bmpPicture (64))).artwork.isEmpty());
}

TEST (TagReaderMp4, followsSixtyFourBitBoxSizes)
{
    // In the 64-bit form the ordinary size field holds 1 and the real size follows the type, so
    // box contents start 16 bytes in instead of 8.
    EXPECT_EQ (embeddedTagsOf (mp4FileWithCover (pngPicture (64), true)).artwork, block (pngPicture (64)));
}

TEST (TagReaderMp4, givesUpOnCoversOutsideTheirSizeLimitsAndOnLyingBoxes)
{
    // A data box whose payload is 8 bytes or less is skipped; a later covr box is still searched.
    const auto tinyData = mp4Box ("data", concat ({bigEndian (13, 4), bigEndian (0, 4), Bytes (8, 0xff)}));
    // The first two numbers are the type code and a zero field, which the reader has to step over;
    // the picture begins 16 bytes into the box.
    const auto goodData = mp4Box ("data", concat ({bigEndian (13, 4), bigEndian (0, 4), jpegPicture()}));
    const auto ilst = mp4Box ("ilst", concat ({mp4Box ("covr", tinyData), mp4Box ("covr", goodData)}));
    const auto file = concat ({mp4Box ("ftyp", ascii ("M4A \0\0\0\0")),
                               mp4Box ("moov", mp4Box ("udta", mp4Box ("meta", concat ({bigEndian (0, 4), ilst}))))});
    EXPECT_EQ (embeddedTagsOf (file).artwork, block (jpegPicture()));

    // Sizes that lie at every box boundary and inside boxes: beyond the parent, smaller than a header, zero.
    const auto original = mp4FileWithCover (jpegPicture());
    // The condition `at + 4 <= size` keeps the four-byte copy inside the file. No result is
    // compared, since some positions hit picture bytes and others break the structure; what
    // matters is that each call returns. A size of 0 could keep a box walker on the same spot for
    // ever, and a size of 1 makes it take the next bytes as a 64-bit size.
    for (size_t at = 0; at + 4 <= original.size(); at += 4)
    {
        for (const auto& lie : {bigEndian (0xfffffff0, 4), bigEndian (4, 4), bigEndian (0, 4), bigEndian (1, 4)})
        {
            auto damaged = original;
            std::copy (lie.begin(), lie.end(), damaged.begin() + (long) at);
            (void) embeddedTagsOf (damaged);
        }
    }

    auto hugeLargeSize = mp4FileWithCover (jpegPicture(), true);
    const auto moovAt = 24u + 16u; // after ftyp (24 bytes) and free (16 bytes)
    // Confirms that the computed position really is the moov box. If the fixture's layout changed,
    // the test would stop here instead of overwriting unrelated bytes and passing for the wrong
    // reason.
    ASSERT_EQ (std::string (hugeLargeSize.begin() + moovAt + 4, hugeLargeSize.begin() + moovAt + 8), "moov");
    // The largest 64-bit value makes the box end wrap: 40 + (2^64 - 1) is 39, which lies before
    // the box itself. It is written at moovAt + 8, where the 64-bit size follows the four bytes of
    // size and four of type.
    const auto maxSize = bigEndian (~juce::uint64 {}, 8);
    std::copy (maxSize.begin(), maxSize.end(), hugeLargeSize.begin() + moovAt + 8);
    EXPECT_TRUE (embeddedTagsOf (hugeLargeSize).artwork.isEmpty());
}

TEST (TagReaderEmbedded, survivesEveryTruncationAndCorruptionOfEveryFixture)
{
    for (const auto& seed : seedFiles())
    {
        const auto whole = embeddedTagsOf (seed.content);
        // Each seed other than the bitmap cover must yield something, so the damaged copies start
        // from files that take the reader deep into its parsing. A new seed without readable tags
        // has to be excepted here.
        EXPECT_EQ (isEmpty (whole), seed.name == "cover-bmp.m4a") << seed.name;

        // The step grows with the length: 0 to 16 one by one, then 18, 20 and so on up to 32, then
        // 35. Short headers are cut at nearly all positions, while large files do not need a run
        // for each byte.
        for (size_t length = 0; length < seed.content.size(); length += 1 + length / 16)
            (void) embeddedTagsOf (Bytes (seed.content.begin(), seed.content.begin() + (long) length));

        // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
        juce::Random random (42);
        for (int round = 0; round < 200; ++round)
        {
            // Damage does not build up over the rounds; each begins with an intact copy and
            // overwrites up to four bytes. `nextInt` needs a positive limit, so a seed file may
            // not be empty.
            auto damaged = seed.content;
            for (int flips = 0; flips < 4; ++flips)
                damaged[(size_t) random.nextInt ((int) damaged.size())] = (juce::uint8) random.nextInt (256);
            (void) embeddedTagsOf (damaged);
        }
    }
}

TEST (TagReaderEmbedded, givesEmptyTagsForEmptyShortAndGarbageInput)
{
    EXPECT_TRUE (isEmpty (embeddedTagsOf ({})));
    EXPECT_TRUE (isEmpty (embeddedTagsOf (ascii ("ID3"))));
    EXPECT_TRUE (isEmpty (embeddedTagsOf (ascii ("ID3\x03\0\0\0\0\0\x7f"))));

    // The fixed seed matters for the expectation too: these 50 inputs are the same on each run, so
    // none can begin with a valid signature by chance one day. Lengths run from 0 to 4999.
    juce::Random random (7);
    for (int round = 0; round < 50; ++round)
    {
        Bytes garbage ((size_t) random.nextInt (5000));
        for (auto& b : garbage)
            b = (juce::uint8) random.nextInt (256);
        EXPECT_TRUE (isEmpty (embeddedTagsOf (garbage)));
    }
}

//==================================================================================================
TEST (TagReaderMetadata, fillsOnlyEmptyFieldsFromTheFirstMatchingKey)
{
    // The keys mix RIFF INFO ids with plain names, in varying case. Which one wins depends on the
    // reader's own order of preference, not on the order of insertion: "inam" is set first here
    // and still loses to "TITLE".
    juce::StringPairArray metadata;
    metadata.set ("inam", "  Info title ");
    metadata.set ("TITLE", "Vorbis title");
    metadata.set ("IART", "   ");
    metadata.set ("Artist", "Named artist");
    metadata.set ("IPRD", "Product");
    metadata.set ("ignr", "Genre");
    metadata.set ("COMMENT", "A comment");
    metadata.set ("composer", "Writer");
    metadata.set ("Organization", "Label Co");
    metadata.set ("isrc", "US1234567890");
    metadata.set ("ICRD", "2004-05-06");
    metadata.set ("albumArtist", "never taken");

    TrackTags tags;
    // A field that the embedded tags have already filled must survive, although IPRD offers
    // another album.
    tags.album = "From the file";
    TagReader::applyReaderMetadata (tags, metadata);

    EXPECT_EQ (tags.title, "Vorbis title");  // "title" matches TITLE in any case before INAM is tried
    EXPECT_EQ (tags.artist, "Named artist"); // the blank IART is passed over
    EXPECT_EQ (tags.album, "From the file");
    EXPECT_EQ (tags.genre, "Genre");
    EXPECT_EQ (tags.comment, "A comment");
    EXPECT_EQ (tags.composer, "Writer");
    EXPECT_EQ (tags.label, "Label Co");
    EXPECT_EQ (tags.isrc, "US1234567890");
    EXPECT_EQ (tags.year, 2004);
    EXPECT_EQ (tags.albumArtist, "");

    // For the year, 0 plays the part of the empty string, so 1990 stays although ICRD says 2004.
    TrackTags withYear;
    withYear.year = 1990;
    TagReader::applyReaderMetadata (withYear, metadata);
    EXPECT_EQ (withYear.year, 1990);
}

namespace
{
/** Text as a reader may hand it over, unchecked. */
juce::String malformed (const char* bytes)
{
    // The explicit CharPointer_UTF8 selects the constructor for UTF-8 text, which takes the bytes
    // as they are, so the broken sequences reach the code under test.
    return juce::String (juce::CharPointer_UTF8 (bytes));
}
} // namespace

TEST (TagReaderMetadata, readsMalformedTextWithoutTrippingOverIt)
{
    // Readers hand over what the file holds; a cut-off sequence at the end must not be walked past.
    juce::StringPairArray metadata;
    // E2 announces three bytes but the string ends after two. Code that steps on by the announced
    // length would pass the terminator.
    metadata.set ("title", malformed ("Song \xe2\x82"));
    // C3 announces one more byte, but a space follows. The lead byte alone is replaced and the
    // spaces remain spaces, so they can still be trimmed.
    metadata.set ("artist", malformed ("\xc3  "));
    TrackTags tags;
    TagReader::applyReaderMetadata (tags, metadata);
    EXPECT_EQ (tags.title, juce::String::fromUTF8 ("Song \xef\xbf\xbd"));
    EXPECT_EQ (tags.artist, juce::String::fromUTF8 ("\xef\xbf\xbd"));

    // The broken bytes stand right before the " - " separator and before the extension's dot. If
    // they swallowed what follows, the name would not split, or ".mp3" would stay in the title.
    const auto split = TagReader::tagsFromFileName (malformed ("/music/\xc3 - B\xe2\x82.mp3"));
    EXPECT_EQ (split.artist, juce::String::fromUTF8 ("\xef\xbf\xbd"));
    EXPECT_EQ (split.title, juce::String::fromUTF8 ("B\xef\xbf\xbd"));
}

TEST (TagReaderNames, splitsFileNamesIntoArtistAndTitle)
{
    // The split is at the first " - ", so later ones stay in the title. Slashes and backslashes
    // both end a folder name whatever the platform, and just the last dot of the file name starts
    // the extension: "Song v1.2.aiff" gives "Song v1.2", and the dot in "folder.v2" is ignored.
    // "Unknown artist" is used when there is no separator; a separator with nothing before it
    // gives an empty artist.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/music/Artist - Title - Remix.mp3", "Artist", "Title - Remix"},
        {"/music/Intro.mp3", "Unknown artist", "Intro"},
        {"C:\\Users\\dj\\Music\\Daft - One More.flac", "Daft", "One More"},
        {"D:\\mixed/folder\\Back - Slash.wav", "Back", "Slash"},
        {"/music/folder.v2/No Extension", "Unknown artist", "No Extension"},
        {"/music/ - Lead.mp3", "", "Lead"},
        {"/music/Mr. X - Song v1.2.aiff", "Mr. X", "Song v1.2"},
        {"Bare - Name.ogg", "Bare", "Name"},
    };
    for (const auto& [path, artist, title] : cases)
    {
        const auto split = TagReader::tagsFromFileName (path);
        EXPECT_EQ (split.artist, artist) << path;
        EXPECT_EQ (split.title, title) << path;
    }
}

TEST (TagReaderImages, acceptsOnlyJpegAndPngSignatures)
{
    // The JPEG signature takes 4 bytes and the PNG one 8, so 5 and 1 more bytes make 9, the
    // shortest accepted length; 8 bytes are refused even with a correct signature. The temporaries
    // live until the end of the full expression, so the pointers stay valid during the call.
    EXPECT_TRUE (TagReader::isImage (jpegPicture (5).data(), 9));
    EXPECT_FALSE (TagReader::isImage (jpegPicture (4).data(), 8));
    EXPECT_TRUE (TagReader::isImage (pngPicture (1).data(), 9));
    EXPECT_FALSE (TagReader::isImage (bmpPicture (20).data(), 22));
    EXPECT_FALSE (TagReader::isImage (ascii ("GIF89a....").data(), 10));
    EXPECT_FALSE (TagReader::isImage (nullptr, 100));
}

//==================================================================================================
TEST_F (TagReaderFiles, letsAnId3ChunkWinOverRiffInfoItems)
{
    // Precedence works field by field: the chunk supplies the title, and the INFO item still fills
    // the artist that the chunk lacks. The second file swaps the roles, which rules out one source
    // replacing the other as a whole.
    const auto withTitle = write ("a.wav", wavFile (500, id3Tag (3, id3TextFrame (3, "TIT2", "Chunk title")),
                                                    {{"INAM", "Info title"}, {"IART", "Info artist"}}));
    const auto tagsA = TagReader::read (withTitle);
    EXPECT_EQ (tagsA.title, "Chunk title");
    EXPECT_EQ (tagsA.artist, "Info artist");

    const auto withoutTitle = write ("b.wav", wavFile (500, id3Tag (3, id3TextFrame (3, "TPE1", "Chunk artist")),
                                                       {{"INAM", "Info title"}, {"IART", "Info artist"}}));
    const auto tagsB = TagReader::read (withoutTitle);
    EXPECT_EQ (tagsB.title, "Info title");
    EXPECT_EQ (tagsB.artist, "Chunk artist");
}

TEST_F (TagReaderFiles, readsTagsAndCoverOfAnM4aMadeByFfmpeg)
{
    const auto wav = folder.getFile().getChildFile ("source.wav");
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeSine (440.0, 0.5, 44100.0), 44100.0));

    // Width and height differ so that an exchange of the two would show in the last checks.
    juce::Image cover (juce::Image::RGB, 40, 30, true);
    cover.clear (cover.getBounds(), juce::Colours::orange);
    const auto coverFile = folder.getFile().getChildFile ("cover.png");
    {
        // The inner scope closes the stream, so the picture is completely written before ffmpeg
        // opens it.
        juce::FileOutputStream out (coverFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (cover, out));
    }

    const auto m4a = folder.getFile().getChildFile ("tagged.m4a");
    // Audio comes from the WAV and the picture from the second input. The attached_pic disposition
    // makes ffmpeg store it as cover art instead of a video track.
    ASSERT_TRUE (test::convertWithFfmpeg (wav, m4a,
                                          {"-i", coverFile.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:a",
                                           "aac", "-c:v", "png", "-disposition:v", "attached_pic", "-metadata",
                                           "title=Tagged", "-metadata", "artist=Someone", "-metadata", "date=2021"}));

    const auto tags = TagReader::read (m4a);
    EXPECT_EQ (tags.title, "Tagged");
    EXPECT_EQ (tags.artist, "Someone");
    EXPECT_EQ (tags.year, 2021);
    // The PNG is encoded again on the way, so its bytes need not match cover.png; the test checks
    // the signature and the decoded size instead.
    ASSERT_TRUE (TagReader::isImage (tags.artwork.getData(), tags.artwork.getSize()));
    const auto decoded = juce::ImageFileFormat::loadFrom (tags.artwork.getData(), tags.artwork.getSize());
    EXPECT_EQ (decoded.getWidth(), 40);
    EXPECT_EQ (decoded.getHeight(), 30);
}

TEST_F (TagReaderFiles, readsTheTextTagsFfmpegWritesInEverySupportedExtension)
{
    // Four seconds of stereo: an AIFF's ID3 chunk, written after the sound data, then lies beyond the
    // tag reader's own first look at the file.
    const auto wav = folder.getFile().getChildFile ("source.wav");
    // That is 4 × 44100 × 2 channels × 2 bytes = 705600 bytes of 16-bit sound. Shortening the tone
    // could bring the AIFF's chunk within the first look and leave the later search untested.
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeSine (440.0, 4.0, 44100.0, 2), 44100.0));

    // The extra arguments are there for the tags or the container: the raw AAC and AIFF writers
    // add an ID3 tag only when told to, and the "alac" extension does not tell ffmpeg which
    // container to use, so it is named.
    const struct
    {
        const char* extension;
        juce::StringArray arguments;
    } cases[] = {
        {"mp3", {"-c:a", "libmp3lame"}},
        {"m4a", {"-c:a", "aac"}},
        {"aac", {"-c:a", "aac", "-f", "adts", "-write_id3v2", "1"}},
        {"wav", {"-c:a", "pcm_s16le"}},
        {"aif", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
        {"aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
        {"flac", {"-c:a", "flac"}},
        {"caf", {"-c:a", "pcm_s16le"}},
        {"alac", {"-c:a", "alac", "-f", "ipod"}},
        {"ogg", {"-c:a", "libvorbis"}},
    };

    for (const auto& c : cases)
    {
        // Adds the extension to failure messages, which otherwise would not say which format was
        // being read.
        SCOPED_TRACE (c.extension);
        const auto file = folder.getFile().getChildFile (juce::String ("tagged.") + c.extension);
        // The table is const, so the shared metadata arguments are added to a copy.
        auto arguments = c.arguments;
        arguments.addArray ({"-metadata", juce::String::fromUTF8 ("title=Caf\xc3\xa9 Nights"), "-metadata",
                             "artist=Mara Vale", "-metadata", "album=Harbour", "-metadata", "genre=Deep House",
                             "-metadata", "date=2019"});
        // A failed conversion ends the whole test, so the formats after it are not tried in that
        // run.
        ASSERT_TRUE (test::convertWithFfmpeg (wav, file, arguments));

        const auto tags = TagReader::read (file);
        EXPECT_EQ (tags.title, juce::String::fromUTF8 ("Caf\xc3\xa9 Nights"));
        EXPECT_EQ (tags.artist, "Mara Vale");
        EXPECT_EQ (tags.album, "Harbour");
        EXPECT_EQ (tags.genre, "Deep House");
        EXPECT_EQ (tags.year, 2019);
    }
}

TEST_F (TagReaderFiles, givesEmptyTagsForMissingEmptyAndGarbageFiles)
{
    EXPECT_TRUE (isEmpty (TagReader::read (folder.getFile().getChildFile ("missing.mp3"))));
    EXPECT_TRUE (isEmpty (TagReader::read (write ("empty.flac", {}))));
    // A path that names a directory must give empty tags, just like a file that does not exist.
    EXPECT_TRUE (isEmpty (TagReader::read (folder.getFile())));

    juce::Random random (3);
    Bytes garbage (20000);
    for (auto& b : garbage)
        b = (juce::uint8) random.nextInt (256);
    // The same random bytes go under each name, so an extension alone, without matching content,
    // must not produce tags. The fixed seed keeps that outcome the same on each run.
    for (const auto* name : {"g.mp3", "g.m4a", "g.wav", "g.flac", "g.ogg", "g.aac", "g.caf"})
        EXPECT_TRUE (isEmpty (TagReader::read (write (name, garbage)))) << name;
}
