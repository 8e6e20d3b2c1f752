// bench-links: tarnwick_ui_library tarnwick_virtual_audio tarnwick_test_support
// The time from the information sheet's "Re-read tags" on a 10-minute MP3 (320 kbit/s, ID3v2.3) and a 10-minute M4A
// (AAC 192 kbit/s), each with its texts and a 600 × 600 JPEG cover, until what it read is shown: the tag read and the
// audio reader's metadata on a thread of their own, then on the message thread the artwork stored and dropped from
// the cache, the save and the change message that reaches the sheet; the message thread's CPU time beside it. With the
// file in the page cache (warm) and with its pages dropped before every press (cold, as the first read of a file long
// untouched), in a library of that one track and in one of 10,000 (the save copies the whole library on the message
// thread). The files are encoded by the ffmpeg command at the start of the run.
#include "BenchStatistics.h"
#include "LargeLibrary.h"
#include "app/AppState.h"
#include "model/ArtworkCache.h"
#include "model/Library.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/library/TrackInfoSheet.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace tarnwick;

constexpr double rereadSampleRate = 44100.0;
constexpr double rereadTrackSeconds = 600.0;
constexpr int rereadPresses = 200;

// Held A minor chords under noise-burst beats at 124 BPM, computed per sample so the 10 minutes are written
// in blocks without being held in memory.
float rereadSampleAt (juce::int64 index, juce::Random& random)
{
    const double t = (double) index / rereadSampleRate;
    const double beat = std::fmod (t, 60.0 / 124.0);
    float value = beat < 0.005 ? 0.6f * (float) std::exp (-beat / 0.0015) * (2.0f * random.nextFloat() - 1.0f) : 0.0f;
    static constexpr double chordHz[4][3] = {
        {220.0, 261.63, 329.63}, {146.83, 220.0, 293.66}, {164.81, 207.65, 246.94}, {110.0, 261.63, 329.63}};
    for (const double hz : chordHz[(int) (t / 2.0) % 4])
        value += 0.08f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
    return value;
}

bool writeTenMinuteWav (const juce::File& file)
{
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    auto writer = juce::WavAudioFormat().createWriterFor (
        stream,
        juce::AudioFormatWriterOptions().withSampleRate (rereadSampleRate).withNumChannels (2).withBitsPerSample (16));
    if (writer == nullptr)
        return false;
    juce::Random random (42);
    juce::AudioBuffer<float> block (2, 44100);
    const auto totalFrames = (juce::int64) (rereadTrackSeconds * rereadSampleRate);
    for (juce::int64 start = 0; start < totalFrames; start += block.getNumSamples())
    {
        const auto frames = (int) std::min<juce::int64> (block.getNumSamples(), totalFrames - start);
        for (int i = 0; i < frames; ++i)
        {
            const auto value = rereadSampleAt (start + i, random);
            block.setSample (0, i, value);
            block.setSample (1, i, value * 0.9f);
        }
        if (!writer->writeFromAudioSampleBuffer (block, 0, frames))
            return false;
    }
    return true;
}

bool writeCover (const juce::File& file)
{
    juce::Image picture (juce::Image::RGB, 600, 600, false);
    juce::Random random (7);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            picture.setPixelAt (x, y,
                                juce::Colour ((juce::uint8) (x * 255 / 600), (juce::uint8) (y * 255 / 600),
                                              (juce::uint8) random.nextInt (256)));
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat format;
    format.setQuality (0.85f);
    return format.writeImageToStream (picture, jpeg) && file.replaceWithData (jpeg.getData(), jpeg.getDataSize());
}

/** The two encoded files, made once for the whole run and deleted at its end. */
struct RereadFiles
{
    RereadFiles()
    {
        folder.createDirectory();
        const auto wav = folder.getChildFile ("source.wav");
        const auto cover = folder.getChildFile ("cover.jpg");
        if (!writeTenMinuteWav (wav) || !writeCover (cover))
        {
            error = "could not write the source audio or the cover";
            return;
        }
        const juce::StringArray tags {"-metadata", "title=Ten Minute Title",
                                      "-metadata", "artist=Ten Minute Artist",
                                      "-metadata", "album=Long Album",
                                      "-metadata", "genre=House",
                                      "-metadata", "date=2019",
                                      "-metadata", "comment=made for the benchmark"};
        juce::StringArray mp3Arguments {"-i",
                                        cover.getFullPathName(),
                                        "-map",
                                        "0:a",
                                        "-map",
                                        "1:v",
                                        "-c:a",
                                        "libmp3lame",
                                        "-b:a",
                                        "320k",
                                        "-c:v",
                                        "copy",
                                        "-id3v2_version",
                                        "3",
                                        "-disposition:v",
                                        "attached_pic"};
        mp3Arguments.addArray (tags);
        juce::StringArray m4aArguments {
            "-i",   cover.getFullPathName(), "-map",        "0:a", "-map", "1:v", "-c:a", "aac", "-b:a", "192k", "-c:v",
            "copy", "-disposition:v",        "attached_pic"};
        m4aArguments.addArray (tags);
        if (!test::convertWithFfmpeg (wav, mp3, mp3Arguments))
            error = "the ffmpeg command could not write the MP3 (is ffmpeg with libmp3lame installed?)";
        else if (!test::convertWithFfmpeg (wav, m4a, m4aArguments))
            error = "the ffmpeg command could not write the M4A";
        wav.deleteFile();
    }

    ~RereadFiles() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("tarnwick-reread-bench");
    const juce::File mp3 = folder.getChildFile ("Ten Minutes.mp3");
    const juce::File m4a = folder.getChildFile ("Ten Minutes.m4a");
    juce::String error;
};

std::unique_ptr<RereadFiles>& rereadFiles()
{
    static std::unique_ptr<RereadFiles> files;
    if (files == nullptr)
        files = std::make_unique<RereadFiles>();
    return files;
}

/** Drops the file's pages from the page cache, so that the next read goes to the disk. */
void dropFromPageCache (const juce::File& file)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (descriptor >= 0)
    {
        ::posix_fadvise (descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close (descriptor);
    }
}

/** state.range(0): 0 the MP3, 1 the M4A; state.range(1): 0 warm page cache, 1 cold; state.range(2): 0 the
    track alone, 1 among 10,000 others. */
void BM_RereadTags (benchmark::State& state)
{
    auto& files = *rereadFiles();
    if (files.error.isNotEmpty())
    {
        state.SkipWithError (files.error.toRawUTF8());
        return;
    }
    const auto& audio = state.range (0) == 0 ? files.mp3 : files.m4a;
    const bool cold = state.range (1) == 1;
    const bool largeLibrary = state.range (2) == 1;

    const auto data = juce::File::createTempFile ("tarnwick-reread-bench-data");
    data.createDirectory();
    ::setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        if (largeLibrary)
            app.library.tracks = librarybench::makeTracks();
        Track track;
        track.id = "reread";
        track.path = audio.getFullPathName();
        track.title = "Before";
        track.duration = rereadTrackSeconds;
        track.bpm = 124.0;
        track.analysis = AnalysisStatus::done;
        app.library.tracks.push_back (track);
        app.library.save();
        app.library.waitUntilSaved();

        TrackInfoSheet sheet (app, track.id);
        app.library.dispatchPendingMessages();

        std::vector<double> wallSeconds, cpuSeconds;
        for (auto _ : state)
        {
            if (cold)
                dropFromPageCache (audio);
            const auto cpuStart = bench::threadCpuSeconds();
            const auto wallStart = std::chrono::steady_clock::now();

            sheet.rereadTags();
            // Read on a thread of its own; what it read comes back as a message.
            test::pumpUntil ([&sheet] { return !sheet.readingTags(); });
            app.library.dispatchPendingMessages(); // the change message the save sends, which the sheet handles

            const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
            cpuSeconds.push_back (bench::threadCpuSeconds() - cpuStart);
            wallSeconds.push_back (wall);
            state.SetIterationTime (wall);

            // The file write runs on the library's writer thread; each press starts with it idle.
            app.library.waitUntilSaved();
        }

        const auto* read = app.library.findTrack (track.id);
        if (read == nullptr || read->title != "Ten Minute Title" || read->year != 2019 ||
            !Library::artworkFile (track.id).existsAsFile())
        {
            state.SkipWithError ("the tags or the cover were not read");
            return;
        }
        bench::reportMicroseconds (state, wallSeconds);
        // The thread's own CPU time beside the wall clock: the difference is waiting (disk, other processes).
        state.counters["cpu_median_us"] = 1.0e6 * bench::percentile (cpuSeconds, 0.5);
        state.counters["cpu_p99_us"] = 1.0e6 * bench::percentile (cpuSeconds, 0.99);
        state.SetLabel ((audio.getFileExtension().substring (1) + ", " +
                         juce::String (audio.getSize() / (1024.0 * 1024.0), 1) + " MB, " + (cold ? "cold" : "warm") +
                         " page cache")
                            .toStdString());
    }
    tarnwick::ArtworkCache::getInstance()->forget ("reread");
    data.deleteRecursively();
}

BENCHMARK (BM_RereadTags)
    ->ArgNames ({"m4a", "cold", "large"})
    ->Args ({0, 0, 0})
    ->Args ({1, 0, 0})
    ->Args ({0, 1, 0})
    ->Args ({1, 1, 0})
    ->Args ({0, 0, 1})
    ->Args ({1, 0, 1})
    ->Iterations (rereadPresses)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, [] { rereadFiles().reset(); });
}
