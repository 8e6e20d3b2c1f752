// A pictogram button: the bare icon, or the icon cut out of a filled disc when `solid` is set.
#pragma once

#include "ui/theme/PressButton.h"

class IconButton final : public PressButton
{
public:
    IconButton (int icon, juce::Colour colour);

    int icon;
    juce::Colour colour;
    bool solid = false;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
