#include "midi/MidiController.h"

#include "model/PropertiesFileCheck.h"
#include "model/SettingAside.h"
#include "model/UnreadableData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace tarnwick::midi;

namespace
{
constexpr int exportBufferBytes = 16384;
constexpr int onVelocity = 127;

/** Every line feed that does not already follow a carriage return gets one. */
juce::String withCrLfLineEnds (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
    {
        if (*c == '\n' && previous != '\r')
            result << '\r';
        result << *c;
        previous = *c;
    }
    return result;
}

/** At most `limit` + 1 bytes of the file, so that a longer file is known to be too long without reading it
    all; empty when it cannot be read. */
juce::MemoryBlock readUpTo (const juce::File& file, juce::int64 limit)
{
    juce::MemoryBlock data;
    juce::FileInputStream in (file);
    if (in.openedOk())
        in.readIntoMemoryBlock (data, static_cast<ssize_t> (limit + 1));
    return data;
}
} // namespace

MidiController::MidiController (juce::PropertiesFile& settingsFile, std::unique_ptr<MidiDevices> midiDevices)
    : settings (settingsFile)
    , devices (std::move (midiDevices))
{
    loadStoredMapping();
    lightsEnabled = settings.getBoolValue (lightsKey, true);
    deviceListWatch = devices->watchDeviceList ([this] { openInputs(); });
    openInputs();
    startTimer (lightIntervalMs);
}

MidiController::~MidiController()
{
    alive->store (false);
    stopTimer();
    closeDevices();
    deviceListWatch.reset();
}

void MidiController::loadStoredMapping()
{
    const auto stored = settings.getValue (mappingKey);
    if (const auto loaded = Mapping::fromJson (stored))
    {
        mapping = *loaded;
        return;
    }
    if (stored.isEmpty())
        return;

    // The empty mapping is used and would be saved over this text at the first edit: keep it first.
    const auto kept = tarnwick::setSettingAside (settings, mappingKey, stored);
    if (kept.isNew)
        tarnwick::reportUnreadableData ("The stored MIDI mapping couldn't be read. It is kept " + kept.where +
                                        ", and the controller starts with an empty mapping.");
    std::printf ("[midi] couldn't read the stored mapping; kept it %s\n", kept.where.toRawUTF8());
    std::fflush (stdout);
}

void MidiController::closeDevices()
{
    for (auto& input : inputs)
        input.port->stop();
    inputs.clear();
    outputs.clear();
}

//==============================================================================
void MidiController::openInputs()
{
    closeDevices();
    for (const auto& device : devices->inputs())
    {
        if (device.name == skippedInputName)
            continue;
        if (auto port = devices->openInput (device.identifier, *this))
        {
            port->start();
            inputs.push_back ({device, std::move (port)});
            // A controller plugged back in may come under a new identifier: it is the same device to the user.
            if (usedInputNames.count (device.name) != 0)
                activeInputs.insert (device.identifier);
        }
    }
    lightCache.clear(); // every light is sent again, to whatever output has appeared
    sendChangeMessage();
}

void MidiController::handleIncomingMidiMessage (const juce::String& inputIdentifier, const juce::MidiMessage& midi)
{
    const auto message = parseMessage (midi);
    if (!message)
        return;

    juce::MessageManager::callAsync (
        [this, weakAlive = std::weak_ptr<std::atomic<bool>> (alive), parsed = *message, inputIdentifier]
        {
            if (const auto flag = weakAlive.lock(); flag != nullptr && flag->load())
                handleMessage (parsed, inputIdentifier);
        });
}

std::optional<Message> MidiController::parseMessage (const juce::MidiMessage& midi)
{
    const auto* bytes = midi.getRawData();
    if (midi.getRawDataSize() < 1)
        return std::nullopt;
    const int channel = bytes[0] < 0xf0 ? (bytes[0] & 0x0f) : 0;

    if (midi.isNoteOn (false))
        return Message {ControlKind::note, channel, midi.getNoteNumber(), midi.getVelocity()};
    if (midi.isNoteOff (true)) // a note on with velocity 0 is a note off; a note off's velocity is ignored
        return Message {ControlKind::note, channel, midi.getNoteNumber(), 0};
    if (midi.isController())
        return Message {ControlKind::cc, channel, midi.getControllerNumber(), midi.getControllerValue()};
    if (midi.isPitchWheel())
        return Message {ControlKind::pitchBend, channel, 0, midi.getPitchWheelValue()};
    return std::nullopt;
}

void MidiController::handleMessage (const Message& message, const juce::String& inputIdentifier)
{
    lastMessage = describeMessage (message);

    if (!learning)
    {
        sendChangeMessage(); // the last-message text changed, mapped or not
        const auto command = mapping.resolve (message);
        if (!command)
            return;
        markInputUsed (inputIdentifier);
        if (onCommand)
            onCommand (*command);
        return;
    }

    // A key released after the Learn click is not what the user means to learn.
    if (message.kind == ControlKind::note && message.value == 0)
        return;

    auto encoding = Encoding::absolute;
    if (controlStyle (learnAction) == ControlStyle::relative && message.kind == ControlKind::cc)
    {
        // An encoder sending 64 ± n reads as offset 64; one sending small steps up and 128 − n down as
        // two's complement. Only the first value of a turn is seen.
        encoding =
            message.value >= 33 && message.value <= 95 ? Encoding::relativeOffset64 : Encoding::relativeTwosComplement;
    }
    mapping.add ({message.control(), learnAction, encoding, false});

    learning = false;
    markInputUsed (inputIdentifier);
    lightCache.clear();
    saveMapping();
    sendChangeMessage();
}

void MidiController::markInputUsed (const juce::String& inputIdentifier)
{
    activeInputs.insert (inputIdentifier);
    for (const auto& input : inputs)
        if (input.device.identifier == inputIdentifier)
            usedInputNames.insert (input.device.name);
}

juce::StringArray MidiController::connectedDeviceNames() const
{
    juce::StringArray names;
    for (const auto& input : inputs)
        names.add (input.device.name);
    return names;
}

//==============================================================================
void MidiController::toggleLearn (const Action& action)
{
    if (learning && learnAction == action)
    {
        learning = false;
        learnAction = {};
    }
    else
    {
        learnAction = action;
        learning = true;
    }
    sendChangeMessage();
}

void MidiController::setInvert (const Action& action, bool invert)
{
    for (auto& binding : mapping.bindings)
        if (binding.action == action)
            binding.invert = invert;
    saveMapping();
    sendChangeMessage();
}

void MidiController::removeBinding (const Action& action)
{
    // Only buttons carry a light: an "off" sent to a fader's or an encoder's control could move it.
    const auto& bindings = mapping.bindings;
    const auto first = std::find_if (bindings.begin(), bindings.end(),
                                     [&action] (const Binding& binding) { return binding.action == action; });
    if (first != bindings.end() && controlStyle (action) == ControlStyle::button)
        sendLight (*first, false);

    std::erase_if (mapping.bindings, [&action] (const Binding& binding) { return binding.action == action; });
    saveMapping();
    sendChangeMessage();
}

void MidiController::clearAll()
{
    allLightsOff();
    mapping.bindings.clear();
    saveMapping();
    sendChangeMessage();
}

//==============================================================================
std::optional<juce::MemoryBlock> MidiController::readMappingFile (const juce::File& file)
{
    if (file.getSize() > largestMappingFileBytes)
        return std::nullopt;

    // Read with a limit too, in case the file grew since its size was asked.
    auto data = readUpTo (file, largestMappingFileBytes);
    if (static_cast<juce::int64> (data.getSize()) > largestMappingFileBytes)
        return std::nullopt;
    return data;
}

juce::String MidiController::importMapping (const std::optional<juce::MemoryBlock>& fileBytes)
{
    if (!fileBytes)
        return notAMappingMessage;

    // UTF-8, or whatever a byte-order mark says.
    const auto& data = *fileBytes;
    const auto text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));
    const auto imported = Mapping::fromJson (text);
    if (!imported)
        return notAMappingMessage;
    if (imported->bindings.empty())
        return noUsableBindingMessage; // replacing the user's mapping with nothing is never what they meant
    // Saved, it must read back at the next start, or it would be left out of the settings then.
    if (tarnwick::storedValueProblem (mappingKey, imported->toStoredJson()).isNotEmpty())
        return tooLargeToKeepMessage;

    allLightsOff(); // the old mapping's buttons
    mapping = *imported;
    saveMapping();
    sendChangeMessage();
    return {};
}

bool MidiController::exportMapping (const juce::File& file) const
{
    const auto text = withCrLfLineEnds (mapping.toJson());

    // Deleted again by its destructor unless it has become the target.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    const auto byteCount = text.getNumBytesAsUTF8();
    {
        juce::FileOutputStream out (temporary.getFile(), exportBufferBytes);
        if (out.failedToOpen())
            return false;
        const bool written = out.write (text.toRawUTF8(), byteCount); // no byte-order mark
        out.flush();
        if (!written || out.getStatus().failed())
            return false;
    }
    // The stream takes a short write on a full disk for success, so count what arrived.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (byteCount))
        return false;

    // A rename replaces the target in one step; the framework's move deletes the target first, which a
    // failed move would leave missing.
    std::error_code error;
    std::filesystem::rename (temporary.getFile().getFullPathName().toStdString(), file.getFullPathName().toStdString(),
                             error);
    return !error;
}

void MidiController::saveMapping()
{
    settings.setValue (mappingKey, mapping.toStoredJson());
}

//==============================================================================
void MidiController::setLightsEnabled (bool enabled)
{
    lightsEnabled = enabled;
    settings.setValue (lightsKey, enabled);
    if (!enabled)
        allLightsOff();
    lightCache.clear();
    sendChangeMessage();
}

void MidiController::timerCallback()
{
    refreshLights();
}

void MidiController::refreshLights()
{
    if (!lightsEnabled || activeInputs.empty() || !lightState)
        return;

    for (const auto& binding : mapping.bindings)
    {
        if (controlStyle (binding.action) != ControlStyle::button || binding.control.kind == ControlKind::pitchBend)
            continue;
        const auto state = lightState (binding.action);
        if (!state)
            continue;
        const auto cached = lightCache.find (binding.control);
        if (cached == lightCache.end() || cached->second != *state)
            sendLight (binding, *state);
    }
}

juce::MidiMessage MidiController::lightMessage (const Control& control, bool on)
{
    const auto channel = static_cast<juce::uint8> (std::clamp (control.channel, 0, 15));
    const auto number = static_cast<juce::uint8> (control.number & 0x7f);
    if (control.kind == ControlKind::cc)
        return juce::MidiMessage (0xb0 | channel, number, on ? onVelocity : 0);
    if (on)
        return juce::MidiMessage (0x90 | channel, number, onVelocity);
    return juce::MidiMessage (0x80 | channel, number, 0);
}

void MidiController::sendLight (const Binding& binding, bool on)
{
    if (binding.control.kind == ControlKind::pitchBend)
        return;

    lightCache[binding.control] = on;
    const auto message = lightMessage (binding.control, on);
    for (const auto& identifier : activeInputs)
        if (auto* output = outputFor (identifier))
            output->send (message);
}

void MidiController::allLightsOff()
{
    // A copy: sending never changes the mapping, but the loop must not depend on that.
    const auto bindings = mapping.bindings;
    for (const auto& binding : bindings)
        if (controlStyle (binding.action) == ControlStyle::button)
            sendLight (binding, false);
}

MidiOutputPort* MidiController::outputFor (const juce::String& inputIdentifier)
{
    if (const auto known = outputs.find (inputIdentifier); known != outputs.end())
        return known->second.get(); // null too: a failed search waits for the inputs to be reopened

    juce::String inputName;
    for (const auto& device : devices->inputs())
        if (device.identifier == inputIdentifier)
        {
            inputName = device.name;
            break;
        }

    std::unique_ptr<MidiOutputPort> output;
    if (inputName.isNotEmpty())
    {
        const auto outputDevices = devices->outputs();
        for (const auto& device : outputDevices)
            if (device.name == inputName)
            {
                output = devices->openOutput (device.identifier);
                break;
            }
        if (output == nullptr)
        {
            const auto wanted = normaliseDeviceName (inputName);
            for (const auto& device : outputDevices)
                if (normaliseDeviceName (device.name) == wanted)
                {
                    output = devices->openOutput (device.identifier);
                    break;
                }
        }
    }

    auto* result = output.get();
    outputs[inputIdentifier] = std::move (output);
    return result;
}

juce::String MidiController::normaliseDeviceName (const juce::String& name)
{
    auto normalised = name.toLowerCase();
    for (const char* suffix : {" output", " input", " out", " in"})
        if (normalised.endsWith (suffix))
            normalised = normalised.dropLastCharacters (static_cast<int> (std::strlen (suffix)));
    return normalised.trim();
}
