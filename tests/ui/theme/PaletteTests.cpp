/*
 * Pins the theme's colours to exact ARGB values and checks the arithmetic that derives others from
 * them. Fractions become alpha bytes by rounding, while brightening and darkening truncate, so the
 * two must not be swapped: the expected bytes depend on it.
 */
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
// A palette entry beside the value it must have; the name serves the failure message.
struct NamedColour
{
    const char* name;
    juce::Colour colour;
    // Alpha is the top byte. In the table below only the hairline is translucent, at 0x17.
    juce::uint32 argb;
};

TEST (Palette, EveryNamedColourHasItsFixedValue)
{
    const NamedColour table[] = {
        {"panel", Theme::panel, 0xFF141417},
        {"red", Theme::red, 0xFFFF291F},
        {"orange", Theme::orange, 0xFFFAA63D},
        {"green", Theme::green, 0xFF4CF259},
        {"slate", Theme::slate, 0xFF6B809E},
        {"hairline", Theme::hairline, 0x17FFFFFF},
        {"coral", Theme::coral, 0xFFFF6138},
        {"textDim", Theme::textDim, 0xFF808080},
        {"backdrop", Theme::backdrop, 0xFFD61217},
        {"surface", Theme::surface, 0xFF212124},
        {"backdropTop", Theme::backdropTop, 0xFFFF5C57},
        {"backdropBottom", Theme::backdropBottom, 0xFF85080D},
        {"mint", Theme::mint, 0xFF7DE678},
        {"textMuted", Theme::textMuted, 0xFFC7C7C7},
        {"sky", Theme::sky, 0xFF8CC9F2},
        {"accent", Theme::accent, 0xFF2F7CF6},
    };

    for (const auto& entry : table)
        EXPECT_EQ (entry.colour.getARGB(), entry.argb) << entry.name;
}

TEST (Palette, AlphaFractionsRoundToTheNearestByteWithTiesToEven)
{
    // Ties show the rounding rule: 0.5 × 255 = 127.5 goes up to 128, but 0.7 × 255 = 178.5 goes
    // down to 178, the even neighbour. Fractions outside 0 to 1 are clamped.
    const struct
    {
        float fraction;
        int expected;
    } cases[] = {
        {0.0f, 0x00}, {1.0f, 0xFF}, {0.5f, 0x80}, {0.7f, 0xB2}, {0.12f, 0x1F}, {0.45f, 115},  {0.9f, 230},
        {0.08f, 20},  {0.16f, 41},  {0.35f, 89},  {0.55f, 140}, {0.75f, 191},  {-0.2f, 0x00}, {1.5f, 0xFF},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Theme::alphaByte (c.fraction), c.expected) << "fraction " << c.fraction;
}

TEST (Palette, WithAlphaKeepsTheColourAndReplacesOnlyTheAlpha)
{
    const auto faded = Theme::withAlpha (Theme::coral, 0.7f);
    EXPECT_EQ (faded.getARGB(), 0xB2FF6138u);
}

TEST (Palette, BrighteningMovesEachChannelTowardsWhiteAndTruncates)
{
    // A channel c becomes 255 − (255 − c) / (1 + amount), cut to a whole number. For 0x24 and 0.1
    // that is 255 − 219 / 1.1 = 55.9, which gives 55, or 0x37. White and an amount of 0 stay as
    // they are.
    const struct
    {
        juce::uint32 colour;
        double amount;
        juce::uint32 expected;
    } cases[] = {
        {0xFF212124, 0.1, 0xFF353537},  // hovered text button over the surface colour
        {0xFF212124, 0.08, 0xFF313134}, // hovered combo box
        {0x80000000, 0.2, 0x802A2A2A},  // alpha unchanged
        {0xFFFFFFFF, 0.3, 0xFFFFFFFF},  {0xFF2F7CF6, 0.0, 0xFF2F7CF6},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Theme::brighter (juce::Colour (c.colour), c.amount).getARGB(), c.expected)
            << juce::String::toHexString ((int) c.colour) << " by " << c.amount;
}

TEST (Palette, DarkeningDividesEachChannelAndTruncates)
{
    // Each channel is divided by 1 + amount: 33 / 1.2 = 27.5 is cut to 27 (0x1B), and 36 / 1.2
    // gives 30 (0x1E).
    EXPECT_EQ (Theme::darker (Theme::surface, 0.2).getARGB(), 0xFF1B1B1Eu);
}
} // namespace
