// bench-links: tarnwick_audio tarnwick_virtual_audio
// How long files the system has not cached take to reach the DJ, by the wall clock: the first open through the gate
// of a 3-minute and a 70-minute MP3 at 320 kbit/s and of a 3-hour one at 8 kHz; the frame walk of each beside one
// plain read of the same file; a deck's first sound and a preview's start on the 70-minute file; and the library's
// analysis of eleven 5-minute MP3s. Each runs cold (the file dropped from the system's cache first, and checked
// gone) and warm. Run it under bench/drive_cost/RequestCost.cpp (LD_PRELOAD) for a drive that costs a time for each
// request. The files are one minute encoded by the ffmpeg command and repeated, made in a temporary folder at the
// start of the run and deleted at its end.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "RepeatedMp3.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "model/Library.h"
#include "model/Mp3Frames.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
using namespace tarnwick;

struct Mp3s
{
    Mp3s()
    {
        folder.createDirectory();
        bool written = write (threeMinutes, 44100, 2, "320k", 3) && write (seventyMinutes, 44100, 2, "320k", 70) &&
                       write (threeHours, 8000, 1, "16k", 180);
        for (int i = 0; written && i < 11; ++i)
        {
            fiveMinutes.push_back (folder.getChildFile ("music").getChildFile ("five " + juce::String (i) + ".mp3"));
            written = write (fiveMinutes.back(), 44100, 2, "320k", 5, i);
        }
        if (!written)
            error = "the ffmpeg command could not write the MP3s (is ffmpeg with libmp3lame installed?)";
    }

    ~Mp3s() { folder.deleteRecursively(); }

    bool write (const juce::File& file, int sampleRate, int channels, const char* bitRate, int minutes,
                int seed = 0) const
    {
        return bench::writeRepeatedMp3 (file, folder.getChildFile ("minute.mp3"), sampleRate, channels, bitRate,
                                        minutes, seed);
    }

    const juce::File folder = bench::makeBenchDataFolder ("tarnwick-cold-file-reads-bench", bench::FolderStart::empty);
    const juce::File threeMinutes = folder.getChildFile ("three minutes.mp3");
    const juce::File seventyMinutes = folder.getChildFile ("seventy minutes.mp3");
    const juce::File threeHours = folder.getChildFile ("three hours at 8 kHz.mp3");
    std::vector<juce::File> fiveMinutes;
    juce::String error;
};

std::unique_ptr<Mp3s>& mp3s()
{
    static std::unique_ptr<Mp3s> files;
    if (files == nullptr)
        files = std::make_unique<Mp3s>();
    return files;
}

const Mp3s* filesOr (benchmark::State& state)
{
    const auto* files = mp3s().get();
    if (files->error.isNotEmpty())
    {
        state.SkipWithError (files->error.toRawUTF8());
        return nullptr;
    }
    return files;
}

const juce::File& fileOf (const Mp3s& files, std::int64_t which)
{
    return which == 0 ? files.threeMinutes : which == 1 ? files.seventyMinutes : files.threeHours;
}

/** Makes the file new to the gate: it keeps what it learnt of a file by its path, size and modification time. */
void makeNewToTheGate (const juce::File& file)
{
    static juce::int64 next = juce::Time::currentTimeMillis();
    next += 1000;
    file.setLastModificationTime (juce::Time (next));
}

/** The share of the file's pages in the system's cache, 0 to 1. */
double cachedShare (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 1.0;
    const auto length = (size_t) file.getSize();
    double share = 1.0;
    if (void* mapped = mmap (nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0); mapped != MAP_FAILED)
    {
        const auto pageBytes = (size_t) sysconf (_SC_PAGESIZE);
        std::vector<unsigned char> resident ((length + pageBytes - 1) / pageBytes);
        if (mincore (mapped, length, resident.data()) == 0)
            share = (double) std::count_if (resident.begin(), resident.end(), [] (auto page) { return page & 1; }) /
                    (double) resident.size();
        munmap (mapped, length);
    }
    ::close (descriptor);
    return share;
}

/** Drops the file from the system's cache; false when some of it stayed. */
bool dropFromTheCache (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    (void) fdatasync (descriptor);
    (void) posix_fadvise (descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close (descriptor);
    return cachedShare (file) == 0.0;
}

/** Cold (state.range(1) == 1): the files dropped from the cache; warm: read once before. False, with the benchmark
    skipped, when the system kept some of a file. */
bool prepare (benchmark::State& state, const std::vector<juce::File>& files)
{
    const bool cold = state.range (1) == 1;
    for (const auto& file : files)
    {
        makeNewToTheGate (file);
        if (cold && !dropFromTheCache (file))
        {
            state.SkipWithError ("the system keeps the file in its cache (a file system in memory?)");
            return false;
        }
        if (!cold)
            (void) file.loadFileAsString();
    }
    return true;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void label (benchmark::State& state, const juce::String& what)
{
    state.SetLabel ((what + (state.range (1) == 1 ? ", cold" : ", warm")).toStdString());
}

/** state.range(0): 0 the 3-minute MP3, 1 the 70-minute one, 2 the 3-hour one at 8 kHz; range(1): 1 cold, 0 warm. */
void BM_FirstOpen (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    const auto& file = fileOf (*files, state.range (0));
    std::vector<double> seconds;
    for (auto _ : state)
    {
        if (!prepare (state, {file}))
            return;
        const auto start = nowMs();
        const auto opened = openAudioFile (file);
        seconds.push_back ((nowMs() - start) / 1000.0);
        state.SetIterationTime (seconds.back());
        if (!opened)
        {
            state.SkipWithError ("the MP3 does not open");
            return;
        }
    }
    bench::reportMicroseconds (state, seconds);
    label (state, file.getFileName());
}
BENCHMARK (BM_FirstOpen)
    ->ArgsProduct ({{0, 1, 2}, {1, 0}})
    ->Iterations (5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

/** The frame walk of the file against one plain read of it in 1 MB blocks, each from the same start: the counter
    walk_per_plain_read is their ratio (medians). Same ranges as BM_FirstOpen. */
void BM_WalkBesideAPlainRead (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    const auto& file = fileOf (*files, state.range (0));
    std::vector<double> walkSeconds, plainSeconds;
    for (auto _ : state)
    {
        if (!prepare (state, {file}))
            return;
        auto start = nowMs();
        {
            const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            std::vector<char> block (1 << 20);
            while (descriptor >= 0 && ::read (descriptor, block.data(), block.size()) > 0)
            {
            }
            ::close (descriptor);
        }
        plainSeconds.push_back ((nowMs() - start) / 1000.0);

        if (!prepare (state, {file}))
            return;
        start = nowMs();
        const auto input = openFileToRead (file);
        const auto index = input != nullptr ? indexMp3Frames (*input) : std::nullopt;
        walkSeconds.push_back ((nowMs() - start) / 1000.0);
        state.SetIterationTime (walkSeconds.back());
        if (!index)
        {
            state.SkipWithError ("the walk found no frames");
            return;
        }
    }
    bench::reportMicroseconds (state, walkSeconds);
    const auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["plain_read_ms"] = 1000.0 * median (plainSeconds);
    state.counters["walk_per_plain_read"] = median (walkSeconds) / median (plainSeconds);
    label (state, file.getFileName());
}
BENCHMARK (BM_WalkBesideAPlainRead)
    ->ArgsProduct ({{0, 1, 2}, {1, 0}})
    ->Iterations (5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

/** From a deck's load of the 70-minute MP3, played at once, to its first block that is not silent, the blocks paced
    as a sound card takes them; range(1) as above. */
void BM_DeckFirstSound (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    constexpr int blockFrames = 512;
    std::vector<double> seconds;
    for (auto _ : state)
    {
        // A new engine each time: the last one's decode let go of the file.
        DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
        auto* device = dynamic_cast<VirtualAudioDevice*> (engine.getDeviceManager().getCurrentAudioDevice());
        if (device == nullptr)
        {
            state.SkipWithError ("no virtual device");
            return;
        }
        const auto blockMs = 1000.0 * blockFrames / device->getCurrentSampleRate();
        const auto sounds = [device]
        { return device->lastOutput().getMagnitude (0, 0, device->lastBlockFrames()) > 0.0f; };
        auto& deck = engine.getDeck (0);
        if (!prepare (state, {files->seventyMinutes}))
            return;
        const auto start = nowMs();
        deck.load (files->seventyMinutes);
        bool played = false, sounded = false;
        for (int blocks = 0; !sounded && nowMs() < start + 120000.0;)
        {
            played = played || deck.play();
            if (nowMs() >= start + blocks * blockMs)
            {
                ++blocks;
                sounded = device->renderBlock (blockFrames) && played && sounds();
                continue;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        seconds.push_back ((nowMs() - start) / 1000.0);
        state.SetIterationTime (seconds.back());
        if (!sounded)
        {
            state.SkipWithError ("the deck never sounded");
            return;
        }
    }
    bench::reportMicroseconds (state, seconds);
    label (state, files->seventyMinutes.getFileName());
}
BENCHMARK (BM_DeckFirstSound)
    ->ArgsProduct ({{1}, {1, 0}})
    ->Iterations (5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

/** From a click on a preview of the 70-minute MP3 (30 % in) until it plays; range(1) as above. */
void BM_PreviewStart (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    PreviewPlayer preview (engine);
    std::vector<double> seconds;
    int click = 0;
    for (auto _ : state)
    {
        if (!prepare (state, {files->seventyMinutes}))
            return;
        const auto start = nowMs();
        preview.play ("track-" + juce::String (++click), files->seventyMinutes, 0.3);
        for (const auto deadline = start + 120000.0; !preview.isPlaying() && nowMs() < deadline;)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        seconds.push_back ((nowMs() - start) / 1000.0);
        state.SetIterationTime (seconds.back());
        if (!preview.isPlaying())
        {
            state.SkipWithError ("the preview does not play");
            return;
        }
        preview.stop();
    }
    bench::reportMicroseconds (state, seconds);
    label (state, files->seventyMinutes.getFileName());
}
BENCHMARK (BM_PreviewStart)
    ->ArgsProduct ({{1}, {1, 0}})
    ->Iterations (5)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

/** The library's analysis of eleven 5-minute 320 kbit/s MP3s, from their import until every result is merged;
    range(1) as above. */
void BM_AnalysisOfElevenFiles (benchmark::State& state)
{
    const auto* files = filesOr (state);
    if (files == nullptr)
        return;
    std::vector<double> seconds;
    for (auto _ : state)
    {
        (void) Library::libraryFile().deleteFile();
        (void) files->folder.getChildFile ("Waveforms").deleteRecursively();
        if (!prepare (state, files->fiveMinutes))
            return;
        Library library (nullptr);
        const auto start = nowMs();
        library.importFiles ({files->fiveMinutes.front().getParentDirectory().getFullPathName()});
        for (const auto deadline = start + 600000.0; library.analysesRunning > 0 && nowMs() < deadline;)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        seconds.push_back ((nowMs() - start) / 1000.0);
        state.SetIterationTime (seconds.back());
        const auto done = std::count_if (library.tracks.begin(), library.tracks.end(),
                                         [] (const Track& track) { return track.analysis == AnalysisStatus::done; });
        if (done != 11)
        {
            state.SkipWithError ("not every file was analysed");
            return;
        }
        library.waitUntilSaved();
    }
    bench::reportMicroseconds (state, seconds);
    label (state, "eleven 5-minute MP3s");
}
BENCHMARK (BM_AnalysisOfElevenFiles)
    ->ArgsProduct ({{0}, {1, 0}})
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, [] { mp3s().reset(); });
}
