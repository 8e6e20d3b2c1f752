// bench-links: tarnwick_ui_library tarnwick_virtual_audio tarnwick_test_support
// The message thread's CPU time for the first "Re-read tags" after a start, in the information sheet of a track with
// a tagged WAV: each press in a fresh process (this program started again with --first-reread), as the DJ's first
// click after starting the program. "loaded_at_start" 0: nothing loads FFmpeg's libraries before the click, so the
// tag read loads them; 1: the start has begun loading them off the message thread, as the program does, and the
// click comes a second later. A second press in the same process is given beside it.
#include "BenchStatistics.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "platform/FfmpegLibraries.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/library/TrackInfoSheet.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
using namespace tarnwick;

constexpr const char* childSwitch = "--first-reread";
constexpr int pressesPerSetting = 15;

/** In the child: opens the sheet of the WAV, starts the load when asked, waits a second, then prints the CPU
    microseconds of the first and of a second press. */
int runOnePress (const juce::File& wav, bool loadAtStart)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (loadAtStart)
        platform::ffmpeg::loadInBackground();

    const auto data = juce::File::createTempFile ("tarnwick-first-reread-data");
    data.createDirectory();
    ::setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        Track track;
        track.id = "first";
        track.path = wav.getFullPathName();
        track.title = "Before";
        track.duration = 4.0;
        track.analysis = AnalysisStatus::done;
        app.library.tracks.push_back (track);
        app.library.save();
        app.library.waitUntilSaved();
        TrackInfoSheet sheet (app, track.id);
        app.library.dispatchPendingMessages();

        juce::Thread::sleep (1000); // the DJ finds the track and opens its sheet

        double pressMicroseconds[2] {};
        for (auto& microseconds : pressMicroseconds)
        {
            const auto start = bench::threadCpuSeconds();
            sheet.rereadTags();
            // Read on a thread of its own; what it read comes back as a message.
            test::pumpUntil ([&sheet] { return !sheet.readingTags(); });
            app.library.dispatchPendingMessages();
            microseconds = 1.0e6 * (bench::threadCpuSeconds() - start);
            app.library.waitUntilSaved();
        }
        if (app.library.findTrack (track.id)->title != "First Title")
            return 1;
        std::cout << pressMicroseconds[0] << " " << pressMicroseconds[1] << std::endl;
    }
    data.deleteRecursively();
    return 0;
}

juce::File& taggedWav()
{
    static juce::File wav = []
    {
        const auto file = juce::File::createTempFile ("tarnwick-first-reread.wav");
        test::writeAudioFile (file, test::makeClicks (120.0, 4.0, 44100.0), 44100.0, test::FixtureFormat::wav, 16,
                              {{juce::WavAudioFormat::riffInfoTitle, "First Title"},
                               {juce::WavAudioFormat::riffInfoArtist, "First Artist"}});
        return file;
    }();
    return wav;
}

/** state.range(0): 1 with the libraries' load begun at the start. */
void BM_FirstRereadAfterAStart (benchmark::State& state)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    std::vector<double> first, second;
    for (auto _ : state)
    {
        juce::ChildProcess child;
        if (!child.start (juce::StringArray {self.getFullPathName(), childSwitch, taggedWav().getFullPathName(),
                                             juce::String (state.range (0))},
                          juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("the child process did not start");
            return;
        }
        const auto output = child.readAllProcessOutput();
        const auto lines = juce::StringArray::fromLines (output.trim());
        const auto figures = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", "");
        if (child.getExitCode() != 0 || figures.size() != 2)
        {
            state.SkipWithError (("the press did not read the tags: " + output).toRawUTF8());
            return;
        }
        first.push_back (figures[0].getDoubleValue() * 1.0e-6);
        second.push_back (figures[1].getDoubleValue() * 1.0e-6);
        state.SetIterationTime (first.back());
    }
    bench::reportMicroseconds (state, first);
    state.counters["second_press_median_us"] = 1.0e6 * bench::percentile (second, 0.5);
}

BENCHMARK (BM_FirstRereadAfterAStart)
    ->ArgName ("loaded_at_start")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (pressesPerSetting)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], childSwitch) == 0)
        return runOnePress (juce::File (argv[2]), std::strcmp (argv[3], "1") == 0);
    const auto result = tarnwick::bench::runBenchmarksWithJuce (argc, argv);
    taggedWav().deleteFile();
    return result;
}
