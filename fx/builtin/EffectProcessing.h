// The sound of a built-in effect: the framework's DSP processors chosen, ordered and set up per kind, and the
// resonant filter's cutoff sweep. The effect's plug-in side reads its parameters once per block into
// BlockSettings and hands them here. prepare and reset run while nothing processes; process runs on the audio
// thread, allocates nothing and waits on nothing.
#pragma once

#include "fx/builtin/EffectTable.h"

#include <juce_dsp/juce_dsp.h>

#include <functional>

namespace builtin
{
/** One block's settings as plain values in their units, named by parameter role. The filter's sweep rate and
    sweep depth travel as rate (Hz) and depth (octaves), the compressor's make-up as output (dB). A role the
    kind lacks is 0, which is how the chorus runs its delay line without feedback. */
struct BlockSettings
{
    float rate = 0.0f;   // Hz
    float depth = 0.0f;  // 0..1, or octaves for the filter's sweep
    float centre = 0.0f; // Hz
    float feedback = 0.0f;
    float mix = 0.0f;
    float delay = 0.0f;  // ms
    float cutoff = 0.0f; // Hz
    float resonance = 0.0f;
    float filterDrive = 1.0f;
    float drive = 0.0f;     // dB
    float tone = 0.0f;      // Hz
    float output = 0.0f;    // dB
    float threshold = 0.0f; // dB
    float ratio = 1.0f;
    float attack = 0.0f;  // ms
    float release = 0.0f; // ms
    int mode = 0;         // 0 low pass, 1 high pass, 2 band pass
};

class EffectProcessing final
{
public:
    /** Every effect carries the processors of all six kinds; only those of its own kind run. */
    explicit EffectProcessing (EffectKind kind);

    /** Prepares every processor for spec.sampleRate and blocks of max(1, spec.maximumBlockSize) frames, always
        two channels whatever spec.numChannels says, sets the sweep back to its start and resets. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears delay lines, filter states, envelopes and glides (the output gain jumps to its target). The sweep
        keeps its position. */
    void reset() noexcept;

    /** Audio thread: processes the first two channels of the context's block in place with the kind's
        processors; a block of fewer channels, or a bypassed context, is left alone. NaN and infinite input
        samples are processed as silence, and when the output is not finite all the same (the state blew up), those
        samples are silenced and every processor is reset, so the next block is clean. A block longer than the
        prepared maximum is taken in pieces of that size, since the framework's processors keep buffers of that
        length. Before the first prepare the block is left as it is. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const BlockSettings& settings) noexcept;

    //==============================================================================
    // Read-only views, for tests and meters (read while not processing)
    EffectKind getKind() const noexcept { return kind; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }

    /** The resonant filter's sweep position, a fraction of a cycle in [0, 1). */
    double getSweepPhase() const noexcept { return sweepPhase; }

    /** The cutoff the filter's last block handed to the ladder, after the sweep and the limits (0 before). */
    double getAppliedCutoffHz() const noexcept { return appliedCutoffHz; }

    /** The highest cutoff the filter applies, 0.45 × the sample rate, below the ladder's Nyquist limit. */
    static double maximumCutoffHz (double rateHz) noexcept { return 0.45 * rateHz; }
    static constexpr double minimumCutoffHz = 20.0;

    /** The highest cutoff of the drive's tone filter, 0.49 × the sample rate (above the tone range from 40.8 kHz). */
    static double maximumToneHz (double rateHz) noexcept { return 0.49 * rateHz; }

    /** The cutoff for one block: f × 2^(depthOctaves × sin 2π phase) when sweeping, limited to
        [20 Hz, 0.45 × the sample rate]. */
    static double sweptCutoffHz (double cutoffHz, bool sweeping, double depthOctaves, double phase,
                                 double rateHz) noexcept;

private:
    void processPiece (juce::dsp::AudioBlock<float> block, const BlockSettings& settings) noexcept;
    void processKind (juce::dsp::AudioBlock<float> block, const BlockSettings& settings) noexcept;
    void processFilter (const juce::dsp::ProcessContextReplacing<float>& context, const BlockSettings& settings,
                        size_t numFrames) noexcept;
    void processDrive (juce::dsp::AudioBlock<float> block, const BlockSettings& settings) noexcept;

    EffectKind kind;
    double sampleRate = 44100.0; // until the first prepare
    int maximumBlockSize = 0;    // 0 until the first prepare
    double sweepPhase = 0.0;
    double appliedCutoffHz = 0.0;

    juce::dsp::Phaser<float> phaser;
    juce::dsp::Chorus<float> chorus; // the flanger's and the chorus's delay line
    juce::dsp::LadderFilter<float> ladder;
    juce::dsp::WaveShaper<float, std::function<float (float)>> shaper;
    juce::dsp::StateVariableTPTFilter<float> toneFilter;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::DryWetMixer<float> dryWet;
    juce::dsp::Gain<float> gain; // the drive's output and the compressor's make-up; 0 until first set

    JUCE_DECLARE_NON_COPYABLE (EffectProcessing)
};
} // namespace builtin
