/*
 * Checks the icon set at two levels: the paths themselves, in units of a 24 × 24 grid, and the
 * pixels drawIcon produces when it scales that grid into an area. Icons are plain integers, so the
 * loops run over all numbers below iconCount, and numbers outside the set are expected to give an
 * empty path and draw nothing.
 */
#include "ComponentProbe.h"
#include "ui/theme/Icons.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::inkBounds;
using tarnwick::test::paintInto;

TEST (Icons, EveryIconIsAPathOnTheGridAndOthersAreEmpty)
{
    for (int icon = 0; icon < Theme::iconCount; ++icon)
    {
        const auto path = Theme::iconPath (icon);
        EXPECT_FALSE (path.isEmpty()) << icon;
        const auto bounds = path.getBounds();
        // The limits are the grid's centre, 12, minus and plus 10.5.
        EXPECT_GE (bounds.getX(), 1.5f) << icon; // the turntable's ticks reach radius 10.5
        EXPECT_GE (bounds.getY(), 1.5f) << icon;
        EXPECT_LE (bounds.getRight(), 22.5f) << icon;
        EXPECT_LE (bounds.getBottom(), 22.5f) << icon;
    }

    // 29 has to lie past the last icon, so a larger set means moving this number and the one in
    // the last test.
    for (int icon : {-1, 29, 100})
        EXPECT_TRUE (Theme::iconPath (icon).isEmpty()) << icon;
}

TEST (Icons, SomeGeometryLandsWhereTheGridSays)
{
    // Each rectangle is x, y, width and height of the bare path, before any stroke width is added.
    // Play at {8, 5, 11, 14} thus reaches from x = 8 to 19 and y = 5 to 19.
    const struct
    {
        int icon;
        juce::Rectangle<float> bounds;
    } cases[] = {
        {Theme::Icon::plus, {5, 5, 14, 14}},       {Theme::Icon::play, {8, 5, 11, 14}},
        {Theme::Icon::pause, {7, 5, 10, 14}},      {Theme::Icon::ring, {4, 4, 16, 16}},
        {Theme::Icon::dot, {5, 5, 14, 14}},        {Theme::Icon::warning, {2, 3, 20, 17}},
        {Theme::Icon::waveform, {3, 4, 18, 16}},   {Theme::Icon::turntable, {1.5f, 1.5f, 21, 21}},
        {Theme::Icon::arrowRight, {4, 6, 16, 12}},
    };

    for (const auto& c : cases)
    {
        const auto bounds = Theme::iconPath (c.icon).getBounds();
        EXPECT_NEAR (bounds.getX(), c.bounds.getX(), 0.01f) << c.icon;
        EXPECT_NEAR (bounds.getY(), c.bounds.getY(), 0.01f) << c.icon;
        EXPECT_NEAR (bounds.getWidth(), c.bounds.getWidth(), 0.01f) << c.icon;
        EXPECT_NEAR (bounds.getHeight(), c.bounds.getHeight(), 0.01f) << c.icon;
    }
}

TEST (Icons, OnlyPlayPauseStopBackToStartAndDotAreFilled)
{
    for (int icon = 0; icon < Theme::iconCount; ++icon)
    {
        // The numbers are written out, so renumbering the icons without changing which are filled
        // also fails here.
        const bool filled = icon == 5 || icon == 6 || icon == 7 || icon == 8 || icon == 25;
        EXPECT_EQ (Theme::isFilledIcon (icon), filled) << icon;
    }
}

TEST (Icons, AnIconFitsTheSmallerSideAndIsCentred)
{
    // A 48 × 20 area: the filled stop icon (6..18 on the grid) becomes 10 pixels tall, centred.
    const auto image =
        paintInto (48, 20,
                   [] (juce::Graphics& g) {
                       Theme::drawIcon (g, Theme::Icon::stop, {0, 0, 48, 20}, juce::Colours::white, 1.0f);
                   });
    const auto ink = inkBounds (image, 128);
    // The scale is 20 / 24, which takes 6..18 to 5..15. Centring the 20-pixel square in 48 adds 14
    // across, so the ink starts at x = 19 and y = 5.
    EXPECT_EQ (ink, juce::Rectangle<int> (19, 5, 10, 10));
}

TEST (Icons, StrokesAreMaxOfScaledAndOnePixelTimesTheStrokeScale)
{
    // At 20 pixels the scale is 20/24 and 0.9 × scale < 1, so the stroke is exactly strokeScale wide:
    // the plus icon's vertical bar then covers strokeScale pixels across.
    for (float strokeScale : {2.0f, 4.0f})
    {
        const auto image =
            paintInto (48, 20,
                       [strokeScale] (juce::Graphics& g) {
                           Theme::drawIcon (g, Theme::Icon::plus, {0, 0, 48, 20}, juce::Colours::white, strokeScale);
                       });
        // Adding up alpha along a row measures the bar's width even when its edges fall between
        // pixels, as a half-covered pixel adds 0.5.
        float coverage = 0.0f;

        for (int x = 0; x < 48; ++x)
            coverage += image.getPixelAt (x, 6).getFloatAlpha(); // between the bar's end and the horizontal bar

        // Row 6 is clear of the horizontal bar even at stroke 4, where that bar covers rows 8 to
        // 11.
        EXPECT_NEAR (coverage, strokeScale, 0.15f) << strokeScale;
    }
}

TEST (Icons, NumbersOutsideTheSetDrawNothing)
{
    for (int icon : {-3, 29})
    {
        const auto image = paintInto (24, 24,
                                      [icon] (juce::Graphics& g) {
                                          Theme::drawIcon (g, icon, {0, 0, 24, 24}, juce::Colours::white, 2.0f);
                                      });
        // With a minimum alpha of 0 even the faintest pixel would count as ink.
        EXPECT_TRUE (inkBounds (image, 0).isEmpty()) << icon;
    }
}
} // namespace
