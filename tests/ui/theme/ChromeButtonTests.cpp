/*
 * Renders real buttons into images with render and checks pixels, while the width tests compare
 * idealWidth with the same sum worked out from the theme's font metrics. No window is needed: each
 * button gets a size first, and hover is forced through setState before a second render. Probe
 * points are fixed coordinates for the sizes set here, mostly x = 10, which is left of the short
 * centred label, so a change of size means choosing new points. The centring tests find the label
 * through labelInk instead.
 */
#include "ComponentProbe.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::render;

// The label's ink: pixels that are clearly darker than the button face around them.
juce::Rectangle<int> labelInk (const juce::Image& image)
{
    int left = image.getWidth(), right = -1;

    // The margins of 6 rows and 4 columns keep the black outline from counting as ink. In a 160 ×
    // 36 image the scan covers columns 4 to 155 and rows 6 to 29.
    for (int y = 6; y < image.getHeight() - 6; ++y)
        for (int x = 4; x < image.getWidth() - 4; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.45f)
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }

    // Only the horizontal extent is measured, so y is 0 and the height 1. Dark columns 70 to 89
    // give x = 70 and width 20; with no dark pixel right stays -1 and the rectangle is empty.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, 0, right - left + 1, 1);
}

TEST (ChromeButton, IdealWidthFitsTheLabelAndTheIcon)
{
    const struct
    {
        const char* text;
        std::optional<int> icon;
        float fontSize;
    } cases[] = {
        {"Import", 0, 11.0f},
        {"Import", std::nullopt, 11.0f},
        {"export mix", 1, 13.0f},
        {"", std::nullopt, 11.0f},
    };

    for (const auto& c : cases)
    {
        ChromeButton button (c.text, c.icon, Theme::mint);
        button.fontSize = c.fontSize;
        const auto label = juce::String (c.text).toUpperCase();
        // The text is measured in upper case and each character adds 0.6 of spacing. "Import" with
        // an icon at size 11 gives 19 for icon and gap, the text width, 3.6 for six letters and 26
        // of fixed room.
        const float expected = (c.icon ? c.fontSize + 8.0f : 0.0f) +
                               Theme::textWidth (Theme::font (c.fontSize, 4), label) + 0.6f * (float) label.length() +
                               26.0f;
        EXPECT_EQ (button.idealWidth(), (int) std::ceil (expected)) << c.text;
    }

    ChromeButton withIcon ("Mix", 13, Theme::mint), withoutIcon ("Mix", std::nullopt, Theme::mint);
    // The difference is a whole 19, so rounding each width up separately can't change it.
    EXPECT_EQ (withIcon.idealWidth() - withoutIcon.idealWidth(), 19) << "fontSize 11 + 8";
}

TEST (ChromeButton, SetTextReplacesTheLabel)
{
    ChromeButton button ("Go", std::nullopt, Theme::mint);
    const int before = button.idealWidth();
    button.setText ("Go somewhere else");
    EXPECT_EQ (button.text, "Go somewhere else");
    EXPECT_GT (button.idealWidth(), before);
}

TEST (ChromeButton, FaceRunsFromWhiteToTheColourInsideABlackOutline)
{
    ChromeButton button ("Go", std::nullopt, Theme::orange);
    button.setSize (120, 40);
    const auto image = render (button);

    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 3), juce::Colours::white, 30)) << "top of the face";
    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 37), Theme::orange, 30)) << "bottom of the face";
    // The 1.5-pixel outline is centred on the face's edge, one pixel in: its outer half covers
    // three quarters of the outermost pixels.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 20), juce::Colours::black.withAlpha ((juce::uint8) 191), 3))
        << "outline";
    // Three quarters of 255 is 191.25, hence alpha 191. It can be read directly because the
    // snapshot is transparent behind the button.
    EXPECT_TRUE (coloursNear (image.getPixelAt (60, 0), juce::Colours::black.withAlpha ((juce::uint8) 191), 3))
        << "outline";
}

TEST (ChromeButton, HoverLightensTheFace)
{
    ChromeButton button ("Go", std::nullopt, Theme::coral);
    button.setSize (120, 40);
    const auto normal = render (button).getPixelAt (10, 30);
    button.setState (juce::Button::buttonOver);
    const auto hovered = render (button).getPixelAt (10, 30);
    // 0x26 is 38 of 255, a white veil of about 0.15 over the normal colour.
    EXPECT_TRUE (coloursNear (hovered, normal.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x26))))
        << hovered.toDisplayString (true);
    EXPECT_GT (hovered.getGreen(), normal.getGreen() + 10);
}

TEST (ChromeButton, DisabledIsDrawnAtFortyFivePercentWithoutHover)
{
    juce::Component parent;
    ChromeButton button ("Go", std::nullopt, Theme::coral);
    parent.addAndMakeVisible (button);
    button.setSize (120, 40);
    parent.setEnabled (false); // a disabled parent disables the button

    const auto image = render (button);
    // 0.45 × 255 is 114.75, which rounds to 115.
    EXPECT_NEAR (image.getPixelAt (10, 30).getAlpha(), 115, 1) << "the opaque face at 0.45";

    button.setState (juce::Button::buttonOver);
    const auto hovered = render (button);
    EXPECT_EQ (hovered.getPixelAt (10, 30), image.getPixelAt (10, 30)) << "no hover fill";
}

TEST (ChromeButton, LabelIsCentredAloneAndTheGroupIsCentredWithAnIcon)
{
    ChromeButton plain ("Sync", std::nullopt, Theme::mint);
    plain.setSize (160, 36);
    const auto plainInk = labelInk (render (plain));
    ASSERT_FALSE (plainInk.isEmpty());
    EXPECT_NEAR (plainInk.getX() + plainInk.getWidth() / 2.0, 80.0, 2.0);

    ChromeButton withIcon ("Sync", 28, Theme::mint);
    withIcon.setSize (160, 36);
    const auto groupInk = labelInk (render (withIcon));
    EXPECT_NEAR (groupInk.getX() + groupInk.getWidth() / 2.0, 80.0, 2.5) << "icon, gap and label together";
    // Icon and gap take 13 + 6 = 19 pixels, the same 19 that idealWidth reserves at size 11. With
    // 4 pixels of slack the group must be more than 15 wider than the label alone.
    EXPECT_GT (groupInk.getWidth(), plainInk.getWidth() + 13 + 6 - 4);
}
} // namespace
