/*
 * Collects rows from a page's add calls, then measures, places and paints them as one vertical
 * stack. Each add call fills a Row and passes it to appendRow(), which also makes its control a
 * child. contentHeight(), resized() and paint() each walk the rows in the same order and take
 * every height from rowHeight(), so a change to one walk's spacing must be made in the others too.
 */
#include "app/settings/SettingsForm.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int formSideMargin = 14;
constexpr int valueRowHeight = 44;
constexpr float paragraphLayoutHeightLimit = 10'000'000.0f;

// Used for both measuring and drawing, so that the text wraps at the same places in each. The
// width is the form's full width; the side margins come off here.
juce::TextLayout paragraphLayout (const juce::String& text, int width)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, Theme::font (12.0f, Theme::regularWeight), Theme::textDim);

    juce::TextLayout layout;
    layout.createLayout (attributed, (float) (width - 2 * formSideMargin), paragraphLayoutHeightLimit);
    return layout;
}
} // namespace

SettingsForm::~SettingsForm()
{
    // Controls may still be children; detach them before the owned ones are destroyed.
    removeAllChildren();
    ownedControls.clear();
}

// Adding a row triggers no layout: the control gets its bounds at the next resized(), so rows
// belong in the form before it gets its size.
void SettingsForm::appendRow (Row row)
{
    if (row.control != nullptr)
        addAndMakeVisible (*row.control);

    rows.push_back (std::move (row));
}

void SettingsForm::addRow (const juce::String& label, juce::Component* control, int controlWidth, int height)
{
    Row row;
    row.label = label;
    row.control = control;
    row.controlWidth = controlWidth;
    row.height = height;
    appendRow (std::move (row));
}

void SettingsForm::addControl (juce::Component* control, int height, int width)
{
    Row row;
    row.control = control;
    row.controlWidth = width;
    row.height = height;
    row.fullWidth = true;
    appendRow (std::move (row));
}

void SettingsForm::addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour)
{
    Row row;
    row.label = label;
    row.height = valueRowHeight;
    row.value = std::move (value);
    row.valueColour = colour;
    appendRow (std::move (row));
}

void SettingsForm::addParagraph (const juce::String& text)
{
    Row row;
    row.paragraph = text;
    appendRow (std::move (row));
}

juce::Component* SettingsForm::own (std::unique_ptr<juce::Component> component)
{
    auto* raw = component.get();
    // Growing the vector moves only the owning pointers, so the returned address stays valid until
    // the form is destroyed.
    ownedControls.push_back (std::move (component));
    return raw;
}

int SettingsForm::rowHeight (const Row& row, int width)
{
    // A paragraph's height depends on the width, so it is laid out anew on each call. Text 29.2
    // pixels high gives 30 + 16 = 46.
    if (row.paragraph.isNotEmpty())
        return (int) std::ceil (paragraphLayout (row.paragraph, width).getHeight()) + 16;

    return row.height;
}

int SettingsForm::contentHeight (int width) const
{
    int total = 0;

    for (const auto& row : rows)
        total += rowHeight (row, width);

    return total;
}

void SettingsForm::resized()
{
    const int width = getWidth();
    const int inner = width - 2 * formSideMargin;
    int y = 0;

    for (const auto& row : rows)
    {
        const int h = rowHeight (row, width);

        if (row.control != nullptr)
        {
            if (row.fullWidth)
            {
                // At a form width of 400 the inner width is 372: a request for 200 is kept, while
                // 0 or 500 gives 372.
                const int controlWidth = row.controlWidth > 0 && row.controlWidth <= inner ? row.controlWidth : inner;
                row.control->setBounds (formSideMargin, y + 4, controlWidth, std::max (h - 8, 0));
            }
            else
            {
                // At a form width of 400, a request of 0 gives 186 and one of 300 is capped at 186
                // + 60 = 246.
                const int cw = row.controlWidth > 0 ? std::min (inner / 2 + 60, row.controlWidth) : inner / 2;
                const int controlHeight = std::min (30, h - 12);
                const int box = std::min (cw, inner);
                // Right-aligned in the usual case. On a very narrow form the control can be wider
                // than the inner width and then overhangs both margins equally: width 100 and a
                // request of 200 give cw 96, box 72 and x = 14 - 12 = 2.
                const int x = width - formSideMargin - box + (box - cw) / 2;
                row.control->setBounds (x, y + (h - controlHeight) / 2, cw, controlHeight);
            }
        }

        y += h;
    }
}

void SettingsForm::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int inner = width - 2 * formSideMargin;
    int y = 0;
    bool first = true;

    for (const auto& row : rows)
    {
        const int h = rowHeight (row, width);

        // The hairline sits on a row's top edge, so the first row and paragraphs go without one,
        // and a paragraph reads as part of the row above it.
        if (!first && row.paragraph.isEmpty())
        {
            g.setColour (Theme::hairline);
            g.fillRect (formSideMargin, y, inner, 1);
        }

        if (row.paragraph.isNotEmpty())
        {
            paragraphLayout (row.paragraph, width)
                .draw (g, juce::Rectangle<int> (formSideMargin, y + 4, inner, h - 4).toFloat());
        }
        else
        {
            if (row.label.isNotEmpty())
            {
                // Takes the width resized() gave the control, so the label is cut short 10 pixels
                // before it.
                const int reserved = row.control != nullptr ? row.control->getWidth() + 10 : 0;
                g.setColour (juce::Colours::white);
                g.setFont (Theme::font (14.0f, Theme::regularWeight));
                g.drawText (row.label, formSideMargin, y, std::max (inner - reserved, 0), h,
                            juce::Justification::centredLeft, true);
            }

            if (row.value)
            {
                // Runs inside paint, so it should be quick; a changed value shows only when
                // something repaints the form.
                const auto text = row.value();

                if (text.isNotEmpty())
                {
                    g.setColour (row.valueColour);
                    g.setFont (Theme::font (14.0f, Theme::regularWeight));
                    g.drawText (text, formSideMargin, y, inner, h, juce::Justification::centredRight, true);
                }
            }
        }

        first = false;
        y += h;
    }
}
