/*
 * Checks how a weight from 0 to 5 and an italic flag lead to one of the embedded faces, and that
 * fonts built from them keep the requested height. Everything is anchored to the table from
 * Theme::typefaces: entries 0 to 5 are Inter by weight, 6 to 11 JetBrains Mono by weight, and 12
 * is the single italic. The first test pins that order by name, and most later ones compare
 * pointers with table entries, so a reordered table breaks them together.
 */
#include "ui/theme/Fonts.h"

#include <gtest/gtest.h>

namespace
{
struct Face
{
    const char* family;
    const char* style;
};

constexpr const char* inter = "Inter";
constexpr const char* mono = "JetBrains Mono";

// Returning an AssertionResult makes a failed check print the family and style actually found. The
// null test comes first because the names are read through the pointer.
testing::AssertionResult isFace (const juce::Typeface::Ptr& typeface, Face expected)
{
    if (typeface == nullptr)
        return testing::AssertionFailure() << "no typeface";

    if (typeface->getName() != expected.family || typeface->getStyle() != expected.style)
        return testing::AssertionFailure() << typeface->getName() << " " << typeface->getStyle();

    return testing::AssertionSuccess();
}

TEST (Fonts, TheTableHoldsThirteenEmbeddedFacesInTheirOrder)
{
    const Face expected[] = {
        // Inter's files name their styles with a space ("Semi Bold"), JetBrains Mono's without.
        {inter, "Regular"},  {inter, "Medium"},   {inter, "Semi Bold"},    {inter, "Bold"},    {inter, "Extra Bold"},
        {inter, "Black"},    {mono, "Regular"},   {mono, "Regular"},       {mono, "SemiBold"}, {mono, "Bold"},
        {mono, "ExtraBold"}, {mono, "ExtraBold"}, {inter, "Black Italic"},
    };

    // The loop runs over the table's own size, so a face added there needs a row at the same index
    // in the expected list.
    const auto& table = Theme::typefaces();

    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_TRUE (isFace (table[i], expected[i])) << "entry " << i;
}

TEST (Fonts, TheMonospacedFamilyReusesRegularAndExtraBoldForTheMissingWeights)
{
    const auto& table = Theme::typefaces();
    // Equal pointers mean the entry shares one typeface object, not a second copy with the same
    // name. The last check makes sure the entries aren't simply all alike.
    EXPECT_EQ (table[6].get(), table[7].get());
    EXPECT_EQ (table[10].get(), table[11].get());
    EXPECT_NE (table[6].get(), table[8].get());
}

TEST (Fonts, WeightAndItalicPickTheTableEntry)
{
    // Italic changes the choice only for weights 4 and 5, which both go to entry 12. Lighter
    // italics return the upright face of their weight, as the table has no italic for them.
    const struct
    {
        int weight;
        bool italic;
        size_t entry;
    } cases[] = {
        {0, false, 0}, {1, false, 1}, {2, false, 2}, {3, false, 3}, {4, false, 4}, {5, false, 5},
        {0, true, 0},  {1, true, 1},  {2, true, 2},  {3, true, 3},  {4, true, 12}, {5, true, 12},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Theme::typeface (c.weight, c.italic).get(), Theme::typefaces()[c.entry].get())
            << "weight " << c.weight << (c.italic ? " italic" : "");
}

TEST (Fonts, FontUsesTheEmbeddedFaceAtTheRequestedHeight)
{
    for (int weight = 0; weight <= 5; ++weight)
    {
        const auto font = Theme::font (13.5f, weight);
        EXPECT_EQ (font.getTypefacePtr().get(), Theme::typefaces()[(size_t) weight].get()) << weight;
        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
        EXPECT_FALSE (font.isItalic());
    }
}

TEST (Fonts, ExtraBoldAndBlackItalicBothUseTheBlackItalicFace)
{
    for (int weight : {4, 5})
    {
        const auto font = Theme::font (20.0f, weight, true);
        EXPECT_EQ (font.getTypefacePtr().get(), Theme::typefaces()[12].get()) << weight;
        EXPECT_EQ (font.getTypefaceStyle(), "Black Italic");
    }
}

TEST (Fonts, LighterItalicsKeepTheFamilyAndSetTheItalicFlag)
{
    for (int weight = 0; weight <= 3; ++weight)
    {
        const auto font = Theme::font (14.0f, weight, true);
        EXPECT_EQ (font.getTypefaceName(), "Inter") << weight;
        EXPECT_TRUE (font.isItalic()) << weight;
        // With no light italic embedded, the font carries the slant as a flag on the Inter family;
        // it must not jump to the heavy italic face.
        EXPECT_NE (font.getTypefaceStyle(), "Black Italic") << weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }

    // Weight 3 has to keep its bold flag next to the italic one.
    EXPECT_TRUE (Theme::font (14.0f, 3, true).isBold());
}

TEST (Fonts, MonoFontMapsEveryWeightToTheMonospacedFaces)
{
    // Indexed by weight, in the same order as entries 6 to 11 of the table.
    const char* styles[] = {"Regular", "Regular", "SemiBold", "Bold", "ExtraBold", "ExtraBold"};

    for (int weight = 0; weight <= 5; ++weight)
    {
        const auto font = Theme::monoFont (12.0f, weight);
        EXPECT_TRUE (isFace (font.getTypefacePtr(), {mono, styles[weight]})) << weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    }
}

TEST (Fonts, FrameworkDefaultFamiliesResolveToTheTable)
{
    // These are JUCE's placeholder names for its default families, which have to be mapped to real
    // faces.
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto monospaced = juce::Font::getDefaultMonospacedFontName();
    // Bold maps to weight 2, entry 2 for sans and 6 + 2 = 8 for monospaced. Italic is ignored, and
    // the styles "SemiBold" and "Light" fall back to the regular face.
    const struct
    {
        juce::String name;
        juce::String style;
        size_t entry;
    } cases[] = {
        {sans, "Regular", 0},  {sans, "Bold", 2},          {sans, "Bold Italic", 2}, {sans, "Italic", 0},
        {sans, "SemiBold", 0}, {monospaced, "Regular", 6}, {monospaced, "Bold", 8},  {monospaced, "Light", 6},
    };

    for (const auto& c : cases)
    {
        const juce::Font font (juce::FontOptions (c.name, c.style, 14.0f));
        EXPECT_EQ (Theme::typefaceFor (font).get(), Theme::typefaces()[c.entry].get()) << c.name << " " << c.style;
    }
}

TEST (Fonts, OtherFamiliesAreLeftToTheFramework)
{
    const juce::Font font (juce::FontOptions ("DejaVu Sans", "Regular", 14.0f));
    const auto resolved = Theme::typefaceFor (font);

    for (const auto& entry : Theme::typefaces())
        EXPECT_NE (resolved.get(), entry.get());

    // Comparing with the framework's own answer by name keeps the test independent of whether the
    // family is installed, since a substitute would show up on both sides.
    const auto framework = juce::Font::getDefaultTypefaceForFont (font);
    ASSERT_NE (resolved, nullptr);
    ASSERT_NE (framework, nullptr);
    EXPECT_EQ (resolved->getName(), framework->getName());
}

TEST (Fonts, EmbeddedFacesShapeText)
{
    // A face made from damaged data would lay out nothing.
    for (const auto& weight : {0, 2, 4, 5})
        EXPECT_GT (juce::GlyphArrangement::getStringWidth (Theme::font (16.0f, weight), "Tarnwick"), 40.0f) << weight;

    // In a proportional face four "i" would be far narrower than four "M"; here the totals may
    // differ by half a pixel at most.
    const auto narrow = juce::GlyphArrangement::getStringWidth (Theme::monoFont (16.0f), "iiii");
    const auto wide = juce::GlyphArrangement::getStringWidth (Theme::monoFont (16.0f), "MMMM");
    EXPECT_NEAR (narrow, wide, 0.5f); // monospaced: digits and letters never jitter
}
} // namespace
