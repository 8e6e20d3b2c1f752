// bench-links: tarnwick_fx_host tarnwick_virtual_audio
// What the plug-in scan costs: wall time per plug-in of a first scan and of an unchanged rescan over copies of
// the test VST3 gain, with its moduleinfo manifest (read, not loaded) and without it (the module is loaded and
// examined). The bundle comes from TARNWICK_BENCH_VST3_BUNDLE or the build's test plug-in.
#include "fx/host/PluginHost.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/BuildPaths.h"

#include <benchmark/benchmark.h>

namespace
{
// Times how long a plug-in host takes to scan a folder of identical bundles. Each iteration builds
// a fresh rig with its own data and plug-in folders, fills the latter with copies, makes the host
// and then times one scan, preceded by an untimed one for the rescan case. This count sets the
// number of copies made, the number of types the host must list afterwards and the divisor for the
// time per plug-in.
constexpr int copies = 16;

// The environment variable wins over the build's own plug-in. With neither, the result is no
// directory and the benchmark skips itself.
juce::File testBundle()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TARNWICK_BENCH_VST3_BUNDLE", {});
#ifdef TARNWICK_HAS_TEST_VST3
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (buildpaths::testVst3Bundle));
#else
    return juce::File (fromEnvironment);
#endif
}

/** Copies the bundle as "Gain<n>.vst3" (its module renamed to match), with or without the manifest. */
void makeCopies (const juce::File& bundle, const juce::File& folder, bool withManifest)
{
    for (int index = 0; index < copies; ++index)
    {
        const auto name = "Gain" + juce::String (index);
        const auto copy = folder.getChildFile (name + ".vst3");
        bundle.copyDirectoryTo (copy);

        // A VST3 bundle's module has to carry the bundle's name, so the binary in Gain3.vst3
        // becomes Gain3.so.
        for (const auto& module : copy.findChildFiles (juce::File::findFiles, true, "*.so"))
            module.moveFileTo (module.getSiblingFile (name + ".so"));

        if (!withManifest)
            copy.getChildFile ("Contents/Resources/moduleinfo.json").deleteFile();
    }
}

struct ScanRig
{
    ScanRig()
    {
        // This only picks an unused name, so the folder still has to be created.
        data = juce::File::createTempFile ("tarnwick-scan-bench");
        data.createDirectory();
        setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
        folder = data.getChildFile ("plugins");
        folder.createDirectory();
        setenv ("TARNWICK_PLUGIN_PATH", folder.getFullPathName().toRawUTF8(), 1);
        settings = std::make_unique<juce::PropertiesFile> (data.getChildFile ("settings.xml"),
                                                           juce::PropertiesFile::Options());
        engine = std::make_unique<tarnwick::DeckEngine> (std::make_unique<tarnwick::VirtualAudioDeviceType> (2));
    }

    // The host was built on references to the engine and settings, so it goes first. The settings
    // go before the folder because a properties file with unsaved changes writes them when
    // destroyed.
    ~ScanRig()
    {
        host.reset();
        engine.reset();
        settings.reset();
        data.deleteRecursively();
    }

    void newHost() { host = std::make_unique<tarnwick::PluginHost> (*engine, *settings); }

    /** One scan on the message loop; its own duration in seconds. */
    double scan()
    {
        auto finished = false;
        // Set before the scan starts, so that even an immediate finish is noticed.
        host->onScanFinished = [&] { finished = true; };
        host->startScan();

        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        return host->lastScanSeconds;
    }

    juce::File data, folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<tarnwick::DeckEngine> engine;
    std::unique_ptr<tarnwick::PluginHost> host;
};

void BM_PluginScan (benchmark::State& state)
{
    const auto withManifest = state.range (0) != 0;
    const auto rescan = state.range (1) != 0;
    const auto bundle = testBundle();

    if (!bundle.isDirectory())
    {
        state.SkipWithError ("no test VST3 bundle: build with TARNWICK_BUILD_TEST_PLUGINS=ON");
        return;
    }

    state.SetLabel (std::string (withManifest ? "manifest" : "no manifest") +
                    (rescan ? ", unchanged rescan" : ", first scan"));
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        ScanRig rig;
        makeCopies (bundle, rig.folder, withManifest);
        rig.newHost();

        // The same host scans the untouched copies twice, and only the second scan is timed.
        if (rescan)
            rig.scan();

        state.ResumeTiming();
        const auto seconds = rig.scan();
        state.PauseTiming();
        totalSeconds += seconds;
        state.SetIterationTime (seconds);

        if (rig.host->getKnownList().getNumTypes() != copies)
            state.SkipWithError ("the scan did not list every copy");

        // The rig is torn down after this, but the reported time is the one set by hand above.
        state.ResumeTiming();
    }

    // The counter is also divided by the iterations: 0.8 s in total over 5 iterations gives 1000 ×
    // 0.8 / 16 / 5 = 10 ms.
    state.counters["ms_per_plugin"] =
        benchmark::Counter (1000.0 * totalSeconds / copies, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK (BM_PluginScan)
    ->ArgsProduct ({{1, 0}, {0, 1}})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

int main (int argc, char** argv)
{
    // Must outlive the benchmarks, whose scans run the message loop.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
