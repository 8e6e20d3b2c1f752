// Plays multichannel audio at a speed chosen by the caller without changing its pitch, and
// transposes it at the same time: the key lock of every deck and the tempo matching of every
// mix-renderer voice. All channels share the phase decisions, so stereo images and stems stay aligned.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace tarnwick
{
/** A phase vocoder over 120 ms frames taken every 30 ms. Used by one thread at a time and takes no
    locks. prepare allocates; reset, setPitchFactor, seek and process never allocate and never
    wait, so the audio thread may call them.

    There is no speed setting: the stretch is set by how many input samples are handed over with
    each request for output samples. After a jump, seek with inputLatency() + outputLatency() × ratio
    samples read from the new position; the first output sample of the next process call then
    corresponds to the first sample handed to seek. */
class TimeStretcher final
{
public:
    class Fft;
    class Stft;

    /** One band of one channel: the analysed spectrum now and one hop earlier, the synthesised
        output, and the band's energy. */
    struct BandState
    {
        std::complex<float> current, previous, output;
        float energy = 0.0f;
    };

    /** A spectral peak found while transposing, in fractional bands. */
    struct SpectralPeak
    {
        float inputBin = 0.0f;
        float outputBin = 0.0f;
    };

    /** Where an output band reads the input spectrum, and how fast that position moves per band. */
    struct SourceBin
    {
        float inputBin = 0.0f;
        float gradient = 1.0f;
    };

    /** What an output band aims for in the current block; kept from block to block. */
    struct TargetBand
    {
        float energy = 0.0f;
        std::complex<float> reference;
    };

    TimeStretcher();
    ~TimeStretcher();

    // --- Setup (allocates: call it where allocation is allowed, such as the device-start callback)
    /** Sizes every buffer for the ProcessSpec's channels at its sample rate and clears the state; the
        block size is free, since each call says how many samples it hands over and wants. With
        spreadWork the work of each block is spread evenly over its output samples, at the cost of
        one hop more output latency. Sample rates below 1000 Hz are treated as 1000 Hz. */
    void prepare (const juce::dsp::ProcessSpec& spec, bool spreadWork);

    /** Frequency multiplier of the output (1 keeps the pitch). */
    void setPitchFactor (float factor) noexcept { pitchFactor = factor; }
    float getPitchFactor() const noexcept { return pitchFactor; }

    /** Returns to the state right after prepare without reallocating. */
    void reset() noexcept;

    // --- Processing (real-time safe) -------------------------------------------------------------
    /** Resets, then consumes `inputCount` samples per channel from the new playback position, so
        that output continues from that position without the usual delay. */
    void seek (const float* const* inputs, int inputCount) noexcept;
    void seek (const juce::AudioBuffer<float>& inputs, int inputCount) noexcept;

    /** Consumes inputCount new samples per channel and writes outputCount samples per channel.
        inputCount / outputCount is the playback ratio over the call and may change every call. */
    void process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept;
    void process (const juce::AudioBuffer<float>& inputs, int inputCount, juce::AudioBuffer<float>& outputs,
                  int outputCount) noexcept;

    // --- Configuration, read by the callers --------------------------------------------------------
    /** Input samples between the peak of the newest analysis frame and the newest input sample. */
    int inputLatency() const noexcept { return blockLength - analysisPeak; }
    /** Output samples between the read position and the peak of a newly synthesised frame. */
    int outputLatency() const noexcept { return synthesisPeak + (spreadWork ? interval : 0); }

    /** False until prepare has run; until then process, seek and reset do nothing. */
    bool isConfigured() const noexcept { return blockLength > 0; }
    int getNumChannels() const noexcept { return channels; }
    bool isSpreadingWork() const noexcept { return spreadWork; }
    int getBlockLength() const noexcept { return blockLength; }
    int getInterval() const noexcept { return interval; }
    int getFftSize() const noexcept { return fftSize; }
    int getBandCount() const noexcept { return bandCount; }
    int getAnalysisPeak() const noexcept { return analysisPeak; }
    int getSynthesisPeak() const noexcept { return synthesisPeak; }
    const Stft& getStft() const noexcept { return *stft; }

    /** The transform size for frames of `blockLength` samples: at least blockLength, four times a
        power of two times 1, 3 or 5 (never 7). */
    static int fftSizeForBlockLength (int blockLength) noexcept;

    // --- Diagnostics -------------------------------------------------------------------------------
    /** Steps of work (transforms, spectral steps, syntheses) run since construction. Lets tests and
        profiling see how the work of a block is spread over calls. */
    std::int64_t getCompletedSteps() const noexcept { return completedSteps; }
    /** The time factor (output hop over input hop) of the block in progress. */
    float getBlockTimeFactor() const noexcept { return blockTimeFactor; }
    int getPeakCount() const noexcept { return (int) peaks.size(); }
    const std::vector<SourceBin>& getBandMap() const noexcept { return bandMap; }

    /** Runs spectral step s of the current block, 0 ≤ s < the block's spectral step count. */
    void spectralStep (int step) noexcept;

private:
    template <typename Input, typename Output>
    void processWith (const Input& input, int inputCount, const Output& output, int outputCount) noexcept;
    template <typename Input>
    void startBlock (const Input& input, int outputIndex, int inputCount, int outputCount, int& consumed) noexcept;
    template <typename Input>
    void pushInputRange (const Input& input, int first, int count) noexcept;
    void runDueSteps() noexcept;
    void runBlockStep (std::int64_t step) noexcept;
    void clearBlockSchedule() noexcept;
    void zeroBandStates() noexcept;

    // Spectral steps (TimeStretcherSpectralSteps.cpp)
    void rotateBands (int channel) noexcept;
    void measureEnergies() noexcept;
    void smoothEnergies() noexcept;
    void findPeaks() noexcept;
    void buildBandMap() noexcept;
    void updateTargets (int channel) noexcept;
    void predictPhases (int part) noexcept;
    void keepCurrentAsPrevious() noexcept;
    float drawFrequencyStep (float timeFactor) noexcept;

    BandState* bandsOf (int channel) noexcept { return bandStates.data() + (size_t) channel * (size_t) bandCount; }
    TargetBand* targetsOf (int channel) noexcept { return targetBands.data() + (size_t) channel * (size_t) bandCount; }

    // Configuration
    int channels = 0;
    bool spreadWork = false;
    int blockLength = 0;
    int interval = 0;
    int fftSize = 0;
    int bandCount = 0;
    int analysisPeak = 0;
    int synthesisPeak = 0;
    float pitchFactor = 1.0f;

    // Block schedule
    std::int64_t stepInBlock = -1;
    std::int64_t blockSteps = 0;
    std::int64_t stepsDone = 0;
    std::int64_t spectralSteps = 0;
    bool newSpectrum = false;
    bool reanalysePrevious = false;
    bool pitchShifting = false;
    float blockTimeFactor = 0.0f;
    // Input position of the last block start, counted from the first input sample of the current
    // call; 64-bit so long runs without a block start cannot overflow it.
    std::int64_t lastBlockInputPos = -1;
    bool seekPending = false;
    float seekTimeFactor = 1.0f;
    std::int64_t completedSteps = 0;

    // Silence bypass
    std::int64_t quietSamples = 0;
    bool silenceArmed = true;

    // Buffers
    std::unique_ptr<Stft> stft;
    std::vector<BandState> bandStates;
    std::vector<TargetBand> targetBands;
    std::vector<float> energy, smoothed;
    float smoothingCarry = 0.0f;
    std::vector<SpectralPeak> peaks;
    std::vector<SourceBin> bandMap;
    std::vector<float> scratch;
    std::vector<float> preRoll;
    std::mt19937 random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeStretcher)
};
} // namespace tarnwick
