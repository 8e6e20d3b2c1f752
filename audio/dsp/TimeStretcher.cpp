/*
 * Changes the speed and pitch of audio by overlapping spectral blocks, one begun every interval
 * output samples. Input goes into the history held by stft; startBlock fixes how far the input has
 * moved and how many steps the block needs, runDueSteps performs them, and the overlapped sums are
 * read out sample by sample. prepare must come before anything else, as reset, seek and process
 * return at once while isConfigured is false. seek refills the history and primes the output, and
 * the next process call continues from there.
 */
#include "audio/dsp/TimeStretcher.h"

#include "audio/dsp/stretch/TimeStretcherStft.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
namespace
{
// Compared with the sum of squares over all channels and samples of a call, not with an average: a
// single sample of 1e-7 already counts as sound.
constexpr float quietEnergy = 1e-15f;
constexpr float clearWeight = 0.1f;

// Sample i of channel c from an array of channel pointers, `offset` samples in.
struct ChannelPointersInput
{
    const float* const* channels;
    int offset;
    float operator() (int channel, int index) const noexcept { return channels[channel][offset + index]; }
};

struct ChannelPointersOutput
{
    float* const* channels;
    void operator() (int channel, int index, float value) const noexcept { channels[channel][index] = value; }
};

// One contiguous buffer with `stride` samples per channel (the pre-roll of seek).
struct StridedOutput
{
    // Channels lie one after another: with a stride of 100, sample 5 of channel 1 is at index 105.
    float* samples;
    int stride;
    void operator() (int channel, int index, float value) const noexcept
    {
        samples[(size_t) channel * (size_t) stride + (size_t) index] = value;
    }
};
} // namespace

TimeStretcher::TimeStretcher()
    : stft (std::make_unique<Stft>())
    , random (std::random_device {}())
{
}

// Destroying the unique_ptr needs the complete Stft type, which this file includes.
TimeStretcher::~TimeStretcher() = default;

// Gives a size of at least length of the form 4 × c × m, with c a power of two and m at most 8.
// For 5760, n (a quarter, rounded up) is 1440, c grows to 256 and m is 6, which makes 6144.
int TimeStretcher::fftSizeForBlockLength (int length) noexcept
{
    const int n = ((length + 1) / 2 + 1) / 2;
    int c = 1;
    while (c < n && c < 16)
        c *= 2;
    while (8 * c < n)
        c *= 2;
    int m = (n + c - 1) / c;
    // Seven becomes eight, so the size has no prime factor above 5.
    if (m == 7)
        m = 8;
    return 4 * c * m;
}

void TimeStretcher::prepare (const juce::dsp::ProcessSpec& spec, bool spreadWorkOverBlock)
{
    const auto channelCount = (int) spec.numChannels;
    const auto sampleRate = (float) spec.sampleRate;
    jassert (channelCount >= 0);
    jassert (sampleRate >= 1000.0f);
    // The floor keeps the block and interval lengths above zero even where jassert is compiled
    // out. At 48000 Hz the block is 5760 samples and the interval 1440, so four blocks overlap.
    const float rate = std::max (1000.0f, sampleRate);

    channels = std::max (0, channelCount);
    spreadWork = spreadWorkOverBlock;
    blockLength = (int) (0.12 * (double) rate);
    interval = (int) (0.03 * (double) rate);
    fftSize = fftSizeForBlockLength (blockLength);
    bandCount = fftSize / 2;

    stft->prepare (channels, blockLength, interval, fftSize);
    stft->setWindows (interval);
    // Read after setWindows, so that the peaks belong to the windows in use. seek splits its input
    // by analysisPeak.
    analysisPeak = stft->getAnalysisPeak();
    synthesisPeak = stft->getSynthesisPeak();
    stft->clear (clearWeight);
    // Taken after the clear, so that process cannot read old sound from the output snapshot.
    stft->takeInputSnapshot();
    stft->takeOutputSnapshot();

    const auto bandsOfAllChannels = (size_t) channels * (size_t) bandCount;
    bandStates.assign (bandsOfAllChannels, BandState {});
    peaks.clear();
    // Runs of bands above their smoothed energy are separated by at least one band.
    peaks.reserve ((size_t) bandCount / 2 + 1);
    energy.assign ((size_t) bandCount, 0.0f);
    smoothed.assign ((size_t) bandCount, 0.0f);
    bandMap.assign ((size_t) bandCount, SourceBin {});
    targetBands.resize (bandsOfAllChannels);

    clearBlockSchedule();

    // The longest run of input copied in at once. Callers of pushInputRange cap their count to
    // this, and seek fills exactly this much.
    scratch.assign ((size_t) (blockLength + interval), 0.0f);
    // Sized here so that seek can write its pre-roll without allocating.
    preRoll.assign ((size_t) outputLatency() * (size_t) channels, 0.0f);
}

void TimeStretcher::reset() noexcept
{
    if (!isConfigured())
        return;
    stft->clear (clearWeight);
    stft->takeInputSnapshot();
    stft->takeOutputSnapshot();
    // One before the start, so that a first block at position 0 sees an input interval of 1 and
    // counts as having new input.
    lastBlockInputPos = -1;
    zeroBandStates();
    quietSamples = 0;
    seekPending = false;
    clearBlockSchedule();
    blockTimeFactor = 0.0f;
}

// Drops the steps still due in the current block. A stepInBlock of −1 makes the next output sample
// start a new one.
void TimeStretcher::clearBlockSchedule() noexcept
{
    stepInBlock = -1;
    blockSteps = 0;
    stepsDone = 0;
    spectralSteps = 0;
    newSpectrum = false;
    reanalysePrevious = false;
    pitchShifting = false;
}

void TimeStretcher::zeroBandStates() noexcept
{
    std::fill (bandStates.begin(), bandStates.end(), BandState {});
}

// --- Seeking -----------------------------------------------------------------------------------------

void TimeStretcher::seek (const juce::AudioBuffer<float>& inputs, int inputCount) noexcept
{
    jassert (inputs.getNumChannels() >= channels && inputs.getNumSamples() >= inputCount);
    seek (inputs.getArrayOfReadPointers(), inputCount);
}

// Splits the input at the point that the analysis peak should meet: what comes before fills the
// history, and the rest is played through as pre-roll.
void TimeStretcher::seek (const float* const* inputs, int inputCount) noexcept
{
    if (!isConfigured())
        return;
    reset();
    inputCount = std::max (0, inputCount);

    // With a block of 5760 and an analysisPeak of 2880, say, 5000 input samples give 2880 of
    // history and a tail of 2120. With 2000 samples tailStart is negative, so all of them become
    // history and the tail is empty.
    const int tailStart = analysisPeak - blockLength + inputCount;
    const int historyCount = tailStart < 0 ? inputCount : blockLength - analysisPeak;
    const int tailCount = tailStart < 0 ? 0 : tailStart;
    const int latency = outputLatency();
    const float ratio = (float) tailCount / (float) latency;

    // The samples up to the new position fill the history, right-aligned after zeros.
    const ChannelPointersInput input {inputs, 0};
    const int span = blockLength + interval;
    const int copyCount = std::min (historyCount, span);
    float sumOfSquares = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        std::fill (scratch.begin(), scratch.end(), 0.0f);
        for (int i = 0; i < copyCount; ++i)
        {
            const float v = input (c, historyCount - copyCount + i);
            scratch[(size_t) (span - copyCount + i)] = v;
            sumOfSquares += v * v;
        }
        stft->pushInput (c, span, scratch.data());
    }
    // Advanced once, after every channel is written, so that the channels stay aligned.
    stft->advanceWritePosition (span);
    if (sumOfSquares >= quietEnergy)
    {
        quietSamples = 0;
        silenceArmed = true;
    }

    // Set after reset, which clears it, and before the pre-roll, whose first block uses it up.
    seekPending = true;
    // Output samples per input sample, capped at interval as in startBlock. The test also keeps an
    // empty tail, with its ratio of 0, away from the division.
    seekTimeFactor = (double) interval * (double) ratio > 1.0 ? (float) (1.0 / (double) ratio) : (float) interval;

    // Pre-roll: run the stretcher over what follows the new position. Its output lies before that
    // position; it is folded back, negated and mirrored, onto the output that follows it.
    processWith (ChannelPointersInput {inputs, historyCount}, tailCount, StridedOutput {preRoll.data(), latency},
                 latency);

    // A pre-roll of 1, 2, 3 becomes −3, −2, −1: the sample nearest the new position lands first.
    for (int c = 0; c < channels; ++c)
    {
        float* channelPreRoll = preRoll.data() + (size_t) c * (size_t) latency;
        std::reverse (channelPreRoll, channelPreRoll + latency);
        for (int i = 0; i < latency; ++i)
            channelPreRoll[i] = -channelPreRoll[i];
    }

    for (int c = 0; c < channels; ++c)
        stft->addToOutput (c, latency, preRoll.data() + (size_t) c * (size_t) latency);
}

// --- Processing ----------------------------------------------------------------------------------

void TimeStretcher::process (const juce::AudioBuffer<float>& inputs, int inputCount, juce::AudioBuffer<float>& outputs,
                             int outputCount) noexcept
{
    jassert (inputs.getNumChannels() >= channels && inputs.getNumSamples() >= inputCount);
    jassert (outputs.getNumChannels() >= channels && outputs.getNumSamples() >= outputCount);
    process (inputs.getArrayOfReadPointers(), inputCount, outputs.getArrayOfWritePointers(), outputCount);
}

void TimeStretcher::process (const float* const* inputs, int inputCount, float* const* outputs,
                             int outputCount) noexcept
{
    processWith (ChannelPointersInput {inputs, 0}, inputCount, ChannelPointersOutput {outputs}, outputCount);
}

// Shared by process and the pre-roll of seek, which differ just in where samples are read and
// written. Input is taken in as blocks reach it, and what remains after the last block is appended
// at the end.
template <typename Input, typename Output>
void TimeStretcher::processWith (const Input& input, int inputCount, const Output& output, int outputCount) noexcept
{
    if (!isConfigured())
        return;
    inputCount = std::max (0, inputCount);
    outputCount = std::max (0, outputCount);
    const int historySpan = blockLength + interval;

    float sumOfSquares = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < inputCount; ++i)
        {
            const float v = input (c, i);
            sumOfSquares += v * v;
        }

    if (sumOfSquares < quietEnergy)
    {
        // Two block lengths of quiet must have gone in before the shortcut applies, 11520 samples
        // at 48000 Hz, so that earlier sound can ring out.
        if (quietSamples >= 2 * (std::int64_t) blockLength)
        {
            // Long silence: pass the input straight through and skip all spectral work.
            if (silenceArmed)
            {
                silenceArmed = false;
                clearBlockSchedule();
                blockTimeFactor = 0.0f;
                zeroBandStates();
            }
            // Three input samples for five outputs are read as 0, 1, 2, 0, 1. The check for no
            // input also avoids a remainder by zero.
            for (int d = 0; d < outputCount; ++d)
                for (int c = 0; c < channels; ++c)
                    output (c, d, inputCount < 1 ? 0.0f : input (c, d % inputCount));

            // The history is kept current during silence too, so that the first block after it
            // sees the right past.
            const int appended = std::min (inputCount, historySpan);
            pushInputRange (input, inputCount - appended, appended);
            return;
        }
        // Counts input samples, so calls that bring no input do not add to the silence.
        quietSamples += inputCount;
    }
    else
    {
        silenceArmed = true;
        quietSamples = 0;
    }

    int consumed = 0;
    auto& source = spreadWork ? stft->outputSnapshot : stft->output;
    for (int d = 0; d < outputCount; ++d)
    {
        if (stepInBlock < 0 || stepInBlock >= interval)
            startBlock (input, d, inputCount, outputCount, consumed);
        // The steps come before the read: without spreading, the whole block has to be in the live
        // sums before its first sample is taken.
        runDueSteps();
        ++stepInBlock;
        stft->readOutputSample (source, [&] (int c, float value) { output (c, d, value); });
    }

    const int appended = std::min (inputCount - consumed, historySpan);
    pushInputRange (input, inputCount - appended, appended);
    // Moves the position onto the next call's count. A block at 400 in a call of 512 becomes −112,
    // so a block at 200 in the next call measures an interval of 312.
    lastBlockInputPos -= inputCount;
}

// count must not exceed the length of scratch. Zero or less does nothing.
template <typename Input>
void TimeStretcher::pushInputRange (const Input& input, int first, int count) noexcept
{
    if (count <= 0)
        return;
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < count; ++i)
            scratch[(size_t) i] = input (c, first + i);
        stft->pushInput (c, count, scratch.data());
    }
    stft->advanceWritePosition (count);
}

template <typename Input>
void TimeStretcher::startBlock (const Input& input, int outputIndex, int inputCount, int outputCount,
                                int& consumed) noexcept
{
    stepInBlock = 0;
    blockSteps = 0;
    stepsDone = 0;

    // Maps the output index onto the input in proportion: output 256 of 1024 with 512 input
    // samples gives 128. outputCount is at least 1 here, as the call comes from inside the output
    // loop.
    const int position = (int) std::lround ((float) outputIndex * (float) inputCount / (float) outputCount);
    const std::int64_t inputInterval = position - lastBlockInputPos;
    lastBlockInputPos = position;

    // After a long jump just the newest samples are pushed, yet consumed moves the full distance,
    // so the skipped ones are not appended later.
    const int newSamples = std::min (position - consumed, blockLength + interval);
    pushInputRange (input, position - newSamples, newSamples);
    consumed = position;

    // Taken after the push, so that it reaches up to this block's position.
    stft->takeInputSnapshot();
    if (spreadWork)
    {
        // Output is read from the snapshot while this block's work is spread over the next h
        // samples; the block's synthesis lands h samples further on in the live sums.
        stft->takeOutputSnapshot();
        stft->skipOutput (interval);
    }

    // When the input stands still, the block reuses the band spectra it already has and skips the
    // transforms.
    newSpectrum = seekPending || inputInterval > 0;
    pitchShifting = pitchFactor != 1.0f;
    reanalysePrevious = false;
    // A difference of one sample is tolerated because position is rounded: with an interval of
    // 1440, advances of 1439 to 1441 keep the earlier spectrum.
    if (newSpectrum)
    {
        // Measure each band's phase change over exactly h input samples whatever the speed.
        reanalysePrevious = seekPending || std::abs (inputInterval - interval) > 1;
        blockSteps += channels + 1;
        if (reanalysePrevious)
            blockSteps += channels + 1;
    }

    // An interval of 1440 over 720 input samples gives 2. Advances below 2 count as 1, which
    // avoids dividing by zero and caps the factor at interval.
    blockTimeFactor = seekPending ? seekTimeFactor : (float) interval / (float) (inputInterval < 2 ? 1 : inputInterval);
    seekPending = false;

    // These counts must match the steps that runBlockStep hands out. Stereo with new input,
    // reanalysis and pitch shifting needs 6 + 18 + 1 + 2 = 27.
    spectralSteps = (newSpectrum ? channels : 0) + (pitchShifting ? 4 : 0) + 1 + channels + 8 + (newSpectrum ? 1 : 0);
    blockSteps += spectralSteps + 1 + channels;
}

void TimeStretcher::runDueSteps() noexcept
{
    std::int64_t due = blockSteps;
    if (spreadWork)
    {
        // The last sample of the interval makes every step due. With 27 steps over 1440 samples,
        // the 720th gives 0.5 × 27.999, so 13 are done by then.
        const float share = (float) (stepInBlock + 1) / (float) interval * ((float) blockSteps + 0.999f);
        due = std::min (blockSteps, (std::int64_t) std::floor (share));
    }
    while (stepsDone < due)
    {
        runBlockStep (stepsDone);
        ++stepsDone;
        ++completedSteps;
    }
}

// Finds the phase that a step belongs to by subtracting the length of each phase before it. The
// order matters: both transforms and the synthesis share the same spectrum buffers, so each result
// is copied out before the next one overwrites it.
void TimeStretcher::runBlockStep (std::int64_t step) noexcept
{
    auto copySpectraInto = [this] (std::complex<float> BandState::*field)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float* re = stft->spectrumReal (c);
            const float* im = stft->spectrumImag (c);
            BandState* bands = bandsOf (c);
            for (int j = 0; j < bandCount; ++j)
                bands[j].*field = {re[j], im[j]};
        }
    };

    if (newSpectrum && reanalysePrevious)
    {
        // The input as it was one interval earlier, the reference for the phase change.
        if (step < channels)
            return stft->transformInput ((int) step, interval);
        if (step == channels)
            return copySpectraInto (&BandState::previous);
        step -= channels + 1;
    }
    if (newSpectrum)
    {
        if (step < channels)
            return stft->transformInput ((int) step, 0);
        if (step == channels)
            return copySpectraInto (&BandState::current);
        step -= channels + 1;
    }
    if (step < spectralSteps)
        return spectralStep ((int) step);
    step -= spectralSteps;
    // Puts the finished bands of all channels back into the shared buffers, from which the
    // overlap-add steps then work channel by channel.
    if (step == 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* re = stft->spectrumReal (c);
            float* im = stft->spectrumImag (c);
            const BandState* bands = bandsOf (c);
            for (int j = 0; j < bandCount; ++j)
            {
                re[j] = bands[j].output.real();
                im[j] = bands[j].output.imag();
            }
        }
        return;
    }
    step -= 1;
    if (step < channels)
        stft->overlapAdd ((int) step);
}
} // namespace tarnwick
