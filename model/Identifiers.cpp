/*
 * Makes identifiers by drawing 16 random bytes, setting the UUID version and variant bits in them
 * and writing them out as hex digits with dashes.
 */
#include "model/Identifiers.h"

#include <array>
#include <cstdint>
#include <random>

namespace tarnwick
{
juce::String newId()
{
    // The operating system's random source, one per thread because random_device isn't shareable.
    thread_local std::random_device randomSource;

    std::array<std::uint8_t, 16> bytes {};
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        // Four draws of 32 bits fill the 16 bytes.
        const auto word = static_cast<std::uint32_t> (randomSource());
        for (size_t b = 0; b < 4; ++b)
            bytes[i + b] = static_cast<std::uint8_t> (word >> (8 * b));
    }

    // Only the upper half changes: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t> ((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t> ((bytes[8] & 0x3f) | 0x80); // variant 10

    static constexpr char hexDigits[] = "0123456789ABCDEF";
    char text[37] {};
    size_t out = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // Dashes before these bytes group the digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[out++] = '-';
        text[out++] = hexDigits[bytes[i] >> 4];
        text[out++] = hexDigits[bytes[i] & 0x0f];
    }
    return juce::String (text, out);
}
} // namespace tarnwick
