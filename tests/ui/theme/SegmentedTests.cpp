/*
 * Sends mouse-downs straight to a Segmented control and checks the selected index and the onChange
 * reports, then samples the drawing at the segment borders. Segments share the width equally, so
 * the widths of 300 and 400 used here put the borders on multiples of 100. A click reports only
 * when it changes the selection.
 */
#include "ComponentProbe.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Segmented.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::mouseEventAt;
using tarnwick::test::render;

TEST (Segmented, AClickSelectsTheSegmentUnderItAndReportsIt)
{
    // With 300 pixels for three items a segment is 100 wide. A border belongs to the segment on
    // its right: 99.9 gives 0 and 100 gives 1. Positions outside are limited to the nearest
    // segment, so -20 gives 0 and 350 gives 2.
    const struct
    {
        float x;
        int expected;
    } cases[] = {{299, 2}, {0, 0}, {99.9f, 0}, {100, 1}, {200, 2}, {350, 2}, {-20, 0}};

    for (const auto& c : cases)
    {
        Segmented segmented ({"Browse", "Auto mix", "History"});
        segmented.setSize (300, 30);
        segmented.selected = c.expected == 0 ? 1 : 0; // start elsewhere so that the click changes it
        std::vector<int> reported;
        segmented.onChange = [&] (int i) { reported.push_back (i); };

        segmented.mouseDown (mouseEventAt (segmented, {c.x, 15}, {c.x, 15}));
        EXPECT_EQ (segmented.selected, c.expected) << c.x;
        // Comparing the whole vector also proves that the click reported once and not twice.
        EXPECT_EQ (reported, std::vector<int> {c.expected}) << c.x;
    }
}

TEST (Segmented, ClickingTheSelectedSegmentCallsNothing)
{
    Segmented segmented ({"A", "B", "C"});
    segmented.setSize (300, 30);
    segmented.selected = 1;
    int calls = 0;
    segmented.onChange = [&] (int) { ++calls; };
    segmented.mouseDown (mouseEventAt (segmented, {150, 15}, {150, 15}));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (segmented.selected, 1);
}

TEST (Segmented, WithoutItemsAClickDoesNothing)
{
    // With no items there is no segment width to divide by, so segmentAt() has to answer -1 and
    // the click must stop there.
    Segmented segmented ({});
    segmented.setSize (300, 30);
    int calls = 0;
    segmented.onChange = [&] (int) { ++calls; };
    segmented.mouseDown (mouseEventAt (segmented, {10, 15}, {10, 15}));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (segmented.segmentAt (10), -1);
}

TEST (Segmented, TheSelectedSegmentIsAccentAndHasNoSeparatorOnEitherSide)
{
    Segmented segmented ({"", "", "", ""}); // no text, so the separators are all that is drawn between
    segmented.setSize (400, 30);
    segmented.selected = 1;
    const auto image = render (segmented);
    const auto background = juce::Colours::white.withAlpha ((juce::uint8) 0x14);
    // A separator is white laid over the translucent background, so its alpha is 38 + 20 * (1 - 38
    // / 255), about 55 against 20. The tolerance of 2 keeps the two apart.
    const auto separator = background.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x26));

    // Segment 1 covers 100 to 200, so its borders at 100 and 200 stay free of separators, while
    // the one at 300 lies between segments 2 and 3.
    EXPECT_EQ (image.getPixelAt (150, 15), Theme::accent) << "selected segment";
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 15), background, 2)) << "no separator before the selected one";
    EXPECT_TRUE (coloursNear (image.getPixelAt (200, 15), background, 2)) << "no separator after it";
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 15), separator, 2)) << "separator between two unselected";
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 5), background, 2)) << "separators leave 7 pixels free";
}
} // namespace
