/*
 * Checks a ScreenTab's width formula and samples single pixels of its drawing in the unselected,
 * hovered and selected states. The samples at (100, 30) and (16, 18) stand for the background and
 * the dot, so moving the dot or changing the tab's layout means moving these points as well.
 */
#include "ComponentProbe.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ScreenTab.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::render;

TEST (ScreenTab, IdealWidthIsTextPlusOnePerCharacterPlusSixtyTwo)
{
    for (const char* text : {"Library", "Mix editor", "Live decks", ""})
    {
        ScreenTab tab (text, 2, Theme::coral);
        // The width is measured on the upper-case label, as the letters have other widths than in
        // the text passed in.
        const auto label = juce::String (text).toUpperCase();
        // The cast cuts off the fraction after the whole sum. "Library" has 7 characters, so it
        // adds 7 + 62 = 69 to its text width.
        EXPECT_EQ (tab.idealWidth(), (int) (Theme::textWidth (Theme::font (11.0f, 4), label) + label.length() + 62.0f))
            << text;
    }
}

TEST (ScreenTab, BackgroundAndDotFollowTheState)
{
    ScreenTab tab ("Library", 2, Theme::coral);
    tab.setSize (140, 36);

    const auto unselected = render (tab);
    EXPECT_EQ (unselected.getPixelAt (100, 30).getAlpha(), 0) << "no background";
    EXPECT_TRUE (coloursNear (unselected.getPixelAt (16, 18), Theme::coral.withAlpha ((juce::uint8) 0x33), 2))
        << "unlit dot";

    tab.setState (juce::Button::buttonOver);
    EXPECT_EQ (render (tab).getPixelAt (100, 30).getAlpha(), 0x0A) << "faint white on hover";

    tab.selected = true;
    // Ends the hover first, so that its white tint cannot mix with the surface colour compared
    // below.
    tab.setState (juce::Button::buttonNormal);
    const auto selected = render (tab);
    EXPECT_EQ (selected.getPixelAt (100, 30), Theme::surface);
    EXPECT_EQ (selected.getPixelAt (16, 18), Theme::coral) << "lit dot";
}

TEST (ScreenTab, OutlineIsAHairlineInEveryState)
{
    ScreenTab tab ("Live decks", 4, Theme::mint);
    tab.setSize (140, 36);
    EXPECT_GT (render (tab).getPixelAt (70, 0).getAlpha(), 0);
    tab.selected = true;
    EXPECT_NE (render (tab).getPixelAt (70, 0), Theme::surface) << "the hairline lies over the surface";
}
} // namespace
