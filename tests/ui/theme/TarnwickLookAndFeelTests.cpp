/*
 * Checks how TarnwickLookAndFeel maps the Theme palette onto framework widgets, and what its
 * drawing methods paint. A typical drawing test calls one method directly on a small image,
 * through paintInto where transparency itself is checked or paintOnto where the result must be
 * judged over a solid colour, and then samples chosen pixels or measures the painted area. The
 * remaining tests query colours, fonts and label bounds without drawing. Each test builds its own
 * look-and-feel, so none depends on another's state or order; only the alert boxes need the
 * window-manager atoms, because they create a real desktop window.
 */
#include "ComponentProbe.h"
#include "WindowManagerAtoms.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::inkBounds;
using tarnwick::test::paintInto;
using tarnwick::test::paintOnto;

// One background with the exact ARGB value expected from each of the three colour functions, alpha
// in the top byte.
struct ColourCase
{
    juce::Colour background;
    juce::uint32 pressed;
    juce::uint32 hovered;
    juce::uint32 hoveredCombo;
};

TEST (TarnwickLookAndFeel, PressedHoveredAndHoveredComboColoursFollowTheirChannelRules)
{
    // The pressed values are each channel divided by 1.2 and cut to a whole number: surface is
    // 0xFF212124, so 33 gives 27.5, stored as 0x1B. The hovered values fit 255 - (255 - c) / 1.1,
    // which turns 33 into 53.2, stored as 0x35; the combo values fit the same formula with 1.08,
    // giving 49.4, or 0x31. Rounding to nearest instead of cutting would break several rows, and
    // so would touching alpha.
    const ColourCase cases[] = {
        {Theme::surface, 0xFF1B1B1E, 0xFF353537, 0xFF313134},
        {juce::Colour (0x80000000), 0x80000000, 0x80171717, 0x80121212}, // alpha kept
        {juce::Colour (0xFFFFFFFF), 0xFFD4D4D4, 0xFFFFFFFF, 0xFFFFFFFF}, // 255 / 1.2 = 212.5
        {juce::Colour (0xFF2F7CF6), 0xFF2767CD, 0xFF4187F6, 0xFF3E85F6},
    };

    for (const auto& c : cases)
    {
        // Names the background in a failure message, since the three checks are shared by all
        // rows.
        SCOPED_TRACE (c.background.toDisplayString (true).toStdString());
        EXPECT_EQ (TarnwickLookAndFeel::pressedButtonColour (c.background).getARGB(), c.pressed);
        EXPECT_EQ (TarnwickLookAndFeel::hoveredButtonColour (c.background).getARGB(), c.hovered);
        EXPECT_EQ (TarnwickLookAndFeel::hoveredComboColour (c.background).getARGB(), c.hoveredCombo);
    }
}

TEST (TarnwickLookAndFeel, TextButtonBackgroundIsFilledInThePressedHoveredOrPlainColour)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::TextButton button ("Go");
    button.setSize (80, 30);

    const struct
    {
        // A button that is down takes the pressed colour whether or not it is also highlighted, so
        // the last two rows expect the same value.
        bool highlighted, down;
        juce::uint32 expected;
    } cases[] = {
        {false, false, 0xFF212124}, {true, false, 0xFF353537}, {false, true, 0xFF1B1B1E}, {true, true, 0xFF1B1B1E}};

    for (const auto& c : cases)
    {
        const auto image =
            paintInto (80, 30,
                       [&] (juce::Graphics& g)
                       { lookAndFeel.drawButtonBackground (g, button, Theme::surface, c.highlighted, c.down); });
        // The middle of the 80 by 30 button; only the background is drawn here, so no letter can
        // cover the sample.
        EXPECT_EQ (image.getPixelAt (40, 15).getARGB(), c.expected) << c.highlighted << c.down;
        // The corners are rounded with radius 6: the very corner stays empty.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    }
}

TEST (TarnwickLookAndFeel, SetsTheColourIdsThatMatterToThePalette)
{
    TarnwickLookAndFeel lookAndFeel;
    const juce::Colour white (0xFFFFFFFF);
    const juce::Colour transparent (0x00000000);

    // Ids are written as raw numbers and paired with the colour they must resolve to. A palette
    // change in the look-and-feel has to be mirrored here, unless the row already refers to the
    // Theme constant that changed.
    const std::pair<int, juce::Colour> table[] = {
        {0x1005700, Theme::backdrop},
        {0x1000700, Theme::surface},
        {0x1000600, white},
        {0x1000900, Theme::accent},
        {0x1000800, white},
        {0x1000201, white},
        {0x1000202, juce::Colour (0x802F7CF6)},
        {0x1000200, transparent},
        {0x1000205, transparent},
        {0x1000206, transparent},
        {0x1000204, white},
        {0x1000a00, white},
        {0x1000b00, Theme::surface},
        {0x1000e00, Theme::textMuted},
        {0x1000281, white},
        {0x1002800, transparent},
        {0x1000400, juce::Colour (0x40FFFFFF)},
        {0x1006501, Theme::textMuted},
        {0x1006502, white},
        {0x1006503, Theme::textDim},
        {0x1000100, Theme::surface},
        {0x1000102, white},
        {0x1001300, white},
        {0x1001310, Theme::accent},
        {0x1001200, juce::Colour (0x26FFFFFF)},
        {0x1001800, Theme::panel},
        {0x1001810, white},
        {0x1001820, Theme::hairline},
        {0x1005701, white},
        {0x1001b00, Theme::surface},
        {0x1001c00, white},
        {0x1003800, Theme::textMuted},
        {0x1003810, Theme::panel},
        {0x1003820, Theme::hairline},
        {0x1000540, Theme::accent},
        {0x1000500, Theme::panel},
        {0x1001900, juce::Colour (0x1AFFFFFF)},
        {0x1001a00, Theme::mint},
    };

    for (const auto& [id, colour] : table)
    {
        // Checked apart from the value, so a failure tells an id that was never set from one set
        // to the wrong colour. The id is printed in hex to match the table.
        EXPECT_TRUE (lookAndFeel.isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;
    }
}

TEST (TarnwickLookAndFeel, FrameworkWidgetsPickUpThePaletteThroughTheLookAndFeel)
{
    // Declared before the widgets and so destroyed after them: setLookAndFeel takes no ownership,
    // and the object has to outlive the components that use it.
    TarnwickLookAndFeel lookAndFeel;
    juce::ComboBox box;
    juce::TextEditor editor;
    box.setLookAndFeel (&lookAndFeel);
    editor.setLookAndFeel (&lookAndFeel);

    // The lookup goes through the component, which has no colour of its own set and so asks its
    // look-and-feel; this covers the path real widgets take, not just the id table.
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), Theme::surface);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));

    // The widgets let go of the look-and-feel before the scope ends, because the framework does
    // not allow one to be destroyed while still in use.
    box.setLookAndFeel (nullptr);
    editor.setLookAndFeel (nullptr);
}

TEST (TarnwickLookAndFeel, TypefacesOfFrameworkFontsComeFromTheThemeTable)
{
    TarnwickLookAndFeel lookAndFeel;
    const juce::Font fonts[] = {
        juce::Font (juce::FontOptions (15.0f)),
        juce::Font (juce::FontOptions (15.0f, juce::Font::bold)),
        juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain)),
    };

    for (const auto& font : fonts)
    {
        const auto typeface = lookAndFeel.getTypefaceForFont (font);
        // Comes before the comparison because two null pointers would compare equal and let the
        // next check pass.
        ASSERT_NE (typeface, nullptr);
        // Compares pointers, so the look-and-feel must hand out the very typeface object the theme
        // holds, not an equal copy.
        EXPECT_EQ (typeface.get(), Theme::typefaceFor (font).get()) << font.toString();
    }

    // Anchors two fonts to fixed table slots: the plain default font to the first entry and the
    // plain monospaced one to the entry at monoTableOffset. Reordering the table breaks these even
    // if typefaceFor stays consistent with itself.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (fonts[0]).get(), Theme::typefaces()[0].get());
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (fonts[2]).get(), Theme::typefaces()[Theme::monoTableOffset].get());
}

TEST (TarnwickLookAndFeel, ButtonAndComboFontsAndTheComboLabelPlacement)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    // The label's bounds are worked out from the box, so it needs its size before
    // positionComboBoxText is called.
    box.setSize (200, 28);

    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 14.0f);

    lookAndFeel.positionComboBoxText (box, label);
    // The text runs from x = 4 to 178 in a box 200 wide, leaving 22 pixels free on the right. The
    // chevron box in the combo drawing test starts 20 pixels from its right edge, so widening the
    // label could run text into it.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 174, 28));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_EQ (lookAndFeel.getDefaultScrollbarWidth(), 10);
}

TEST (TarnwickLookAndFeel, VerticalScrollBarDrawsOnlyAThumbInsetTwoFromEachSide)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::ScrollBar bar (true);

    for (const bool over : {false, true})
    {
        const auto image = paintInto (
            10, 200,
            [&] (juce::Graphics& g) { lookAndFeel.drawScrollbar (g, bar, 0, 0, 10, 200, true, 50, 80, over, false); });
        // A width of 10 less 2 on each side leaves 6, while the length stays exactly the 80 pixels
        // from 50 that were passed in. A painted track would stretch these bounds, so this also
        // proves that there is none.
        EXPECT_EQ (inkBounds (image, 0), juce::Rectangle<int> (2, 50, 6, 80));
        // Samples half way along the thumb, 50 + 80 / 2 = 90; hovering raises its opacity from 0.2
        // to 0.35.
        EXPECT_EQ (image.getPixelAt (5, 90).getAlpha(), over ? Theme::alphaByte (0.35f) : Theme::alphaByte (0.2f));
    }

    juce::ScrollBar horizontal (false);
    const auto image =
        paintInto (200, 10,
                   [&] (juce::Graphics& g)
                   { lookAndFeel.drawScrollbar (g, horizontal, 0, 0, 200, 10, false, 30, 60, false, false); });
    // The same rule with the axes swapped: the inset of 2 now applies to top and bottom, and the
    // thumb covers x from 30 to 90.
    EXPECT_EQ (inkBounds (image, 0), juce::Rectangle<int> (30, 2, 60, 6));
}

TEST (TarnwickLookAndFeel, TickBoxIsAFaintSquareWhenOffAndAnAccentSquareWithATickWhenOn)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::ToggleButton toggle;

    const auto off = paintInto (20, 20,
                                [&] (juce::Graphics& g)
                                { lookAndFeel.drawTickBox (g, toggle, 0, 0, 20, 20, false, true, false, false); });
    // The square keeps a margin of one pixel on each side of the 20 by 20 area.
    EXPECT_EQ (inkBounds (off, 0), juce::Rectangle<int> (1, 1, 18, 18));
    // Uniform faint fill with no outline: an edge pixel matches the middle.
    EXPECT_EQ (off.getPixelAt (10, 10).getARGB(), 0x1FFFFFFFu);
    // Row 1 is the first painted row, so an outline or a half-covered edge would show up here.
    EXPECT_EQ (off.getPixelAt (10, 1).getARGB(), off.getPixelAt (10, 10).getARGB());

    const auto on = paintInto (20, 20,
                               [&] (juce::Graphics& g)
                               { lookAndFeel.drawTickBox (g, toggle, 0, 0, 20, 20, true, true, false, false); });
    // Left of the tick and half way down, clear of both the mark and the corners.
    EXPECT_EQ (on.getPixelAt (3, 10).getARGB(), Theme::accent.getARGB());
    // Counts nearly white pixels instead of testing fixed positions, so the tick's exact shape and
    // its softened edges may vary a little without failing the test.
    int whitePixels = 0;
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 18; ++x)
            whitePixels += coloursNear (on.getPixelAt (x, y), juce::Colours::white, 30) ? 1 : 0;
    EXPECT_GT (whitePixels, 10);
}

TEST (TarnwickLookAndFeel, ATickedTickBoxThatIsDisabledIsDrawnAtTheChromeButtonsOpacity)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::ToggleButton toggle;
    const auto draw = [&] (bool ticked, bool enabled)
    {
        return paintInto (20, 20,
                          [&] (juce::Graphics& g)
                          { lookAndFeel.drawTickBox (g, toggle, 0, 0, 20, 20, ticked, enabled, false, false); });
    };

    const auto tickedOff = draw (true, false).getPixelAt (3, 10);
    // The opacity shows in the image's alpha because the box is painted on an empty image; the
    // margin of 1.5 allows for rounding to a byte.
    EXPECT_NEAR (tickedOff.getAlpha(), Theme::disabledOpacity * 255.0f, 1.5f);
    // Alpha is set back to full so that only the hue is compared. Images store colours multiplied
    // by alpha, and undoing that at low opacity costs some precision, hence the tolerance of 3.
    EXPECT_TRUE (coloursNear (tickedOff.withAlpha ((juce::uint8) 255), Theme::accent, 3))
        << tickedOff.toDisplayString (true);
    EXPECT_EQ (draw (false, false).getPixelAt (10, 10).getARGB(), 0x1FFFFFFFu) << "an unticked box is faint already";
}

TEST (TarnwickLookAndFeel, ProgressBarTextIsWhiteOnTheTrackAndDarkOnTheFill)
{
    TarnwickLookAndFeel lookAndFeel;
    // The bar keeps a reference to this variable, so it must be declared first and outlive the
    // bar. The value drawn is the one passed to drawProgressBar, not this one.
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&lookAndFeel);
    bar.setSize (200, 20);

    // Drawn on a panel, as the settings pages and sheets show it; the text's extreme pixels tell its colour.
    const auto extremes = [&] (double value)
    {
        const auto image = paintOnto (Theme::panel, 200, 20,
                                      [&] (juce::Graphics& g)
                                      { lookAndFeel.drawProgressBar (g, bar, 200, 20, value, "SPLITTING 50%"); });
        // Each starts at the opposite end of the range, so the first pixel read replaces both.
        float brightest = 0.0f, darkest = 1.0f;

        for (int y = 2; y < 18; ++y)
            for (int x = 40; x < 160; ++x)
            {
                const auto brightness = image.getPixelAt (x, y).getPerceivedBrightness();
                brightest = std::max (brightest, brightness);
                darkest = std::min (darkest, brightness);
            }

        return std::pair {brightest, darkest};
    };

    // At 0.0 there is no fill, so letters and track are the two extremes; at 1.0 the fill lies
    // behind the whole text and the roles of light and dark swap.
    const auto [onTrackBrightest, onTrackDarkest] = extremes (0.0);
    EXPECT_GT (onTrackBrightest, 0.9f) << "white letters on the dark track";
    EXPECT_LT (onTrackDarkest, 0.25f) << "the track itself";

    const auto [onFillBrightest, onFillDarkest] = extremes (1.0);
    // The letters are black at 0.75 opacity, so at most a quarter of the fill's brightness shows
    // through: 0.25 even on pure white, just under this limit.
    EXPECT_LT (onFillDarkest, 0.3f) << "dark letters on the light fill";
    EXPECT_GT (onFillBrightest, 0.75f) << "the fill itself";

    EXPECT_EQ (TarnwickLookAndFeel::progressTextOnTrack(), juce::Colours::white);
    EXPECT_EQ (TarnwickLookAndFeel::progressTextOnFill(), Theme::withAlpha (juce::Colours::black, 0.75f));
    bar.setLookAndFeel (nullptr);
}

TEST (TarnwickLookAndFeel, TextEditorsAreTransparent)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::TextEditor editor;
    const auto image = paintInto (100, 30,
                                  [&] (juce::Graphics& g)
                                  {
                                      // Both hooks run on the same empty image, so a pixel painted
                                      // by either the background or the outline makes the bounds
                                      // non-empty.
                                      lookAndFeel.fillTextEditorBackground (g, 100, 30, editor);
                                      lookAndFeel.drawTextEditorOutline (g, 100, 30, editor);
                                  });
    EXPECT_TRUE (inkBounds (image, 0).isEmpty());
}

// Builds an alert with a title, a message and one button, and returns a snapshot of it at scale 1,
// so image pixels match component coordinates. The alert drops the look-and-feel before it is
// destroyed; the image stays valid after that.
juce::Image renderAlert (TarnwickLookAndFeel& lookAndFeel, juce::MessageBoxIconType icon)
{
    tarnwick::test::ensureWindowManagerAtoms(); // the alert puts itself on the desktop, never shown
    juce::AlertWindow alert ("Delete track?", "The file stays on disk.", icon);
    alert.setLookAndFeel (&lookAndFeel);
    alert.addButton ("OK", 1);
    const auto image = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f);
    alert.setLookAndFeel (nullptr);
    return image;
}

TEST (TarnwickLookAndFeel, AlertBoxDrawsAHaloAndIndentsItsTextOnlyWhenItHasAnIcon)
{
    TarnwickLookAndFeel lookAndFeel;

    const struct
    {
        juce::MessageBoxIconType icon;
        // Empty when no halo may be drawn; the loop also uses this to decide where the text must
        // start.
        std::optional<juce::Colour> halo;
    } cases[] = {{juce::MessageBoxIconType::NoIcon, std::nullopt},
                 {juce::MessageBoxIconType::WarningIcon, Theme::orange},
                 {juce::MessageBoxIconType::QuestionIcon, Theme::sky},
                 {juce::MessageBoxIconType::InfoIcon, Theme::sky}};

    for (const auto& c : cases)
    {
        const auto image = renderAlert (lookAndFeel, c.icon);
        const int width = image.getWidth();
        // A spot near the right edge at mid height, which text and halo leave free, shows the
        // plain alert background.
        EXPECT_TRUE (coloursNear (image.getPixelAt (width - 6, image.getHeight() / 2), Theme::panel, 2));

        // Inside the halo ring but outside the 18-pixel icon box.
        const auto haloPixel = image.getPixelAt (28, 43);
        // The halo is the icon colour at alpha 0x29, about 16 percent, so the expected pixel is
        // that tint blended over the panel.
        if (c.halo)
            EXPECT_TRUE (coloursNear (haloPixel, Theme::panel.overlaidWith (c.halo->withAlpha ((juce::uint8) 0x29)), 3))
                << haloPixel.toDisplayString (true);
        else
            EXPECT_TRUE (coloursNear (haloPixel, Theme::panel, 2)) << haloPixel.toDisplayString (true);

        // The text area starts at 70 with an icon; without one it spans the whole width, so the
        // (centred) text sits in the middle of the alert.
        int left = width, right = 0;
        // Finds the leftmost and rightmost text columns. With an icon, columns below 62 are
        // skipped so that the icon and halo do not count as text; the wide tolerance of 40 ignores
        // faint letter edges.
        for (int y = 30; y < 80; ++y)
            for (int x = 0; x < width; ++x)
                if (!(c.halo && x < 62) && !coloursNear (image.getPixelAt (x, y), Theme::panel, 40))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }

        // If no text was found, left is still the width and right is 0, so this stops the test
        // before the positions are judged.
        ASSERT_LT (left, right);
        if (c.halo)
            EXPECT_GE (left, 70);
        else
            EXPECT_NEAR ((left + right) / 2, width / 2, 6);
    }
}

TEST (TarnwickLookAndFeel, PopupMenuBackgroundIsSurfaceWithAHairlineFrame)
{
    TarnwickLookAndFeel lookAndFeel;
    const auto image = paintOnto (juce::Colours::black, 100, 60,
                                  [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (image.getPixelAt (50, 30).getARGB(), Theme::surface.getARGB());
    // The left edge and the bottom right corner must both equal one layer of hairline over
    // surface: the frame reaches the last row and column, the corner is square, and the line is
    // not painted twice where two sides meet.
    EXPECT_EQ (image.getPixelAt (0, 30), Theme::surface.overlaidWith (Theme::hairline));
    EXPECT_EQ (image.getPixelAt (99, 59), Theme::surface.overlaidWith (Theme::hairline));
}

TEST (TarnwickLookAndFeel, ComboBoxIsAFilledRoundedBoxWithChevronsOnTheRight)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setSize (160, 28);
    // The button rectangle is passed as zeros, so the chevrons have to be placed from the box's
    // width and height.
    const auto image =
        paintInto (160, 28, [&] (juce::Graphics& g) { lookAndFeel.drawComboBox (g, 160, 28, false, 0, 0, 0, 0, box); });
    EXPECT_EQ (image.getPixelAt (60, 14).getARGB(), Theme::surface.getARGB());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // corner radius 6

    // The chevrons sit in the box 140, 6, 16, 16.
    const auto chevrons = image.getClippedImage ({136, 0, 24, 28});
    int mutedPixels = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 24; ++x)
            if (coloursNear (chevrons.getPixelAt (x, y), Theme::textMuted, 40))
                ++mutedPixels;
    EXPECT_GT (mutedPixels, 5);
    // The row starts at x = 0, so this rules out an outline on the left edge as well as stray
    // marks before the chevrons.
    for (int x = 0; x < 130; ++x)
        EXPECT_EQ (image.getPixelAt (x, 14).getARGB(), Theme::surface.getARGB()) << x;
}

// Draws a 120 by 28 header column titled BPM on an empty image; flags carries the sort state and
// over the hover state.
juce::Image renderColumn (TarnwickLookAndFeel& lookAndFeel, int flags, bool over = false)
{
    juce::TableHeaderComponent header;
    return paintInto (120, 28,
                      [&] (juce::Graphics& g)
                      { lookAndFeel.drawTableHeaderColumn (g, header, "BPM", 1, 120, 28, over, false, flags); });
}

// Counts the solid pixels of one row from fromX up to, but not including, toX. The alpha limit of
// 100 drops faint edge pixels, so rows of a slanted shape can be compared by width.
int inkWidthOfRow (const juce::Image& image, int y, int fromX, int toX)
{
    int count = 0;
    for (int x = fromX; x < toX; ++x)
        count += image.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;
    return count;
}

TEST (TarnwickLookAndFeel, SortedTableColumnsShowATrianglePointingTheirWay)
{
    TarnwickLookAndFeel lookAndFeel;
    const int middle = 14;

    const auto forwards = renderColumn (lookAndFeel, 0x20);
    // Wider below the middle than above it means the triangle points up; the backwards case
    // expects the reverse, pointing down. Comparing the two rows avoids fixing the exact size.
    EXPECT_GT (inkWidthOfRow (forwards, middle + 1, 104, 112), inkWidthOfRow (forwards, middle - 2, 104, 112));

    const auto backwards = renderColumn (lookAndFeel, 0x40);
    EXPECT_GT (inkWidthOfRow (backwards, middle - 2, 104, 112), inkWidthOfRow (backwards, middle + 1, 104, 112));

    const auto unsorted = renderColumn (lookAndFeel, 0x01);
    EXPECT_TRUE (inkBounds (unsorted.getClippedImage ({100, 0, 15, 28}), 0).isEmpty());

    // The separator on the right edge, 6 pixels in from top and bottom.
    EXPECT_EQ (inkBounds (unsorted.getClippedImage ({119, 0, 1, 28}), 0), juce::Rectangle<int> (0, 6, 1, 16));
}

TEST (TarnwickLookAndFeel, HoveredTableColumnTextIsWhiteElseMuted)
{
    TarnwickLookAndFeel lookAndFeel;

    for (const bool over : {false, true})
    {
        const auto image = renderColumn (lookAndFeel, 0x20, over);
        const auto expected = over ? juce::Colours::white : Theme::textMuted;
        // This point lies in the solid part of the upward triangle, so the sort flag has to be set
        // for it to be painted. Thin letters would give blended edge colours instead.
        const auto triangle = image.getPixelAt (108, 15);
        EXPECT_TRUE (coloursNear (triangle, expected, 3)) << triangle.toDisplayString (true);
    }
}

TEST (TarnwickLookAndFeel, TableHeaderBackgroundIsPanelWithAHairlineAlongTheBottom)
{
    TarnwickLookAndFeel lookAndFeel;
    juce::TableHeaderComponent header;
    header.setSize (200, 28);
    const auto image =
        paintInto (200, 28, [&] (juce::Graphics& g) { lookAndFeel.drawTableHeaderBackground (g, header); });
    EXPECT_EQ (image.getPixelAt (100, 10).getARGB(), Theme::panel.getARGB());
    // Row 27 is the last of the 28, so the hairline lies inside the header and on top of its fill.
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 27), Theme::panel.overlaidWith (Theme::hairline), 1));
}
} // namespace

namespace
{
TEST (TarnwickLookAndFeel, TooltipIsSurfaceWithAHairlineFrameAndWhiteTextFromTheLeft)
{
    TarnwickLookAndFeel lookAndFeel;
    const auto image = paintOnto (juce::Colours::black, 200, 26,
                                  [&] (juce::Graphics& g) { lookAndFeel.drawTooltip (g, "Key lock", 200, 26); });
    // Near the right end there is only background, which shows that the short text is not centred
    // across the full width or pushed to the right.
    EXPECT_EQ (image.getPixelAt (190, 13).getARGB(), Theme::surface.getARGB());
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 13), Theme::surface.overlaidWith (Theme::hairline), 1));

    // Starts at the full width, so a tooltip without any text fails the upper limit below. The
    // scan leaves out the border pixels, which would otherwise count as the leftmost text.
    int left = 200;
    bool white = false;
    for (int y = 3; y < 23; ++y)
        for (int x = 1; x < 199; ++x)
            if (!coloursNear (image.getPixelAt (x, y), Theme::surface, 20))
            {
                left = std::min (left, x);
                white = white || coloursNear (image.getPixelAt (x, y), juce::Colours::white, 30);
            }
    EXPECT_GE (left, 6);
    EXPECT_LE (left, 9);
    EXPECT_TRUE (white);
}
} // namespace
