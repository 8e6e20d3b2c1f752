// The test plug-in: halves a stereo signal. What it does while being examined depends on the name of the bundle
// it was loaded from, so one build serves as three plug-ins: a bundle named "Slow…" waits, once created, until a
// file "release" appears in the folder `TARNWICK_TEST_PLUGIN_GATE` (after writing "entered" there); a bundle
// named "Abort…" takes the process down. Any other name is the plain gain, unless a file "abort" lies in that
// folder: then every copy takes the process down when created, as a plug-in that broke after it was stored.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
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

void behaveAsNamed()
{
    const auto name = bundleName();
    const juce::File gate (juce::SystemStats::getEnvironmentVariable ("TARNWICK_TEST_PLUGIN_GATE", {}));

    if (name.startsWith ("Abort") || (gate.isDirectory() && gate.getChildFile ("abort").exists()))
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
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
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

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    behaveAsNamed();
    return new TestGain();
}
