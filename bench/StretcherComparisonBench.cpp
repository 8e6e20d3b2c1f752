// bench-links: tarnwick_audio
// bench-pkgconfig: rubberband soundtouch
// Our TimeStretcher next to the Rubber Band library (real-time mode, both its engines) and
// SoundTouch, in one run on the same inputs: CPU time per second of stereo 44.1 kHz output at the
// speeds around normal play (pitch 1), and the spectral error of a sine sweep and a drum loop
// stretched and stretched back. The two libraries are linked into this program only. A summary table
// is printed after the benchmarks.
#include "bench/StretchQuality.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>
#include <string>
#include <utility>

namespace
{
using namespace tarnwick::stretchbench;

constexpr double sampleRate = 44100.0;
constexpr int channelCount = 2;
constexpr int blockFrames = 512;
constexpr std::array ratioPercents {92, 100, 108};

// Hands out consecutive stereo input from a buffer: round and round for the speed runs, or once
// from its start followed by silence for the round trips.
class SourceReader final
{
public:
    SourceReader (const juce::AudioBuffer<float>& audio, bool loop)
        : source (audio)
        , looping (loop)
        , silence (channelCount, maxReadFrames)
    {
        silence.clear();
    }

    const float* const* read (int frameCount)
    {
        jassert (frameCount <= maxReadFrames);
        if (position + frameCount > source.getNumSamples())
        {
            if (looping)
                position = 0;
            else
            {
                jassertfalse; // the round trips pad their input well past what any engine reads ahead
                for (int c = 0; c < channelCount; ++c)
                    pointers[(size_t) c] = silence.getReadPointer (c);
                return pointers.data();
            }
        }
        for (int c = 0; c < channelCount; ++c)
            pointers[(size_t) c] = source.getReadPointer (c) + position;
        position += frameCount;
        return pointers.data();
    }

    const float* const* readSilence (int frameCount)
    {
        jassert (frameCount <= maxReadFrames);
        juce::ignoreUnused (frameCount);
        for (int c = 0; c < channelCount; ++c)
            pointers[(size_t) c] = silence.getReadPointer (c);
        return pointers.data();
    }

    static constexpr int maxReadFrames = 1 << 16;

private:
    const juce::AudioBuffer<float>& source;
    bool looping;
    int position = 0;
    juce::AudioBuffer<float> silence;
    std::array<const float*, channelCount> pointers {};
};

// One stretcher behind a pull interface: each render call must deliver exactly outputCount frames,
// as a deck's audio callback asks for them. speedRatio is input frames per output frame.
class StretchEngine
{
public:
    virtual ~StretchEngine() = default;
    /** Readies the engine to play `source` from its start, with output frame 0 lined up with input
        frame 0 as far as the engine's own latency figures allow. */
    virtual void start (SourceReader& source, double speedRatio) = 0;
    virtual void render (SourceReader& source, float* const* outputs, int outputCount) = 0;
};

class OurEngine final : public StretchEngine
{
public:
    explicit OurEngine (bool spreadWork)
    {
        stretcher.prepare ({sampleRate, 512, (juce::uint32) channelCount}, spreadWork);
    }

    void start (SourceReader& source, double speedRatio) override
    {
        ratio = speedRatio;
        carry = 0.0;
        const int primeCount =
            (int) ((float) stretcher.outputLatency() * (float) ratio + (float) stretcher.inputLatency());
        stretcher.seek (source.read (primeCount), primeCount);
    }

    void render (SourceReader& source, float* const* outputs, int outputCount) override
    {
        const double wanted = outputCount * ratio + carry;
        const int inputCount = (int) wanted;
        carry = wanted - inputCount;
        stretcher.process (source.read (inputCount), inputCount, outputs, outputCount);
    }

private:
    TimeStretcher stretcher;
    double ratio = 1.0;
    double carry = 0.0;
};

class RubberBandEngine final : public StretchEngine
{
public:
    explicit RubberBandEngine (RubberBand::RubberBandStretcher::Options engineOption)
        : stretcher ((size_t) sampleRate, channelCount,
                     RubberBand::RubberBandStretcher::OptionProcessRealTime | engineOption, 1.0, 1.0)
        , discardBuffer (channelCount, 4096)
    {
    }

    void start (SourceReader& source, double speedRatio) override
    {
        stretcher.reset();
        stretcher.setTimeRatio (1.0 / speedRatio);
        stretcher.setPitchScale (1.0);
        // The library's own recipe for time alignment in real-time mode: feed its preferred amount
        // of silence first, then drop its start delay from the output.
        for (int pad = (int) stretcher.getPreferredStartPad(); pad > 0;)
        {
            const int count = std::min (pad, SourceReader::maxReadFrames);
            stretcher.process (source.readSilence (count), (size_t) count, false);
            pad -= count;
        }
        framesToDiscard = (int) stretcher.getStartDelay();
    }

    void render (SourceReader& source, float* const* outputs, int outputCount) override
    {
        for (;;)
        {
            const int available = stretcher.available();
            if (framesToDiscard > 0 && available > 0)
            {
                const int count = std::min ({available, framesToDiscard, discardBuffer.getNumSamples()});
                stretcher.retrieve (discardBuffer.getArrayOfWritePointers(), (size_t) count);
                framesToDiscard -= count;
                continue;
            }
            if (available >= outputCount)
                break;
            int required = (int) stretcher.getSamplesRequired();
            if (required <= 0)
                required = 256;
            stretcher.process (source.read (required), (size_t) required, false);
        }
        stretcher.retrieve (outputs, (size_t) outputCount);
    }

private:
    RubberBand::RubberBandStretcher stretcher;
    juce::AudioBuffer<float> discardBuffer;
    int framesToDiscard = 0;
};

class SoundTouchEngine final : public StretchEngine
{
public:
    SoundTouchEngine()
    {
        soundTouch.setSampleRate ((unsigned) sampleRate);
        soundTouch.setChannels (channelCount);
        interleavedInput.resize ((size_t) (channelCount * inputChunkFrames));
        interleavedOutput.resize ((size_t) (channelCount * 8192));
    }

    // SoundTouch states no output delay to compensate; the round trip's alignment search finds it.
    void start (SourceReader&, double speedRatio) override
    {
        soundTouch.clear();
        soundTouch.setRate (1.0);
        soundTouch.setPitch (1.0);
        soundTouch.setTempo (speedRatio);
    }

    void render (SourceReader& source, float* const* outputs, int outputCount) override
    {
        jassert (outputCount <= 8192);
        while ((int) soundTouch.numSamples() < outputCount)
        {
            const auto inputs = source.read (inputChunkFrames);
            for (int i = 0; i < inputChunkFrames; ++i)
                for (int c = 0; c < channelCount; ++c)
                    interleavedInput[(size_t) (i * channelCount + c)] = inputs[c][i];
            soundTouch.putSamples (interleavedInput.data(), (unsigned) inputChunkFrames);
        }
        const int received = (int) soundTouch.receiveSamples (interleavedOutput.data(), (unsigned) outputCount);
        jassert (received == outputCount);
        for (int i = 0; i < received; ++i)
            for (int c = 0; c < channelCount; ++c)
                outputs[c][i] = interleavedOutput[(size_t) (i * channelCount + c)];
    }

private:
    static constexpr int inputChunkFrames = 256;
    soundtouch::SoundTouch soundTouch;
    std::vector<float> interleavedInput, interleavedOutput;
};

struct EngineKind
{
    const char* name;
    std::function<std::unique_ptr<StretchEngine>()> make;
};

// Ours as a deck uses it (work spread over each block). Rubber Band's default engine (R2,
// "faster") as it comes and with smooth transients (its default crisp transients make the level of
// a steady tone dip at these ratios in real-time mode), and its R3 ("finer") engine.
const std::array<EngineKind, 5> engineKinds {{
    {"ours", [] { return std::make_unique<OurEngine> (true); }},
    {"rubberband-r2",
     [] { return std::make_unique<RubberBandEngine> (RubberBand::RubberBandStretcher::OptionEngineFaster); }},
    {"rubberband-r2-smooth",
     []
     {
         return std::make_unique<RubberBandEngine> (RubberBand::RubberBandStretcher::OptionEngineFaster |
                                                    RubberBand::RubberBandStretcher::OptionTransientsSmooth);
     }},
    {"rubberband-r3",
     [] { return std::make_unique<RubberBandEngine> (RubberBand::RubberBandStretcher::OptionEngineFiner); }},
    {"soundtouch", [] { return std::make_unique<SoundTouchEngine>(); }},
}};

// --- Results kept for the summary table -----------------------------------------------------------
struct SummaryRow
{
    std::map<int, std::vector<double>> cpuMsPerSecond; // by ratio percent, one per repetition
    std::map<std::pair<int, int>, double> errorDb;     // by (signal, ratio percent)
    std::map<std::pair<int, int>, int> lagFrames;
};
std::map<std::string, SummaryRow>& summary()
{
    static std::map<std::string, SummaryRow> rows;
    return rows;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

// --- Speed ----------------------------------------------------------------------------------------
// One iteration renders one block of 512 stereo frames from 20 s of music-like audio played round
// and round. "cpuMsPerSecond" is CPU time (all threads of the process) per second of output audio.
void BM_CpuPerAudioSecond (benchmark::State& state, const EngineKind& kind)
{
    const int ratioPercent = (int) state.range (0);
    const auto source = makeMusicLike (channelCount, sampleRate, 20.0);
    SourceReader reader (source, true);
    auto engine = kind.make();
    engine->start (reader, ratioPercent / 100.0);

    juce::AudioBuffer<float> output (channelCount, blockFrames);
    const double started = processCpuSeconds();
    for (auto _ : state)
    {
        engine->render (reader, output.getArrayOfWritePointers(), blockFrames);
        benchmark::DoNotOptimize (output.getReadPointer (0)[blockFrames - 1]);
    }
    const double cpuSeconds = processCpuSeconds() - started;
    const double audioSeconds = (double) state.iterations() * blockFrames / sampleRate;
    state.counters["cpuMsPerSecond"] = 1000.0 * cpuSeconds / audioSeconds;
    state.counters["realtime"] = audioSeconds / cpuSeconds;
    summary()[kind.name].cpuMsPerSecond[ratioPercent].push_back (1000.0 * cpuSeconds / audioSeconds);
}

// --- Quality --------------------------------------------------------------------------------------
juce::AudioBuffer<float> stretchWith (const EngineKind& kind, const juce::AudioBuffer<float>& source, double speedRatio,
                                      int outputLength)
{
    // Silence after the end, so every engine can be drained of the whole signal.
    juce::AudioBuffer<float> padded (channelCount, source.getNumSamples() + SourceReader::maxReadFrames);
    padded.clear();
    for (int c = 0; c < channelCount; ++c)
        padded.copyFrom (c, 0, source, c, 0, source.getNumSamples());
    SourceReader reader (padded, false);
    auto engine = kind.make();
    engine->start (reader, speedRatio);
    juce::AudioBuffer<float> output (channelCount, outputLength);
    std::array<float*, channelCount> outputs {};
    for (int done = 0; done < outputLength; done += blockFrames)
    {
        const int count = std::min (blockFrames, outputLength - done);
        for (int c = 0; c < channelCount; ++c)
            outputs[(size_t) c] = output.getWritePointer (c) + done;
        engine->render (reader, outputs.data(), count);
    }
    return output;
}

juce::AudioBuffer<float> shiftedEarlier (const juce::AudioBuffer<float>& audio, int lagFrames)
{
    juce::AudioBuffer<float> shifted (audio.getNumChannels(), audio.getNumSamples());
    shifted.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (i + lagFrames >= 0 && i + lagFrames < audio.getNumSamples())
                shifted.setSample (c, i, audio.getSample (c, i + lagFrames));
    return shifted;
}

struct AlignedError
{
    double errorDb = 0.0;
    int lagFrames = 0;
};

// The spectral error at the lag (within ±2048 frames) that lines the round trip up best with the
// original: coarse steps, then finer ones around the best. Judges the sound rather than each
// engine's latency bookkeeping; a whole-signal cross-correlation proved unreliable on the drum loop.
AlignedError bestAlignedError (const juce::AudioBuffer<float>& original, const juce::AudioBuffer<float>& back,
                               int startFrame, int endFrame)
{
    AlignedError best {spectralErrorDb (original, back, startFrame, endFrame), 0};
    int centre = 0;
    for (const auto& [reach, step] : {std::pair {2048, 64}, std::pair {64, 8}, std::pair {8, 1}})
    {
        for (int lag = centre - reach; lag <= centre + reach; lag += step)
        {
            const double errorDb = spectralErrorDb (original, shiftedEarlier (back, lag), startFrame, endFrame);
            if (errorDb < best.errorDb)
                best = {errorDb, lag};
        }
        centre = best.lagFrames;
    }
    return best;
}

// args: signal (0 sweep, 1 drum loop), ratio × 100. Stretches by the ratio, then back, and measures
// the spectral error against the original once the round trip is lined up with it. "lagFrames" is
// the delay left after each engine's own latency compensation (near 0 for one that keeps time).
void BM_RoundTripQuality (benchmark::State& state, const EngineKind& kind)
{
    const int signal = (int) state.range (0);
    const int ratioPercent = (int) state.range (1);
    const double ratio = ratioPercent / 100.0;
    const auto original = signal == 0 ? makeSweep (sampleRate, 8.0) : makeDrumLoop (sampleRate, 8.0);
    double errorDb = 0.0;
    int lag = 0;
    for (auto _ : state)
    {
        const int stretchedLength = (int) (original.getNumSamples() / ratio);
        const auto stretched = stretchWith (kind, original, ratio, stretchedLength);
        const auto back = stretchWith (kind, stretched, 1.0 / ratio, original.getNumSamples());
        const auto aligned =
            bestAlignedError (original, back, (int) (0.5 * sampleRate), original.getNumSamples() - (int) sampleRate);
        errorDb = aligned.errorDb;
        lag = aligned.lagFrames;
    }
    state.counters["spectralErrorDb"] = errorDb;
    state.counters["lagFrames"] = lag;
    summary()[kind.name].errorDb[{signal, ratioPercent}] = errorDb;
    summary()[kind.name].lagFrames[{signal, ratioPercent}] = lag;
}

void registerBenchmarks()
{
    for (const auto& kind : engineKinds)
    {
        auto* speed = benchmark::RegisterBenchmark ((std::string ("BM_CpuPerAudioSecond/") + kind.name).c_str(),
                                                    BM_CpuPerAudioSecond, kind);
        speed->ArgNames ({"ratioPercent"})
            ->Iterations ((int) (10.0 * sampleRate / blockFrames)) // ten seconds of output audio
            ->Repetitions (3)
            ->Unit (benchmark::kMicrosecond);
        for (const int ratioPercent : ratioPercents)
            speed->Args ({ratioPercent});
    }
    for (const auto& kind : engineKinds)
    {
        auto* quality = benchmark::RegisterBenchmark ((std::string ("BM_RoundTripQuality/") + kind.name).c_str(),
                                                      BM_RoundTripQuality, kind);
        quality->ArgNames ({"drums", "ratioPercent"})->Iterations (1)->Unit (benchmark::kMillisecond);
        for (const int signal : {0, 1})
            for (const int ratioPercent : ratioPercents)
                quality->Args ({signal, ratioPercent});
    }
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printSummary()
{
    std::printf ("\nCPU ms per second of stereo 44.1 kHz output (median of repetitions); round-trip spectral "
                 "error in dB (lower is better), residual lag in frames\n");
    std::printf ("%-20s %8s %8s %8s | %9s %9s %9s | %9s %9s %9s | %s\n", "engine", "cpu0.92", "cpu1.00", "cpu1.08",
                 "sweep.92", "sweep1.0", "sweep1.08", "drums.92", "drums1.0", "drums1.08", "lags");
    for (const auto& kind : engineKinds)
    {
        auto found = summary().find (kind.name);
        if (found == summary().end())
            continue;
        auto& row = found->second;
        std::printf ("%-20s", kind.name);
        for (const int r : ratioPercents)
            std::printf (" %8.2f", median (row.cpuMsPerSecond[r]));
        std::printf (" |");
        for (const int signal : {0, 1})
        {
            for (const int r : ratioPercents)
                std::printf (" %9.2f", row.errorDb[{signal, r}]);
            std::printf (" |");
        }
        for (const int signal : {0, 1})
            for (const int r : ratioPercents)
                std::printf (" %d", row.lagFrames[{signal, r}]);
        std::printf ("\n");
    }
}
} // namespace

int main (int argc, char** argv)
{
    registerBenchmarks();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
