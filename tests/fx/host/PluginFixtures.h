// Plug-ins and a plug-in format for the host's tests. FakePlugin multiplies every channel it is given by a
// factor (−1 inverts) and records what it saw without allocating on the audio thread. FakeFormat creates
// them from identifiers "fake:<kind>" and, when scannable, examines "*.fakevst" files whose text says what they
// are: "gain", "slow" (blocks until released) or "abort" (takes the process down).
#pragma once

#include "fx/host/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace tarnwick::test
{
class FakePlugin final : public juce::AudioPluginInstance
{
public:
    struct Options
    {
        int inputs = 2, outputs = 2;
        float factor = -1.0f;
        juce::String name = "Fake";
        juce::String formatName = "Fake";
        juce::String identifier = "fake:invert";
        int editorSize = 0; // 0: no editor of its own
        bool emptyState = false;
        bool watched = false; // tells stageWatcher what it goes through
    };

    explicit FakePlugin (Options options);

    /** Told "set state", "prepare" and "block" by a watched plug-in, on the thread that makes it do so. */
    static std::function<void (const juce::String& stage)>& stageWatcher();

    // What the plug-in saw (written on the audio thread)
    std::atomic<int> blocksProcessed {0};
    std::atomic<int> midiEventsSeen {0};
    std::atomic<double> preparedSampleRate {0.0};
    std::atomic<int> preparedBlockFrames {0}, prepareCount {0};
    std::array<std::atomic<float>, 8> firstSampleSeen {};
    std::atomic<int> channelsSeen {0};

    /** The plug-in's whole state. */
    std::atomic<float> amount {0.5f};

    void fillInPluginDescription (juce::PluginDescription& description) const override;
    const juce::String getName() const override { return options.name; }
    void prepareToPlay (double sampleRate, int blockFrames) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return options.editorSize > 0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return false; } // keeps its own layout

private:
    static BusesProperties busesFor (int inputs, int outputs);
    void tellWatcher (const char* stage) const;

    Options options;
};

class FakeFormat final : public juce::AudioPluginFormat
{
public:
    explicit FakeFormat (juce::String formatName = "Fake", bool scannable = false);

    /** Files examined by findAllTypesForFile since the last reset (any thread). */
    static std::atomic<int>& examinedCount();
    /** A "slow" file has started being examined and waits for release. */
    static std::atomic<bool>& slowEntered();
    static juce::WaitableEvent& slowRelease();
    /** The default search folder of scannable fake formats (empty: none). */
    static juce::String& defaultFolder();

    juce::String getName() const override { return name; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override;
    bool fileMightContainThisPluginType (const juce::String& file) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& file) override { return file; }
    bool pluginNeedsRescanning (const juce::PluginDescription& description) override;
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return scannable; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    void createPluginInstance (const juce::PluginDescription& description, double rate, int block,
                               PluginCreationCallback callback) override;

private:
    juce::String name;
    bool scannable;
};

/** A description the fake format loads: "fake:invert", "fake:gain", "fake:fail", "fake:failQuietly",
    "fake:tinyEditor", "fake:watched". */
juce::PluginDescription fakeDescription (const juce::String& kind, const juce::String& formatName = "Fake");

/** The formats of a host under test: the fake format, then the built-in effects. */
PluginHost::Formats fakeAndBuiltinFormats (bool scannable = false, const juce::String& fakeName = "Fake");
} // namespace tarnwick::test
