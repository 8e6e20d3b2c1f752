// bench-links: tarnwick_model
// What the audio file gate costs per file: opening a reader through it against opening one straight from the
// format manager (a 3-minute WAV, a FLAC of it, an MP3 when ffmpeg is there, 200 KB of random bytes named ".mp3",
// the gate's longest search, and the WAV in 32-bit float, whose samples the gate's reader checks), the full "is
// this audio" check, a whole WAV, MP3 and float WAV decoded through the gate's reader and the format's own, and a
// block read far from where the reader stands; the walk of an MP3's frames against one plain read of the file, on
// files of small and of large frames. Then the analysis of files whose headers claim rates no recording has (a 1 MB WAV
// at 100 Hz, a 20 KB AIFF at 1 Hz): time and peak memory.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "ResidentMemory.h"
#include "model/AudioFileGate.h"
#include "model/AudioFileTypes.h"
#include "model/Mp3Frames.h"
#include "model/TrackAnalyser.h"
#include "tests/model/HostileAudioFiles.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <numeric>
#include <string>

namespace
{
using namespace tarnwick;

// The fixtures live in the temporary folder for the run and are deleted when the program ends.
struct BenchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-gate-bench");
    BenchFolder() { folder.createDirectory(); }
    ~BenchFolder() { folder.deleteRecursively(); }
} benchFiles;

juce::File benchFolder()
{
    return benchFiles.folder;
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = benchFolder().getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::File fixture (const juce::String& name)
{
    const auto file = benchFolder().getChildFile (name);
    if (file.existsAsFile())
        return file;

    if (name == "random.mp3")
        return writeBytes (name, test::randomBytes (200000));

    const auto wav = benchFolder().getChildFile ("track.wav");
    if (!wav.existsAsFile())
    {
        juce::AudioBuffer<float> audio (2, 180 * 44100);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        juce::WavAudioFormat format;
        bench::writeBenchAudio (format, wav, audio, 44100.0, 16);
    }
    if (name == "track.wav")
        return wav;

    juce::ChildProcess ffmpeg;
    juce::StringArray command {"ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName()};
    if (name == "float track.wav")
        command.addArray ({"-c:a", "pcm_f32le"});
    command.add (file.getFullPathName());
    if (ffmpeg.start (command))
        ffmpeg.waitForProcessToFinish (120000);
    return file;
}

const char* const fixtureNames[] = {"track.wav", "track.flac", "track.mp3", "random.mp3", "float track.wav"};

void BM_OpenStraightFromTheFormatManager (benchmark::State& state)
{
    const auto file = fixture (fixtureNames[state.range (0)]);
    state.SetLabel (file.getFileName().toStdString());
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
        benchmark::DoNotOptimize (reader);
    }
}
BENCHMARK (BM_OpenStraightFromTheFormatManager)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

void BM_OpenThroughTheGate (benchmark::State& state)
{
    const auto file = fixture (fixtureNames[state.range (0)]);
    state.SetLabel (file.getFileName().toStdString());
    for (auto _ : state)
    {
        auto opened = openAudioFile (file);
        benchmark::DoNotOptimize (opened);
    }
}
BENCHMARK (BM_OpenThroughTheGate)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

void BM_IsThisAudio (benchmark::State& state)
{
    const auto file = fixture (fixtureNames[state.range (0)]);
    state.SetLabel (file.getFileName().toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize (whyNotAudio (file));
}
BENCHMARK (BM_IsThisAudio)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

// A whole file decoded in blocks through the reader the gate gives, which watches the samples of a float format
// for levels no recording holds, against the format's own reader.
void BM_DecodeTheWholeFile (benchmark::State& state)
{
    const auto file = fixture (fixtureNames[state.range (0)]);
    const bool throughTheGate = state.range (1) == 1;
    state.SetLabel (file.getFileName().toStdString() + (throughTheGate ? " through the gate" : " straight"));
    juce::AudioBuffer<float> block (2, 65536);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (throughTheGate ? openAudioFile (file).reader.release()
                                                                        : sharedFormatManager().createReaderFor (file));
        if (reader == nullptr)
        {
            state.SkipWithError ("the file doesn't open");
            break;
        }
        for (juce::int64 position = 0; position < reader->lengthInSamples; position += block.getNumSamples())
            reader->read (&block, 0,
                          (int) std::min<juce::int64> (block.getNumSamples(), reader->lengthInSamples - position),
                          position, true, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}
BENCHMARK (BM_DecodeTheWholeFile)->ArgsProduct ({{0, 2, 4}, {0, 1}})->Unit (benchmark::kMillisecond)->Iterations (5);

// The MP3s the frame walk is measured on, each against one plain read of it: a 3-hour file at 8 kHz (the smallest
// frames at 16 and at 8 kbit/s), the 3-minute file at 128 kbit/s, a 70-minute file at 320 kbit/s and three minutes
// at 128 kbit/s split after the first around a tag holding a 9.5 MB cover, whose bytes the walk searches for frames.
// The long ones are one minute encoded by the ffmpeg command, its frames written again and again as one stream.
struct WalkedMp3
{
    const char* name;
    int sampleRate, channels;
    const char* bitRate;
    int minutes;
    int coverBytesAfterTheFirstMinute = 0;
};
const WalkedMp3 walkedMp3s[] = {{"three hours at 8 kHz 16k.mp3", 8000, 1, "16k", 180},
                                {"three hours at 8 kHz 8k.mp3", 8000, 1, "8k", 180},
                                {"track.mp3", 44100, 2, "128k", 3},
                                {"seventy minutes at 320k.mp3", 44100, 2, "320k", 70},
                                {"three minutes around a cover.mp3", 44100, 2, "128k", 3, 19 << 19}};

/** An ID3v2 tag of `bodyBytes` random bytes, as a cover's are. */
juce::MemoryBlock id3TagOfRandomBytes (int bodyBytes)
{
    juce::MemoryBlock tag ("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (tag.getData())[6 + i] = (juce::uint8) ((bodyBytes >> (7 * (3 - i))) & 0x7f);
    const auto body = test::randomBytes (bodyBytes);
    tag.append (body.getData(), body.getSize());
    return tag;
}

juce::File walkedMp3 (const WalkedMp3& kind)
{
    if (juce::String (kind.name) == "track.mp3")
        return fixture (kind.name);
    const auto file = benchFolder().getChildFile (kind.name);
    if (file.existsAsFile())
        return file;
    const auto minute = benchFolder().getChildFile ("minute.mp3");
    juce::ChildProcess ffmpeg;
    if (!ffmpeg.start (juce::StringArray {"ffmpeg",
                                          "-nostdin",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "anoisesrc=d=60:c=pink:a=0.2,volume=0.5",
                                          "-ar",
                                          juce::String (kind.sampleRate),
                                          "-ac",
                                          juce::String (kind.channels),
                                          "-c:a",
                                          "libmp3lame",
                                          "-b:a",
                                          kind.bitRate,
                                          "-write_xing",
                                          "0",
                                          "-id3v2_version",
                                          "0",
                                          minute.getFullPathName()}))
        return file;
    ffmpeg.readAllProcessOutput();
    juce::MemoryBlock bytes;
    if (ffmpeg.getExitCode() != 0 || !minute.loadFileAsData (bytes))
        return file;
    if (auto out = file.createOutputStream())
        for (int i = 0; i < kind.minutes; ++i)
        {
            out->write (bytes.getData(), bytes.getSize());
            if (i == 0 && kind.coverBytesAfterTheFirstMinute > 0)
                *out << id3TagOfRandomBytes (kind.coverBytesAfterTheFirstMinute);
        }
    minute.deleteFile();
    return file;
}

/** Reads the file once from front to end in 64 KB blocks. */
void readOnceInBlocks (const juce::File& file, std::vector<char>& block)
{
    auto input = file.createInputStream();
    while (input->read (block.data(), (int) block.size()) > 0)
        benchmark::DoNotOptimize (block.data());
}

// Walking the frames of an MP3, as the gate does the first time it opens the file (later opens of the file unchanged
// take the frames it kept), and reading it once, in turns: the calling thread's CPU time of each (medians) and the
// walk's as a multiple of the read's ("walk_per_read", which should stay at 2 or below).
void BM_WalkTheFramesAgainstOnePlainRead (benchmark::State& state)
{
    const auto& kind = walkedMp3s[state.range (0)];
    const auto file = walkedMp3 (kind);
    state.SetLabel (kind.name);
    std::vector<char> block (65536);
    readOnceInBlocks (file, block); // the file in the page cache for both
    std::vector<double> walks, reads;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        auto start = bench::threadCpuSeconds();
        readOnceInBlocks (file, block);
        reads.push_back (bench::threadCpuSeconds() - start);

        start = bench::threadCpuSeconds();
        auto input = file.createInputStream();
        const auto index = indexMp3Frames (*input);
        walks.push_back (bench::threadCpuSeconds() - start);
        frames = index ? index->frameCount() : 0;
        benchmark::DoNotOptimize (frames);
    }
    if (frames == 0)
    {
        state.SkipWithError ("no frames were found (is ffmpeg with libmp3lame installed?)");
        return;
    }
    const auto walk = bench::percentile (walks, 0.5), read = bench::percentile (reads, 0.5);
    state.counters["walk_us"] = 1.0e6 * walk;
    state.counters["read_us"] = 1.0e6 * read;
    state.counters["walk_per_read"] = walk / read;
    state.counters["walk_ns_per_frame"] = 1.0e9 * walk / (double) frames;
    state.counters["MB"] = (double) file.getSize() / 1.0e6;
}
BENCHMARK (BM_WalkTheFramesAgainstOnePlainRead)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (15);

// A block read far from where the reader stands, as a deck loading from its cue or the mix renderer starting an
// entry asks: the gate's MP3 reader starts its decoder a few frames before the block, the framework's own seeks
// by a frame count.
void BM_ReadABlockFarAway (benchmark::State& state)
{
    const auto file = fixture (fixtureNames[state.range (0)]);
    const bool throughTheGate = state.range (1) == 1;
    state.SetLabel (file.getFileName().toStdString() + (throughTheGate ? " through the gate" : " straight"));
    std::unique_ptr<juce::AudioFormatReader> reader (throughTheGate ? openAudioFile (file).reader.release()
                                                                    : sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
    {
        state.SkipWithError ("the file doesn't open");
        return;
    }
    juce::AudioBuffer<float> block (2, 4096);
    const juce::int64 positions[] = {reader->lengthInSamples / 3, 2 * reader->lengthInSamples / 3};
    int next = 0;
    for (auto _ : state)
    {
        reader->read (&block, 0, block.getNumSamples(), positions[next], true, true);
        next = 1 - next;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
}
BENCHMARK (BM_ReadABlockFarAway)->ArgsProduct ({{0, 2}, {0, 1}})->Unit (benchmark::kMicrosecond);

// Blocks read at random positions of the 3-minute MP3 through the gate's reader, as a preview's seeks or the mix
// renderer's entries ask: the calling thread's CPU time per read (median, mean and worst of 400).
void BM_ReadBlocksAtRandomPositions (benchmark::State& state)
{
    const auto file = fixture ("track.mp3");
    auto reader = openAudioFile (file).reader;
    if (reader == nullptr)
    {
        state.SkipWithError ("the file doesn't open");
        return;
    }
    juce::AudioBuffer<float> block (2, 4096);
    juce::Random random (11);
    std::vector<double> seconds;
    for (auto _ : state)
    {
        const auto position = random.nextInt64() % (reader->lengthInSamples - block.getNumSamples());
        const auto start = bench::threadCpuSeconds();
        reader->read (&block, 0, block.getNumSamples(), std::abs (position), true, true);
        seconds.push_back (bench::threadCpuSeconds() - start);
        state.SetIterationTime (seconds.back());
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    bench::reportMicroseconds (state, seconds);
    state.counters["mean_us"] = 1.0e6 * std::accumulate (seconds.begin(), seconds.end(), 0.0) / (double) seconds.size();
}
BENCHMARK (BM_ReadBlocksAtRandomPositions)->Iterations (400)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The whole analysis the library runs (tags, decode, measure) on each file; it must end failed at once.
void BM_AnalysisOfTinySampleRateFiles (benchmark::State& state)
{
    const auto slowWav = writeBytes ("slow.wav", test::rawWav (1, 8, 100, 1 << 20));
    const auto slowAiff = writeBytes ("slow.aiff", test::rawAiff (1, 1.0, 10000));
    const auto analyser = makeDefaultTrackAnalyser();
    long peakAddedKilobytes = 0;
    bool anyResult = false;
    for (auto _ : state)
    {
        bench::resetPeakResidentMemory();
        const auto before = bench::statusKilobytes ("VmRSS");
        for (const auto& file : {slowWav, slowAiff})
            anyResult = analyser->analyse (file, [] { return false; }).result.has_value() || anyResult;
        peakAddedKilobytes = std::max (peakAddedKilobytes, bench::statusKilobytes ("VmHWM") - before);
    }
    state.counters["peak_added_KB"] = (double) peakAddedKilobytes;
    if (anyResult)
        state.SkipWithError ("a file at a rate no recording has was analysed");
}
BENCHMARK (BM_AnalysisOfTinySampleRateFiles)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
} // namespace

BENCHMARK_MAIN();
