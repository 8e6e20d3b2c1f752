/*
 * Builds one shared table of typefaces from font data embedded in the program and answers font
 * requests by indexing into it. font and monoFont turn a weight into an entry and give it a
 * height, while typefaceFor starts from a framework font and picks an entry by its family and
 * style. The order of the table is therefore a contract between buildTable and the lookups.
 */
#include "ui/theme/Fonts.h"

#include "tarnwick_fonts.h"

namespace Theme
{
namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int sizeBytes)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (sizeBytes));
    jassert (typeface != nullptr); // the build embeds the files; a null face means a damaged file
    return typeface;
}

TypefaceTable buildTable()
{
    TypefaceTable table;
    table[0] = makeTypeface (tarnwick_fonts::interRegular, tarnwick_fonts::interRegularSize);
    table[1] = makeTypeface (tarnwick_fonts::interMedium, tarnwick_fonts::interMediumSize);
    table[2] = makeTypeface (tarnwick_fonts::interSemiBold, tarnwick_fonts::interSemiBoldSize);
    table[3] = makeTypeface (tarnwick_fonts::interBold, tarnwick_fonts::interBoldSize);
    table[4] = makeTypeface (tarnwick_fonts::interExtraBold, tarnwick_fonts::interExtraBoldSize);
    table[5] = makeTypeface (tarnwick_fonts::interBlack, tarnwick_fonts::interBlackSize);
    table[blackItalicEntry] = makeTypeface (tarnwick_fonts::interBlackItalic, tarnwick_fonts::interBlackItalicSize);

    // Each monospaced face is created once and shared between entries, so all six weights have an
    // entry and the lookup needs no special case.
    const auto monoRegular = makeTypeface (tarnwick_fonts::monoRegular, tarnwick_fonts::monoRegularSize);
    const auto monoSemiBold = makeTypeface (tarnwick_fonts::monoSemiBold, tarnwick_fonts::monoSemiBoldSize);
    const auto monoBold = makeTypeface (tarnwick_fonts::monoBold, tarnwick_fonts::monoBoldSize);
    const auto monoExtraBold = makeTypeface (tarnwick_fonts::monoExtraBold, tarnwick_fonts::monoExtraBoldSize);
    table[monoTableOffset + 0] = monoRegular;
    table[monoTableOffset + 1] = monoRegular;
    table[monoTableOffset + 2] = monoSemiBold;
    table[monoTableOffset + 3] = monoBold;
    table[monoTableOffset + 4] = monoExtraBold;
    table[monoTableOffset + 5] = monoExtraBold;
    return table;
}

// Clamping keeps an index inside its own family: an unclamped sans-serif weight of 7 would land on
// a monospaced entry. Debug builds also stop at the assertion.
int clampedWeight (int weight)
{
    jassert (weight >= regularWeight && weight <= maximumWeight);
    return juce::jlimit (regularWeight, maximumWeight, weight);
}
} // namespace

const TypefaceTable& typefaces()
{
    static const TypefaceTable table = buildTable();
    return table;
}

juce::Typeface::Ptr typeface (int weight, bool italic)
{
    weight = clampedWeight (weight);
    // Italic with weight 5 gives entry 12, but italic with weight 3 stays at the upright entry 3.
    return typefaces()[static_cast<size_t> (italic && weight >= 4 ? blackItalicEntry : weight)];
}

juce::Font font (float height, int weight, bool italic)
{
    // Clamped before typeface clamps again, so an out-of-range weight asserts once and the italic
    // test below sees the same weight as the lookup.
    weight = clampedWeight (weight);
    juce::Font result (juce::FontOptions().withTypeface (typeface (weight, italic)).withHeight (height));

    // No embedded italic exists for these weights; the style flag hands the choice to the framework.
    if (italic && weight < 4)
        result.setItalic (true);

    return result;
}

juce::Font monoFont (float height, int weight)
{
    // Weight 3 becomes entry 6 + 3 = 9.
    const auto entry = static_cast<size_t> (monoTableOffset + clampedWeight (weight));
    return juce::Font (juce::FontOptions().withTypeface (typefaces()[entry]).withHeight (height));
}

juce::Typeface::Ptr typefaceFor (const juce::Font& font)
{
    // The framework's default names are placeholders, not real families, so a font that names a
    // real family fails both tests.
    const auto& name = font.getTypefaceName();
    const bool isSans = name == juce::Font::getDefaultSansSerifFontName();
    const bool isMono = name == juce::Font::getDefaultMonospacedFontName();

    if (!isSans && !isMono)
        return juce::Font::getDefaultTypefaceForFont (font);

    // Framework widgets ask for "Bold"; the interface draws those in SemiBold.
    const bool bold = font.getTypefaceStyle().containsWholeWord ("Bold");
    // The whole-word test accepts "Bold Italic" but not "SemiBold". A bold monospaced font takes
    // entry 6 + 2 = 8.
    const int weight = bold ? 2 : regularWeight;
    return typefaces()[static_cast<size_t> (isSans ? weight : monoTableOffset + weight)];
}
} // namespace Theme
