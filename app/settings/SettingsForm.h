// The base component of every settings page: a vertical list of labelled rows, full-width controls,
// value rows and help paragraphs, laid out and painted by the form, so that a page only declares its
// rows. The settings window stacks the pages using the height a form measures for a given width.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SettingsForm : public juce::Component
{
public:
    /** One row; the form never owns `control` (see `own`). */
    struct Row
    {
        juce::String label;
        juce::Component* control = nullptr;
        int controlWidth = 0; // 0 or less means the default
        int height = 0;       // ignored for a paragraph row
        std::function<juce::String()> value;
        juce::Colour valueColour;
        juce::String paragraph;
        bool fullWidth = false;
    };

    SettingsForm() = default;
    ~SettingsForm() override;

    // Declaring rows (message thread, normally from a page's constructor). Rows are fixed afterwards.
    /** A label on the left and the control on the right, `controlWidth` wide (0: half the row). */
    void addRow (const juce::String& label, juce::Component* control, int controlWidth, int height);
    /** The control alone, left-aligned, `width` wide (0, or wider than the row: the whole row). */
    void addControl (juce::Component* control, int height, int width);
    /** A 44-pixel row with the label on the left and `value()`, evaluated at every paint, on the right. */
    void addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour);
    /** Wrapped help text; the row is as high as the text needs at the form's width. */
    void addParagraph (const juce::String& text);
    /** Keeps the component alive as long as the form and returns it for the add operations. */
    juce::Component* own (std::unique_ptr<juce::Component> component);

    // Measuring
    static int rowHeight (const Row& row, int width);
    int contentHeight (int width) const;
    const std::vector<Row>& getRows() const noexcept { return rows; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void appendRow (Row row);

    std::vector<Row> rows;
    std::vector<std::unique_ptr<juce::Component>> ownedControls; // destroyed before the rows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsForm)
};
