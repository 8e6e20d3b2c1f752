// A MIDI page listing actions ("Deck A", "Deck B", "Mixer and library"): one labelled MappingRow per
// action, all refreshed whenever the running controller broadcasts a change. Message thread.
#pragma once

#include "app/settings/SettingsForm.h"
#include "midi/ControllerMapping.h"
#include "midi/pages/MappingRow.h"
#include "midi/pages/MidiSettings.h"

#include <vector>

class ActionSection final : public SettingsForm, private juce::ChangeListener
{
public:
    static constexpr int pageWidth = 520;
    static constexpr int rowControlWidth = 330;
    static constexpr int rowHeight = 40;

    explicit ActionSection (const std::vector<tarnwick::midi::Action>& actions);
    ~ActionSection() override;

    /** The rows in action order; the form owns them. */
    const std::vector<MappingRow*>& getMappingRows() const noexcept { return rows; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    MidiSettings::TabPresence presence;
    std::vector<MappingRow*> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionSection)
};
