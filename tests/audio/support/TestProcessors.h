// Stand-ins for what the engine hosts: an effect insert (inverting polarity, optionally sleeping inside its
// processing to imitate a stuck plug-in) and an auxiliary source that plays constant values.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace tarnwick::test
{
// Passes its input through in place, negated when inverting, so a test can tell from the sign
// whether the insert was in the signal path.
class TestInsert final : public juce::AudioProcessor
{
public:
    // Input and output get the same layout of this many channels, both enabled from the start.
    explicit TestInsert (int channels = 2, bool invertPolarity = true);

    /** The next processBlock sets `entered` and sleeps this long before processing. */
    void sleepInNextBlock (int milliseconds) { sleepMs.store (milliseconds); }

    // Set once a requested sleep begins and not reset here, so a test that stalls the insert twice
    // has to clear it in between.
    std::atomic<bool> entered {false};
    // Raised at the very end of processBlock. A block that is still sleeping isn't counted, and
    // once the count has risen, the other records for that block are in place.
    std::atomic<int> blocksProcessed {0};
    std::atomic<int> largestBlockFrames {0};
    // Starts true, so it proves something only after blocks with more than two channels have been
    // processed.
    std::atomic<bool> extraChannelsWereSilent {true};
    // Zero until prepareToPlay has run; afterwards the values of the latest call.
    std::atomic<double> preparedSampleRate {0.0};
    std::atomic<int> preparedBlockFrames {0};

    const juce::String getName() const override { return "Test insert"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const bool invert;
    // A pending sleep in milliseconds, 0 for none. A second request before the next block replaces
    // the first.
    std::atomic<int> sleepMs {0};
};

// Overwrites its stretch of the buffer instead of adding to it, so mixing is left to the caller.
// Different left and right values make swapped channels visible.
class ConstantSource final : public juce::AudioSource
{
public:
    ConstantSource (float leftValue, float rightValue)
        : left (leftValue)
        , right (rightValue)
    {
    }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { releases.fetch_add (1); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Compared with releases, this shows whether preparations and releases were paired.
    std::atomic<int> prepares {0};
    std::atomic<int> releases {0};
    std::atomic<int> blocksRendered {0};
    std::atomic<int> preparedBlockFrames {0};
    std::atomic<double> preparedSampleRate {0.0};

private:
    const float left, right;
};
} // namespace tarnwick::test
