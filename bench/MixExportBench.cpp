// bench-links: tarnwick_export
// The whole mix export of a ten-track mix (60 minutes by default; TARNWICK_BENCH_EXPORT_MINUTES scales it) at
// 44.1 kHz in every format, with the tracks played from whole files or from four stems each (then the stems are
// copied beside the export as well). Reported per stage as a multiple of real time (mix seconds per wall-clock
// second): render (renderer, meter and float temporary), copy (gain and 24-bit writer), AAC encoding, stems copy;
// and the peak bytes on disk of the temporaries (render file, AAC intermediate, the target's hidden sibling) and
// the process's peak resident memory during the export.
#include "BenchStatistics.h"
#include "ResidentMemory.h"
#include "audio/StemFileLookup.h"
#include "export/ExportJob.h"
#include "export/MixExporter.h"
#include "model/TransitionSpec.h"
#include "stems/StemFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace
{
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int trackCount = 10;
constexpr double rate = 44100.0;
constexpr double masterBpm = 124.0;
constexpr int transitionBars = 16;
const std::vector<double> trackTempi {122.0, 124.0, 126.0};

double mixMinutes()
{
    if (const char* value = std::getenv ("TARNWICK_BENCH_EXPORT_MINUTES"))
        if (const double minutes = std::atof (value); minutes > 0.0)
            return minutes;
    return 60.0;
}

/** Each track's length so that ten of them joined by 16-bar transitions last the mix's length. */
double trackSeconds()
{
    const double transitionSeconds = transitionBars * 240.0 / masterBpm;
    return (mixMinutes() * 60.0 + (trackCount - 1) * transitionSeconds) / trackCount;
}

juce::File benchRoot()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-export-bench");
        dir.createDirectory();
        dir.getChildFile ("tmp").createDirectory();
        dir.getChildFile ("out").createDirectory();
        // Stems live in the data folder and the export's temporaries in TMPDIR: both the bench's own.
        ::setenv ("TARNWICK_DATA", dir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("TMPDIR", dir.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    return folder;
}

/** Noise written once per length and reused; FLAC for stems, 16-bit WAV for whole tracks. */
juce::File noiseFile (const juce::String& name, bool flac, int seed, float amplitude)
{
    const auto file = benchRoot().getChildFile ("sources").getChildFile (
        name + "-" + juce::String ((int) trackSeconds()) + (flac ? ".flac" : ".wav"));
    if (file.existsAsFile())
        return file;
    file.getParentDirectory().createDirectory();

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flacFormat;
    juce::AudioFormat& format = flac ? (juce::AudioFormat&) flacFormat : (juce::AudioFormat&) wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = format.createWriterFor (
        stream, juce::AudioFormatWriterOptions {}.withSampleRate (rate).withNumChannels (2).withBitsPerSample (16));

    juce::Random random (seed);
    juce::AudioBuffer<float> block (2, 65536);
    const auto total = (juce::int64) (trackSeconds() * rate);
    for (juce::int64 done = 0; done < total; done += block.getNumSamples())
    {
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), total - done);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                block.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
        writer->writeFromAudioSampleBuffer (block, 0, count);
    }
    return file;
}

/** Two whole tracks and two sets of four stems, shared by the ten entries in turn. */
juce::File trackFile (int index)
{
    return noiseFile ("track" + juce::String (index % 2), false, 10 + index % 2, 0.25f);
}
std::vector<StemFile> stemSet (int index)
{
    std::vector<StemFile> stems;
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        stems.push_back ({stem, noiseFile ("stem" + juce::String (index % 2) + "-" + juce::String ((int) stem), true,
                                           100 + (index % 2) * 4 + (int) stem, 0.06f)});
    return stems;
}

std::map<juce::String, std::vector<StemFile>>& stemIndex()
{
    static std::map<juce::String, std::vector<StemFile>> index;
    return index;
}
std::optional<std::vector<StemFile>> lookUpStems (const juce::File& audioFile)
{
    if (const auto found = stemIndex().find (audioFile.getFullPathName()); found != stemIndex().end())
        return found->second;
    return std::nullopt;
}

/** Each track's stem folder in the data folder, for the stems copy: links to the shared stem files. */
std::vector<std::pair<juce::String, juce::String>> prepareStemFolders()
{
    std::vector<std::pair<juce::String, juce::String>> pairs;
    for (int index = 0; index < trackCount; ++index)
    {
        const juce::String trackId ("track-" + juce::String (index));
        for (const auto& stemFile : stemSet (index))
        {
            const auto link = stemFilePath (trackId, stemFile.stem);
            link.getParentDirectory().createDirectory();
            if (!link.exists())
                stemFile.file.createSymbolicLink (link, true);
        }
        pairs.emplace_back (trackId, "Track " + juce::String (index + 1));
    }
    return pairs;
}

MixTimeline tenTrackMix()
{
    std::vector<MixTimeline::Source> sources;
    for (int index = 0; index < trackCount; ++index)
    {
        MixTimeline::Source source;
        source.trackId = "entry-" + std::to_string (index);
        source.duration = trackSeconds();
        source.bpm = trackTempi[(size_t) index % trackTempi.size()];
        source.transition = TransitionSpec (TransitionPreset::bassSwap, transitionBars);
        sources.push_back (std::move (source));
    }
    return MixTimeline (sources, masterBpm, false);
}

juce::int64 bytesOfFilesIn (const juce::File& folder)
{
    juce::int64 total = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        total += file.getSize();
    return total;
}

double peakMemoryMiB()
{
    return (double) bench::statusKilobytes ("VmHWM") / 1024.0;
}

void BM_ExportTenTrackMix (benchmark::State& state)
{
    const int format = (int) state.range (0);
    const bool withStems = state.range (1) != 0;
    const auto root = benchRoot();

    std::map<std::string, juce::File> files;
    stemIndex().clear();
    for (int index = 0; index < trackCount; ++index)
    {
        files["entry-" + std::to_string (index)] = trackFile (index);
        if (withStems)
            stemIndex()[trackFile (index).getFullPathName()] = stemSet (index);
    }
    installStemFileLookup (withStems ? &lookUpStems : nullptr);
    const auto stemPairs = withStems ? prepareStemFolders() : std::vector<std::pair<juce::String, juce::String>> {};
    const auto timeline = tenTrackMix();
    const auto target = root.getChildFile ("out").getChildFile ("mix." + MixExporter::extensionFor (format));

    for (auto _ : state)
    {
        bench::resetPeakResidentMemory();
        const auto start = Clock::now();
        auto copyStart = start, encodeStart = start;
        juce::int64 peakTemporaryBytes = 0;
        const auto onProgress = [&] (double progress)
        {
            if (progress > 0.8 && copyStart == start)
                copyStart = Clock::now();
            if (progress > 0.88 && format == 3 && encodeStart == start)
                encodeStart = Clock::now();
            // The render file and AAC intermediate in TMPDIR, the target's hidden sibling beside it.
            peakTemporaryBytes = std::max (peakTemporaryBytes, bytesOfFilesIn (root.getChildFile ("tmp")) +
                                                                   bytesOfFilesIn (root.getChildFile ("out")) -
                                                                   (target.existsAsFile() ? target.getSize() : 0));
        };

        juce::String error;
        const auto result =
            MixExporter::run (timeline, files, target, {format, rate, true, -14.0}, onProgress, {}, error);
        const auto end = Clock::now();
        if (!result.has_value())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        const double peakMemory = peakMemoryMiB();

        double stemsSeconds = 0.0;
        if (withStems)
        {
            const auto stemsStart = Clock::now();
            const int copied = copyTrackStems (stemPairs, target);
            stemsSeconds = std::chrono::duration<double> (Clock::now() - stemsStart).count();
            state.counters["stems_copied"] = copied;
            exportedStemsFolder (target).deleteRecursively();
        }

        const auto secondsBetween = [] (Clock::time_point a, Clock::time_point b)
        { return std::max (std::chrono::duration<double> (b - a).count(), 1e-9); };
        const double mixSeconds = result->seconds;
        const double total = secondsBetween (start, end);
        state.SetIterationTime (total);
        state.counters["mix_minutes"] = mixSeconds / 60.0;
        state.counters["render_x_rt"] = mixSeconds / secondsBetween (start, copyStart);
        state.counters["copy_x_rt"] = mixSeconds / secondsBetween (copyStart, format == 3 ? encodeStart : end);
        if (format == 3)
            state.counters["aac_x_rt"] = mixSeconds / secondsBetween (encodeStart, end);
        state.counters["total_x_rt"] = mixSeconds / total;
        if (withStems)
            state.counters["stems_copy_s"] = stemsSeconds;
        state.counters["peak_tmp_MiB"] = (double) peakTemporaryBytes / (1024.0 * 1024.0);
        state.counters["peak_rss_MiB"] = peakMemory;
        target.deleteFile();
    }
    installStemFileLookup (nullptr);
}

BENCHMARK (BM_ExportTenTrackMix)
    ->ArgNames ({"format", "stems"})
    ->ArgsProduct ({{0, 1, 2, 3}, {0, 1}})
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    const auto removeTemporaries = []
    {
        benchRoot().getChildFile ("out").deleteRecursively();
        benchRoot().getChildFile ("tmp").deleteRecursively();
        benchRoot().getChildFile ("data").deleteRecursively();
    };
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, removeTemporaries);
}
