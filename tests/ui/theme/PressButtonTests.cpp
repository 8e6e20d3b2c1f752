/*
 * Runs one set of checks over several kinds of button that share the PressButton base: no
 * component name, the pointing-hand cursor and a drawing that shrinks while held down. everyKind()
 * supplies named factories, and the looping tests build a fresh button from each, so state set in
 * one test cannot leak into another. The two static helpers, the fade mask and the press inset,
 * are checked apart from any button, with exact numbers.
 */
#include "ComponentProbe.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/HelpButton.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/PadButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoundButton.h"
#include "ui/theme/ScreenTab.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::inkBounds;
using tarnwick::test::render;

// Pairs a label for failure messages with a factory. The list in everyKind() is copied from an
// initializer list, which a std::function allows and a unique_ptr to a finished button would not.
struct Kind
{
    const char* name;
    std::function<std::unique_ptr<PressButton>()> make;
};

std::vector<Kind> everyKind()
{
    return {
        {"chrome", [] { return std::make_unique<ChromeButton> ("Export", std::optional<int> (1), Theme::orange); }},
        {"help", [] { return std::make_unique<HelpButton> ("library"); }},
        {"icon", [] { return std::make_unique<IconButton> (23, Theme::textMuted); }},
        {"solid icon",
         []
         {
             auto b = std::make_unique<IconButton> (5, Theme::mint);
             b->solid = true;
             return b;
         }},
        {"round", [] { return std::make_unique<RoundButton> (5, Theme::coral); }},
        {"pad", [] { return std::make_unique<PadButton> ("Cue 1", Theme::coral); }},
        {"screen tab",
         []
         {
             auto b = std::make_unique<ScreenTab> ("Library", 2, Theme::coral);
             b->selected = true;
             return b;
         }},
    };
}

TEST (PressButton, TheGlowMaskIsZeroOnTheEdgesAndRisesSmoothlyToFullOverTheFadeWidth)
{
    // The size is uneven and larger than twice the fade, so the middle reaches full strength. The
    // last column is 39 and the last row 29, and both must be zero just like column and row 0.
    const auto mask = PressButton::edgeFadeMask (40, 30, 6.0f);
    ASSERT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    const auto alpha = [&mask] (int x, int y) { return (int) mask.getPixelAt (x, y).getAlpha(); };

    EXPECT_EQ (alpha (0, 15), 0);
    EXPECT_EQ (alpha (39, 15), 0);
    EXPECT_EQ (alpha (20, 0), 0);
    EXPECT_EQ (alpha (20, 29), 0);
    EXPECT_EQ (alpha (20, 15), 255);
    EXPECT_EQ (alpha (6, 15), 255) << "full at the fade width";
    // Smoothstep is t * t * (3 - 2t). Three pixels in, t = 3 / 6 = 0.5, which gives 0.5, and 0.5 *
    // 255 rounds to 128.
    EXPECT_EQ (alpha (3, 15), 128) << "half way (smoothstep of 0.5)";

    for (int x = 1; x <= 6; ++x)
        EXPECT_GT (alpha (x, 15), alpha (x - 1, 15)) << x;

    // The horizontal and vertical fades multiply: 0.5 * 0.5 = 0.25, and 0.25 * 255 rounds to 64.
    EXPECT_EQ (alpha (3, 3), 64) << "the corners fade along both edges";
}

TEST (PressButton, HasNoNameAndThePointingHandCursor)
{
    for (const auto& kind : everyKind())
    {
        const auto button = kind.make();
        EXPECT_TRUE (button->getName().isEmpty()) << kind.name;
        EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor)) << kind.name;
    }
}

TEST (PressButton, PressInsetTakesThreeAndAHalfPercentFromEachSide)
{
    const juce::Rectangle<float> area (10, 20, 200, 100);
    EXPECT_EQ (PressButton::pressInset (area, false), area);

    // The inset is taken per axis: 3.5% of 200 is 7 and of 100 is 3.5. So x goes from 10 to 17 and
    // the width loses 7 twice, giving 186.
    const auto pressed = PressButton::pressInset (area, true);
    EXPECT_FLOAT_EQ (pressed.getX(), 17.0f);
    EXPECT_FLOAT_EQ (pressed.getY(), 23.5f);
    EXPECT_FLOAT_EQ (pressed.getWidth(), 186.0f);
    EXPECT_FLOAT_EQ (pressed.getHeight(), 93.0f);
}

TEST (PressButton, PressingShrinksTheDrawingAndReleasingRestoresIt)
{
    for (const auto& kind : everyKind())
    {
        const auto button = kind.make();
        button->setSize (160, 80);

        const auto up = render (*button);
        button->setState (juce::Button::buttonDown);
        const auto down = render (*button);
        button->setState (juce::Button::buttonNormal);
        const auto released = render (*button);

        const auto upInk = inkBounds (up, 60);
        const auto downInk = inkBounds (down, 60);
        // Without ink both rectangles would be empty and the comparisons below would pass on
        // zeros.
        ASSERT_FALSE (upInk.isEmpty()) << kind.name;
        // Losing 3.5% on both sides leaves 93%. The tolerance leaves room for soft edges and
        // whole-pixel bounds.
        EXPECT_NEAR (downInk.getWidth(), upInk.getWidth() * 0.93, 2.5) << kind.name;
        EXPECT_NEAR (downInk.getHeight(), upInk.getHeight() * 0.93, 2.5) << kind.name;
        EXPECT_NEAR (downInk.getCentreX(), upInk.getCentreX(), 1.0) << kind.name;
        EXPECT_NEAR (downInk.getCentreY(), upInk.getCentreY(), 1.0) << kind.name;

        // Compares exactly, so a button that keeps any trace of the press after its release fails
        // here.
        for (int y = 0; y < up.getHeight(); ++y)
            for (int x = 0; x < up.getWidth(); ++x)
                ASSERT_EQ (up.getPixelAt (x, y), released.getPixelAt (x, y)) << kind.name << " at " << x << "," << y;
    }
}
} // namespace
