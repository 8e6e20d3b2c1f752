/*
 * Checks the small painters of the theme: key badges, dots, level and energy meters, letter-spaced
 * text and labels. The drawing calls go into small images, transparent where alpha or the extent
 * of the ink matters and black where the blended colour does. The results are then compared with
 * the pure helper functions for colours, lit segments and text widths, so that what is painted and
 * what the helpers report cannot drift apart.
 */
#include "ComponentProbe.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::inkBounds;
using tarnwick::test::paintInto;
using tarnwick::test::paintOnto;

TEST (KeyBadge, HueFollowsTheNumberAndSaturationTheLetter)
{
    // The hue is (number − 1) / 12, so 8 gives 7/12 and 1 gives 0. The letter picks the
    // saturation, 0.45 for A and 0.65 for B, in either case.
    const struct
    {
        const char* key;
        float hue;
        float saturation;
    } cases[] = {
        {"12B", 11.0f / 12.0f, 0.65f}, {"1a", 0.0f, 0.45f},           {"8A", 7.0f / 12.0f, 0.45f},
        {"5b", 4.0f / 12.0f, 0.65f},   {"11B", 10.0f / 12.0f, 0.65f},
    };

    for (const auto& c : cases)
    {
        const auto colour = Theme::keyBadgeColour (c.key);
        ASSERT_TRUE (colour.has_value()) << c.key;
        EXPECT_EQ (*colour, juce::Colour::fromHSV (c.hue, c.saturation, 0.95f, 1.0f)) << c.key;
        EXPECT_TRUE (colour->isOpaque());
    }
}

TEST (KeyBadge, KeysWithoutAValidNumberDrawAnEmDashTwelveWide)
{
    // Numbers run from 1 to 12, so 0 and 13 fail just as a missing number, a foreign character or
    // a minus sign does.
    for (const char* key : {"13A", "0A", "A", "", "xB", "-1A"})
    {
        EXPECT_FALSE (Theme::keyBadgeColour (key).has_value()) << key;

        // The painter returns the width it used, but the callback has no result of its own, so the
        // width is carried out by reference.
        float width = 0;
        const auto image =
            paintInto (60, 30,
                       [&] (juce::Graphics& g) {
                           width = Theme::drawKeyBadge (g, key, {0, 0, 60, 30}, juce::Justification::centred);
                       });
        EXPECT_FLOAT_EQ (width, 12.0f) << key;

        const auto ink = inkBounds (image, 40);
        ASSERT_FALSE (ink.isEmpty()) << key;
        EXPECT_LE (ink.getHeight(), 3) << "a dash, not a badge: " << key;
        // The dash may be thin enough to be anti-aliased, so its alpha is raised to opaque and
        // only the hue is compared.
        EXPECT_TRUE (coloursNear (image.getPixelAt (ink.getCentreX(), ink.getCentreY()).withAlpha ((juce::uint8) 255),
                                  Theme::textDim, 8));
    }
}

TEST (KeyBadge, BadgeIsEighteenTallAndAsWideAsItsTextPlusFourteen)
{
    const juce::Rectangle<float> area (0, 0, 120, 40);

    for (const char* key : {"1A", "12B"})
    {
        float width = 0;
        const auto image = paintInto (120, 40,
                                      [&] (juce::Graphics& g)
                                      { width = Theme::drawKeyBadge (g, key, area, juce::Justification::left); });
        EXPECT_NEAR (width, Theme::textWidth (Theme::font (11.5f, 4), key) + 14.0f, 0.001f) << key;

        const auto ink = inkBounds (image, 128);
        // The area is 40 tall, so the badge covers rows 11 to 28 although the justification names
        // no vertical position.
        EXPECT_EQ (ink.getY(), 11) << key; // centre 20 − 9
        EXPECT_EQ (ink.getHeight(), 18) << key;
        EXPECT_EQ (ink.getX(), 0) << key;
        EXPECT_NEAR (ink.getWidth(), width, 1.0f) << key;
        // x = 3 lies in the padding left of the text, where the plain badge colour shows.
        EXPECT_EQ (image.getPixelAt (3, 20), *Theme::keyBadgeColour (key)) << key;
    }

    // The two keys must differ in width, or a badge of fixed width could pass the checks above.
    EXPECT_GT (Theme::textWidth (Theme::font (11.5f, 4), "12B"), Theme::textWidth (Theme::font (11.5f, 4), "1A"));
}

TEST (KeyBadge, JustificationPlacesTheBadge)
{
    const juce::Rectangle<float> area (10, 0, 100, 30);
    const struct
    {
        juce::Justification justification;
        // The badge width is known only after drawing, so the expected left edge is a formula. The
        // area runs from 10 to 110: for a badge 40 wide the edges would be 10, 110 − 40 = 70 and
        // 60 − 20 = 40.
        float expectedLeftFromWidth; // as a function of the badge width w: left = a + b·w
        float widthFactor;
    } cases[] = {
        {juce::Justification::centredLeft, 10.0f, 0.0f},
        {juce::Justification::centredRight, 110.0f, -1.0f},
        {juce::Justification::centred, 60.0f, -0.5f},
    };

    for (const auto& c : cases)
    {
        float width = 0;
        // The image is wider than the area on both sides, so a badge placed against the image
        // instead of the area would be noticed.
        const auto image = paintInto (
            130, 30, [&] (juce::Graphics& g) { width = Theme::drawKeyBadge (g, "7A", area, c.justification); });
        EXPECT_NEAR ((float) inkBounds (image, 128).getX(), c.expectedLeftFromWidth + c.widthFactor * width, 1.0f);
    }
}

TEST (Dot, LitDotsHaveAHaloAndUnlitDotsAreFaint)
{
    const auto lit = paintInto (30, 30,
                                [] (juce::Graphics& g) {
                                    Theme::drawDot (g, {15, 15}, true, Theme::mint, 8.0f);
                                });
    EXPECT_EQ (lit.getPixelAt (15, 15), Theme::mint);
    // The threshold separates dot and halo: the halo's alpha is 0x59, or 89, so 128 leaves it out
    // and 40 takes it in.
    EXPECT_EQ (inkBounds (lit, 128).getWidth(), 8);
    EXPECT_EQ (inkBounds (lit, 40).getWidth(), 14) << "halo 6 wider";
    // The dot has radius 4 and the halo radius 7, so a point 6 above the centre shows the halo
    // alone.
    EXPECT_TRUE (coloursNear (lit.getPixelAt (15, 9), Theme::mint.withAlpha ((juce::uint8) 0x59), 2));

    const auto unlit = paintInto (30, 30,
                                  [] (juce::Graphics& g) {
                                      Theme::drawDot (g, {15, 15}, false, Theme::mint, 8.0f);
                                  });
    EXPECT_TRUE (coloursNear (unlit.getPixelAt (15, 15), Theme::mint.withAlpha ((juce::uint8) 0x33), 2));
    // Threshold 0 counts even the faintest ink, so a halo of any strength would widen the bounds.
    EXPECT_EQ (inkBounds (unlit, 0).getWidth(), 8) << "no halo";
}

TEST (LevelMeter, SegmentsLightAboveTheirTenthAndTakeTheirColours)
{
    // Segment n lights when the level is strictly above n / 10. At 0.05 segment 0 is lit, at 0.6
    // segments 0 to 5 are, and 0.61 adds segment 6; level 0 lights none.
    const struct
    {
        float level;
        int litSegments;
    } cases[] = {{0.0f, 0}, {0.05f, 1}, {0.55f, 6}, {0.6f, 6}, {0.61f, 7}, {0.95f, 10}, {1.0f, 10}};

    for (const auto& c : cases)
    {
        int lit = 0;

        for (int n = 0; n < 10; ++n)
            lit += Theme::isLevelSegmentLit (n, c.level) ? 1 : 0;

        EXPECT_EQ (lit, c.litSegments) << "level " << c.level;
        // The count and the test for a single segment are separate functions and have to agree at
        // each level.
        EXPECT_EQ (Theme::litLevelSegments (c.level), c.litSegments) << "level " << c.level;
    }

    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (Theme::levelSegmentColour (n), n >= 8 ? Theme::red : n >= 6 ? Theme::orange : Theme::green) << n;
}

TEST (LevelMeter, PaintedSegmentsShowTheLevel)
{
    // Level 0.55 on a 40 × 68 area: segments 0–5 (the bottom six) lit green, 6–9 dim.
    const auto image = paintOnto (juce::Colours::black, 40, 68,
                                  [] (juce::Graphics& g) {
                                      Theme::drawLevelMeter (g, {0, 0, 40, 68}, 0.55f);
                                  });
    const int x = 20;

    for (int n = 0; n < 10; ++n)
    {
        // Segments are 5 tall with gaps of 2, which fills 10 × 5 + 9 × 2 = 68 rows, and they count
        // from the bottom: segment 0 is sampled at y = 65, segment 9 at y = 2.
        const int y = 7 * (9 - n) + 2; // the middle row of the segment
        const auto colour = Theme::levelSegmentColour (n);
        const auto expected = Theme::isLevelSegmentLit (n, 0.55f) ? colour : colour.withAlpha ((juce::uint8) 0x21);
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, y), juce::Colours::black.overlaidWith (expected), 2))
            << "segment " << n;
    }

    // This image starts out transparent, so that threshold 0 finds the outer limit of the glow; on
    // black each pixel would count as ink.
    const auto glow = paintInto (40, 68, [] (juce::Graphics& g) { Theme::drawLevelMeter (g, {0, 0, 40, 68}, 1.0f); });
    EXPECT_EQ (inkBounds (glow, 0).getX(), 12) << "glow starts 2 left of the segments at centre − 6";
    // The segments are 12 wide and the glow adds 2 on both sides.
    EXPECT_EQ (inkBounds (glow, 0).getWidth(), 16);
}

TEST (EnergyMeter, BarsLightAboveTheirFifth)
{
    // Bar i lights strictly above i / 5: 0.2 lights one bar, 0.21 two, and 0.81 already lights all
    // five.
    const struct
    {
        double value;
        int lit;
    } cases[] = {{0.0, 0}, {0.2, 1}, {0.21, 2}, {0.6, 3}, {0.81, 5}, {1.0, 5}};

    for (const auto& c : cases)
    {
        const auto image = paintOnto (juce::Colours::black, 60, 20,
                                      [&] (juce::Graphics& g) {
                                          Theme::drawEnergyMeter (g, c.value, {0, 0, 60, 20});
                                      });
        int lit = 0;

        for (int i = 0; i < 5; ++i)
        {
            // Bars repeat every 9 pixels from the left edge of the area, so the samples fall at x
            // = 3, 12, 21, 30 and 39.
            const auto pixel = image.getPixelAt (9 * i + 3, 10);
            const bool isLit = pixel == Theme::green;
            // A bar has just two valid looks, full green or green at 0x26 over black. Anything
            // else fails here instead of being counted as unlit.
            EXPECT_TRUE (
                isLit ||
                coloursNear (pixel, juce::Colours::black.overlaidWith (Theme::green.withAlpha ((juce::uint8) 0x26)), 2))
                << i;
            EXPECT_EQ (isLit, Theme::isEnergyBarLit (i, c.value)) << i;
            lit += isLit ? 1 : 0;
        }

        EXPECT_EQ (lit, c.lit) << "value " << c.value;
    }
}

TEST (SpacedText, JustificationPlacesTheTrackedLine)
{
    const auto font = Theme::font (14.0f, 4);
    const juce::Rectangle<float> area (20, 10, 200, 30);
    const juce::String text = "DECK A";

    const auto measure = [&] (juce::Justification j, float tracking)
    {
        const auto glyphs = Theme::layoutSpacedText (font, text, area, j, tracking);
        // The arguments select all glyphs from the first on and include white space, so the box
        // also spans the gap between the words.
        return glyphs.getBoundingBox (0, -1, true);
    };

    for (float tracking : {0.0f, 1.0f, 3.5f})
    {
        const auto left = measure (juce::Justification::centredLeft, tracking);
        const auto right = measure (juce::Justification::centredRight, tracking);
        const auto centred = measure (juce::Justification::centred, tracking);

        EXPECT_NEAR (left.getX(), 20.0f, 0.01f) << tracking;
        EXPECT_NEAR (right.getRight(), 220.0f, 0.01f) << "the trailing tracking is not counted: " << tracking;
        EXPECT_NEAR (centred.getCentreX(), 120.0f, 0.01f) << tracking;
        EXPECT_NEAR (left.getWidth(), right.getWidth(), 0.01f);
    }

    const float untracked = measure (juce::Justification::left, 0.0f).getWidth();
    const float tracked = measure (juce::Justification::left, 2.0f).getWidth();
    // Tracking goes between letters only: 6 characters have 5 gaps, so a tracking of 2 widens the
    // line by 10.
    EXPECT_NEAR (tracked - untracked, 2.0f * (float) (text.length() - 1), 0.01f);
}

TEST (SpacedText, TheLineIsCentredVerticallyWhateverTheVerticalFlags)
{
    const auto font = Theme::font (14.0f, 0);
    const juce::Rectangle<float> area (0, 10, 100, 40);
    // The line is ascent + descent tall and centred on y = 30, so its top is 30 − (ascent +
    // descent) / 2 and the baseline lies one ascent below that. With an ascent of 11 and a descent
    // of 3 it would be at 34.
    const float expectedBaseline = 30.0f + (font.getAscent() - font.getDescent()) / 2.0f;

    for (auto j : {juce::Justification::topLeft, juce::Justification::bottomLeft, juce::Justification::centredLeft})
    {
        const auto glyphs = Theme::layoutSpacedText (font, "Ab", area, j, 0.0f);
        ASSERT_GT (glyphs.getNumGlyphs(), 0);
        EXPECT_NEAR (glyphs.getGlyph (0).getBaselineY(), expectedBaseline, 0.01f);
    }
}

TEST (SpacedText, EmptyTextLaysOutNothing)
{
    // Empty text has no last letter whose tracking could be left out, so it has to give an empty
    // arrangement even with a tracking set.
    EXPECT_EQ (Theme::layoutSpacedText (Theme::font (12.0f), {}, {0, 0, 50, 20}, juce::Justification::centred, 1.0f)
                   .getNumGlyphs(),
               0);
}

TEST (Label, DrawsUpperCaseInTheColour)
{
    const auto image = paintInto (
        120, 20,
        [] (juce::Graphics& g) {
            Theme::drawLabel (g, "gain", {0, 0, 120, 20}, juce::Justification::centred, Theme::textMuted, 9.0f);
        });
    // The high threshold keeps soft glyph edges out of the bounds. A lower-case g would reach
    // below the baseline and make the ink taller than the limit checked below.
    const auto ink = inkBounds (image, 200);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR ((float) ink.getCentreX(), 60.0f, 2.0f);
    EXPECT_LE (ink.getHeight(), 8) << "capitals only: nothing below the baseline";
}
} // namespace
