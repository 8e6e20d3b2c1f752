/*
 * Shows and edits the binding of a single action. The row stores no binding: refresh looks it up
 * in the running controller and turns it into button states, a status text and a colour, which
 * paint then draws. Clicks go the other way, straight to the controller, and the row shows their
 * effect the next time refresh runs. The geometry comes from layoutFor, which resized applies to
 * the buttons and to the text area.
 */
#include "midi/pages/MappingRow.h"

#include "midi/MidiController.h"
#include "midi/pages/MidiSettings.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace
{
const juce::String noBindingText = juce::String::fromUTF8 ("\xe2\x80\x94");

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (std::min (amount, area.getWidth()));
}
} // namespace

// Cuts slices off the right edge, so the order of the calls is the order of the parts. Buttons and
// gaps take 22 + 6 + 64 + 8 + 86 + 8 = 194, so a row 330 wide leaves 136 for the text, with Learn
// at x = 238 and Reverse at x = 144. At 194 or less the text area is empty and paint draws
// nothing.
MappingRow::Layout MappingRow::layoutFor (int width, int height)
{
    Layout layout;
    auto area = juce::Rectangle<int> (0, 0, std::max (0, width), std::max (0, height));
    layout.clear = takeRight (area, 22).withSizeKeepingCentre (20, 20);
    takeRight (area, 6);
    layout.learn = takeRight (area, 64).withSizeKeepingCentre (64, 24);
    takeRight (area, 8);
    layout.reverse = takeRight (area, 86).withSizeKeepingCentre (86, 24);
    takeRight (area, 8);
    layout.text = area;
    return layout;
}

MappingRow::MappingRow (const tarnwick::midi::Action& rowAction)
    : action (rowAction)
{
    clearButton.setTooltip ("Remove this mapping");
    reverseToggle.setColour (juce::ToggleButton::textColourId, Theme::textMuted);
    reverseToggle.setTooltip (tarnwick::midi::controlStyle (action) == tarnwick::midi::ControlStyle::relative
                                  ? "Turn the other way"
                                  : "Flip the direction, e.g. a pitch fader with + at the top");

    learnButton.onClick = [this]
    {
        if (auto* controller = MidiSettings::runningController())
            controller->toggleLearn (action);
    };
    clearButton.onClick = [this]
    {
        if (auto* controller = MidiSettings::runningController())
            controller->removeBinding (action);
    };
    // A ToggleButton flips its state before onClick runs, so this passes on the new value.
    reverseToggle.onClick = [this]
    {
        if (auto* controller = MidiSettings::runningController())
            controller->setInvert (action, reverseToggle.getToggleState());
    };

    addAndMakeVisible (learnButton);
    addAndMakeVisible (clearButton);
    addAndMakeVisible (reverseToggle);
    refresh();
}

void MappingRow::refresh()
{
    using namespace tarnwick::midi;
    const auto* controller = MidiSettings::runningController();

    // Points into the controller's own list, so it is used within this call and not kept.
    const Binding* binding = nullptr;
    bool learningThis = false;
    if (controller != nullptr)
    {
        const auto& bindings = controller->mapping.bindings;
        const auto found = std::find_if (bindings.begin(), bindings.end(),
                                         [this] (const Binding& candidate) { return candidate.action == action; });
        binding = found != bindings.end() ? &*found : nullptr;
        learningThis = controller->learning && controller->learnAction == action;
    }

    const bool isButton = controlStyle (action) == ControlStyle::button;
    learnButton.setButtonText (learningThis ? "Cancel" : "Learn");
    clearButton.setVisible (binding != nullptr);
    // Reverse is offered for a bound action that isn't a button, since a press has no direction to
    // flip.
    reverseToggle.setVisible (binding != nullptr && !isButton);
    if (binding != nullptr)
        reverseToggle.setToggleState (binding->invert, juce::dontSendNotification);

    // Learning comes first: an action that is already bound shows the prompt while it is learned
    // again, although its clear button stays visible.
    if (learningThis)
    {
        statusText = juce::String::fromUTF8 (isButton ? "Press a button\xe2\x80\xa6" : "Move a control\xe2\x80\xa6");
        statusColour = Theme::green;
    }
    else if (binding != nullptr)
    {
        statusText = describeControl (binding->control);
        statusColour = Theme::textMuted;
    }
    else
    {
        statusText = noBindingText;
        statusColour = Theme::textDim;
    }
    repaint();
}

void MappingRow::paint (juce::Graphics& g)
{
    if (textArea.isEmpty())
        return;
    g.setColour (statusColour);
    g.setFont (Theme::monoFont (12.5f, 0));
    g.drawText (statusText, textArea, juce::Justification::centredRight, true);
}

void MappingRow::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    clearButton.setBounds (layout.clear);
    learnButton.setBounds (layout.learn);
    reverseToggle.setBounds (layout.reverse);
    textArea = layout.text;
}
