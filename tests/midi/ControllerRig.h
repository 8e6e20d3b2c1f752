// A MidiController on fake devices and a settings file in the test's own data folder, recording the commands it hands
// on and counting its change broadcasts. Built and used on the message thread (the test's thread).
#pragma once

#include "FakeMidiDevices.h"
#include "midi/MidiController.h"
#include "model/DataFolder.h"
#include "support/MessagePump.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::test
{
class ControllerRig final : private juce::ChangeListener
{
public:
    ControllerRig()
        : settingsFile (dataFolder().getChildFile ("settings.xml"))
    {
        reopenSettings();
    }

    ~ControllerRig() override
    {
        destroy();
        settings.reset();
        settingsFile.deleteFile();
        // Mappings kept aside beside the settings, so that the next rig starts as a first start does.
        for (const auto& kept : settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                                  "midi.mapping.unreadable*"))
            kept.deleteFile();
    }

    /** Settings as a new start of the program reads them (the controller must not exist). */
    void reopenSettings()
    {
        if (settings != nullptr)
            settings->saveIfNeeded();
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (settingsFile, options);
    }

    MidiController& create()
    {
        controller = std::make_unique<MidiController> (*settings, devices.makeDevices());
        controller->addChangeListener (this);
        controller->onCommand = [this] (const midi::Command& command) { commands.push_back (command); };
        controller->lightState = [this] (const midi::Action& action) -> std::optional<bool>
        {
            for (const auto& [lit, state] : lights)
                if (lit == action)
                    return state;
            return std::nullopt;
        };
        return *controller;
    }

    void destroy()
    {
        if (controller != nullptr)
            controller->removeChangeListener (this);
        controller.reset();
    }

    /** Runs every message posted so far, and then the broadcasts those posted in turn: posted messages are
        handled in order, so once a marker posted last has run, everything before it has. */
    static void drain()
    {
        for (int round = 0; round < 2; ++round)
        {
            auto reached = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([reached] { *reached = true; });
            pumpUntil ([reached] { return *reached; });
        }
    }

    /** Delivers from a device thread, then lets the controller handle what arrived. */
    void deliver (const juce::String& inputIdentifier, const std::vector<juce::MidiMessage>& messages)
    {
        devices.deliverFromDeviceThread (inputIdentifier, messages);
        drain();
    }

    void setLight (const midi::Action& action, std::optional<bool> state)
    {
        for (auto& entry : lights)
            if (entry.first == action)
            {
                entry.second = state;
                return;
            }
        lights.emplace_back (action, state);
    }

    FakeMidiSystem devices;
    juce::File settingsFile;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<MidiController> controller;
    std::vector<midi::Command> commands;
    std::vector<std::pair<midi::Action, std::optional<bool>>> lights;
    int changes = 0;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
};

inline juce::MidiMessage noteOn (int channelIndex, int note, int velocity)
{
    return juce::MidiMessage (0x90 | channelIndex, note, velocity);
}
inline juce::MidiMessage noteOff (int channelIndex, int note, int velocity = 64)
{
    return juce::MidiMessage (0x80 | channelIndex, note, velocity);
}
inline juce::MidiMessage controlChange (int channelIndex, int number, int value)
{
    return juce::MidiMessage (0xb0 | channelIndex, number, value);
}
inline juce::MidiMessage pitchWheel (int channelIndex, int value)
{
    return juce::MidiMessage (0xe0 | channelIndex, value & 0x7f, (value >> 7) & 0x7f);
}
} // namespace tarnwick::test
