// The deck panel's own widgets: keys with a lit query, a veil and a right-click action; the amount bar;
// and the stem pad that reports press and release apart.
#include "ui/decks/AmountBar.h"
#include "ui/decks/CueKey.h"
#include "ui/decks/KeyButton.h"
#include "ui/decks/StemPad.h"
#include "ui/decks/support/PanelProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
// Given to the mouse helpers as the modifiers of an event; calls that leave the argument out stand
// for the left button.
constexpr auto right = juce::ModifierKeys::rightButtonModifier;

// Compares channel by channel, alpha included, with the tolerance itself still allowed. The 8-bit
// channels are promoted to int before the subtraction, so a darker first colour gives a negative
// difference for abs rather than wrapping round.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** A pixel of the key's face away from its label and rounded corners. */
juce::Colour faceOf (KeyButton& key)
{
    // For the 22 px high keys in these tests this is pixel (4, 11). The key is painted anew on
    // each call, so a test can change its state between two calls and see the effect without
    // asking for a repaint.
    return paintAtScale (key).getPixelAt (4, key.getHeight() / 2);
}
} // namespace

TEST (KeyButton, TheRightButtonRunsOnlyTheRightClickActionWhenThereIsOneElseItClicks)
{
    KeyButton key ("1", Theme::orange);
    key.setSize (26, 22);
    key.setVisible (true);
    int clicks = 0, rightClicks = 0;
    key.onClick = [&clicks] { ++clicks; };

    clickAt (key, {13, 11}, right);
    EXPECT_EQ (clicks, 1); // without onRightClick the right button is a click

    key.onRightClick = [&rightClicks] { ++rightClicks; };
    // Press and release are sent apart here so that the down state can be looked at between them;
    // clickAt would hide it.
    key.mouseDown (mouseAt (key, {13, 11}, right));
    EXPECT_FALSE (key.isDown()); // the key does not go down
    key.mouseUp (mouseAt (key, {13, 11}, right));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 1);

    // The left button still reaches onClick once a right-click action is set. The counters run on
    // from the steps above, hence two clicks and one right click.
    clickAt (key, {13, 11});
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (rightClicks, 1);
}

TEST (KeyButton, LightsOnlyThroughItsQueryHoversInTheBrightenedSurfaceAndShowsItsColourUnderTheVeil)
{
    KeyButton key ("8", Theme::green);
    key.setSize (26, 22);

    // With no isLit query set the key counts as unlit and paints the plain surface.
    EXPECT_FALSE (key.litNow());
    EXPECT_TRUE (near (faceOf (key), Theme::surface));

    // The hover state is forced without a pointer and taken back afterwards, so that the checks
    // below compare against an unhovered key.
    key.setState (juce::Button::buttonOver);
    EXPECT_TRUE (near (faceOf (key), juce::Colour (0xFF3D3D40)));
    key.setState (juce::Button::buttonNormal);

    bool lit = true;
    // The query captures the variable by reference and is asked again on painting, so flipping the
    // bool is enough to change the next image.
    key.isLit = [&lit] { return lit; };
    EXPECT_TRUE (near (faceOf (key), Theme::green));
    lit = false;
    EXPECT_TRUE (near (faceOf (key), Theme::surface));

    lit = true;
    key.dimmed = true;
    // The expected colour is the panel colour laid over the lit green at alpha 0x99, which is 153
    // of 255 or 60 percent, leaving 40 percent of the green.
    const auto veiled = Theme::green.overlaidWith (Theme::panel.withAlpha ((juce::uint8) 0x99));
    EXPECT_TRUE (near (faceOf (key), veiled, 3));
    // Guards the check above: if veil and green were nearly alike, a key painted without its veil
    // would pass too.
    EXPECT_FALSE (near (veiled, Theme::green, 40));
}

TEST (AmountBar, MapsItsEndsToZeroAndOneAndADoubleClickReportsTheDefault)
{
    AmountBar bar (Theme::orange);
    bar.setSize (58, 12);
    std::vector<double> reported;
    bar.onChange = [&reported] (double value) { reported.push_back (value); };

    // The expected values fit a track inset by 1 px at both ends of the 58 px bar: value = (x - 1)
    // / 56. So x 29 gives 28 / 56 = 0.5, while -20 and 200 are clamped to 0 and 1.
    const struct
    {
        float x;
        double value;
    } cases[] = {{1.0f, 0.0}, {57.0f, 1.0}, {29.0f, 0.5}, {-20.0f, 0.0}, {200.0f, 1.0}};
    for (const auto& c : cases)
    {
        bar.mouseDown (mouseAt (bar, {c.x, 6.0f}));
        bar.mouseUp (mouseAt (bar, {c.x, 6.0f}));
        EXPECT_DOUBLE_EQ (bar.value, c.value) << "x " << c.x;
        // back() needs a non-empty vector, so the very first press must already have reported,
        // even though its value is 0.
        EXPECT_DOUBLE_EQ (reported.back(), c.value) << "x " << c.x;
    }

    bar.defaultValue = 0.3;
    // By position x 50 would mean 49 / 56 = 0.875, so a result of 0.3 can come only from
    // defaultValue.
    bar.mouseDoubleClick (mouseAt (bar, {50.0f, 6.0f}, juce::ModifierKeys::leftButtonModifier, std::nullopt, 2));
    EXPECT_DOUBLE_EQ (bar.value, 0.3);
    EXPECT_DOUBLE_EQ (reported.back(), 0.3);

    // Setting the value from outside reports nothing.
    const auto reports = reported.size();
    bar.value = 0.9;
    EXPECT_EQ (reported.size(), reports);
}

TEST (AmountBar, IsHeldFromPressToReleaseAndDragsFollowThePointer)
{
    AmountBar bar (Theme::orange);
    bar.setSize (58, 12);
    // No onChange is set in this test, so the bar has to cope with an empty callback through
    // press, drag and release.
    bar.mouseDown (mouseAt (bar, {1.0f, 6.0f}));
    EXPECT_TRUE (bar.isHeld());
    // The last argument is where the press began; the value follows the current x, (29 - 1) / 56 =
    // 0.5.
    bar.mouseDrag (mouseAt (bar, {29.0f, 6.0f}, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (1, 6)));
    EXPECT_DOUBLE_EQ (bar.value, 0.5);
    bar.mouseUp (mouseAt (bar, {29.0f, 6.0f}));
    EXPECT_FALSE (bar.isHeld());
}

TEST (AmountBar, AZeroAmountStillDrawsAFivePixelStubOfFill)
{
    // The fill's colour shows at the left end and nowhere past the stub, whatever the fill colour is.
    const auto draw = [] (juce::Colour colour)
    {
        AmountBar bar (colour);
        bar.setSize (58, 12);
        bar.value = 0.0;
        bar.on = true;
        return paintAtScale (bar);
    };
    // The two images differ in nothing but the fill colour, so a pixel that differs between them
    // shows fill, and one that matches shows track, thumb or background.
    const auto red = draw (juce::Colours::red), blue = draw (juce::Colours::blue);
    const auto differs = [&] (int x, int y) { return !near (red.getPixelAt (x, y), blue.getPixelAt (x, y), 4); };

    EXPECT_TRUE (differs (2, 4)); // the stub's upper edge, just outside the thumb
    for (int x = 11; x < 57; ++x)
        EXPECT_FALSE (differs (x, 6)) << "x " << x;
}

TEST (StemPad, ReportsPressThenReleaseEvenWhenReleasedOutsideThePad)
{
    StemPad pad ("Vox", Theme::coral);
    pad.setSize (60, 54);
    std::vector<std::string> events;
    pad.onPress = [&events] { events.emplace_back ("press"); };
    pad.onRelease = [&events] { events.emplace_back ("release"); };

    pad.mouseDown (mouseAt (pad, {30, 27}));
    // The release lies at x 200, far outside the 60 px wide pad, with the press position passed
    // along as the origin.
    pad.mouseUp (mouseAt (pad, {200, 27}, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (30, 27)));
    // Comparing the whole vector checks the order and also that neither event is reported twice.
    EXPECT_EQ (events, (std::vector<std::string> {"press", "release"}));
    EXPECT_EQ (pad.text, "Vox");
}

namespace
{
// repaintIfChanged compares the key with what it saw at the previous call and returns whether they
// differ, so a second call in a row returns false.
TEST (KeyButton, RepaintsOnlyWhenItsLitDimmedOrTextChanged)
{
    bool lit = false;
    KeyButton key ("1", Theme::orange);
    key.isLit = [&lit] { return lit; };

    EXPECT_TRUE (key.repaintIfChanged()) << "never repainted this way yet";
    EXPECT_FALSE (key.repaintIfChanged());

    lit = true;
    EXPECT_TRUE (key.repaintIfChanged());
    EXPECT_FALSE (key.repaintIfChanged());

    key.dimmed = true;
    EXPECT_TRUE (key.repaintIfChanged());
    key.text = "16";
    EXPECT_TRUE (key.repaintIfChanged());
    // Assigning an equal text is no change: the comparison goes by content, not by whether the
    // field was written.
    key.text = "16";
    EXPECT_FALSE (key.repaintIfChanged());

    lit = false; // and back before the next look: nothing to show
    lit = true;
    EXPECT_FALSE (key.repaintIfChanged());
}

// The cue key follows the same scheme with two queries; they are changed one at a time, so each
// must count as a change by itself.
TEST (CueKey, RepaintsOnlyWhenItsLitOrAvailableStateChanged)
{
    bool on = false, available = true;
    CueKey key;
    key.isOn = [&on] { return on; };
    key.isAvailable = [&available] { return available; };

    EXPECT_TRUE (key.repaintIfChanged());
    EXPECT_FALSE (key.repaintIfChanged());
    on = true;
    EXPECT_TRUE (key.repaintIfChanged());
    available = false;
    EXPECT_TRUE (key.repaintIfChanged());
    EXPECT_FALSE (key.repaintIfChanged());
}
} // namespace
