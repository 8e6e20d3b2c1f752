// The "Controllers" MIDI page: which controllers are connected, the last message that arrived and the
// switch for the controller lights. Message thread.
#pragma once

#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsSwitch.h"
#include "midi/pages/MidiSettings.h"

class ControllersSection final : public SettingsForm, private juce::ChangeListener
{
public:
    static constexpr int pageWidth = 520;

    ControllersSection();
    ~ControllersSection() override;

    /** The "Connected" text: the open inputs joined by ", ", "None", or "MIDI isn't available". */
    static juce::String connectedText();
    /** The "Last message" text: the controller's last message, else an em dash. */
    static juce::String lastMessageText();

    SettingsSwitch& getLightSwitch() noexcept { return lightSwitch; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    MidiSettings::TabPresence presence;
    SettingsSwitch lightSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllersSection)
};
