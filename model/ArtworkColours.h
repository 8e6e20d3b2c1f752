// The theme's palette colours that model code paints with (the artwork placeholder), kept here because
// model code may not depend on the user-interface layer; ARGB values equal to the theme's own.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::artworkColours
{
inline constexpr juce::uint32 surface = 0xff212124; // raised surfaces: the placeholder's fill
inline constexpr juce::uint32 textDim = 0xff808080; // secondary text: the placeholder's rings and dot
inline constexpr juce::uint32 green = 0xff4cf259;
inline constexpr juce::uint32 orange = 0xfffaa63d;
} // namespace tarnwick::artworkColours
