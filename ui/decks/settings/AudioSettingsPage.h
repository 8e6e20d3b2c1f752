// The "Audio" page of the settings window's "General" tab: the output device that plays the master (the
// speakers, on outputs 1–2), the output pair of the headphone cue, the headphone level, whether library
// previews play in the headphones only, and a button to the framework's device dialog. It works on the
// engine's device manager and, for what belongs to the live decks, on the running LiveDecks; the live decks
// screen registers it. Message thread only.
#pragma once

#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

namespace tarnwick
{
class DeckEngine;
}

class AudioSection final : public SettingsForm, public juce::ChangeListener
{
public:
    static constexpr int pageWidth = 520;
    static inline const juce::String switchFailedTitle {"Couldn't switch output"};

    explicit AudioSection (AppState& appState);
    ~AudioSection() override;

    /** Any change of the device manager: the lists are built again. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Fills both lists and the controls from the device manager, the engine and the running decks. */
    void rebuildOutputs();
    /** The speakers list's choice: pauses the decks and the preview, then opens the chosen device. */
    void switchOutput();
    /** The headphones list's choice, handed to the running decks. */
    void setHeadphoneOutput();
    void levelChanged();
    void previewSwitchClicked();
    void showDeviceDialog();

    juce::ComboBox speakers;
    juce::ComboBox headphones;
    juce::StringArray outputNames;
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
} // namespace AudioSettings
