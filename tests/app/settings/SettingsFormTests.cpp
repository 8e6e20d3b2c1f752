/*
 * Checks how SettingsForm measures, lays out and paints its rows. A test adds rows, gives the form
 * a size, which places the controls, and then compares their bounds or probes a render on black;
 * heights are also asked for through rowHeight and contentHeight, which take the width as an
 * argument. The expected numbers share one geometry: 14 pixels of margin left and right, so a form
 * 600 wide has an inner width of 572 that ends at x 586. Controls belong to the test unless they
 * are passed to own.
 */
#include "FormProbe.h"
#include "app/settings/SettingsForm.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::colourNear;
using tarnwick::test::inkPixels;
using tarnwick::test::renderOnto;

const juce::Colour hairlineOnBlack = juce::Colours::black.overlaidWith (Theme::hairline);

struct LabelledCase
{
    int formWidth, controlWidth, rowHeight;
    juce::Rectangle<int> expected;
};

TEST (SettingsForm, LabelledRowsPlaceTheirControlOnTheRightCentredInTheRow)
{
    // In these cases the control is min (30, rowHeight − 12) high and normally ends at the inner
    // edge: 586 − 44 = 542, and (44 − 30) / 2 = 7 down. The widest it may be in a form of 600 is
    // 572 / 2 + 60 = 346, which gives x 240. In the last case that limit is 36 + 60 = 96, so 90
    // stands, and centring it on the box from 14 to 86 gives 14 + (72 − 90) / 2 = 5.
    const LabelledCase cases[] = {
        {600, 44, 44, {542, 7, 44, 30}},    // ends 14 from the right edge
        {600, 0, 44, {300, 7, 286, 30}},    // default: half of the inner width
        {600, -5, 44, {300, 7, 286, 30}},   // negative counts as the default
        {600, 1000, 44, {240, 7, 346, 30}}, // narrowed to inner / 2 + 60
        {600, 200, 36, {386, 6, 200, 24}},  // a low row: control height h − 12
        {601, 0, 50, {301, 10, 286, 30}},   // inner 573: integer half 286
        {100, 90, 44, {5, 7, 90, 30}},      // inner 72: cw 90 wider than the box, centred on it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.formWidth) + " / " + juce::String (c.controlWidth));
        SettingsForm form;
        juce::Component control;
        form.addRow ("X", &control, c.controlWidth, c.rowHeight);
        form.setSize (c.formWidth, 200);

        EXPECT_EQ (control.getBounds(), c.expected);
        EXPECT_EQ (control.getParentComponent(), &form);
        EXPECT_TRUE (control.isVisible());
    }
}

TEST (SettingsForm, FullWidthControlsAreLeftAlignedFourPixelsBelowTheRowTop)
{
    const struct
    {
        int width, height;
        juce::Rectangle<int> expected;
    } cases[] = {
        {300, 28, {14, 4, 300, 20}}, {0, 28, {14, 4, 572, 20}},
        {572, 40, {14, 4, 572, 32}}, {573, 40, {14, 4, 572, 32}}, // wider than the row: the whole row
        {100, 6, {14, 4, 100, 0}},                                // never a negative height
    };

    for (const auto& c : cases)
    {
        SettingsForm form;
        juce::Component control;
        // addControl takes the row height before the width, the reverse of addRow. The control
        // gets the row height less 8: 28 gives 20, and 6 would give −2, which is held at 0. Width
        // 0 means the whole row of 572.
        form.addControl (&control, c.height, c.width);
        form.setSize (600, 100);
        EXPECT_EQ (control.getBounds(), c.expected) << c.width;
        EXPECT_TRUE (form.getRows().front().fullWidth);
    }
}

TEST (SettingsForm, RowsStackDownwardsByTheirHeights)
{
    SettingsForm form;
    juce::Component first, second, third;
    form.addRow ("Output", &first, 200, 50);
    form.addValue (
        "Sample rate", [] { return juce::String ("48000 Hz"); }, Theme::textMuted);
    form.addControl (&second, 40, 0);
    form.addRow ("Buffer", &third, 0, 44);
    form.setSize (600, 400);

    // The row tops are 0, 50, 94 and 134; the value row takes its 44 without placing anything. The
    // form is 400 high but its rows need 178, and the spare height stays below them.
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (386, 10, 200, 30));
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (14, 94 + 4, 572, 32));
    EXPECT_EQ (third.getBounds(), juce::Rectangle<int> (300, 134 + 7, 286, 30));
    EXPECT_EQ (form.contentHeight (600), 50 + 44 + 40 + 44);
}

TEST (SettingsForm, MeasuresValueEmptyAndParagraphRows)
{
    SettingsForm empty;
    EXPECT_EQ (empty.contentHeight (600), 0);

    SettingsForm form;
    form.addValue (
        "Version", [] { return juce::String ("a very long value that would need more room than a row"); },
        Theme::textMuted);
    form.addParagraph ({});
    // A value row is 44 high whatever the length of its text or the width of the form, and an
    // empty paragraph gets 0 rather than its 16 of padding.
    EXPECT_EQ (SettingsForm::rowHeight (form.getRows()[0], 600), 44);
    EXPECT_EQ (SettingsForm::rowHeight (form.getRows()[0], 80), 44);
    EXPECT_EQ (SettingsForm::rowHeight (form.getRows()[1], 600), 0);
    EXPECT_EQ (form.contentHeight (600), 44);
}

TEST (SettingsForm, ParagraphRowsAreAsHighAsTheirWrappedTextPlusSixteen)
{
    const juce::String text ("Statistics are anonymous: they count screens opened and features used, never file "
                             "names, track titles or anything you type. Turn them off here at any time.");
    SettingsForm form;
    form.addParagraph ("One short line.");
    form.addParagraph (text);
    const auto& oneLine = form.getRows()[0];
    const auto& long_ = form.getRows()[1];

    // One line of a 12-pixel font.
    EXPECT_GE (SettingsForm::rowHeight (oneLine, 600), 16 + 12);
    EXPECT_LE (SettingsForm::rowHeight (oneLine, 600), 16 + 20);

    // Narrower forms wrap into more lines; each height is a whole number of lines plus 16.
    const int lineHeight = SettingsForm::rowHeight (oneLine, 600) - 16;
    const int wide = SettingsForm::rowHeight (long_, 600);
    const int narrow = SettingsForm::rowHeight (long_, 200);
    EXPECT_GT (narrow, wide);
    // lineHeight is rounded up, by less than a pixel, hence the slack of one pixel a line. If a
    // line were 14.4 high, lineHeight would be 15; two lines need ceil (28.8) = 29, which is below
    // 30 but not below 30 − 2.
    EXPECT_GE (wide, 16 + 2 * lineHeight - 2);
    EXPECT_GE (narrow, 16 + 5 * lineHeight - 5);

    // The height follows the text layout rounded up to a whole pixel.
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, Theme::font (12.0f, Theme::regularWeight), Theme::textDim);
    juce::TextLayout layout;
    // The width is the form's inner width, 600 − 28, and the height limit is far too large to cut
    // a line off.
    layout.createLayout (attributed, 600.0f - 28.0f, 10'000'000.0f);
    EXPECT_EQ (wide, (int) std::ceil (layout.getHeight()) + 16);

    EXPECT_EQ (form.contentHeight (200), SettingsForm::rowHeight (oneLine, 200) + narrow);
}

// Returns 1 when a rule lies at y, else 0. The three probes must agree, so neither a line across
// the full width nor a blank row counts.
int ruleAt (const juce::Image& image, int y)
{
    // A rule spans 14 .. width − 14; probe its middle and just outside its ends.
    const bool middle = colourNear (image.getPixelAt (image.getWidth() / 2, y), hairlineOnBlack, 1);
    const bool start = colourNear (image.getPixelAt (14, y), hairlineOnBlack, 1);
    const bool beforeStart = colourNear (image.getPixelAt (13, y), juce::Colours::black, 0);
    return middle && start && beforeStart ? 1 : 0;
}

TEST (SettingsForm, HairlineRulesSeparateRowsButNeverSitAboveTheFirstRowOrAParagraph)
{
    SettingsForm form;
    juce::Component a, b;
    form.addRow ({}, &a, 40, 40);                          // y 0: no rule (first)
    form.addParagraph ("Help text for the row above.");    // no rule above a paragraph
    form.addValue ({}, [] { return juce::String(); }, {}); // rule: follows a paragraph
    form.addControl (&b, 30, 0);                           // rule
    form.setSize (600, form.contentHeight (600));

    const int paragraphTop = 40;
    // The paragraph's height depends on the font, so the tops below it are measured instead of
    // written down.
    const int valueTop = paragraphTop + SettingsForm::rowHeight (form.getRows()[1], 600);
    const int controlTop = valueTop + 44;
    const auto image = renderOnto (form, juce::Colours::black);

    EXPECT_EQ (ruleAt (image, 0), 0);
    EXPECT_EQ (ruleAt (image, paragraphTop), 0);
    EXPECT_EQ (ruleAt (image, valueTop), 1);
    EXPECT_EQ (ruleAt (image, controlTop), 1);
    EXPECT_TRUE (
        colourNear (image.getPixelAt (586, valueTop), juce::Colours::black, 0)); // inner wide, ends 14 before the edge

    // The form paints no background.
    EXPECT_EQ (image.getPixelAt (300, valueTop + 20), juce::Colours::black);
}

TEST (SettingsForm, ValueTextIsAskedForAtEveryPaintAndDrawnOnTheRightInItsColour)
{
    int calls = 0;
    juce::String text ("Connected");
    SettingsForm form;
    form.addValue (
        "Status",
        [&]
        {
            ++calls;
            return text;
        },
        Theme::mint);
    form.setSize (600, 44);

    const auto image = renderOnto (form, juce::Colours::black);
    // One call after one paint shows that adding the row and sizing the form do not ask for the
    // text.
    EXPECT_EQ (calls, 1);
    renderOnto (form, juce::Colours::black);
    EXPECT_EQ (calls, 2);

    // The value sits at the right, the label at the left; nothing in the middle.
    EXPECT_GT (inkPixels (image, {450, 0, 136, 44}, juce::Colours::black), 20);
    EXPECT_GT (inkPixels (image, {14, 0, 100, 44}, juce::Colours::black), 20);
    EXPECT_EQ (inkPixels (image, {250, 0, 100, 44}, juce::Colours::black), 0);

    bool mintFound = false;
    for (int x = 450; x < 586 && !mintFound; ++x)
        for (int y = 10; y < 34 && !mintFound; ++y)
            mintFound = colourNear (image.getPixelAt (x, y), Theme::mint, 12);
    EXPECT_TRUE (mintFound);

    text = {};
    const auto emptyValue = renderOnto (form, juce::Colours::black);
    EXPECT_EQ (inkPixels (emptyValue, {300, 0, 286, 44}, juce::Colours::black), 0);
}

TEST (SettingsForm, LabelsStopTenPixelsBeforeTheirControl)
{
    SettingsForm form;
    juce::Component control; // paints nothing: any ink near it is the label's
    form.addRow ("A label far too long to fit beside its control in a narrow settings form row", &control, 200, 44);
    form.setSize (400, 44);

    const auto image = renderOnto (form, juce::Colours::black);
    const int controlX = control.getX();
    // The inner width is 400 − 28 = 372, so the control ends at 386 and starts at 386 − 200 = 186.
    // The label must end by 176; the strip checked below runs from 177 to the form's right edge at
    // 400.
    EXPECT_EQ (controlX, 186);
    EXPECT_GT (inkPixels (image, {14, 0, 100, 44}, juce::Colours::black), 50);
    EXPECT_EQ (inkPixels (image, {controlX - 10 + 1, 0, 400 - (controlX - 9), 44}, juce::Colours::black), 0);
}

TEST (SettingsForm, OwnedControlsLiveAsLongAsTheForm)
{
    juce::Component::SafePointer<juce::Component> watched;
    {
        SettingsForm form;
        auto* control = form.own (std::make_unique<juce::Component>());
        // A SafePointer turns null when its component is deleted, so it can still be asked after
        // the form is gone, which the raw pointer could not.
        watched = control;
        form.addRow ("Owned", control, 60, 44);
        form.setSize (600, 44);
        EXPECT_EQ (control->getParentComponent(), &form);
        EXPECT_NE (watched.getComponent(), nullptr);
    }
    EXPECT_EQ (watched.getComponent(), nullptr);
}

TEST (SettingsForm, RowsWithoutAControlPlaceNothing)
{
    SettingsForm form;
    form.addRow ("Only a label", nullptr, 100, 44);
    form.addControl (nullptr, 30, 0);
    form.setSize (600, 74);
    EXPECT_EQ (form.getNumChildComponents(), 0);
    // Rows without a control still take their height: 44 + 30 = 74.
    EXPECT_EQ (form.contentHeight (600), 74);
    renderOnto (form, juce::Colours::black); // paints without a control to measure
}
} // namespace
