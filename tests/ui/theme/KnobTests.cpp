/*
 * Turns knobs by mouse gestures and by setValue, then compares the value, the calls to onChange,
 * the pointer's angle, the tooltip and the painted pixels with figures worked out by hand. The
 * table-driven tests build a knob from a range, put it at a known value without notifying, act on
 * it and compare. No state is shared between tests.
 */
#include "ComponentProbe.h"
#include "ui/theme/Knob.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::dragThrough;
using tarnwick::test::inkBounds;
using tarnwick::test::mouseEventAt;
using tarnwick::test::render;

TEST (Knob, StartsAtAndResetsToItsDefault)
{
    // The default is zero where zero lies strictly inside the range, otherwise the minimum: -24..0
    // has zero only at its end and starts at -24, while -0.5..0.001 just encloses it and starts at
    // 0.
    const struct
    {
        double minimum, maximum, expected;
    } cases[] = {{-1, 1, 0}, {0.5, 2, 0.5}, {0, 1, 0}, {-24, 0, -24}, {-0.5, 0.001, 0}};

    for (const auto& c : cases)
    {
        Knob knob ("Gain", {c.minimum, c.maximum});
        knob.setSize (50, 60);
        EXPECT_DOUBLE_EQ (knob.value, c.expected) << c.minimum << ".." << c.maximum;
        EXPECT_DOUBLE_EQ (knob.defaultValue(), c.expected);

        // Moved off the default first, or the double-click would have nothing to reset.
        knob.setValue (c.maximum, false);
        knob.mouseDoubleClick (mouseEventAt (knob, {25, 20}, {25, 20}, 2));
        EXPECT_DOUBLE_EQ (knob.value, c.expected) << "after a double-click";
    }
}

TEST (Knob, DraggingUpAHundredAndFiftyPixelsSweepsTheRange)
{
    // The change is pixels / 150 of the range's width: 30 up in 0.5..2 adds 30 / 150 * 1.5 = 0.3.
    // Part pixels round to whole ones, so 0.4 does nothing and 0.6 counts as 1 / 150.
    const struct
    {
        double minimum, maximum, start;
        float dragPixels; // positive: downwards
        double expected;
    } cases[] = {
        {0, 1, 0, -75, 0.5},  {0, 1, 0, -150, 1.0},    {0, 1, 0, -400, 1.0},   {-1, 1, 0, 75, -1.0},
        {-1, 1, 0, 15, -0.2}, {0.5, 2, 0.5, -30, 0.8}, {0, 1, 0.5, 0.4f, 0.5}, {0, 1, 0.5, -0.6f, 0.5 + 1.0 / 150},
    };

    for (const auto& c : cases)
    {
        Knob knob ({}, {c.minimum, c.maximum});
        knob.setSize (50, 50);
        knob.setValue (c.start, false);
        dragThrough (knob, {25, 200}, {{25, 200 + c.dragPixels}});
        EXPECT_NEAR (knob.value, c.expected, 1e-12) << c.minimum << ".." << c.maximum << " by " << c.dragPixels;
    }
}

TEST (Knob, DraggingPastTheEndStopsThereAndStopsCalling)
{
    Knob knob ("Filter", {0, 1});
    std::vector<double> reported;
    knob.onChange = [&] (double v) { reported.push_back (v); };

    // From y = 300 these are 75, 150, 200 and 250 pixels up; the last two stay clamped at 1.0, so
    // they report nothing.
    dragThrough (knob, {25, 300}, {{25, 225}, {25, 150}, {25, 100}, {25, 50}});
    EXPECT_EQ (reported, (std::vector<double> {0.5, 1.0}));
    EXPECT_DOUBLE_EQ (knob.value, 1.0);
}

TEST (Knob, SetValueClampsAndNotifiesOnlyWhenAskedAndChanged)
{
    Knob knob ("Echo", {0, 1});
    int calls = 0;
    double last = -1;
    knob.onChange = [&] (double v)
    {
        ++calls;
        last = v;
    };

    knob.setValue (0.3, false);
    EXPECT_EQ (calls, 0);
    EXPECT_DOUBLE_EQ (knob.value, 0.3);
    knob.setValue (0.3, true);
    EXPECT_EQ (calls, 0) << "unchanged";
    knob.setValue (7.0, true);
    EXPECT_EQ (calls, 1);
    EXPECT_DOUBLE_EQ (last, 1.0);
    knob.setValue (-3.0, true);
    EXPECT_DOUBLE_EQ (last, 0.0);
    EXPECT_EQ (calls, 2);
}

TEST (Knob, PointerTurnsFromMinusToPlusOneHundredThirtyFiveDegrees)
{
    Knob knob ({}, {-1, 1});
    // The sweep of 270 degrees is linear in the value: 0.5 is three quarters of -1..1, and -135 +
    // 0.75 * 270 = 67.5.
    const struct
    {
        double value, angle;
    } cases[] = {{-1, -135}, {0, 0}, {1, 135}, {0.5, 67.5}};

    for (const auto& c : cases)
    {
        knob.setValue (c.value, false);
        EXPECT_DOUBLE_EQ (knob.pointerAngleDegrees(), c.angle) << c.value;
    }
}

TEST (Knob, TooltipNamesTheKnobAndTheGestures)
{
    Knob knob ("Low", {-1, 1});
    EXPECT_EQ (knob.getTooltip(), "Low: drag to turn, double-click to reset");
    EXPECT_EQ (knob.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    knob.tooltip = "Headphone volume"; // a knob of its own tells more than its gestures
    EXPECT_EQ (knob.getTooltip(), "Headphone volume");
}

TEST (Knob, AnUnnamedKnobUsesItsWholeHeightAndDrawsNoCaption)
{
    Knob named ("Mid", {-1, 1}), unnamed ({}, {-1, 1});
    named.diameter = unnamed.diameter = 100.0f; // limited by the height
    named.setSize (60, 60);
    unnamed.setSize (60, 60);

    const auto namedInk = inkBounds (render (named), 128);
    const auto unnamedInk = inkBounds (render (unnamed), 128);
    EXPECT_EQ (unnamedInk.getHeight(), 60) << "body 54 plus its 3-pixel ring";
    EXPECT_EQ (unnamedInk.getY(), 0);
    EXPECT_EQ (namedInk.getY(), 0);
    EXPECT_GT (namedInk.getBottom(), 50) << "caption at the bottom";

    // Without a name the bottom 12 pixels hold the body, not a caption: the body is symmetric.
    const auto image = render (unnamed);
    // Rows 1 and 58 mirror each other in a picture 60 rows high.
    EXPECT_EQ (image.getPixelAt (30, 1).getAlpha(), image.getPixelAt (30, 58).getAlpha());
}
} // namespace
