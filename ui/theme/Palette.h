// The colours every screen paints with, and the small colour rules the painters share: turning an
// alpha fraction into a byte, and brightening or darkening a colour by a factor.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Theme
{
// Values are 32-bit ARGB and fixed for the life of the process.
inline const juce::Colour panel {0xFF141417};          // panel fill, sheet cards, table headers
inline const juce::Colour red {0xFFFF291F};            // level-meter segments 8 and 9
inline const juce::Colour orange {0xFFFAA63D};         // level-meter segments 6 and 7, warnings
inline const juce::Colour green {0xFF4CF259};          // level-meter segments 0 to 5, energy bars
inline const juce::Colour slate {0xFF6B809E};          // inner ring of the jog wheel
inline const juce::Colour hairline {0x17FFFFFF};       // separators and 1-pixel outlines
inline const juce::Colour coral {0xFFFF6138};          // deck A, Library and Mix editor tabs
inline const juce::Colour textDim {0xFF808080};        // secondary text and placeholders
inline const juce::Colour backdrop {0xFFD61217};       // window background, gradient middles
inline const juce::Colour surface {0xFF212124};        // menus, combo boxes, tooltips, raised surfaces
inline const juce::Colour backdropTop {0xFFFF5C57};    // top of the backdrop and fader caps
inline const juce::Colour backdropBottom {0xFF85080D}; // bottom of the backdrop and fader caps
inline const juce::Colour mint {0xFF7DE678};           // deck B, the Live decks tab, progress bars
inline const juce::Colour textMuted {0xFFC7C7C7};      // muted text, captions, unselected tabs
inline const juce::Colour sky {0xFF8CC9F2};            // question icon of alert boxes
inline const juce::Colour accent {0xFF2F7CF6};         // selection, slider tracks, selected segment

/** The opacity a control that cannot be used is drawn at (buttons, tick boxes). */
inline constexpr float disabledOpacity = 0.45f;

/** An alpha fraction 0..1 as a byte: fraction × 255 in single precision, rounded to the nearest
    integer with ties to even (0.5 gives 0x80, 0.7 gives 0xB2). Out-of-range fractions are clamped. */
juce::uint8 alphaByte (float fraction) noexcept;

/** The colour with its alpha replaced by `alphaByte (fraction)`. */
juce::Colour withAlpha (juce::Colour colour, float fraction) noexcept;

/** Each of red, green and blue c becomes 255 − (255 − c) / (1 + amount), truncated; alpha is kept. */
juce::Colour brighter (juce::Colour colour, double amount) noexcept;

/** Each of red, green and blue c becomes c / (1 + amount), truncated; alpha is kept. */
juce::Colour darker (juce::Colour colour, double amount) noexcept;
} // namespace Theme
