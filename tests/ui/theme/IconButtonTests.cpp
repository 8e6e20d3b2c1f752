/*
 * Renders the button in its two looks, an icon cut from a solid disc or a bare coloured icon, and
 * checks position, colour, hover and disabled opacity at chosen pixels. The solid flag and the
 * size are set before rendering. Bare icons are measured by alpha through inkBounds, but on a disc
 * the icon is opaque too, so darkCentroid finds it by brightness.
 */
#include "ComponentProbe.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::inkBounds;
using tarnwick::test::render;

// Centre of the icon cut out of a solid disc: pixels weighted by how much darker than the disc they are.
juce::Point<float> darkCentroid (const juce::Image& image, juce::Colour disc)
{
    double sx = 0, sy = 0, total = 0;

    // Transparent pixels read as black and would count as icon. The 8-pixel margin prevents that
    // at 40 × 40: the scanned square's corners are about 17 from the centre, inside the disc's
    // radius of 19.
    for (int y = 8; y < image.getHeight() - 8; ++y)
        for (int x = 8; x < image.getWidth() - 8; ++x)
        {
            // Pixels brighter than the disc get weight 0 instead of a negative pull.
            const double weight =
                std::max (0.0, (double) disc.getBrightness() - image.getPixelAt (x, y).getBrightness());
            sx += weight * (x + 0.5);
            sy += weight * (y + 0.5);
            total += weight;
        }

    // Some pixel must be darker than the disc, or total is 0 and the division has no usable
    // result.
    return {(float) (sx / total), (float) (sy / total)};
}

TEST (IconButton, APlayIconOnADiscShiftsOnePixelRightAndOthersAreCentred)
{
    // 40 × 40: disc 1..39, icon box 12.4..27.6 (scale 15.2 / 24).
    const float scale = 15.2f / 24.0f;
    // The play triangle has its corners at x = 8, 8 and 19, so its centroid is 11.67 on the grid.
    // Scaled and offset that is 12.4 + 7.39, and the extra pixel makes it about 20.79.
    const struct
    {
        int icon;
        float expectedCentreX;
    } cases[] = {
        {7, 20.0f},                                               // stop: centred exactly
        {6, 20.0f},                                               // pause
        {5, 12.4f + (8.0f + 8.0f + 19.0f) / 3.0f * scale + 1.0f}, // play: triangle centroid + 1
    };

    for (const auto& c : cases)
    {
        IconButton button (c.icon, Theme::mint);
        button.solid = true;
        button.setSize (40, 40);
        const auto centre = darkCentroid (render (button), Theme::mint);
        EXPECT_NEAR (centre.x, c.expectedCentreX, 0.3f) << c.icon;
        EXPECT_NEAR (centre.y, 20.0f, 0.3f) << c.icon;
    }
}

TEST (IconButton, SolidDiscTakesTheColourBrightenedOnHoverAndTheIconThePanelColour)
{
    IconButton button (7, Theme::coral);
    button.solid = true;
    button.setSize (40, 40);

    // Row 5 is on the disc above the icon box, which starts at 12.4. The stop square covers about
    // 16.2 to 23.8, so (20, 20) lies within it.
    EXPECT_EQ (render (button).getPixelAt (20, 5), Theme::coral);
    EXPECT_EQ (render (button).getPixelAt (20, 20), Theme::panel) << "the stop square";
    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (render (button).getPixelAt (20, 5), Theme::brighter (Theme::coral, 0.2));
}

TEST (IconButton, DisabledIsDrawnAtTheChromeButtonsOpacityWithoutHover)
{
    for (const bool solid : {true, false})
    {
        SCOPED_TRACE (solid ? "solid" : "bare");
        juce::Component parent;
        IconButton button (solid ? 7 : 25, Theme::coral); // a stop square on a disc, or a filled dot
        button.solid = solid;
        parent.addAndMakeVisible (button);
        button.setSize (40, 40);
        // The solid probe must avoid the stop square in the middle, while the bare dot has its
        // colour exactly there.
        const auto probe = solid ? juce::Point<int> (20, 5) : juce::Point<int> (20, 20);
        const auto enabled = render (button).getPixelAt (probe.x, probe.y);

        parent.setEnabled (false);
        const auto disabled = render (button).getPixelAt (probe.x, probe.y);
        EXPECT_EQ (enabled, Theme::coral);
        EXPECT_NEAR (disabled.getAlpha(), Theme::disabledOpacity * 255.0f, 1.5f);
        // Alpha was checked on its own, so it is forced to 255 to compare just the colour. The
        // tolerance of 3 absorbs rounding from reading colour back out of a translucent 8-bit
        // pixel.
        EXPECT_TRUE (coloursNear (disabled.withAlpha ((juce::uint8) 255), Theme::coral, 3))
            << disabled.toDisplayString (true);

        button.setState (juce::Button::buttonOver);
        EXPECT_EQ (render (button).getPixelAt (probe.x, probe.y), disabled) << "no hover";
    }
}

TEST (IconButton, BareIconFillsSeventyPercentOfTheSquareAndBrightensOnHover)
{
    IconButton button (25, Theme::sky); // the filled dot: 14 of 24 grid units
    button.setSize (100, 40);
    const auto image = render (button);

    // Square 40 centred (30..70), shrunk by 6 on each side to 28 px: the dot is 28 × 14 / 24 ≈ 16.3 wide.
    const auto ink = inkBounds (image, 128);
    EXPECT_NEAR (ink.getWidth(), 16.3, 1.0);
    EXPECT_NEAR (ink.getCentreX(), 50.0, 1.0);
    EXPECT_EQ (image.getPixelAt (50, 20), Theme::sky);

    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (render (button).getPixelAt (50, 20), Theme::brighter (Theme::sky, 0.3));
}
} // namespace
