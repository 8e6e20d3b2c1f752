/*
 * Gives an export test its folders and input, then inspects the written file by separate routes.
 * makeToneMix supplies the timeline and the files behind its track ids. probe asks the external
 * ffprobe tool about format and length, while readThroughSharedManager decodes the samples that
 * loudnessOf can then measure. The reading helpers return nullopt on failure, so a test has to
 * check before using the value.
 */
#include "ExportFixtures.h"

#include "export/LoudnessMeter.h"
#include "model/AudioFileTypes.h"
#include "model/TransitionSpec.h"
#include "support/AudioFixtures.h"

#include <cmath>

namespace tarnwick::test
{
ExportFolders::ExportFolders()
{
    // This picks an unused name without creating anything; the folder appears when its children
    // are created. It has to come before TMPDIR is set, so that root isn't placed by the changed
    // variable.
    root = juce::File::createTempFile ("tarnwick-export-test");
    outputFolder = root.getChildFile ("out");
    temporaryFolder = root.getChildFile ("tmp");
    outputFolder.createDirectory();
    temporaryFolder.createDirectory();
    environment.set ("TMPDIR", temporaryFolder.getFullPathName());
}

ExportFolders::~ExportFolders()
{
    // The destructor body runs before members are destroyed, so the folders go while environment
    // still exists.
    root.deleteRecursively();
}

juce::StringArray ExportFolders::namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Lists direct children and does not descend into folders. Without the ignore-hidden flag,
    // hidden leftovers show up too.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());
    // The sort respects case, so "B" comes before "a".
    names.sort (false);
    return names;
}

ToneMix makeToneMix (const juce::File& folder, double trackSeconds, float amplitude)
{
    constexpr double fileRate = 44100.0;
    const auto tones = [&] (double lowHz, double highHz)
    {
        // Two sines are summed, so the peak stays within twice the amplitude: 0.2 for the default
        // 0.1.
        auto audio = makeSine (lowHz, trackSeconds, fileRate, 2, amplitude);
        const auto high = makeSine (highHz, trackSeconds, fileRate, 2, amplitude);
        for (int c = 0; c < 2; ++c)
            audio.addFrom (c, 0, high, c, 0, audio.getNumSamples());
        return audio;
    };

    ToneMix mix;
    mix.trackFiles["entry-a"] = folder.getChildFile ("a.wav");
    mix.trackFiles["entry-b"] = folder.getChildFile ("b.wav");
    writeAudioFile (mix.trackFiles["entry-a"], tones (440.0, 660.0), fileRate, FixtureFormat::wav, 24);
    writeAudioFile (mix.trackFiles["entry-b"], tones (550.0, 880.0), fileRate, FixtureFormat::wav, 24);

    std::vector<MixTimeline::Source> sources;
    for (const auto* key : {"entry-a", "entry-b"})
    {
        MixTimeline::Source source;
        // The same key as in trackFiles, which is how a timeline entry is matched to its file.
        source.trackId = key;
        source.duration = trackSeconds;
        source.bpm = 120.0;
        source.transition = TransitionSpec (TransitionPreset::blend, 1);
        sources.push_back (source);
    }
    mix.timeline = MixTimeline (sources, 120.0, false);
    return mix;
}

std::optional<ProbedAudio> probe (const juce::File& file)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "stream=codec_name,sample_rate,channels,duration:format=format_name", "-of",
                                           "default=noprint_wrappers=1", file.getFullPathName()},
                        juce::ChildProcess::wantStdOut))
        return std::nullopt;
    // Reading drains the output until ffprobe closes it, so the exit code is asked for after the
    // tool has finished writing.
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
        return std::nullopt;

    ProbedAudio probed;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        // Each line has the form key=value: "sample_rate=44100" splits into the key and 44100. A
        // blank line matches no key, and fields that aren't reported keep their defaults, so an
        // "N/A" duration stays 0.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false);
        if (key == "format_name")
            probed.formatName = value;
        else if (key == "codec_name")
            probed.codecName = value;
        else if (key == "sample_rate")
            probed.sampleRate = value.getIntValue();
        else if (key == "channels")
            probed.channels = value.getIntValue();
        else if (key == "duration" && value != "N/A")
            probed.durationSeconds = value.getDoubleValue();
    }
    return probed;
}

std::optional<juce::AudioBuffer<float>> readThroughSharedManager (const juce::File& file, double& sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    // The buffer is stereo whatever the file holds, and a mono file fills both channels.
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Written on success only; when the file doesn't open, the caller's value is left as it was.
    sampleRate = reader->sampleRate;
    return audio;
}

double loudnessOf (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // A fresh meter per call keeps earlier buffers out of the measurement.
    LoudnessMeter meter (sampleRate);
    meter.process (audio.getArrayOfReadPointers(), audio.getNumSamples());
    return meter.integratedLoudness();
}
} // namespace tarnwick::test
