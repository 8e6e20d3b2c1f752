/*
 * Reads the width and height that PNG, JPEG, GIF or WebP data declares, without decoding any
 * pixels. declaredImageSize offers the bytes to one reader per format until one recognises them,
 * and isDecodableImageSize holds the result against a limit. The small integer helpers take bare
 * pointers and check nothing, so each reader must make sure that enough bytes are left before it
 * calls them. A size found is only what the header claims.
 */
#include "model/ImageHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarnwick
{
namespace
{
using Bytes = const std::uint8_t*;

std::uint64_t bigEndian16 (Bytes p)
{
    return (std::uint64_t (p[0]) << 8) | p[1];
}
std::uint64_t littleEndian16 (Bytes p)
{
    return (std::uint64_t (p[1]) << 8) | p[0];
}
std::uint64_t littleEndian24 (Bytes p)
{
    return (std::uint64_t (p[2]) << 16) | littleEndian16 (p);
}
std::uint64_t bigEndian32 (Bytes p)
{
    return (bigEndian16 (p) << 16) | bigEndian16 (p + 2);
}

std::optional<ImageSize> sizeOf (std::uint64_t width, std::uint64_t height)
{
    // Anything that does not fit an int is far beyond every limit anyway.
    constexpr std::uint64_t largest = 0x7fffffff;
    // Without the cap, a width of 0xffffffff would turn into -1 in the cast.
    return ImageSize {(int) std::min (width, largest), (int) std::min (height, largest)};
}

std::optional<ImageSize> pngSize (Bytes b, std::uint64_t size)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // 24 bytes reach to the end of the height: signature, chunk length, chunk type, then width at
    // 16 and height at 20. The size is tested first because memcmp reads the bytes.
    if (size < 24 || std::memcmp (b, signature, 8) != 0 || std::memcmp (b + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return sizeOf (bigEndian32 (b + 16), bigEndian32 (b + 20));
}

std::optional<ImageSize> jpegSize (Bytes b, std::uint64_t size)
{
    if (size < 4 || b[0] != 0xff || b[1] != 0xd8)
        return std::nullopt;

    std::uint64_t pos = 2;
    while (pos < size)
    {
        if (b[pos] != 0xff)
            return std::nullopt;
        while (pos < size && b[pos] == 0xff)
            ++pos; // fill bytes
        if (pos >= size)
            return std::nullopt;

        // Leaves pos on the segment's length field, if the marker has one.
        const auto marker = b[pos++];
        if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // markers without a length
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt; // end of image or start of scan before any frame header

        if (size - pos < 2)
            return std::nullopt;
        const auto segmentLength = bigEndian16 (b + pos);
        // The length counts its own two bytes, so adding it to pos lands on the next marker. Once
        // it passes this test, the whole segment lies inside the data.
        if (segmentLength < 2 || segmentLength > size - pos)
            return std::nullopt;

        // The three codes left out lie in the same range but don't start a frame; 0xc4, for one,
        // brings Huffman tables.
        const bool isFrameHeader =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrameHeader)
        {
            if (segmentLength < 7)
                return std::nullopt;
            // Height comes before width, after the length and a precision byte: 00 11 08 04 38 07
            // 80 gives 1920 by 1080.
            return sizeOf (bigEndian16 (b + pos + 5), bigEndian16 (b + pos + 3));
        }

        pos += segmentLength;
    }

    return std::nullopt;
}

std::optional<ImageSize> gifSize (Bytes b, std::uint64_t size)
{
    if (size < 13 || (std::memcmp (b, "GIF87a", 6) != 0 && std::memcmp (b, "GIF89a", 6) != 0))
        return std::nullopt;

    // The decoder allocates by the first image's own size, which may differ from the screen's.
    auto width = littleEndian16 (b + 6), height = littleEndian16 (b + 8);
    std::uint64_t pos = 13;
    // The low three bits give the table's size: 7 means 256 colours of 3 bytes, 768 in all. A
    // table running past the data ends the search, as the loop then doesn't start.
    if ((b[10] & 0x80) != 0)
        pos += 3u * (2u << (b[10] & 7)); // global colour table

    while (pos < size)
    {
        const auto block = b[pos];
        if (block == 0x2c) // image descriptor
        {
            if (size - pos < 10)
                return std::nullopt;
            // Takes the larger value for each side: a 100 by 100 screen with a first image of 5000
            // by 20 gives 5000 by 100.
            return sizeOf (std::max (width, littleEndian16 (b + pos + 5)),
                           std::max (height, littleEndian16 (b + pos + 7)));
        }
        if (block != 0x21 || size - pos < 2) // only extensions may come first
            return std::nullopt;

        // Steps over the introducer and the label; each sub-block then starts with its length, and
        // a zero length ends the extension.
        pos += 2;
        while (pos < size && b[pos] != 0)
            pos += 1u + b[pos]; // sub-blocks
        ++pos;
    }

    return std::nullopt;
}

std::optional<ImageSize> webpSize (Bytes b, std::uint64_t size)
{
    // 30 bytes cover the furthest field read below, the VP8X height at 27 to 29.
    if (size < 30 || std::memcmp (b, "RIFF", 4) != 0 || std::memcmp (b + 8, "WEBP", 4) != 0)
        return std::nullopt;

    if (std::memcmp (b + 12, "VP8 ", 4) == 0)
    {
        if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a)
            return std::nullopt;
        // Only the low 14 bits are the size; the upper two hold a scaling hint.
        return sizeOf (littleEndian16 (b + 26) & 0x3fff, littleEndian16 (b + 28) & 0x3fff);
    }

    if (std::memcmp (b + 12, "VP8L", 4) == 0)
    {
        if (b[20] != 0x2f)
            return std::nullopt;
        // Two 14-bit fields packed from the lowest bit up, width first, each stored less one: 639
        // means 640.
        const auto bits = littleEndian24 (b + 21) | (std::uint64_t (b[24]) << 24);
        return sizeOf ((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }

    if (std::memcmp (b + 12, "VP8X", 4) == 0)
        return sizeOf (littleEndian24 (b + 24) + 1, littleEndian24 (b + 27) + 1);

    return std::nullopt;
}
} // namespace

std::optional<ImageSize> declaredImageSize (const void* bytes, size_t size)
{
    if (bytes == nullptr)
        return std::nullopt;

    const auto* b = static_cast<Bytes> (bytes);
    // The formats differ in their first byte, so at most one reader can match and their order
    // doesn't affect the result.
    for (auto* reader : {&pngSize, &jpegSize, &gifSize, &webpSize})
        if (auto found = reader (b, size))
            return found;

    return std::nullopt;
}

bool isDecodableImageSize (const void* bytes, size_t size, int maxSide)
{
    const auto found = declaredImageSize (bytes, size);
    // The readers pass on a declared side of 0, so it is refused here; a side of exactly maxSide
    // is accepted.
    return found.has_value() && found->width > 0 && found->height > 0 && found->width <= maxSide &&
           found->height <= maxSide;
}
} // namespace tarnwick
