// The look-and-feel that dresses the framework's own widgets (menus, text editors, combo boxes,
// scroll bars, tool tips, alert boxes, table headers, tick boxes, text buttons, sliders, progress
// bars) in the palette. The root component owns one and installs it before any screen is built.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarnwickLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TarnwickLookAndFeel();

    // Colour arithmetic of the drawn states, exposed so that their rules can be checked directly.
    /** A pressed text button: red, green and blue each divided by 1.2, truncated; alpha kept. */
    static juce::Colour pressedButtonColour (juce::Colour background) noexcept;
    /** A hovered text button: each channel c becomes 255 − (255 − c) / 1.1, truncated; alpha kept. */
    static juce::Colour hoveredButtonColour (juce::Colour background) noexcept;
    /** A hovered combo box: each channel c becomes 255 − (255 − c) / 1.08, truncated; alpha kept. */
    static juce::Colour hoveredComboColour (juce::Colour background) noexcept;

    // Scroll bar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // Look-and-feel base
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Progress bar: the framework's track and fill, with text that is light over the track and dark over the fill.
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    static juce::Font progressTextFont (int barHeight);
    static juce::Colour progressTextOnTrack() noexcept;
    static juce::Colour progressTextOnFill() noexcept;

    // Text editor: transparent, the component holding one paints what lies behind it.
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Alert window
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // Popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    // Combo box
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Tooltip window
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Table header
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickLookAndFeel)
};
