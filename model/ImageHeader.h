// Reads the pixel size that a picture's header declares, without decoding it, so that a picture from a
// file tag or the web can be refused before the decoder allocates for it. PNG, JPEG, GIF and WebP: the
// formats the framework's image decoders take.
#pragma once

#include <cstddef>
#include <optional>

namespace tarnwick
{
struct ImageSize
{
    int width = 0;
    int height = 0;

    bool operator== (const ImageSize&) const = default;
};

/** The size from the header, or none when the bytes are no picture of those formats or end early. */
std::optional<ImageSize> declaredImageSize (const void* bytes, size_t size);

/** True when the header can be read and declares at most `maxSide` × `maxSide` pixels. */
bool isDecodableImageSize (const void* bytes, size_t size, int maxSide = 8192);
} // namespace tarnwick
