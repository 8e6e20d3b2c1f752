// The two small buttons of the MIDI settings pages: the text button for "Learn" and the mapping
// page's actions, and the round cross that removes a binding. Message thread.
#pragma once

#include "ui/theme/PressButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SmallButton final : public juce::TextButton
{
public:
    explicit SmallButton (const juce::String& buttonText);

    /** The fill's alpha: 0.22 pressed, 0.16 under the mouse, else 0.11, of 255 rounded. */
    static juce::uint8 fillAlpha (bool highlighted, bool down) noexcept;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallButton)
};

class ClearButton final : public PressButton
{
public:
    ClearButton() = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClearButton)
};
