// The built-in effects presented as one more plug-in format, "Tarnwick", beside VST3: the plug-in host registers
// it in its format manager, lists the effects from allDescriptions and creates them like any plug-in. The format
// holds nothing; every operation completes at once on the calling thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace builtin
{
class Format final : public juce::AudioPluginFormat
{
public:
    Format() = default;

    juce::String getName() const override { return "Tarnwick"; }

    /** Appends one description for a known identifier, nothing otherwise. */
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                              const juce::String& fileOrIdentifier) override;

    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;

    /** The effect's name for a known identifier, else the text unchanged. */
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;

    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& description) override;

    /** The plug-in scan never visits this format. */
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }

    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    /** Calls back at once on the calling thread: the new effect, or no instance and
        "Unknown Tarnwick effect " + the identifier. Only the description's fileOrIdentifier is consulted. */
    void createPluginInstance (const juce::PluginDescription& description, double initialSampleRate,
                               int initialBufferSize, PluginCreationCallback callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Format)
};
} // namespace builtin
