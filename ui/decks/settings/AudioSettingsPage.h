// The "Audio" page of the settings window's "General" tab: the output device that plays the master (the
// speakers, on outputs 1–2), the output pair of the headphone cue, the headphone level, whether library
// previews play in the headphones only, and a button to the framework's device dialog. It works on the
// engine's device manager and, for what belongs to the live decks, on the running LiveDecks; the live decks
// screen registers it. Message thread only.
#pragma once

#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsSwitch.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppState;

namespace tarnwick
{
class DeckEngine;
}

class AudioSection final : public SettingsForm, public juce::ChangeListener
{
public:
    /** A list that calls `onOpen` just before it shows its items. */
    class DeviceList final : public juce::ComboBox
    {
    public:
        std::function<void()> onOpen;
        void showPopup() override
        {
            if (onOpen)
                onOpen();
            juce::ComboBox::showPopup();
        }
    };

    /** Makes the system's device types (ALSA, JACK...), for the look for devices plugged in since the start. */
    using DeviceTypeFinder = std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)>;

    static constexpr int pageWidth = 520;
    static inline const juce::String switchFailedTitle {"Couldn't switch output"};

    explicit AudioSection (AppState& appState);
    ~AudioSection() override;

    /** Any change of the device manager: the lists are built again. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Fills both lists and the controls from the device manager, the engine and the running decks. On the
        silent output the speakers list offers every other type's devices too. */
    void rebuildOutputs();
    /** When the opening list: every type looks for its devices again, and on the silent output the system's
        types that now offer an output join the device manager. */
    void lookForDevices();
    /** The speakers list's choice: pauses the decks and the preview, then opens the chosen device. */
    void switchOutput();
    /** The headphones list's choice, handed to the running decks. */
    void setHeadphoneOutput();
    void levelChanged();
    void previewSwitchClicked();
    void showDeviceDialog();

    DeviceList speakers;
    juce::ComboBox headphones;
    juce::StringArray outputNames;
    juce::StringArray outputTypes; // the device type of each entry of outputNames
    DeviceTypeFinder findSystemDeviceTypes;
    juce::Array<int> pairs; // by headphones entry: −1 for "Off", else the pair's first output channel
    juce::Slider level;
    SettingsSwitch previewSwitch;
    juce::TextButton deviceButton {juce::String::fromUTF8 ("Sample rate and buffer size\xe2\x80\xa6")};

private:
    AppState& state;
    tarnwick::DeckEngine& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSection)
};

namespace AudioSettings
{
/** Registers the page: tab "General", title "Audio", order 0 (again, in place, when called again). */
void registerSection();

/** The device dialog, when it is open: it listens to the engine's device manager, so it is closed before
    the engine goes (closeDeviceDialog). */
juce::Component* openDeviceDialog();
void closeDeviceDialog();
} // namespace AudioSettings
