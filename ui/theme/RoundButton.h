// A glossy round transport-style button (play, cue, sync …) that glows in its colour when active.
#pragma once

#include "ui/theme/PressButton.h"

#include <optional>

class RoundButton final : public PressButton
{
public:
    RoundButton (int icon, juce::Colour colour);

    int icon;
    juce::Colour colour;
    bool active = false;

    /** Repaints the button when its icon, colour or active state differs from when it was last repainted this
        way; true when it repainted. */
    bool repaintIfChanged();

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    struct Look
    {
        int icon = 0;
        juce::Colour colour;
        bool active = false;
        bool operator== (const Look&) const = default;
    };
    std::optional<Look> repaintedLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundButton)
};
