/*
 * Drives a deck engine from the test's own thread and prepares the files it loads. The rig owns
 * the engine and looks up the open device through its device manager on each use, so re-opening
 * the device leaves no stale pointer behind. Rendering is synchronous, whereas loads are awaited
 * by polling the deck.
 */
#include "audio/support/EngineRig.h"

#include "model/DataFolder.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
EngineRig::EngineRig (int outputs)
{
    createEngine (outputs);
}

EngineRig::~EngineRig() = default;

void EngineRig::createEngine (int outputs)
{
    // The new engine is fully built before the assignment destroys any previous one.
    engineInstance = std::make_unique<DeckEngine> (std::make_unique<VirtualAudioDeviceType> (outputs));
}

VirtualAudioDevice& EngineRig::device()
{
    auto* device = dynamic_cast<VirtualAudioDevice*> (engineInstance->getDeviceManager().getCurrentAudioDevice());

    // Throws because a fatal gtest assertion can only be used in a function returning void.
    if (device == nullptr)
        throw std::runtime_error ("the engine has no virtual device open");

    return *device;
}

void EngineRig::openDevice (int outputs, const juce::BigInteger& activeOutputs, int blockFrames, double sampleRate)
{
    auto& manager = engineInstance->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = VirtualAudioDeviceType::deviceNameFor (outputs);
    setup.inputDeviceName = {};
    // Otherwise JUCE would choose default channels and ignore the outputChannels mask.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = activeOutputs;
    setup.bufferSize = blockFrames;
    setup.sampleRate = sampleRate;
    const auto error = manager.setAudioDeviceSetup (setup, true);
    // An empty string means success. A failed assertion leaves only this function; the calling
    // test runs on unless it checks for fatal failures.
    ASSERT_TRUE (error.isEmpty()) << error;
}

void EngineRig::render (int frames)
{
    ASSERT_TRUE (device().renderBlock (frames));
}

void EngineRig::renderBlocks (int count, int frames)
{
    for (int block = 0; block < count; ++block)
        render (frames);
}

float EngineRig::output (int deviceChannel, int frame) const
{
    // Repeats the lookup because device() is not const.
    auto* device = dynamic_cast<VirtualAudioDevice*> (engineInstance->getDeviceManager().getCurrentAudioDevice());
    return device->lastOutput().getSample (deviceChannel, frame);
}

juce::File fixtureFolder()
{
    auto folder = dataFolder().getChildFile ("fixtures");
    folder.createDirectory();
    return folder;
}

juce::File writeConstantWav (const juce::String& name, double seconds, float left, float right, double sampleRate)
{
    // Rounded, so a product just under a whole number loses no frame; 0.5 s at 44100 Hz gives
    // 22050.
    const auto frames = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::FloatVectorOperations::fill (audio.getWritePointer (0), left, frames);
    juce::FloatVectorOperations::fill (audio.getWritePointer (1), right, frames);
    const auto file = fixtureFolder().getChildFile (name);
    EXPECT_TRUE (writeAudioFile (file, audio, sampleRate));
    return file;
}

bool loadEnds (const Deck& deck, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Being loaded is not enough, since decoding may still be under way. The state is checked
    // before the deadline, so a finished load returns true even with a timeout of 0.
    while (!deck.loadFailed() && !(deck.isLoaded() && deck.loadProgress() >= 1.0f))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

bool waitUntilDecoded (const Deck& deck, int timeoutMs)
{
    // loadEnds() also returns true for a failed load, hence the second check.
    return loadEnds (deck, timeoutMs) && !deck.loadFailed();
}

bool loadAndDecode (Deck& deck, const juce::File& file, const std::vector<StemFile>& stems,
                    std::optional<BeatGrid> grid, double trackSeconds)
{
    // A refused load returns false at once, without waiting.
    return deck.load (file, stems, grid, trackSeconds) && waitUntilDecoded (deck);
}
} // namespace tarnwick::test
