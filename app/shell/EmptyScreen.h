// The stand-in for a screen that the program does not have yet: one empty dark panel over the screen's
// area, so that its tab shows an honest blank rather than the backdrop alone.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EmptyScreen final : public juce::Component
{
public:
    static constexpr float panelRadius = 16.0f;

    EmptyScreen();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyScreen)
};
