// A plug-in host on a real deck engine (virtual device) with a settings file in the test's data folder.
#pragma once

#include "audio/support/EngineRig.h"
#include "fx/builtin/BuiltinEffect.h"
#include "fx/host/PluginFixtures.h"
#include "fx/host/PluginHost.h"
#include "model/DataFolder.h"
#include "support/MessagePump.h"

namespace tarnwick::test
{
// Member order matters: the host uses the engine and the settings, so it is declared after them
// and created in the constructor body, once they exist.
struct HostRig
{
    explicit HostRig (bool scannable = false, juce::String fakeName = "Fake")
        : scannableFormat (scannable)
        , fakeFormatName (std::move (fakeName))
    {
        createHost();
    }

    // The host goes first, then the message loop runs briefly while engine and settings are still
    // alive.
    ~HostRig()
    {
        host.reset();
        pumpFor (10);
    }

    static juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1; // saved only when asked
        return options;
    }

    // Calling it again replaces the host but keeps the settings object. The new host is built
    // before the old one is destroyed.
    void createHost() { host = std::make_unique<PluginHost> (engine.engine(), settings, formats()); }

    PluginHost::Formats formats() const { return fakeAndBuiltinFormats (scannableFormat, fakeFormatName); }

    /** Loads and waits for the completion; true when the deck ends up with an insert. */
    bool loadAndWait (const juce::PluginDescription& description, int deck, const juce::MemoryBlock* state = nullptr,
                      bool bypassed = false)
    {
        host->load (description, deck, {}, state, bypassed);
        // False on a timeout as well as on a load that ends without an insert.
        return pumpUntil ([&] { return !host->isLoading (deck); }) && host->plugin (deck) != nullptr;
    }

    bool restoreAndWait()
    {
        host->restoreInserts();
        return pumpUntil ([&] { return !host->isLoading (0) && !host->isLoading (1); });
    }

    juce::String setting (int deck) const { return settings.getValue ("plugin" + juce::String (deck)); }

    bool scanAndWait()
    {
        // Comparing with the earlier count lets a second scan wait for its own end.
        const auto scansBefore = scansFinished;
        host->onScanFinished = [this] { ++scansFinished; };
        host->startScan();
        return pumpUntil ([&] { return scansFinished > scansBefore; });
    }

    bool scannableFormat;
    juce::String fakeFormatName;
    EngineRig engine;
    juce::PropertiesFile settings {dataFolder().getChildFile ("settings.xml"), settingsOptions()};
    std::unique_ptr<PluginHost> host;
    int scansFinished = 0;
};

inline juce::PluginDescription builtInEffect (const juce::String& name)
{
    for (const auto& description : builtin::allDescriptions())
        if (description.name == name)
            return description;

    // The name must match exactly; an unknown one gives a blank description.
    return {};
}
} // namespace tarnwick::test
