/*
 * Checks the pad button through its state and its rendered pixels. A lit flag and an optional
 * level combine into one light strength, which drives the text colour, the opacity of the body and
 * the glow around it. The painting tests set that state and a size, render the pad to an image and
 * probe single pixels, so their coordinates depend on the pad's layout: a body inset by 6 pixels
 * with the label around the middle. The font fitting is checked on its own, without a pad.
 */
#include "ComponentProbe.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/PadButton.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::render;

TEST (PadButton, LightStrengthAndTextColourFollowLitAndLevel)
{
    // A level counts only while the pad is lit, so 0.9 on an unlit pad still gives 0, and a lit
    // pad without a level has full strength. The text turns dark strictly above one half: 0.5
    // keeps the pad's own colour, 0.51 switches to black.
    const struct
    {
        bool lit;
        std::optional<double> level;
        double strength;
        bool darkText;
    } cases[] = {
        {false, std::nullopt, 0.0, false}, {false, 0.9, 0.0, false}, {true, std::nullopt, 1.0, true},
        {true, 0.25, 0.25, false},         {true, 0.5, 0.5, false},  {true, 0.51, 0.51, true},
    };

    for (const auto& c : cases)
    {
        PadButton pad ("1", Theme::coral);
        pad.lit = c.lit;
        pad.level = c.level;
        EXPECT_DOUBLE_EQ (pad.lightStrength(), c.strength);
        EXPECT_EQ (pad.textColour(),
                   c.darkText ? Theme::withAlpha (juce::Colours::black, 0.7f) : Theme::withAlpha (Theme::coral, 0.9f));
    }
}

TEST (PadButton, BodyAlphaGrowsWithTheLight)
{
    // Probe the lower body, below the sheen and away from the label; 120 × 120 keeps the glow
    // under it at full strength.
    const struct
    {
        bool lit;
        std::optional<double> level;
        // The body goes from 0.18 unlit to 1 at full strength, so level 0.25 gives 0.18 + 0.82 ×
        // 0.25 = 0.385, or 98. The glow, 54, shows through the remaining 157 of 255 and adds 33,
        // which makes 131.
        int expectedAlpha;
    } cases[] = {
        {false, std::nullopt, 46},                // 0.18
        {true, 0.25, 98 + 54 * (255 - 98) / 255}, // body 0.385 over a glow at 0.85 × 0.25
        {true, std::nullopt, 255},
    };

    for (const auto& c : cases)
    {
        PadButton pad ("A", Theme::mint);
        pad.lit = c.lit;
        pad.level = c.level;
        pad.setSize (120, 120);
        const auto pixel = render (pad).getPixelAt (35, 90);
        EXPECT_NEAR (pixel.getAlpha(), c.expectedAlpha, 3) << (c.lit ? "lit" : "unlit");
        // Alpha was checked above, so it is set to opaque here to compare the hue alone.
        // Premultiplied storage is coarse at low alpha: at 46 one stored step is about 5.5 when
        // divided back, hence the tolerance of 6.
        EXPECT_TRUE (coloursNear (pixel.withAlpha ((juce::uint8) 255), Theme::mint, 6)) << pixel.toDisplayString (true);
    }
}

TEST (PadButton, GlowSpillsIntoTheMarginOnlyWhileLitAndScalesWithTheLevel)
{
    const auto marginAlpha = [] (bool lit, std::optional<double> level)
    {
        PadButton pad ("A", Theme::coral);
        pad.lit = lit;
        pad.level = level;
        pad.setSize (80, 80);
        // Half way down the left side, x = 3 lies in the 6 pixel margin outside the body, so any
        // alpha here comes from the glow.
        return render (pad).getPixelAt (3, 40).getAlpha();
    };

    EXPECT_EQ (marginAlpha (false, std::nullopt), 0);
    const int quarter = marginAlpha (true, 0.25);
    const int full = marginAlpha (true, std::nullopt);
    EXPECT_GT (quarter, 0);
    EXPECT_NEAR (quarter, full * 0.25, 3.0);
}

TEST (PadButton, TheGlowFadesOutBeforeTheEdgesOfThePad)
{
    for (const auto size : {juce::Point<int> (80, 80), juce::Point<int> (54, 90), juce::Point<int> (56, 56)})
    {
        SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y));
        PadButton pad ("A", Theme::sky);
        pad.lit = true;
        pad.setSize (size.x, size.y);
        const auto image = render (pad);

        for (int x = 0; x < size.x; ++x)
        {
            ASSERT_EQ (image.getPixelAt (x, 0).getAlpha(), 0) << x;
            ASSERT_EQ (image.getPixelAt (x, size.y - 1).getAlpha(), 0) << x;
        }

        for (int y = 0; y < size.y; ++y)
        {
            ASSERT_EQ (image.getPixelAt (0, y).getAlpha(), 0) << y;
            ASSERT_EQ (image.getPixelAt (size.x - 1, y).getAlpha(), 0) << y;
        }

        // The blank edges alone would also pass without any glow; this proves that there is one.
        EXPECT_GT (image.getPixelAt (4, size.y / 2).getAlpha(), 40) << "and glows just inside";
    }
}

TEST (PadButton, LongTextStepsTheFontDownToNoLessThanSix)
{
    EXPECT_FLOAT_EQ (PadButton::fittingFontSize ("A", 10.0f, 60.0f), 10.0f);
    EXPECT_FLOAT_EQ (PadButton::fittingFontSize ("A VERY LONG SAMPLE NAME", 10.0f, 30.0f), 6.0f);

    const juce::String medium = "LOOP 32";
    const float width = 30.0f;
    const float size = PadButton::fittingFontSize (medium, 10.0f, width);
    EXPECT_LT (size, 10.0f);
    EXPECT_GE (size, 6.0f);
    // Multiples of 0.5 are exact in a float, so the remainder can be compared with zero.
    EXPECT_FLOAT_EQ (std::fmod (size, 0.5f), 0.0f) << "steps of 0.5";
    EXPECT_LE (Theme::textWidth (Theme::font (size, 4), medium), width);
    EXPECT_GT (Theme::textWidth (Theme::font (size + 0.5f, 4), medium), width) << "the largest size that fits";
}

TEST (PadButton, DisabledPadsAreCoveredWithThePanelColour)
{
    PadButton pad ("A", Theme::mint);
    pad.lit = true;
    pad.setSize (80, 80);
    // The same pixel is read before and after disabling, so the expected colour builds on what was
    // really painted and holds whatever the pad's own shading is at that spot.
    const auto enabled = render (pad).getPixelAt (20, 70);
    pad.setEnabled (false);
    const auto disabled = render (pad).getPixelAt (20, 70);
    EXPECT_TRUE (coloursNear (disabled, enabled.overlaidWith (Theme::withAlpha (Theme::panel, 0.55f)), 3))
        << disabled.toDisplayString (true);
}

TEST (PadButton, HintGoesAboveTheMiddleAndTheTextBelow)
{
    PadButton pad ("Kick", Theme::coral);
    pad.hint = "Q";
    pad.setSize (80, 80);
    const auto image = render (pad);

    // White text in the lower part, nothing white in the upper part.
    int whiteAbove = 0, whiteBelow = 0;

    for (int y = 8; y < 72; ++y)
        for (int x = 10; x < 70; ++x)
            if (coloursNear (image.getPixelAt (x, y), juce::Colours::white, 40))
                (y < 36 ? whiteAbove : whiteBelow)++; // the text's box starts at 6 + 0.45 × 68

    EXPECT_EQ (whiteAbove, 0);
    EXPECT_GT (whiteBelow, 10);
}
} // namespace
