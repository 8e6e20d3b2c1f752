// One row of a MIDI action page: what the action's control is (or that it is being learned), with
// buttons to learn it, reverse its direction and remove it. It shows the running controller's state
// and changes it only through the controller. Message thread.
#pragma once

#include "midi/ControllerMapping.h"
#include "midi/pages/SmallButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MappingRow final : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Where the row's parts go for a row of width × height, from the right edge leftwards. */
    struct Layout
    {
        juce::Rectangle<int> clear, learn, reverse, text;
    };
    static Layout layoutFor (int width, int height);

    explicit MappingRow (const tarnwick::midi::Action& action);

    /** Reads the running controller into the buttons, the status text and its colour, and repaints. */
    void refresh();

    const tarnwick::midi::Action& getAction() const noexcept { return action; }
    SmallButton& getLearnButton() noexcept { return learnButton; }
    ClearButton& getClearButton() noexcept { return clearButton; }
    juce::ToggleButton& getReverseToggle() noexcept { return reverseToggle; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Colour getStatusColour() const noexcept { return statusColour; }
    juce::Rectangle<int> getTextArea() const noexcept { return textArea; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const tarnwick::midi::Action action;
    SmallButton learnButton {"Learn"};
    ClearButton clearButton;
    juce::ToggleButton reverseToggle {"Reverse"};
    juce::String statusText;
    juce::Colour statusColour;
    juce::Rectangle<int> textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingRow)
};
