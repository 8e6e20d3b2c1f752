/*
 * Draws a RoundButton off screen in pairs of states and compares pixels: unlit against active,
 * enabled against disabled. The glow has to vanish before the outermost pixels, where it would
 * otherwise be cut off in a straight line by the component's bounds. The last test covers change
 * tracking, where repaintIfChanged() both answers and remembers, so the order of its calls
 * matters.
 */
#include "ComponentProbe.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoundButton.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::render;

/** Every pixel on the outermost row and column of the image. */
std::vector<juce::Point<int>> edgePixels (const juce::Image& image)
{
    std::vector<juce::Point<int>> points;
    const int w = image.getWidth(), h = image.getHeight();

    for (int x = 0; x < w; ++x)
        points.insert (points.end(), {{x, 0}, {x, h - 1}});

    // Starts at 1 and stops before h - 1 because the first loop already added the corners. An 80
    // by 80 image gives 160 + 156 = 316 points.
    for (int y = 1; y < h - 1; ++y)
        points.insert (points.end(), {{0, y}, {w - 1, y}});

    return points;
}

TEST (RoundButton, TheActiveGlowFadesOutBeforeTheEdgesOfTheButton)
{
    // A wide and a tall shape join the square, since the space around the disc differs between the
    // axes there.
    for (const auto size : {juce::Point<int> (80, 80), juce::Point<int> (120, 80), juce::Point<int> (70, 110)})
    {
        SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y));
        RoundButton button (5, Theme::coral);
        button.setSize (size.x, size.y);
        const auto unlit = render (button);
        button.active = true;
        const auto glowing = render (button);

        for (const auto point : edgePixels (glowing))
            ASSERT_EQ (glowing.getPixelAt (point.x, point.y), unlit.getPixelAt (point.x, point.y))
                << "the glow reaches the edge at " << point.toString();

        // Guards against passing the edge check by drawing no glow at all.
        int glowPixels = 0;

        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                glowPixels += glowing.getPixelAt (x, y).getAlpha() > unlit.getPixelAt (x, y).getAlpha() + 40 ? 1 : 0;

        EXPECT_GT (glowPixels, 20) << "still glows inside";
    }
}

TEST (RoundButton, DisabledIsDrawnAtTheChromeButtonsOpacity)
{
    juce::Component parent;
    RoundButton button (5, Theme::mint);
    parent.addAndMakeVisible (button);
    button.setSize (80, 80);
    const auto enabled = render (button).getPixelAt (40, 68); // on the disc, below the icon

    // Disables the parent, not the button: a JUCE component counts as enabled only while its
    // ancestors are too.
    parent.setEnabled (false);
    const auto disabled = render (button).getPixelAt (40, 68);

    EXPECT_EQ (enabled.getAlpha(), 255);
    EXPECT_NEAR (disabled.getAlpha(), Theme::disabledOpacity * 255.0f, 1.5f);
    // Puts the alpha back to 255 so that only the hue is compared; fading must not recolour the
    // disc.
    EXPECT_TRUE (coloursNear (disabled.withAlpha ((juce::uint8) 255), enabled, 3)) << disabled.toDisplayString (true);
}
} // namespace

namespace
{
TEST (RoundButton, RepaintsOnlyWhenItsIconColourOrActiveStateChanged)
{
    RoundButton button (5, Theme::sky);
    // The first call reports a change because nothing has been remembered yet; the second finds
    // the same values.
    EXPECT_TRUE (button.repaintIfChanged());
    EXPECT_FALSE (button.repaintIfChanged());

    button.active = true;
    EXPECT_TRUE (button.repaintIfChanged());
    button.icon = 6;
    EXPECT_TRUE (button.repaintIfChanged());
    button.colour = Theme::coral;
    EXPECT_TRUE (button.repaintIfChanged());
    EXPECT_FALSE (button.repaintIfChanged());
}
} // namespace
