// bench-links: tarnwick_fx_performance
// What the looper and the sound pads cost. On the audio thread, per 512-frame stereo chunk at 48 kHz, as a
// percentage of the chunk's real-time budget (column "budget%"): the looper capturing the master into a
// recording, the looper playing a loop, and six held pads. On the message thread, in wall time: decoding a
// 30-second 44.1 kHz stereo file for a 48 kHz output, reloading all six pads (built-in sounds), and arming
// a 120-second recording (counter "cpu_ms": the message thread's own CPU time). In the background: arming
// a 120-second recording until its buffer is ready.
#include "BenchDataFolder.h"
#include "fx/performance/Looper.h"
#include "fx/performance/SoundPadBank.h"
#include "fx/performance/SoundPads.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

namespace
{
using namespace tarnwick::pro;

constexpr double rate = 48000.0;
constexpr int chunkFrames = 512;

/** Reports the mean time per iteration as a share of one chunk's real-time budget. */
void reportBudget (benchmark::State& state)
{
    const auto budgetSeconds = (double) state.iterations() * chunkFrames / rate;
    state.counters["budget%"] =
        benchmark::Counter (budgetSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

void waitUntilReady (const Looper& looper)
{
    while (looper.isGettingReady())
        std::this_thread::yield();
}

juce::AudioBuffer<float> noise (int frames)
{
    juce::Random random (3);
    juce::AudioBuffer<float> audio (2, frames);

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            audio.setSample (channel, frame, random.nextFloat() * 0.6f - 0.3f);

    return audio;
}

void BM_LooperCapture (benchmark::State& state)
{
    juce::int64 clock = 0;
    Looper looper (rate, [&clock] { return clock; }, {});
    const auto master = noise (chunkFrames);
    (void) looper.record (60, 120.0, 0); // 120 s: 11,250 chunks before it completes
    waitUntilReady (looper);

    for (auto _ : state)
    {
        looper.capture (master, clock);
        clock += chunkFrames;

        if (looper.progress() > 0.99)
        {
            state.PauseTiming();
            (void) looper.record (60, 120.0, clock);
            waitUntilReady (looper);
            state.ResumeTiming();
        }
    }

    reportBudget (state);
}
BENCHMARK (BM_LooperCapture);

void BM_LooperPlayback (benchmark::State& state)
{
    juce::int64 clock = 0;
    Looper looper (rate, [&clock] { return clock; }, {});
    const auto master = noise (chunkFrames);
    juce::AudioBuffer<float> output (2, chunkFrames);
    (void) looper.record (1, 120.0, 0);
    waitUntilReady (looper);

    while (looper.getState() != Looper::State::playing)
    {
        looper.capture (master, clock);
        clock += chunkFrames;
        looper.poll();
    }

    for (auto _ : state)
    {
        output.clear();
        looper.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, chunkFrames));
        looper.capture (master, clock); // advances the play clock, as the master hook does
        clock += chunkFrames;
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    reportBudget (state);
}
BENCHMARK (BM_LooperPlayback);

void BM_SixActivePads (benchmark::State& state)
{
    SoundPads pads (rate);

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        pads.loadBuiltIn ((SoundPads::BuiltInSound) pad, pad);
        pads.press (pad);
    }

    juce::AudioBuffer<float> output (2, chunkFrames);

    for (auto _ : state)
    {
        output.clear();
        pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, chunkFrames));
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    reportBudget (state);
}
BENCHMARK (BM_SixActivePads);

void BM_DecodeThirtySecondsTo48k (benchmark::State& state)
{
    const auto file = juce::File::createTempFile (".wav");
    {
        const auto audio = noise ((int) (30 * 44100));
        juce::WavAudioFormat wav;
        tarnwick::bench::writeBenchAudio (wav, file, audio, 44100.0, 16);
    }

    for (auto _ : state)
    {
        juce::String error;
        auto decoded = SoundPads::decodeFile (file, rate, error);
        benchmark::DoNotOptimize (decoded.getNumSamples());

        if (error.isNotEmpty())
            state.SkipWithError (error.toRawUTF8());
    }

    file.deleteFile();
}
BENCHMARK (BM_DecodeThirtySecondsTo48k)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ReloadAllPads (benchmark::State& state)
{
    const auto settingsFile = juce::File::createTempFile (".xml");
    juce::PropertiesFile settings (settingsFile, juce::PropertiesFile::Options());
    SoundPads pads (rate);
    SoundPadBank bank (pads, settings);

    for (auto _ : state)
        bank.reloadAll();

    settingsFile.deleteFile();
}
BENCHMARK (BM_ReloadAllPads)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_RecordOneHundredTwentySeconds (benchmark::State& state)
{
    Looper looper (rate, [] { return juce::int64 {0}; }, {});
    double cpuMs = 0.0;

    for (auto _ : state)
    {
        const auto cpuBefore = threadCpuMs();
        benchmark::DoNotOptimize (looper.record (60, 120.0, 0).wasOk());
        cpuMs += threadCpuMs() - cpuBefore;

        // Neither the preparation nor freeing the buffer again (on the message thread, when a recording is
        // cleared or replaced) is arming's cost: BM_ClearOneHundredTwentySeconds measures the latter.
        state.PauseTiming();
        waitUntilReady (looper);
        looper.clear();
        state.ResumeTiming();
    }

    state.counters["cpu_ms"] = cpuMs / (double) state.iterations();
}
BENCHMARK (BM_RecordOneHundredTwentySeconds)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ClearOneHundredTwentySeconds (benchmark::State& state)
{
    Looper looper (rate, [] { return juce::int64 {0}; }, {});

    for (auto _ : state)
    {
        state.PauseTiming();
        (void) looper.record (60, 120.0, 0);
        waitUntilReady (looper);
        state.ResumeTiming();
        looper.clear();
    }
}
BENCHMARK (BM_ClearOneHundredTwentySeconds)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_RecordOneHundredTwentySecondsUntilReady (benchmark::State& state)
{
    Looper looper (rate, [] { return juce::int64 {0}; }, {});

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (looper.record (60, 120.0, 0).wasOk());
        waitUntilReady (looper);
    }
}
BENCHMARK (BM_RecordOneHundredTwentySecondsUntilReady)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the pad bank's change messages need the message manager
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
