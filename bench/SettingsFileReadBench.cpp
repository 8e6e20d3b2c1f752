// bench-links: tarnwick_midi tarnwick_model
// A start's reading of "settings.xml" holding a controller mapping of 100 to 3,200 bindings, stored as the
// program stores it (one line) and as the mapping files hold it (many lines): the framework's properties
// file reading it, and the check that runs before; and the check of a file whose large pad bank holds a NUL
// byte, in an escape (its value read again only to find its end) or in plain text. The counter "copiedMB" is
// what the check expects the framework's parser to copy for the file's attribute values.
#include "midi/ControllerMapping.h"
#include "model/OutsideText.h"
#include "model/PropertiesFileCheck.h"

#include <benchmark/benchmark.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>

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

/** The settings file with a pad bank of about `megabytes` MB of quoted paths beside the lights, and one NUL
    byte near the pad bank's end: inside an escape, or in plain text. */
juce::File settingsFileWithANul (int megabytes, bool inAnEscape)
{
    static const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto file = folder.getFile().getChildFile ("settings-nul" + juce::String (megabytes) +
                                                     (inAnEscape ? "-escape" : "-text") + ".xml");
    if (!file.existsAsFile())
    {
        const auto path = juce::String ("&quot;/home/dj/Samples/horn.wav&quot;, ");
        const auto pads = "[" + juce::String::repeatedString (path, megabytes * 1024 * 1024 / path.length()) +
                          (inAnEscape ? "&qu|ot;x&quot;]" : "&quot;x|&quot;]");
        auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                    "  <VALUE name=\"midi.lights\" val=\"0\"/>\r\n  <VALUE name=\"soundPads\" val=\"" +
                    pads + "\"/>\r\n</PROPERTIES>\r\n";
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        auto* data = static_cast<char*> (bytes.getData());
        *std::find (data, data + bytes.getSize(), '|') = '\0';
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    return file;
}

void BM_CheckWithANulInsideAValue (benchmark::State& state)
{
    const auto file = settingsFileWithANul ((int) state.range (0), state.range (1) != 0);
    for (auto _ : state)
    {
        const auto check = checkPropertiesFile (file);
        if (check.unreadableValues.size() != 1)
            state.SkipWithError ("the pad bank is not left out alone");
    }
    state.counters["fileMB"] = (double) file.getSize() / (1024.0 * 1024.0);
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
BENCHMARK (BM_CheckWithANulInsideAValue)
    ->ArgsProduct ({{1, 16}, {1, 0}})
    ->ArgNames ({"padsMB", "inAnEscape"})
    ->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
