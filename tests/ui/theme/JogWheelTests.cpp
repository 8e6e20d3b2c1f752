#include "ComponentProbe.h"
#include "ui/theme/JogWheel.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::inkBounds;
using tarnwick::test::mouseEventAt;
using tarnwick::test::render;

TEST (JogWheel, ReportsHorizontalDeltasButNothingForTheFirstDragAfterEachPress)
{
    JogWheel jog;
    jog.setSize (200, 200);
    std::vector<float> reported;
    jog.onDrag = [&] (float dx) { reported.push_back (dx); };

    const auto drag = [&] (float x) { jog.mouseDrag (mouseEventAt (jog, {x, 80}, {100, 80})); };
    const auto release = [&] (float x) { jog.mouseUp (mouseEventAt (jog, {x, 80}, {100, 80})); };

    drag (105);
    drag (112);
    drag (110.5f);
    release (110.5f);
    EXPECT_EQ (reported, (std::vector<float> {7.0f, -1.5f}));

    // A new press: its first drag only records where the pointer is, wherever the last one ended.
    drag (20);
    drag (30);
    release (30);
    EXPECT_EQ (reported, (std::vector<float> {7.0f, -1.5f, 10.0f}));
}

TEST (JogWheel, DraggingWithoutACallbackIsHarmless)
{
    JogWheel jog;
    jog.mouseDrag (mouseEventAt (jog, {5, 5}, {0, 0}));
    jog.mouseDrag (mouseEventAt (jog, {9, 5}, {0, 0}));
    jog.mouseUp (mouseEventAt (jog, {9, 5}, {0, 0}));
    SUCCEED();
}

TEST (JogWheel, PlatterAndRingsFitTheSmallerSide)
{
    JogWheel jog;
    jog.colour = juce::Colours::coral;
    jog.setSize (300, 226);
    const auto ink = inkBounds (render (jog), 0);
    // Platter 200, outer ring 224 wide drawn 1 pixel thick around the centre (150, 113).
    EXPECT_NEAR (ink.getWidth(), 225, 1);
    EXPECT_NEAR (ink.getCentreX(), 150, 1);
    EXPECT_NEAR (ink.getCentreY(), 113, 1);
}

TEST (JogWheel, TheMarkerTurnsWithTheAngle)
{
    JogWheel jog;
    jog.setSize (226, 226);
    const auto at0 = render (jog);
    jog.angle = 180.0;
    const auto at180 = render (jog);

    // The marker (0xFF292929, 28 across) sits at (−0.42·o, −0.3·o) from the centre, o = 100: turned by
    // half a revolution it lies at (+42, +30).
    const juce::Colour marker (0xFF292929);
    EXPECT_EQ (at0.getPixelAt (113 - 42, 113 - 30), marker);
    EXPECT_EQ (at180.getPixelAt (113 + 42, 113 + 30), marker);
    EXPECT_NE (at0.getPixelAt (113 + 42, 113 + 30), marker);
}
} // namespace

namespace
{
/** The smallest rectangle holding every pixel that differs between two images of one size. */
juce::Rectangle<int> jogDifferenceBounds (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> changed;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                            : changed.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return changed;
}

TEST (JogWheel, WhatATurnChangesLiesInsideThePlatterItRepaints)
{
    JogWheel jog;
    jog.colour = juce::Colours::coral;
    jog.setSize (240, 228);
    const auto before = render (jog);

    for (const double angle : {3.2, 45.0, 97.5, 181.0, 359.0})
    {
        jog.angle = angle;
        const auto changed = jogDifferenceBounds (before, render (jog));
        ASSERT_FALSE (changed.isEmpty()) << angle;
        EXPECT_TRUE (jog.platterBounds().contains (changed)) << angle << ": " << changed.toString();
    }
    // The platter (202 across) and a pixel around it, not the rings outside it.
    EXPECT_EQ (jog.platterBounds(), juce::Rectangle<int> (18, 12, 204, 204));
}

TEST (JogWheel, TheStillPartsAreDrawnOnceWhateverTheAngleAndAgainForANewColourOrSize)
{
    JogWheel jog;
    jog.colour = juce::Colours::coral;
    jog.setSize (228, 228);

    for (const double angle : {0.0, 10.0, 20.0, 30.0})
    {
        jog.angle = angle;
        render (jog);
    }
    EXPECT_EQ (jog.stillPartsRenders(), 1);

    jog.colour = juce::Colours::aquamarine;
    const auto recoloured = render (jog);
    EXPECT_EQ (jog.stillPartsRenders(), 2);
    // The outer ring (1 px, 0x59 of the colour) takes the new colour: its top at x = 114.
    EXPECT_GT (recoloured.getPixelAt (114, 1).getGreen(), recoloured.getPixelAt (114, 1).getRed());

    jog.setSize (200, 200);
    render (jog);
    EXPECT_EQ (jog.stillPartsRenders(), 3);
    jog.angle = 77.0;
    render (jog);
    EXPECT_EQ (jog.stillPartsRenders(), 3);
}
} // namespace
