// Connects the MIDI controllers to the decks: opens every MIDI input, learns bindings or resolves incoming
// notes, control changes and pitch bends through the mapping into commands for the decks, lights the
// controller's buttons from the decks' state, and keeps the mapping in the settings file and in mapping files.
// The live decks own one and fill its two callbacks; the MIDI pages read its state and listen to its change
// broadcasts. Message thread only, except handleIncomingMidiMessage, which the devices call on their thread.
#pragma once

#include "midi/ControllerMapping.h"
#include "midi/MidiDevices.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class MidiController final : public juce::ChangeBroadcaster,
                             public tarnwick::midi::MidiInputHandler,
                             private juce::Timer
{
public:
    static constexpr int lightIntervalMs = 100;
    /** Mapping files are a few kilobytes; anything above this is refused unread. */
    static constexpr juce::int64 largestMappingFileBytes = 1024 * 1024;
    static inline const juce::String mappingKey {"midi.mapping"};
    static inline const juce::String lightsKey {"midi.lights"};
    /** Where the first small stored mapping that could not be read is kept in the settings (setSettingAside),
        so that nothing the user made is lost. */
    static inline const juce::String unreadableMappingKey {"midi.mapping.unreadable"};
    static inline const juce::String notAMappingMessage {"That file isn't a Tarnwick controller mapping."};
    static inline const juce::String noUsableBindingMessage {
        "That mapping has no binding Tarnwick can use, so your mapping stays as it is."};
    static inline const juce::String tooLargeToKeepMessage {
        "That mapping has more bindings than Tarnwick can keep, so your mapping stays as it is."};
    /** The one input that is never opened: the system's network MIDI session, which is no controller. */
    static inline const juce::String skippedInputName {"Network Session 1"};

    /** Loads the stored mapping and "midi.lights", watches the device list, opens the inputs and starts the
        light timer. */
    explicit MidiController (juce::PropertiesFile& settings, std::unique_ptr<tarnwick::midi::MidiDevices> devices =
                                                                 tarnwick::midi::makeSystemMidiDevices());
    /** Drops messages still on their way, closes inputs and outputs; the lights stay as they are. */
    ~MidiController() override;

    //==============================================================================
    // Set by the live decks right after construction; either may be empty.

    std::function<void (const tarnwick::midi::Command&)> onCommand;
    /** True = lit, false = dark, no value = the action has no light now. */
    std::function<std::optional<bool> (const tarnwick::midi::Action&)> lightState;

    //==============================================================================
    // What the MIDI pages show. Read them freely; change them only through the functions below.

    /** describeMessage of the latest message; empty until the first. */
    juce::String lastMessage;
    tarnwick::midi::Action learnAction;
    bool learning = false;
    tarnwick::midi::Mapping mapping;
    bool lightsEnabled = true;

    //==============================================================================
    // Input

    /** Closes every input and output, then opens and starts every listed input but the skipped one; also
        runs whenever the device list changes. An input back under a new identifier with the name of one that
        had been used counts as used, so its lights come back at the next refresh. Empties the light cache
        and broadcasts. */
    void openInputs();
    /** Device thread: parses and posts the message to the message thread, nothing more. */
    void handleIncomingMidiMessage (const juce::String& inputIdentifier, const juce::MidiMessage& message) override;
    /** Notes, control changes and pitch bends; none for anything else. */
    static std::optional<tarnwick::midi::Message> parseMessage (const juce::MidiMessage& message);
    /** Learns the message's control for the learn action, or resolves it into a command for onCommand. */
    void handleMessage (const tarnwick::midi::Message& message, const juce::String& inputIdentifier);
    /** The open inputs' names, in opening order. */
    juce::StringArray connectedDeviceNames() const;

    //==============================================================================
    // Learning and editing. Each edit saves the mapping and broadcasts.

    /** Starts learning the action, or stops when it is the one being learned. */
    void toggleLearn (const tarnwick::midi::Action& action);
    void setInvert (const tarnwick::midi::Action& action, bool invert);
    /** Switches the action's button light off, then forgets its bindings. */
    void removeBinding (const tarnwick::midi::Action& action);
    /** Switches every light off and forgets every binding; the name stays. */
    void clearAll();

    //==============================================================================
    // Files and storage

    /** A mapping file's bytes, read with a limit; none when it can't be read or is too large to be a mapping. Any
        thread, and never the message thread: the file the DJ chose may be on a drive that doesn't answer. */
    static std::optional<juce::MemoryBlock> readMappingFile (const juce::File& file);
    /** Replaces the mapping with the one in a mapping file's bytes (readMappingFile). Empty on success (the mapping
        is replaced, saved and broadcast), else notAMappingMessage, noUsableBindingMessage for a mapping without a
        binding, or tooLargeToKeepMessage for one whose stored form the settings file could not read back, and nothing
        changes. */
    juce::String importMapping (const std::optional<juce::MemoryBlock>& fileBytes);
    /** Writes the mapping as UTF-8 with CR LF line ends through a temporary file beside the target; false when
        that fails, and then the target is as it was. */
    bool exportMapping (const juce::File& file) const;
    /** Stores the mapping's JSON under mappingKey. */
    void saveMapping();

    //==============================================================================
    // Lights

    /** Stores the choice; switching off sends off to every button. Empties the light cache and broadcasts. */
    void setLightsEnabled (bool enabled);
    /** Sends every mapped button's state that differs from the last one sent, to the outputs of the inputs
        that have been used. Runs every lightIntervalMs. */
    void refreshLights();
    void sendLight (const tarnwick::midi::Binding& binding, bool on);
    void allLightsOff();
    /** The output paired with an input: the output of the same name, else of the same normalised name;
        null when there is none. The answer is kept until the inputs are reopened. */
    tarnwick::midi::MidiOutputPort* outputFor (const juce::String& inputIdentifier);
    /** Lower case without a trailing " output", " input", " out" or " in": "Controller In" and
        "Controller Out" both become "controller". */
    static juce::String normaliseDeviceName (const juce::String& name);

    /** The bytes of a light message: CC value 127 / 0, or note on velocity 127 / note off velocity 0. */
    static juce::MidiMessage lightMessage (const tarnwick::midi::Control& control, bool on);

private:
    struct OpenInput
    {
        juce::MidiDeviceInfo device;
        std::unique_ptr<tarnwick::midi::MidiInputPort> port;
    };

    void timerCallback() override;
    void loadStoredMapping();
    /** The input delivered a learned or mapped message: its lights are kept, also under a new identifier. */
    void markInputUsed (const juce::String& inputIdentifier);
    void closeDevices();

    juce::PropertiesFile& settings;
    std::unique_ptr<tarnwick::midi::MidiDevices> devices;
    std::vector<OpenInput> inputs;
    std::map<juce::String, std::unique_ptr<tarnwick::midi::MidiOutputPort>> outputs;
    /** Inputs that delivered a learned or mapped message; lights go only to their outputs. */
    std::set<juce::String> activeInputs;
    /** The names of those inputs, kept while they are unplugged. */
    std::set<juce::String> usedInputNames;
    std::map<tarnwick::midi::Control, bool> lightCache;
    std::unique_ptr<tarnwick::midi::DeviceListWatch> deviceListWatch;
    /** Messages posted from the device threads hold it weakly and are dropped once it is false or gone. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiController)
};
