// A deck engine on a virtual device that the test drives block by block, with helpers to write and load
// fixture files. The device runs at 44.1 kHz with 512-frame blocks unless a test opens it otherwise.
#pragma once

#include "audio/DeckEngine.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwick::test
{
class EngineRig final
{
public:
    /** An engine whose only device type is the virtual one, opening the device with `outputs` outputs. */
    explicit EngineRig (int outputs = 2);
    ~EngineRig();

    DeckEngine& engine() { return *engineInstance; }
    Deck& deck (int index) { return engineInstance->getDeck (index); }
    /** The device the engine has open. */
    VirtualAudioDevice& device();

    /** Re-opens the device: `outputs` outputs of which `activeOutputs` are enabled. */
    void openDevice (int outputs, const juce::BigInteger& activeOutputs, int blockFrames = 512,
                     double sampleRate = 44100.0);

    /** One callback of `frames` frames on this thread; fails the test when the device refuses. */
    void render (int frames = 512);
    void renderBlocks (int count, int frames = 512);

    /** The last block's sample on a device output channel. */
    float output (int deviceChannel, int frame = 0) const;

    /** Destroys the engine (for tests of what it leaves behind). */
    void destroyEngine() { engineInstance.reset(); }
    void createEngine (int outputs);

private:
    std::unique_ptr<DeckEngine> engineInstance;
};

/** A folder for fixture files inside the test's data folder. */
juce::File fixtureFolder();

/** A 16-bit stereo WAV holding constant values. */
juce::File writeConstantWav (const juce::String& name, double seconds, float left, float right,
                             double sampleRate = 44100.0);

/** Waits (without the message loop) until the deck's load has ended, decoded completely or failed; false on
    timeout. */
[[nodiscard]] bool loadEnds (const Deck& deck, int timeoutMs = 60000);

/** As loadEnds; false also when the load failed. */
bool waitUntilDecoded (const Deck& deck, int timeoutMs = 60000);

/** Loads and waits for the decode; false when the load was refused or did not finish. */
bool loadAndDecode (Deck& deck, const juce::File& file, const std::vector<StemFile>& stems = {},
                    std::optional<BeatGrid> grid = {}, double trackSeconds = 0.0);
} // namespace tarnwick::test
