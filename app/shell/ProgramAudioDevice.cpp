/*
 * Decides whether the program needs a silent output and keeps that output's clock running. The
 * probe looks through ALSA and JACK, and only when neither lists an output does it return the
 * silent device type, which creates its device by name. The clock keeper then starts the clock of
 * a virtual device at once and after each change the engine's device manager reports; with a real
 * device both attempts do nothing.
 */
#include "app/shell/ProgramAudioDevice.h"

#include "platform/QuietAudioProbing.h"
#include "platform/SilentOutput.h"
#include "platform/virtual/VirtualAudioDevice.h"

SilentOutputDeviceType::SilentOutputDeviceType()
    : juce::AudioIODeviceType (tarnwick::silentOutput::typeName)
{
}

juce::StringArray SilentOutputDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : juce::StringArray (tarnwick::silentOutput::deviceName);
}

int SilentOutputDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Index 0 is the single output; null, a question about inputs or another device's name gives
    // -1.
    return device != nullptr && !asInput && device->getName() == tarnwick::silentOutput::deviceName ? 0 : -1;
}

juce::AudioIODevice* SilentOutputDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName != tarnwick::silentOutput::deviceName)
        return nullptr;
    // The caller owns it; its clock is started by VirtualDeviceClockKeeper.
    return new tarnwick::VirtualAudioDevice (outputDeviceName, getTypeName(), outputCount);
}

namespace
{
bool systemOffersAnOutput()
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    // The factory returns null where JUCE has no such backend; otherwise the array takes
    // ownership.
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add (jack);

    for (auto* type : types)
    {
        // JUCE requires a scan before the names of a type may be asked for.
        type->scanForDevices();
        if (!type->getDeviceNames (false).isEmpty())
            return true;
    }
    return false;
}
} // namespace

std::unique_ptr<juce::AudioIODeviceType> virtualDeviceTypeWhenNoOutput()
{
    tarnwick::platform::quietenAudioProbing();
    // The probe's types are destroyed by the time it returns, so the second quieting has to come
    // after this line and before either return.
    const bool found = systemOffersAnOutput();
    // The framework's ALSA type puts the library's printing handler back when it goes: quiet it again.
    tarnwick::platform::quietenAudioProbing();
    if (found)
        return nullptr;
    return std::make_unique<SilentOutputDeviceType>();
}

bool startVirtualDeviceClock (tarnwick::DeckEngine& engine)
{
    // The cast also gives null when no device is open at all.
    auto* device = dynamic_cast<tarnwick::VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());
    if (device == nullptr)
        return false;
    device->startClock();
    return true;
}

VirtualDeviceClockKeeper::VirtualDeviceClockKeeper (tarnwick::DeckEngine& engineToWatch)
    : engine (engineToWatch)
{
    // A device opened before this point may send no further change message, so its clock is
    // started here and not only in the callback.
    startVirtualDeviceClock (engine);
    engine.getDeviceManager().addChangeListener (this);
}

VirtualDeviceClockKeeper::~VirtualDeviceClockKeeper()
{
    engine.getDeviceManager().removeChangeListener (this);
}

void VirtualDeviceClockKeeper::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A running clock ignores the second start.
    startVirtualDeviceClock (engine);
}
