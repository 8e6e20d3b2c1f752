#include "app/shell/ProgramAudioDevice.h"

#include "platform/virtual/VirtualAudioDevice.h"

std::unique_ptr<juce::AudioIODeviceType> virtualDeviceTypeWhenNoOutput()
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add (jack);

    for (auto* type : types)
    {
        type->scanForDevices();
        if (!type->getDeviceNames (false).isEmpty())
            return nullptr;
    }
    return std::make_unique<tarnwick::VirtualAudioDeviceType> (8);
}

bool startVirtualDeviceClock (tarnwick::DeckEngine& engine)
{
    auto* device = dynamic_cast<tarnwick::VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());
    if (device == nullptr)
        return false;
    device->startClock();
    return true;
}

VirtualDeviceClockKeeper::VirtualDeviceClockKeeper (tarnwick::DeckEngine& engineToWatch)
    : engine (engineToWatch)
{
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
