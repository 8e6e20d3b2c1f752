// bench-links: tarnwick_midi tarnwick_model
// A start's reading of "settings.xml" holding a controller mapping of 100 to 3,200 bindings, stored as the
// program stores it (one line) and as the mapping files hold it (many lines): the framework's properties
// file reading it, and the check that runs before. The counter "copiedMB" is what the check expects the
// framework's parser to copy for the file's attribute values.
#include "midi/ControllerMapping.h"
#include "model/OutsideText.h"
#include "model/PropertiesFileCheck.h"

#include <benchmark/benchmark.h>
#include <juce_data_structures/juce_data_structures.h>

namespace
{
using namespace tarnwick;

/** A mapping of `count` bindings on distinct controls, as a big controller's mapping file holds. */
midi::Mapping mappingOf (int count)
{
    midi::Mapping mapping;
    mapping.name = "Big controller";
    for (int i = 0; i < count; ++i)
        mapping.add ({{midi::ControlKind ((i / 2048) % 3), (i / 128) % 16, i % 128},
                      {midi::ActionType::loop, i % 2, 2 + i},
                      midi::Encoding::absolute,
                      false});
    return mapping;
}

/** The settings file the framework writes for the program's stored mapping. */
juce::File settingsFileWithMapping (int count, bool asStored)
{
    static const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file =
        folder.getFile().getChildFile ("settings" + juce::String (count) + (asStored ? "" : "-lines") + ".xml");
    if (!file.existsAsFile())
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);
        const auto mapping = mappingOf (count);
        settings.setValue ("midi.mapping", asStored ? mapping.toStoredJson() : mapping.toJson());
        settings.saveIfNeeded();
    }
    return file;
}

void BM_FrameworkReadsSettings (benchmark::State& state)
{
    const auto file = settingsFileWithMapping ((int) state.range (0), state.range (1) != 0);
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    for (auto _ : state)
    {
        juce::PropertiesFile settings (file, options);
        benchmark::DoNotOptimize (settings.getValue ("midi.mapping").length());
    }
    const auto elements = outside::xmlChildElements (file.loadFileAsString());
    state.counters["copiedMB"] =
        elements.has_value() && !elements->empty() ? (double) elements->front().copiedBytes / (1024.0 * 1024.0) : -1.0;
    state.counters["fileKB"] = (double) file.getSize() / 1024.0;
}

void BM_CheckBeforeReading (benchmark::State& state)
{
    const auto file = settingsFileWithMapping ((int) state.range (0), state.range (1) != 0);
    for (auto _ : state)
    {
        const auto check = checkPropertiesFile (file);
        if (check.problem.isNotEmpty() || !check.unreadableValues.empty())
            state.SkipWithError ("the program's own mapping is refused");
    }
}
} // namespace

BENCHMARK (BM_FrameworkReadsSettings)
    ->ArgsProduct ({{100, 400, 800, 1600, 3200}, {1, 0}})
    ->ArgNames ({"bindings", "oneLine"})
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CheckBeforeReading)
    ->ArgsProduct ({{100, 400, 800, 1600, 3200}, {1}})
    ->ArgNames ({"bindings", "oneLine"})
    ->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
