/*
 * Feeds synthetic presses, drags and double clicks to the two faders and compares value and the
 * onChange calls with expected numbers, then samples rendered pixels of the cap. Both controls are
 * 200 long in these tests, with 11 pixels at each end outside the travel, leaving 178 for the full
 * range. Size has to be set before a mouse event, as the position is read against it.
 */
#include "ComponentProbe.h"
#include "ui/theme/ChannelFader.h"
#include "ui/theme/Crossfader.h"
#include "ui/theme/FaderCap.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::dragThrough;
using tarnwick::test::inkBounds;
using tarnwick::test::mouseEventAt;
using tarnwick::test::paintInto;
using tarnwick::test::render;

TEST (ChannelFader, PointerHeightMapsOntoTheValue)
{
    // Value is 1 − (y − 11) / 178, clamped to 0..1. For y = 55.5 that is 1 − 44.5 / 178 = 0.75,
    // while -40 and 200 lie beyond the ends and stick at 1 and 0.
    const struct
    {
        float y;
        double expected;
    } cases[] = {{11, 1.0}, {189, 0.0}, {100, 0.5}, {0, 1.0}, {200, 0.0}, {55.5f, 0.75}, {-40, 1.0}};

    for (const auto& c : cases)
    {
        ChannelFader fader;
        fader.setSize (40, 200);
        fader.mouseDown (mouseEventAt (fader, {20, c.y}, {20, c.y}));
        EXPECT_DOUBLE_EQ (fader.value, c.expected) << "click at " << c.y;
    }
}

TEST (ChannelFader, DraggingFollowsThePointerAndReportsEachChange)
{
    ChannelFader fader;
    fader.setSize (40, 200);
    std::vector<double> reported;
    fader.onChange = [&] (double v) { reported.push_back (v); };

    // The press at 100 moves the value from its initial 0.85 to 0.5 and is reported. 144.5 gives
    // 0.25, its repeat changes nothing and stays silent, and 400 clamps to 0.
    dragThrough (fader, {20, 100}, {{20, 144.5f}, {20, 144.5f}, {20, 400}});
    EXPECT_EQ (reported, (std::vector<double> {0.5, 0.25, 0.0}));
}

TEST (ChannelFader, StartsAtEightyFivePercentAndDoubleClickResetsOnlyWhenSet)
{
    ChannelFader fader;
    fader.setSize (40, 200);
    EXPECT_DOUBLE_EQ (fader.value, 0.85);
    EXPECT_EQ (fader.getTooltip(), "Drag to adjust");

    fader.setValue (0.2, false);
    // Only the double-click handler is called, without the presses that would come first in real
    // use, so the value can't move by position.
    fader.mouseDoubleClick (mouseEventAt (fader, {20, 100}, {20, 100}, 2));
    EXPECT_DOUBLE_EQ (fader.value, 0.2) << "no reset value";

    int calls = 0;
    fader.onChange = [&] (double) { ++calls; };
    fader.resetValue = 0.7;
    fader.mouseDoubleClick (mouseEventAt (fader, {20, 100}, {20, 100}, 2));
    EXPECT_DOUBLE_EQ (fader.value, 0.7);
    EXPECT_EQ (calls, 1);
}

TEST (ChannelFader, SetValueClampsAndNotifiesOnlyWhenAsked)
{
    ChannelFader fader;
    int calls = 0;
    fader.onChange = [&] (double) { ++calls; };
    fader.setValue (3.0, false);
    EXPECT_DOUBLE_EQ (fader.value, 1.0);
    EXPECT_EQ (calls, 0);
    fader.setValue (-1.0, true);
    EXPECT_DOUBLE_EQ (fader.value, 0.0);
    EXPECT_EQ (calls, 1);
    // The value is already 0 after clamping -1, so asking for a notification still yields none.
    fader.setValue (0.0, true);
    EXPECT_EQ (calls, 1) << "unchanged";
}

TEST (ChannelFader, CapSitsWhereTheValueSays)
{
    ChannelFader fader;
    fader.setSize (40, 200);

    for (double value : {1.0, 0.5, 0.0})
    {
        fader.setValue (value, false);
        const auto image = render (fader);
        // The cap's red body is 30 wide (5..35) and 22 tall from (1 − value) × 178.
        const int top = (int) std::lround ((1.0 - value) * 178.0);
        // The probe is the middle row of the cap, 3 pixels in from its left edge. Value 0.5 puts
        // the top at 89 and the probe at y = 100, the same height where a press sets 0.5.
        EXPECT_GT (image.getPixelAt (8, top + 11).getRed(), 0x80) << value;
        EXPECT_LT (image.getPixelAt (8, top + 11).getGreen(), 0x60) << value;
    }
}

TEST (Crossfader, PointerPositionMapsOntoMinusOneToOne)
{
    // Value is 2 × (x − 11) / 178 − 1, clamped: 55.5 gives 2 × 0.25 − 1 = -0.5.
    const struct
    {
        float x;
        double expected;
    } cases[] = {{11, -1.0}, {189, 1.0}, {100, 0.0}, {0, -1.0}, {250, 1.0}, {55.5f, -0.5}};

    for (const auto& c : cases)
    {
        Crossfader crossfader;
        crossfader.setSize (200, 40);
        // Starting off centre makes the 0.0 expected for x = 100 a result of the press and not of
        // the initial value.
        crossfader.setValue (0.3, false);
        crossfader.mouseDown (mouseEventAt (crossfader, {c.x, 20}, {c.x, 20}));
        EXPECT_DOUBLE_EQ (crossfader.value, c.expected) << c.x;
    }
}

TEST (Crossfader, DoubleClickCentresAndIsSilentWhenAlreadyCentred)
{
    Crossfader crossfader;
    crossfader.setSize (200, 40);
    int calls = 0;
    crossfader.onChange = [&] (double) { ++calls; };

    crossfader.mouseDoubleClick (mouseEventAt (crossfader, {100, 20}, {100, 20}, 2));
    EXPECT_EQ (calls, 0);

    crossfader.setValue (-0.4, false);
    // Position 40 would map to about -0.67, so reaching 0 shows that the double click ignores
    // where it lands.
    crossfader.mouseDoubleClick (mouseEventAt (crossfader, {40, 20}, {40, 20}, 2));
    EXPECT_DOUBLE_EQ (crossfader.value, 0.0);
    EXPECT_EQ (calls, 1);
}

TEST (FaderCap, GradientRunsThroughTheBackdropColoursWithAWhiteGrip)
{
    // The body covers columns 15 to 44 and rows 19 to 40, so the first two probes sit on its first
    // and last rows.
    const auto image = paintInto (60, 60, [] (juce::Graphics& g) { Theme::drawFaderCap (g, {15, 19, 30, 22}, true); });

    EXPECT_TRUE (coloursNear (image.getPixelAt (18, 19), Theme::backdropTop, 24)) << "top";
    EXPECT_TRUE (coloursNear (image.getPixelAt (18, 40), Theme::backdropBottom, 24)) << "bottom";
    EXPECT_TRUE (
        coloursNear (image.getPixelAt (30, 29), Theme::backdrop.interpolatedWith (juce::Colours::white, 0.8f), 3))
        << "grip, white at 0.8 over the middle stop";
    EXPECT_GT (image.getPixelAt (30, 43).getAlpha(), 0) << "shadow below";

    // A threshold of 250 drops the translucent shadow and leaves just the opaque body to measure.
    const auto horizontal = inkBounds (paintInto (60, 60,
                                                  [] (juce::Graphics& g) {
                                                      Theme::drawFaderCap (g, {15, 19, 30, 22}, true);
                                                  }),
                                       250);
    EXPECT_EQ (horizontal.getX(), 15);
    EXPECT_EQ (horizontal.getWidth(), 30);
}
} // namespace
