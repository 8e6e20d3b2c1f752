/*
 * Shows two texts and a light switch, each read from whichever controller MidiSettings returns at
 * that moment. The texts are worked out on request and not stored, while the switch keeps its own
 * copy of lightsEnabled. A click carries the switch's state to the controller; a broadcast carries
 * the controller's state back to the switch and repaints the page.
 */
#include "midi/pages/ControllersSection.h"

#include "midi/MidiController.h"
#include "ui/theme/Theme.h"

ControllersSection::ControllersSection()
{
    addValue (
        "Connected", [] { return connectedText(); }, Theme::textDim);
    addValue (
        "Last message", [] { return lastMessageText(); }, Theme::textDim);

    const auto* controller = MidiSettings::runningController();
    // Without a controller the switch shows on, the same state the click handler falls back to.
    lightSwitch.setToggleState (controller == nullptr || controller->lightsEnabled, juce::dontSendNotification);
    lightSwitch.onClick = [this]
    {
        if (auto* running = MidiSettings::runningController())
            running->setLightsEnabled (lightSwitch.getToggleState());
        else
            lightSwitch.setToggleState (true, juce::dontSendNotification); // nothing to switch: stays on
    };
    addRow ("Light up mapped buttons", &lightSwitch, 60, 44);

    addParagraph ("No MIDI controller? Plug one in over USB; it shows up here straight away. To map a control, "
                  "click Learn, then press, turn or move it on your controller. Controllers that light their "
                  "buttons when they receive the same note or CC show play, cue, sync, hot cues, loops and stems.");

    if (auto* running = MidiSettings::runningController())
        running->addChangeListener (this);
    // The height depends on the rows and the paragraph, so the size is set after they have been
    // added.
    setSize (pageWidth, contentHeight (pageWidth));
}

ControllersSection::~ControllersSection()
{
    if (auto* controller = MidiSettings::runningController())
        controller->removeChangeListener (this);
}

juce::String ControllersSection::connectedText()
{
    const auto* controller = MidiSettings::runningController();
    if (controller == nullptr)
        return "MIDI isn't available";
    const auto names = controller->connectedDeviceNames();
    return names.isEmpty() ? juce::String ("None") : names.joinIntoString (", ");
}

juce::String ControllersSection::lastMessageText()
{
    const auto* controller = MidiSettings::runningController();
    if (controller != nullptr && controller->lastMessage.isNotEmpty())
        return controller->lastMessage;
    return juce::String::fromUTF8 ("\xe2\x80\x94");
}

// The switch is set without notification: otherwise its onClick would run and send the value
// straight back to the controller.
void ControllersSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Lights switched elsewhere (another open window, a test) show here too.
    if (const auto* controller = MidiSettings::runningController())
        lightSwitch.setToggleState (controller->lightsEnabled, juce::dontSendNotification);
    repaint();
}
