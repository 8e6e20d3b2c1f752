// The adapter between a plug-in of any bus layout and the deck engine's stereo insert slot: a processor with one
// stereo input and one stereo output that owns the plug-in, feeds it the deck's left and right (the mono sum for
// a mono plug-in), runs it with an empty MIDI buffer and copies its output back, or passes the deck through
// untouched while bypassed. Built and destroyed on the message thread; processBlock runs on the audio thread.
#pragma once

#include "fx/host/PluginHost.h"

#include <atomic>

namespace tarnwick
{
class PluginHost::Insert final : public juce::AudioProcessor
{
public:
    explicit Insert (std::unique_ptr<juce::AudioPluginInstance> pluginToWrap);
    ~Insert() override;

    juce::AudioPluginInstance& getPlugin() const noexcept { return *plugin; }

    /** Written on the message thread, read once per block on the audio thread. */
    std::atomic<bool> bypassed {false};

    /** Message thread, before the engine has the insert: prepares the plug-in and runs it through `blocks`
        blocks of silence, bypassed or not, so that a plug-in that breaks in its first blocks does so while the
        host still knows which plug-in is starting. */
    void runFirstBlocks (double sampleRate, int blockFrames, int blocks);

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int blockFrames) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** Feeds the plug-in from the buffer's left and right and copies its output back (any thread that owns
        the insert; no allocation). */
    void runPlugin (juce::AudioBuffer<float>& buffer);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int pluginChannels = 2;
    juce::AudioBuffer<float> workBuffer;
    juce::MidiBuffer midiBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Insert)
};
} // namespace tarnwick
