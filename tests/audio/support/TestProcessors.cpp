/*
 * Implements an insert and a source that record how they are driven. Preparation and processing
 * store what they saw in atomics, which a test can read from another thread while audio runs. The
 * insert can also be told to stall inside one block, and the source fills its stretch with fixed
 * values that are easy to recognise in a mix.
 */
#include "audio/support/TestProcessors.h"

namespace tarnwick::test
{
TestInsert::TestInsert (int channels, bool invertPolarity)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (channels), true)
                                .withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (channels), true))
    , invert (invertPolarity)
{
}

void TestInsert::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate.store (sampleRate);
    preparedBlockFrames.store (maximumExpectedSamplesPerBlock);
}

void TestInsert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The exchange takes the request and resets it in one step, so one request stalls one block.
    // Setting entered before the sleep lets another thread wait until processing is really stuck.
    if (const auto sleep = sleepMs.exchange (0); sleep > 0)
    {
        entered.store (true);
        juce::Thread::sleep (sleep);
    }

    // Channels past the first pair are checked on arrival, before the gain. One non-zero sample
    // clears the flag for good.
    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        if (buffer.getMagnitude (channel, 0, buffer.getNumSamples()) != 0.0f)
            extraChannelsWereSilent.store (false);

    if (invert)
        buffer.applyGain (-1.0f);

    // Load and store are separate steps, so this maximum relies on one thread processing at a
    // time.
    largestBlockFrames.store (juce::jmax (largestBlockFrames.load(), buffer.getNumSamples()));
    blocksProcessed.fetch_add (1);
}

void ConstantSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    preparedBlockFrames.store (samplesPerBlockExpected);
    preparedSampleRate.store (sampleRate);
    prepares.fetch_add (1);
}

void ConstantSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Clearing covers the stretch in every channel, so channels past the second stay silent. The
    // buffer needs at least two channels for the fills.
    info.buffer->clear (info.startSample, info.numSamples);
    juce::FloatVectorOperations::fill (info.buffer->getWritePointer (0, info.startSample), left, info.numSamples);
    juce::FloatVectorOperations::fill (info.buffer->getWritePointer (1, info.startSample), right, info.numSamples);
    blocksRendered.fetch_add (1);
}
} // namespace tarnwick::test
