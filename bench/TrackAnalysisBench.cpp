// bench-links: tarnwick_model
// The whole analysis of one track as the library runs it (decode to mono at 44.1 kHz, tempo, key,
// waveform, energy) on one thread. Reports speed as a multiple of real time for a 5-minute stereo
// 44.1 kHz track, the peak resident memory that one analysis of a 10-minute track adds, and the peak that
// analysing files whose headers claim hours they don't hold adds.
#include "ResidentMemory.h"
#include "model/TrackAnalyser.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TrackSignalAnalysis.h"
#include "tests/model/LyingHeaderFiles.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>
#include <string>

namespace
{
using namespace tarnwick;
using tarnwick::bench::resetPeakResidentMemory;
using tarnwick::bench::statusKilobytes;

constexpr double sampleRate = 44100.0;

// Music-like content computed per sample, so even a long file is written without holding it in memory:
// noise-burst beats at 124 BPM over held A minor chords and a little hiss.
float sampleAt (std::int64_t index, juce::Random& random)
{
    const double t = (double) index / sampleRate;
    const double beat = std::fmod (t - 0.1, 60.0 / 124.0);
    float value = 0.0f;
    if (t >= 0.1 && beat < 0.005)
        value += 0.6f * (float) std::exp (-beat / 0.0015) * (2.0f * random.nextFloat() - 1.0f);
    static constexpr double chordHz[4][3] = {
        {220.0, 261.63, 329.63}, {146.83, 220.0, 293.66}, {164.81, 207.65, 246.94}, {110.0, 261.63, 329.63}};
    const auto& chord = chordHz[(int) (t / 2.0) % 4];
    for (const double hz : chord)
        value += 0.08f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
    return value + 0.01f * (2.0f * random.nextFloat() - 1.0f);
}

// Fixture files live in the temporary folder for the run and are deleted when the program ends.
struct FixtureFiles
{
    juce::Array<juce::File> files;
    ~FixtureFiles()
    {
        for (auto& file : files)
            file.deleteFile();
    }
};
FixtureFiles fixtures;

juce::File writeTrack (double seconds)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwick-analysis-bench-" + juce::String ((int) seconds) + "s.wav");
    if (fixtures.files.contains (file))
        return file;
    fixtures.files.add (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream,
        juce::AudioFormatWriterOptions {}.withSampleRate (sampleRate).withNumChannels (2).withBitsPerSample (16)));
    juce::Random random (1);
    juce::AudioBuffer<float> block (2, 44100);
    const auto total = (std::int64_t) (seconds * sampleRate);
    for (std::int64_t start = 0; start < total; start += block.getNumSamples())
    {
        const auto frames = (int) std::min<std::int64_t> (block.getNumSamples(), total - start);
        for (int i = 0; i < frames; ++i)
        {
            const auto value = sampleAt (start + i, random);
            block.setSample (0, i, value);
            block.setSample (1, i, value);
        }
        writer->writeFromAudioSampleBuffer (block, 0, frames);
    }
    return file;
}

void BM_AnalyseFiveMinuteTrack (benchmark::State& state)
{
    const auto file = writeTrack (300.0);
    for (auto _ : state)
    {
        auto decoded = analysis::decodeMono (file, analysis::analysisSampleRate);
        auto result = analysis::analyse (*decoded);
        benchmark::DoNotOptimize (result);
    }
    // Seconds of audio per second of work: a multiple of real time.
    state.counters["realtime_multiple"] =
        benchmark::Counter (300.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AnalyseFiveMinuteTrack)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void BM_PeakMemoryOfTenMinuteAnalysis (benchmark::State& state)
{
    const auto file = writeTrack (600.0);
    long peakAddedKilobytes = 0;
    for (auto _ : state)
    {
        resetPeakResidentMemory();
        const auto before = statusKilobytes ("VmRSS");
        {
            auto decoded = analysis::decodeMono (file, analysis::analysisSampleRate);
            auto result = analysis::analyse (*decoded);
            benchmark::DoNotOptimize (result);
        }
        peakAddedKilobytes = std::max (peakAddedKilobytes, statusKilobytes ("VmHWM") - before);
    }
    state.counters["peak_added_MB"] = (double) peakAddedKilobytes / 1024.0;
    state.counters["mono_signal_MB"] = 600.0 * sampleRate * sizeof (float) / (1024.0 * 1024.0);
}
BENCHMARK (BM_PeakMemoryOfTenMinuteAnalysis)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

// An 84-byte RF64 claiming 432 hours and a FLAC of a few hundred bytes claiming 2^31 samples, through the
// library's analyser: the memory they take is bounded by what they hold, not by what they claim.
void BM_PeakMemoryOfLyingHeaders (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tarnwick-analysis-bench-lying-headers");
    folder.createDirectory();
    const auto rf64 = folder.getChildFile ("lying.wav");
    const auto flac = folder.getChildFile ("lying.flac");
    fixtures.files.addArray ({rf64, flac});
    const auto rf64Bytes = test::rf64ClaimingHours (432.0);
    juce::AudioBuffer<float> tone (1, 220);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (0.0627 * i));
    const auto flacBytes = test::flacClaiming (tone, std::uint64_t {1} << 31, "Lying");
    rf64.replaceWithData (rf64Bytes.getData(), rf64Bytes.getSize());
    flac.replaceWithData (flacBytes.getData(), flacBytes.getSize());

    const auto analyser = makeDefaultTrackAnalyser();
    long peakAddedKilobytes = 0;
    bool anyResult = false;
    for (auto _ : state)
    {
        resetPeakResidentMemory();
        const auto before = statusKilobytes ("VmRSS");
        for (const auto& file : {rf64, flac})
            anyResult = analyser->analyse (file, [] { return false; }).result.has_value() || anyResult;
        peakAddedKilobytes = std::max (peakAddedKilobytes, statusKilobytes ("VmHWM") - before);
    }
    state.counters["peak_added_KB"] = (double) peakAddedKilobytes;
    state.counters["file_bytes"] = (double) (rf64Bytes.getSize() + flacBytes.getSize());
    if (anyResult)
        state.SkipWithError ("a lying file was analysed as if it held what it claims");
}
BENCHMARK (BM_PeakMemoryOfLyingHeaders)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// The tempo, key, waveform and energy passes alone, on a minute of already decoded signal.
void BM_AnalysisPasses (benchmark::State& state)
{
    juce::Random random (1);
    analysis::MonoAudio audio;
    audio.samples.resize ((size_t) (60.0 * sampleRate));
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = sampleAt ((std::int64_t) i, random);
    for (auto _ : state)
        benchmark::DoNotOptimize (analysis::analyse (audio));
    state.counters["realtime_multiple"] =
        benchmark::Counter (60.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AnalysisPasses)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
