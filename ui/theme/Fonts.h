// The two embedded font families (Inter for interface text, JetBrains Mono for numbers that must
// not jitter) and the lookups that turn a size and a weight into a font. The look-and-feel routes
// the framework's default fonts through `typefaceFor`, so framework widgets use the same faces.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace Theme
{
/** Weights every font request names: 0 Regular, 1 Medium, 2 SemiBold, 3 Bold, 4 ExtraBold, 5 Black. */
inline constexpr int regularWeight = 0;
inline constexpr int maximumWeight = 5;

/** Thirteen typefaces made from the embedded files: 0–5 sans-serif by weight, 6–11 monospaced by
    weight (Regular twice, ExtraBold twice: the family is used without Medium and Black), 12 sans-serif
    Black Italic. */
using TypefaceTable = std::array<juce::Typeface::Ptr, 13>;

inline constexpr int monoTableOffset = 6;
inline constexpr int blackItalicEntry = 12;

/** The process-wide table, built on first use (thread-safe) and released at exit. */
const TypefaceTable& typefaces();

/** The table entry `font` uses: Black Italic when italic with weight 4 or 5, else the weight's entry. */
juce::Typeface::Ptr typeface (int weight, bool italic);

/** Interface text. Italic with weight 0 to 3 keeps the upright face and sets the italic style flag,
    leaving the choice of an italic face to the framework. Weights are clamped to 0..5. */
juce::Font font (float height, int weight = regularWeight, bool italic = false);

/** Monospaced text (no italic). Weights are clamped to 0..5. */
juce::Font monoFont (float height, int weight = regularWeight);

/** The typeface for a font naming the framework's default sans-serif or monospaced family (SemiBold
    when its style contains the word "Bold", else Regular); any other family is resolved by the
    framework's own lookup. */
juce::Typeface::Ptr typefaceFor (const juce::Font& font);
} // namespace Theme
