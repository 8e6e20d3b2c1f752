// One tab of the top bar's screen switcher: a status dot, an icon and a spaced upper-case name, on a
// raised surface while selected.
#pragma once

#include "ui/theme/PressButton.h"

class ScreenTab final : public PressButton
{
public:
    ScreenTab (const juce::String& text, int icon, juce::Colour colour);

    /** The width that fits the tab's dot, icon and name. */
    int idealWidth() const;

    bool selected = false;
    juce::String text;
    int icon;
    juce::Colour colour; // the status dot's

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenTab)
};
