// A glossy round transport-style button (play, cue, sync …) that glows in its colour when active.
#pragma once

#include "ui/theme/PressButton.h"

class RoundButton final : public PressButton
{
public:
    RoundButton (int icon, juce::Colour colour);

    int icon;
    juce::Colour colour;
    bool active = false;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundButton)
};
