/*
 * Paints the framework's stock widgets in the theme's palette, in two ways. The constructor fills
 * the table of colour ids that the inherited LookAndFeel_V4 painters and `findColour` read, and
 * the overrides draw the rest with Theme colours, fonts and icons. The framework calls the
 * overrides while a widget paints, passing its size and state, so they keep no state of their own.
 * Some depend on each other: the label of a combo box leaves room for its arrow, and the progress
 * text is split to match the fill drawn by the base class.
 */
#include "ui/theme/TarnwickLookAndFeel.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour white {0xFFFFFFFF};
const juce::Colour transparent {0x00000000};

// The framework's sort flags of a table column.
constexpr int sortedForwardsFlag = 0x20;
// Both values must stay equal to the framework's own column flags, since they are tested against
// the flags it passes in.
constexpr int sortedBackwardsFlag = 0x40;
} // namespace

// Ids not set here keep the defaults of LookAndFeel_V4. A colour set on a component itself wins
// over these.
TarnwickLookAndFeel::TarnwickLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, Theme::backdrop);
    setColour (juce::PopupMenu::backgroundColourId, Theme::surface);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::TextEditor::textColourId, white);
    // The cast selects the 0 to 255 overload of `withAlpha`; a plain int would be ambiguous
    // between that and the float one. 0x80 is about half opaque.
    setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8) 0x80));
    setColour (juce::TextEditor::backgroundColourId, transparent);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::CaretComponent::caretColourId, white);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::backgroundColourId, Theme::surface);
    setColour (juce::ComboBox::arrowColourId, Theme::textMuted);
    setColour (juce::Label::textColourId, white);
    setColour (juce::ListBox::backgroundColourId, transparent);
    setColour (juce::ScrollBar::thumbColourId, white.withAlpha ((juce::uint8) 0x40));
    setColour (juce::ToggleButton::textColourId, Theme::textMuted);
    setColour (juce::ToggleButton::tickColourId, white);
    setColour (juce::ToggleButton::tickDisabledColourId, Theme::textDim);
    setColour (juce::TextButton::buttonColourId, Theme::surface);
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::Slider::thumbColourId, white);
    setColour (juce::Slider::trackColourId, Theme::accent);
    setColour (juce::Slider::backgroundColourId, white.withAlpha ((juce::uint8) 0x26));
    setColour (juce::AlertWindow::backgroundColourId, Theme::panel);
    setColour (juce::AlertWindow::textColourId, white);
    setColour (juce::AlertWindow::outlineColourId, Theme::hairline);
    setColour (juce::DocumentWindow::textColourId, white);
    setColour (juce::TooltipWindow::backgroundColourId, Theme::surface);
    setColour (juce::TooltipWindow::textColourId, white);
    setColour (juce::TableHeaderComponent::textColourId, Theme::textMuted);
    setColour (juce::TableHeaderComponent::backgroundColourId, Theme::panel);
    setColour (juce::TableHeaderComponent::outlineColourId, Theme::hairline);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, Theme::accent);
    setColour (juce::TreeView::backgroundColourId, Theme::panel);
    setColour (juce::ProgressBar::backgroundColourId, white.withAlpha ((juce::uint8) 0x1A));
    // The text drawn over the fill is dark, so this colour has to stay bright for it to be
    // readable.
    setColour (juce::ProgressBar::foregroundColourId, Theme::mint);
}

// A channel of 100 becomes 100 / 1.2 = 83.3, so 83.
juce::Colour TarnwickLookAndFeel::pressedButtonColour (juce::Colour background) noexcept
{
    return Theme::darker (background, 0.2);
}

// A channel of 100 becomes 255 − 155 / 1.1 = 114.1, so 114; white stays white.
juce::Colour TarnwickLookAndFeel::hoveredButtonColour (juce::Colour background) noexcept
{
    return Theme::brighter (background, 0.1);
}

// A gentler step than for buttons: a channel of 100 becomes 255 − 155 / 1.08 = 111.5, so 111.
juce::Colour TarnwickLookAndFeel::hoveredComboColour (juce::Colour background) noexcept
{
    return Theme::brighter (background, 0.08);
}

//==============================================================================
void TarnwickLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool)
{
    // The thumb is inset by 2 pixels on each side across the bar and keeps its given length along
    // it. At the default width of 10 it is 6 thick, so the corner radius of 3 gives it fully round
    // ends.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);
    g.setColour (Theme::withAlpha (white, isMouseOver ? 0.35f : 0.2f));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

int TarnwickLookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

// The framework asks the default look-and-feel for typefaces, not that of the component being
// painted, so this takes effect only while this object is the default.
juce::Typeface::Ptr TarnwickLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return Theme::typefaceFor (font);
}

//==============================================================================
void TarnwickLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed is tested first because a button held down is usually under the mouse as well.
    const auto colour = shouldDrawButtonAsDown          ? pressedButtonColour (backgroundColour)
                        : shouldDrawButtonAsHighlighted ? hoveredButtonColour (backgroundColour)
                                                        : backgroundColour;
    // Half a pixel in from each edge, so that the 1-pixel outline, which is centred on its path,
    // stays inside the button. At a width of 100 the path runs from 0.5 to 99.5 and the stroke
    // from 0 to 100. The lower limit of 0 keeps an empty button from giving a negative size.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) std::max (button.getWidth() - 1, 0),
                                       (float) std::max (button.getHeight() - 1, 0));
    g.setColour (colour);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (Theme::hairline);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

juce::Font TarnwickLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Theme::font (13.0f, 0);
}

void TarnwickLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                       bool ticked, bool isEnabled, bool, bool)
{
    // An unticked box is faint already; a ticked one would look as usable as ever without this.
    const bool dimmed = ticked && !isEnabled;

    // The layer fades the box and its tick as one picture. Begin and end must stay under the same
    // condition, or the graphics context is left with an unbalanced layer.
    if (dimmed)
        g.beginTransparencyLayer (Theme::disabledOpacity);

    g.setColour (ticked ? Theme::accent : white.withAlpha ((juce::uint8) 0x1F));
    g.fillRoundedRectangle ({x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f)}, 3.5f);

    // The tick sits one pixel further in than the box: at a width of 18 the box is 16 wide and the
    // tick 14.
    if (ticked)
        Theme::drawIcon (g, Theme::Icon::tick,
                         {x + 2.0f, y + 2.0f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f)}, white, 2.2f);

    if (dimmed)
        g.endTransparencyLayer();
}

void TarnwickLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    // Only the straight bar has a fill edge at which text can be split, so other styles are left
    // to the base class, text included.
    if (bar.getResolvedStyle() != juce::ProgressBar::Style::linear)
    {
        LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, textToShow);
        return;
    }

    // The empty text keeps the base class from drawing its own label under the one drawn below.
    LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, {}); // the track and the fill

    if (textToShow.isEmpty())
        return;

    // White on the dark track and dark on the bright fill, split where the fill ends, so that every letter
    // stands out from what lies under it.
    const auto filledWidth = progress >= 0.0 && progress <= 1.0 ? (int) std::lround (width * progress) : 0;
    // Both passes lay the text out in this full box, so their letters coincide and only the clip
    // region differs. With a width of 200 and a progress of 0.25, the first pass shows the part
    // from 50 to 200 and the second the part from 0 to 50. A progress outside 0 to 1, as for a bar
    // of unknown length, gives a filled width of 0, and the whole text takes the track's colour.
    const juce::Rectangle<int> box (0, 0, width, height);
    g.setFont (progressTextFont (height));

    for (const bool onFill : {false, true})
    {
        // Restores the clip region after each pass. Without it the second pass would be clipped to
        // both halves at once, which is nothing.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (onFill ? box.withWidth (filledWidth) : box.withTrimmedLeft (filledWidth));
        g.setColour (onFill ? progressTextOnFill() : progressTextOnTrack());
        g.drawText (textToShow, box, juce::Justification::centred, false);
    }
}

juce::Font TarnwickLookAndFeel::progressTextFont (int barHeight)
{
    // Six tenths of the bar's height, held between 9 and 13: a height of 20 gives 12, 10 gives 9
    // and 30 gives 13.
    return Theme::font (juce::jlimit (9.0f, 13.0f, (float) barHeight * 0.6f), 4);
}

juce::Colour TarnwickLookAndFeel::progressTextOnTrack() noexcept
{
    return white;
}

juce::Colour TarnwickLookAndFeel::progressTextOnFill() noexcept
{
    return Theme::withAlpha (juce::Colours::black, 0.75f);
}

// Screens draw their editors' boxes themselves and leave the editors transparent; an editor that names its own
// colours (a field in a dialog, with nothing behind it to draw its box) gets them drawn here.
void TarnwickLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // This is true only for a colour set on the editor itself, so the transparent default from the
    // constructor does not count.
    if (!editor.isColourSpecified (juce::TextEditor::backgroundColourId))
        return;
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), 5.0f);
}

void TarnwickLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A read-only editor keeps its plain outline even with the focus. Only the id chosen here is
    // checked, so an editor that wants an outline in both states must name both colours.
    const auto colourId = editor.hasKeyboardFocus (true) && !editor.isReadOnly()
                              ? juce::TextEditor::focusedOutlineColourId
                              : juce::TextEditor::outlineColourId;
    if (!editor.isColourSpecified (colourId))
        return;
    g.setColour (editor.findColour (colourId));
    g.drawRoundedRectangle (juce::Rectangle<int> (width, height).toFloat().reduced (0.5f), 5.0f, 1.0f);
}

//==============================================================================
void TarnwickLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    const auto width = (float) alert.getWidth();
    const auto height = (float) alert.getHeight();

    // Colours are looked up through the alert, so a single dialog can override them.
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle ({0.0f, 0.0f, width, height}, 12.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle ({0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f)}, 12.0f, 1.0f);

    float textStartX = 0.0f;
    const auto type = alert.getAlertType();

    // Every type with an icon other than the warning shares the question mark. The disc and the
    // icon have the same centre, (41, 43), so they must be moved together. The disc ends at 58,
    // which leaves 12 pixels before the text at 70; without an icon the text gets the full width.
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const bool isWarning = type == juce::MessageBoxIconType::WarningIcon;
        const auto iconColour = isWarning ? Theme::orange : Theme::sky;
        g.setColour (iconColour.withAlpha ((juce::uint8) 0x29));
        g.fillEllipse (24.0f, 26.0f, 34.0f, 34.0f);
        Theme::drawIcon (g, isWarning ? Theme::Icon::warning : Theme::Icon::question, {32.0f, 34.0f, 18.0f, 18.0f},
                         iconColour, 1.8f);
        textStartX = 70.0f;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text's height depends on the button height reported by the look-and-feel, and is held at
    // 0 or more for a very low window.
    const auto textHeight = height - (float) getAlertWindowButtonHeight() - 20.0f;
    textLayout.draw (g, {textStartX, 30.0f, width - textStartX, std::max (textHeight, 0.0f)});
}

void TarnwickLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Theme::surface);
    g.setColour (Theme::hairline);
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
void TarnwickLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    // Passing true counts child components too. The label covers most of the box, so the hover
    // would otherwise be lost over the text.
    const bool hovered = box.isMouseOver (true);
    g.setColour (hovered ? hoveredComboColour (Theme::surface) : Theme::surface);
    g.fillRoundedRectangle ({0.0f, 0.0f, (float) width, (float) height}, 6.0f);

    // The arrow has the last 24 pixels, less 4 on each side: in a box 120 wide it runs from 100 to
    // 116. A box narrower than 24 gives it the whole width, less the same margins.
    const int arrowBoxWidth = std::min (width, 24);
    Theme::drawIcon (g, Theme::Icon::chevronsUpDown,
                     {(float) (width - arrowBoxWidth + 4), 6.0f, (float) std::max (arrowBoxWidth - 8, 0),
                      (float) std::max (height - 12, 0)},
                     Theme::textMuted, 1.4f);
}

juce::Font TarnwickLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::font (14.0f, 0);
}

void TarnwickLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 22 pixels before the right edge, 2 short of the arrow: at a width of 120 it
    // runs from 4 to 98. Change this together with the arrow's place in `drawComboBox`.
    label.setBounds (4, 0, box.getWidth() - 26, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void TarnwickLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (Theme::surface);
    g.setColour (Theme::hairline);
    g.drawRect (0, 0, width, height, 1);
    g.setColour (white);
    g.setFont (Theme::font (12.5f, 0));
    // Wraps to at most four lines within a margin of 6 at the sides and 3 above and below; longer
    // text is squeezed and then cut short.
    g.drawFittedText (text, 6, 3, std::max (width - 12, 0), std::max (height - 6, 0), juce::Justification::centredLeft,
                      4);
}

//==============================================================================
void TarnwickLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (Theme::panel);
    g.setColour (Theme::hairline);
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

// Coordinates are relative to the column, as the framework moves the origin before each call.
void TarnwickLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                 const juce::String& columnName, int, int width, int height,
                                                 bool isMouseOver, bool, int columnFlags)
{
    const auto colour = isMouseOver ? white : Theme::textMuted;
    g.setColour (colour);
    g.setFont (Theme::font (12.0f, 2));
    g.drawText (columnName, 8, 0, std::max (width - 16, 0), std::max (height, 0), juce::Justification::centredLeft,
                true);

    const bool forwards = (columnFlags & sortedForwardsFlag) != 0;
    const bool backwards = (columnFlags & sortedBackwardsFlag) != 0;

    // The triangle takes the colour set for the text, so it brightens with it under the mouse. In
    // a column 100 wide and 24 high, forwards gives a base from (84, 14) to (92, 14) with its tip
    // up at (88, 9); backwards points down.
    if (forwards || backwards)
    {
        const float middle = (float) height / 2.0f;
        const float left = (float) width - 16.0f;
        const float right = (float) width - 8.0f;
        const float apexX = (float) width - 12.0f;
        juce::Path triangle;

        if (forwards)
            triangle.addTriangle (left, middle + 2.0f, right, middle + 2.0f, apexX, middle - 3.0f);
        else
            triangle.addTriangle (left, middle - 2.0f, right, middle - 2.0f, apexX, middle + 3.0f);

        g.fillPath (triangle);
    }

    // The divider on the right edge stops 6 pixels short of the top and bottom.
    g.setColour (Theme::hairline);
    g.fillRect (width - 1, 6, 1, height - 12);
}
