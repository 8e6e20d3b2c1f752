// The test plug-in: halves a stereo signal. What it does while being examined depends on the name of the bundle
// it was loaded from, so one build serves as three plug-ins: a bundle named "Slow…" waits, once created, until a
// file "release" appears in the folder `TARNWICK_TEST_PLUGIN_GATE` (after writing "entered" there); a bundle
// named "Abort…" takes the process down. Any other name is the plain gain, unless a file in that folder says
// otherwise, as a plug-in that broke after it was stored: "abort" takes the process down when it is created,
// "abort-set-state" when it is given its stored state, "abort-first-block" when it processes its first block.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
juce::String bundleName()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&bundleName), &info) == 0 || info.dli_fname == nullptr)
        return {};

    // <bundle>.vst3/Contents/<architecture>/<bundle>.so
    return juce::File (juce::String::fromUTF8 (info.dli_fname)).getFileNameWithoutExtension();
}

juce::File gateFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_TEST_PLUGIN_GATE", {}));
}

bool gateHolds (const char* switchName)
{
    const auto gate = gateFolder();
    return gate.isDirectory() && gate.getChildFile (switchName).exists();
}

void behaveAsNamed()
{
    const auto name = bundleName();
    const auto gate = gateFolder();

    if (name.startsWith ("Abort") || gateHolds ("abort"))
        std::abort();

    if (name.startsWith ("Slow"))
    {
        if (!gate.isDirectory())
            return;

        gate.getChildFile ("entered").create();

        for (int waitedMs = 0; waitedMs < 60000 && !gate.getChildFile ("release").exists(); waitedMs += 5)
            juce::Thread::sleep (5);
    }
}

class TestGain final : public juce::AudioProcessor
{
public:
    TestGain()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "TarnwickTestGain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (abortInFirstBlock)
            std::abort();

        buffer.applyGain (gain);
    }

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

    /** The gain as four bytes: a state of its own, so that the host stores one and gives it back. */
    void getStateInformation (juce::MemoryBlock& destination) override { destination.append (&gain, sizeof (gain)); }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        if (abortInSetState)
            std::abort();

        if (sizeInBytes == (int) sizeof (gain))
            std::memcpy (&gain, data, sizeof (gain));
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

private:
    // Read once when created: the audio thread touches no file.
    const bool abortInSetState = gateHolds ("abort-set-state");
    const bool abortInFirstBlock = gateHolds ("abort-first-block");
    float gain = 0.5f;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    behaveAsNamed();
    return new TestGain();
}
