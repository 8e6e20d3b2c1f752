// The picture sizes read from headers alone, and the 8192-pixel limit on what may be decoded.
#include "TagFixtures.h"
#include "model/ImageHeader.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test::tags;

namespace
{
// The header chunk's 13 data bytes are two four-byte sizes, big-endian, and five bytes of format
// settings. The bytes stop before the chunk's checksum, so the size has to be read without it.
Bytes pngHeader (juce::uint32 width, juce::uint32 height)
{
    return concat ({bytes ({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}), bigEndian (13, 4), ascii ("IHDR"),
                    bigEndian (width, 4), bigEndian (height, 4), bytes ({8, 6, 0, 0, 0})});
}

// A JPEG frame stores the height before the width, the reverse of the parameters here. The frame's
// length of 11 counts its own two bytes, one for precision, four for the sizes and four for the
// single component. The marker is a parameter so that a progressive frame, 0xc2, can be built as
// well as a baseline one.
Bytes jpegHeader (juce::uint32 width, juce::uint32 height, juce::uint8 frameMarker = 0xc0)
{
    const auto app0 = concat ({bytes ({0xff, 0xe0}), bigEndian (16, 2), ascii ("JFIF"), Bytes (9, 0)});
    const auto frame = concat ({bytes ({0xff, frameMarker}), bigEndian (11, 2), bytes ({8}), bigEndian (height, 2),
                                bigEndian (width, 2), bytes ({1, 1, 0x11, 0})});
    return concat ({bytes ({0xff, 0xd8}), app0, bytes ({0xff}), frame}); // with a fill byte
}

// Screen and first image get separate sizes so that a test can make them disagree. The colour
// table and the extension block stand between them, and a reader has to step over both to reach
// the image descriptor.
Bytes gifHeader (juce::uint32 screenWidth, juce::uint32 screenHeight, juce::uint32 imageWidth, juce::uint32 imageHeight)
{
    const auto screen = concat ({ascii ("GIF89a"), littleEndian (screenWidth, 2), littleEndian (screenHeight, 2),
                                 bytes ({0x80, 0, 0}), Bytes (6, 0)}); // two-colour global table
    const auto extension = bytes ({0x21, 0xf9, 4, 0, 0, 0, 0, 0});
    const auto descriptor = concat ({bytes ({0x2c}), littleEndian (0, 2), littleEndian (0, 2),
                                     littleEndian (imageWidth, 2), littleEndian (imageHeight, 2), bytes ({0})});
    return concat ({screen, extension, descriptor});
}

Bytes webpHeader (const std::string& kind, juce::uint32 width, juce::uint32 height)
{
    Bytes chunk;
    // The lossy form stores both sizes as they are, after a three-byte frame tag and a start code.
    // The other two store each size less one: lossless packs them as 14-bit fields, so 16383 by 2
    // becomes 16382 | (1 << 14), and the extended form gives each three bytes.
    if (kind == "VP8 ")
        chunk = concat ({Bytes (3, 0), bytes ({0x9d, 0x01, 0x2a}), littleEndian (width, 2), littleEndian (height, 2)});
    else if (kind == "VP8L")
        chunk = concat ({bytes ({0x2f}), littleEndian ((width - 1) | ((height - 1) << 14), 4)});
    else
        chunk = concat ({Bytes (4, 0), littleEndian (width - 1, 3), littleEndian (height - 1, 3)});
    chunk.resize (16, 0);
    // The RIFF size leaves out its own first eight bytes: 16 bytes of padded chunk, plus 12 for
    // the WEBP tag, the chunk name and the chunk size, make 28.
    return concat ({ascii ("RIFF"), littleEndian (chunk.size() + 12, 4), ascii ("WEBP"), ascii (kind),
                    littleEndian (chunk.size(), 4), chunk});
}
} // namespace

TEST (ImageHeader, readsTheDeclaredSizeOfEachFormat)
{
    struct Case
    {
        const char* name;
        Bytes header;
        ImageSize expected;
    };
    const Case cases[] = {
        {"png", pngHeader (640, 480), {640, 480}},
        {"jpeg baseline", jpegHeader (1024, 768), {1024, 768}},
        {"jpeg progressive", jpegHeader (300, 200, 0xc2), {300, 200}},
        {"gif with a larger first image", gifHeader (10, 10, 300, 20), {300, 20}},
        {"gif", gifHeader (64, 32, 64, 32), {64, 32}},
        {"webp lossy", webpHeader ("VP8 ", 800, 600), {800, 600}},
        {"webp lossless", webpHeader ("VP8L", 16383, 2), {16383, 2}},
        {"webp extended", webpHeader ("VP8X", 9000, 100), {9000, 100}},
    };
    for (const auto& c : cases)
    {
        const auto size = declaredImageSize (c.header.data(), c.header.size());
        // This must be an ASSERT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE (size.has_value()) << c.name;
        EXPECT_EQ (*size, c.expected) << c.name;
    }
}

TEST (ImageHeader, refusesPicturesOverTheLimitBeforeDecoding)
{
    // The limit holds for each side and not for the area: 8193 by 1 is refused although it has few
    // pixels, while 8192 by 8192 passes. The huge PNG guards against wrap-around, since 0xffffffff
    // held in a signed 32-bit integer would be -1 and look small.
    const std::tuple<const char*, Bytes, bool> cases[] = {
        {"8192 square", pngHeader (8192, 8192), true},
        {"one pixel too wide", pngHeader (8193, 1), false},
        {"one pixel too high", jpegHeader (1, 8193), false},
        {"huge png", pngHeader (0xffffffff, 0xffffffff), false},
        {"zero width", pngHeader (0, 10), false},
        {"gif image larger than its screen", gifHeader (100, 100, 65535, 65535), false},
        {"webp canvas", webpHeader ("VP8X", 10000, 10), false},
    };
    for (const auto& [name, header, allowed] : cases)
        EXPECT_EQ (isDecodableImageSize (header.data(), header.size()), allowed) << name;
}

TEST (ImageHeader, findsNothingInTruncatedOrForeignBytes)
{
    // Cut anywhere, a header gives no size or the right one, never a size read past the end.
    for (const auto& whole :
         {pngHeader (10, 20), jpegHeader (10, 20), gifHeader (10, 20, 10, 20), webpHeader ("VP8X", 10, 20)})
    {
        for (size_t length = 0; length <= whole.size(); ++length)
        {
            // The cut is copied into a vector of its own length, so a read past it leaves the
            // allocation instead of quietly finding the rest of the header. Width and height
            // differ, so swapping them would fail too.
            const Bytes cut (whole.begin(), whole.begin() + (long) length);
            const auto size = declaredImageSize (cut.data(), cut.size());
            EXPECT_TRUE (!size.has_value() || *size == (ImageSize {10, 20})) << length;
        }
    }

    const auto bitmap = bmpPicture (100);
    EXPECT_FALSE (declaredImageSize (bitmap.data(), bitmap.size()).has_value());
    // A null pointer must be refused even when the length claims a hundred bytes.
    EXPECT_FALSE (declaredImageSize (nullptr, 100).has_value());

    // Here the scan marker 0xda comes with no frame before it, so the search for a frame has to
    // end without a size.
    const auto jpegWithoutFrame = concat ({bytes ({0xff, 0xd8, 0xff, 0xda}), bigEndian (4, 2), Bytes (10, 0)});
    EXPECT_FALSE (declaredImageSize (jpegWithoutFrame.data(), jpegWithoutFrame.size()).has_value());
}
