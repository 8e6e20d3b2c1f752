/*
 * Does the colour arithmetic behind the palette: withAlpha goes through alphaByte, while brighter
 * and darker work on the channel bytes and leave alpha alone.
 */
#include "ui/theme/Palette.h"

#include <cmath>

namespace Theme
{
juce::uint8 alphaByte (float fraction) noexcept
{
    // Clamping first keeps the rounding up below within a byte, as 255 has no remainder. A
    // fraction of 0.5 scales to 127.5 and goes to the even 128.
    const float scaled = juce::jlimit (0.0f, 255.0f, fraction * 255.0f);
    const float whole = std::floor (scaled);
    const float remainder = scaled - whole;

    // Ties go to the even neighbour, independent of the floating-point rounding mode.
    if (remainder > 0.5f || (remainder == 0.5f && std::fmod (whole, 2.0f) != 0.0f))
        return static_cast<juce::uint8> (whole + 1.0f);

    return static_cast<juce::uint8> (whole);
}

juce::Colour withAlpha (juce::Colour colour, float fraction) noexcept
{
    return colour.withAlpha (alphaByte (fraction));
}

// Double precision keeps the truncation exact for the factors in use (1.08, 1.1, 1.2, 1.3).
juce::Colour brighter (juce::Colour colour, double amount) noexcept
{
    // Shrinks the distance to 255: c = 55 with amount 0.25 gives 255 − 160 = 95. Amounts from 0 up
    // stay within a byte.
    const auto channel = [amount] (juce::uint8 c)
    { return static_cast<juce::uint8> (255.0 - (255.0 - static_cast<double> (c)) / (1.0 + amount)); };

    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}

juce::Colour darker (juce::Colour colour, double amount) noexcept
{
    // With amount 0.25, 100 becomes 80.
    const auto channel = [amount] (juce::uint8 c)
    { return static_cast<juce::uint8> (static_cast<double> (c) / (1.0 + amount)); };

    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace Theme
