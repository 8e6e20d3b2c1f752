// bench-links: tarnwick_audio tarnwick_virtual_audio
// What opening an MP3 the program has not opened before costs, for long files: the first open through the gate of
// a 3-minute and a 70-minute MP3 at 320 kbit/s and of a 3-hour one at 8 kHz (the calling thread's CPU time, and the
// memory it took at its peak and kept afterwards); the message thread's CPU time for a click on a preview button and
// for the tag read behind "Re-read tags" on the 70-minute file; and the memory the gate keeps after 40 such files
// were opened once each. Every open is a first one: the file's modification time changes before it, so the gate
// has kept nothing of it. The long files are one minute encoded by the ffmpeg command and repeated, made at the
// start of the run in a temporary folder and deleted at its end.
#include "BenchStatistics.h"
#include "RepeatedMp3.h"
#include "ResidentMemory.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "model/AudioFileGate.h"
#include "model/TagReader.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>

namespace
{
using namespace tarnwick;

struct LongMp3s
{
    LongMp3s()
    {
        malloc_trim (0);
        heapBeforeAnyOpen = (double) mallinfo2().uordblks;
        folder.createDirectory();
        if (!write (threeMinutes, 44100, 2, "320k", 3) || !write (seventyMinutes, 44100, 2, "320k", 70) ||
            !write (threeHours, 8000, 1, "16k", 180))
            error = "the ffmpeg command could not write the MP3s (is ffmpeg with libmp3lame installed?)";
    }

    ~LongMp3s() { folder.deleteRecursively(); }

    bool write (const juce::File& file, int sampleRate, int channels, const char* bitRate, int minutes,
                int seed = 0) const
    {
        return bench::writeRepeatedMp3 (file, folder.getChildFile ("minute.mp3"), sampleRate, channels, bitRate,
                                        minutes, seed);
    }

    const juce::File folder = juce::File::createTempFile ("tarnwick-mp3-first-open-bench");
    const juce::File threeMinutes = folder.getChildFile ("three minutes.mp3");
    const juce::File seventyMinutes = folder.getChildFile ("seventy minutes.mp3");
    const juce::File threeHours = folder.getChildFile ("three hours at 8 kHz.mp3");
    juce::String error;
    /** The heap in use before the first MP3 was opened, when the gate kept nothing. */
    double heapBeforeAnyOpen = 0.0;
};

std::unique_ptr<LongMp3s>& longMp3s()
{
    static std::unique_ptr<LongMp3s> files;
    if (files == nullptr)
        files = std::make_unique<LongMp3s>();
    return files;
}

/** Makes the file new to the gate: it keeps what it learnt of a file by its path, size and modification time. */
void touch (const juce::File& file)
{
    static juce::int64 next = juce::Time::currentTimeMillis();
    next += 1000;
    file.setLastModificationTime (juce::Time (next));
}

/** Bytes of the heap in use now. */
double heapBytes()
{
    return (double) mallinfo2().uordblks;
}

const LongMp3s* filesOr (benchmark::State& state)
{
    const auto* files = longMp3s().get();
    if (files->error.isNotEmpty())
    {
        state.SkipWithError (files->error.toRawUTF8());
        return nullptr;
    }
    return files;
}

/** state.range(0): 0 the 3-minute MP3, 1 the 70-minute one, 2 the 3-hour one at 8 kHz. */
void BM_FirstOpenOfAnMp3 (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    const auto& file = state.range (0) == 0   ? files->threeMinutes
                       : state.range (0) == 1 ? files->seventyMinutes
                                              : files->threeHours;
    std::vector<double> cpuSeconds;
    double peakAddedBytes = 0.0, keptBytes = 0.0;
    for (auto _ : state)
    {
        touch (file);
        bench::resetPeakResidentMemory();
        const auto residentBefore = bench::statusKilobytes ("VmRSS");
        const auto heapBefore = heapBytes();
        const auto start = bench::threadCpuSeconds();
        auto opened = openAudioFile (file);
        cpuSeconds.push_back (bench::threadCpuSeconds() - start);
        state.SetIterationTime (cpuSeconds.back());
        if (!opened)
        {
            state.SkipWithError (("the MP3 does not open: " + opened.problem).toRawUTF8());
            return;
        }
        opened = {};
        peakAddedBytes =
            std::max (peakAddedBytes, 1024.0 * (double) (bench::statusKilobytes ("VmHWM") - residentBefore));
        keptBytes = std::max (keptBytes, heapBytes() - heapBefore);
    }
    bench::reportMicroseconds (state, cpuSeconds);
    state.counters["peak_added_KB"] = peakAddedBytes / 1024.0;
    state.counters["kept_KB"] = keptBytes / 1024.0;
    state.SetLabel (
        (file.getFileName() + ", " + juce::String (file.getSize() / (1024.0 * 1024.0), 1) + " MB").toStdString());
}
BENCHMARK (BM_FirstOpenOfAnMp3)->DenseRange (0, 2)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

/** The message thread's CPU time for a click on a preview button of a 70-minute MP3 not opened before: until the
    call returns (a preview opened elsewhere starts by itself when it is ready). */
void BM_PreviewClickOnALongMp3 (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    PreviewPlayer preview (engine);
    std::vector<double> cpuSeconds;
    int click = 0;
    for (auto _ : state)
    {
        touch (files->seventyMinutes);
        const auto start = bench::threadCpuSeconds();
        preview.play ("track-" + juce::String (++click), files->seventyMinutes, 0.3);
        cpuSeconds.push_back (bench::threadCpuSeconds() - start);
        state.SetIterationTime (cpuSeconds.back());

        // Until it plays, for the next click to start from the same state.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (!preview.isPlaying() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (!preview.isPlaying())
        {
            state.SkipWithError ("the preview does not play");
            return;
        }
        preview.stop();
    }
    bench::reportMicroseconds (state, cpuSeconds);
}
BENCHMARK (BM_PreviewClickOnALongMp3)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

/** The message thread's CPU time for the tag read that "Re-read tags" runs on a 70-minute MP3 not opened before. */
void BM_RereadTagsOfALongMp3 (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    // The platform's container reader loads FFmpeg the first time it is asked, as a running program did long ago.
    benchmark::DoNotOptimize (TagReader::read (files->threeMinutes));
    std::vector<double> cpuSeconds;
    for (auto _ : state)
    {
        touch (files->seventyMinutes);
        const auto start = bench::threadCpuSeconds();
        benchmark::DoNotOptimize (TagReader::read (files->seventyMinutes));
        cpuSeconds.push_back (bench::threadCpuSeconds() - start);
        state.SetIterationTime (cpuSeconds.back());
    }
    bench::reportMicroseconds (state, cpuSeconds);
}
BENCHMARK (BM_RereadTagsOfALongMp3)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

/** The heap the gate keeps after 40 long MP3s (the 70-minute file under 40 names) were each opened once, against
    the heap before the run opened any MP3 (after the benchmarks above, it keeps what they opened last). */
void BM_MemoryKeptAfterFortyLongMp3s (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    std::vector<juce::File> names;
    for (int i = 0; i < 40; ++i)
    {
        names.push_back (files->folder.getChildFile ("long " + juce::String (i) + ".mp3"));
        names.back().deleteFile();
        if (!files->seventyMinutes.createSymbolicLink (names.back(), true))
        {
            state.SkipWithError ("could not name the file 40 times");
            return;
        }
    }
    double keptBytes = 0.0;
    for (auto _ : state)
    {
        touch (files->seventyMinutes);
        for (const auto& name : names)
            if (!openAudioFile (name))
            {
                state.SkipWithError ("a file does not open");
                return;
            }
        malloc_trim (0);
        keptBytes = heapBytes() - files->heapBeforeAnyOpen;
    }
    state.counters["kept_MB"] = keptBytes / (1024.0 * 1024.0);
    for (const auto& name : names)
        name.deleteFile();
}
BENCHMARK (BM_MemoryKeptAfterFortyLongMp3s)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, [] { longMp3s().reset(); });
}
