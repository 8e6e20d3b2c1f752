// The on/off pill switch of the settings pages and the find-music panels. Clicking toggles it at
// once (the framework's toggle behaviour); the owner reacts through the button's click callback.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsSwitch final : public juce::ToggleButton
{
public:
    SettingsSwitch();

    /** The pill's colour: accent when on, faint white when off, its alpha × 0.45 when disabled. */
    static juce::Colour pillColour (bool on, bool enabled) noexcept;
    /** The knob's alpha: 255 enabled, 153 disabled. */
    static juce::uint8 knobAlpha (bool enabled) noexcept;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSwitch)
};
