/*
 * Fits a plug-in of any channel count into a stereo slot. The audio thread's processBlock and the
 * start-up run in runFirstBlocks both go through runPlugin, which copies the block into a work
 * buffer, lets the plug-in process it in place and copies the result back. prepareToPlay must come
 * first, because it sizes that buffer and sets the channel count runPlugin relies on.
 */
#include "fx/host/PluginInsert.h"

#include "audio/FiniteSamples.h"

namespace tarnwick
{
namespace
{
constexpr int midiBytesReserved = 256;
}

PluginHost::Insert::Insert (std::unique_ptr<juce::AudioPluginInstance> pluginToWrap)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , plugin (std::move (pluginToWrap))
{
    jassert (plugin != nullptr);
}

PluginHost::Insert::~Insert()
{
    midiBuffer.clear();
    workBuffer.setSize (0, 0);
    plugin.reset();
}

const juce::String PluginHost::Insert::getName() const
{
    return plugin->getName();
}

void PluginHost::Insert::prepareToPlay (double sampleRate, int blockFrames)
{
    // The plug-in's own getSampleRate and getBlockSize follow this call, not prepareToPlay.
    plugin->setRateAndBufferSizeDetails (sampleRate, blockFrames);
    plugin->prepareToPlay (sampleRate, blockFrames);

    // A processor works in place, so its buffer needs the larger of its input and output counts: 4
    // in and 2 out gives 4. A mono plug-in gives 1, though the work buffer still gets 2 channels.
    pluginChannels = juce::jmax (1, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    const auto channels = juce::jmax (pluginChannels, 2);

    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != blockFrames)
    {
        workBuffer.setSize (channels, blockFrames, false, false, true);
        workBuffer.clear();
    }

    midiBuffer.ensureSize (midiBytesReserved);
}

void PluginHost::Insert::releaseResources()
{
    plugin->releaseResources();
}

void PluginHost::Insert::runFirstBlocks (double sampleRate, int blockFrames, int blocks)
{
    setRateAndBufferSizeDetails (sampleRate, blockFrames);
    prepareToPlay (sampleRate, blockFrames);

    juce::AudioBuffer<float> silence (2, blockFrames);

    for (int block = 0; block < blocks; ++block)
    {
        silence.clear();
        runPlugin (silence);
    }
}

void PluginHost::Insert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Audio thread
    if (!bypassed.load (std::memory_order_relaxed))
        runPlugin (buffer);
}

void PluginHost::Insert::runPlugin (juce::AudioBuffer<float>& buffer)
{
    // The work buffer and the MIDI buffer were sized in prepareToPlay.
    const auto numFrames = buffer.getNumSamples();

    // A block longer than the prepared size leaves the deck's audio unprocessed, since growing the
    // buffer here would allocate on the audio thread.
    if (numFrames > workBuffer.getNumSamples() || buffer.getNumChannels() < 2)
        return;

    // A view into the work buffer, as long as this block: 128 frames of a prepared 512. Clearing
    // it keeps the last block's output out of channels that get no input below, such as a side
    // chain.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), pluginChannels, numFrames);
    work.clear();

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    const auto outputs = plugin->getTotalNumOutputChannels();
    // A plug-in with stereo input but a single output also gets the sum; otherwise the right side
    // would be lost.
    const auto monoFeed =
        (plugin->getBusCount (true) > 0 && plugin->getChannelCountOfBus (true, 0) == 1) || outputs == 1;

    if (monoFeed)
    {
        auto* mono = work.getWritePointer (0);

        for (int frame = 0; frame < numFrames; ++frame)
            mono[frame] = 0.5f * left[frame] + 0.5f * right[frame];
    }
    else
    {
        for (int channel = 0; channel < juce::jmin (pluginChannels, 2); ++channel)
            work.copyFrom (channel, 0, buffer, channel, 0, numFrames);
    }

    // A plug-in cannot be reset from the audio thread, so a NaN or infinity never reaches it (it could stay in
    // its state for good), and whatever it gives back that is not finite is silence.
    zeroNonFiniteSamples (work.getArrayOfWritePointers(), juce::jmin (pluginChannels, 2), numFrames);

    midiBuffer.clear();
    plugin->processBlock (work, midiBuffer);

    // Without outputs the deck's buffer has not been written yet, so its dry signal goes on.
    if (outputs < 1)
        return;

    zeroNonFiniteSamples (work.getArrayOfWritePointers(), juce::jmin (outputs, 2), numFrames);

    buffer.copyFrom (0, 0, work, 0, 0, numFrames);
    // A single output goes to both sides.
    buffer.copyFrom (1, 0, work, outputs >= 2 ? 1 : 0, 0, numFrames);
}

double PluginHost::Insert::getTailLengthSeconds() const
{
    return plugin->getTailLengthSeconds();
}

void PluginHost::Insert::getStateInformation (juce::MemoryBlock& destination)
{
    plugin->getStateInformation (destination);
}

void PluginHost::Insert::setStateInformation (const void* data, int sizeInBytes)
{
    plugin->setStateInformation (data, sizeInBytes);
}
} // namespace tarnwick
