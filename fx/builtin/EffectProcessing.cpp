/*
 * Runs a block of audio through the processors of one effect kind. process cuts the block into
 * pieces no longer than prepare was told, processPiece cleans the samples before and after the
 * effect, and processKind copies the settings into the processors and runs them; filter and drive
 * have methods of their own. The stages keep their state from piece to piece, so pieces must
 * arrive in order. prepare has to come first: until then process returns without touching the
 * block.
 */
#include "fx/builtin/EffectProcessing.h"

#include "audio/FiniteSamples.h"

#include <cmath>

namespace builtin
{
EffectProcessing::EffectProcessing (EffectKind kindToUse)
    : kind (kindToUse)
{
}

void EffectProcessing::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // At least 1, because process takes 0 to mean unprepared and steps through a block by this
    // size.
    maximumBlockSize = (int) juce::jmax (1u, spec.maximumBlockSize);
    const juce::dsp::ProcessSpec stereo {spec.sampleRate, (juce::uint32) maximumBlockSize, 2};

    phaser.prepare (stereo);
    chorus.prepare (stereo);
    ladder.prepare (stereo);
    toneFilter.prepare (stereo);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    compressor.prepare (stereo);
    dryWet.prepare (stereo);
    gain.prepare (stereo);
    gain.setRampDurationSeconds (0.02);
    // The curve keeps nothing between samples, so reset has no line for the shaper. An input of 2
    // comes out as about 0.96.
    shaper.functionToUse = [] (float x) { return std::tanh (x); };

    sweepPhase = 0.0;
    reset();
}

void EffectProcessing::reset() noexcept
{
    phaser.reset();
    chorus.reset();
    ladder.reset();
    toneFilter.reset();
    compressor.reset();
    dryWet.reset();
    gain.reset();
}

double EffectProcessing::sweptCutoffHz (double cutoffHz, bool sweeping, double depthOctaves, double phase,
                                        double rate) noexcept
{
    auto f = cutoffHz;

    // With 1000 Hz and a depth of 2 octaves, phase 0.25 gives 4000 Hz and phase 0.75 gives 250 Hz;
    // phases 0 and 0.5 leave the cutoff where it is.
    if (sweeping)
        f *= std::pow (2.0, depthOctaves * std::sin (juce::MathConstants<double>::twoPi * phase));

    if (f < minimumCutoffHz)
        return minimumCutoffHz;

    // At 44.1 kHz the ceiling is 19845 Hz, so 15 kHz swept up one octave stops there instead of
    // reaching 30 kHz.
    return juce::jmin (f, maximumCutoffHz (rate));
}

void EffectProcessing::process (const juce::dsp::ProcessContextReplacing<float>& context,
                                const BlockSettings& settings) noexcept
{
    const auto& block = context.getOutputBlock();

    // A bypassed block leaves here before anything runs, so the sweep and the delay lines stand
    // still until the bypass ends.
    if (context.isBypassed || maximumBlockSize == 0 || block.getNumChannels() < 2 || block.getNumSamples() == 0)
        return;

    const auto stereo = block.getSubsetChannelBlock (0, 2);
    const auto total = stereo.getNumSamples();

    // With a maximum of 512, a block of 1200 frames is taken as 512, 512 and 176. The filter's
    // sweep moves once for each piece.
    for (size_t start = 0; start < total; start += (size_t) maximumBlockSize)
        processPiece (stereo.getSubBlock (start, juce::jmin ((size_t) maximumBlockSize, total - start)), settings);
}

void EffectProcessing::processPiece (juce::dsp::AudioBlock<float> block, const BlockSettings& s) noexcept
{
    // A NaN or infinity that reached a delay line, an all-pass or an envelope would stay there until the next
    // prepare: it is silence on the way in, and an effect whose output still is not finite starts again clean.
    float* channels[] = {block.getChannelPointer (0), block.getChannelPointer (1)};
    const auto numFrames = (int) block.getNumSamples();
    // The result is ignored here: bad input is silenced without clearing the processors, so a
    // ringing tail goes on.
    tarnwick::zeroNonFiniteSamples (channels, 2, numFrames);

    processKind (block, s);

    // Checked after each piece, so a later piece of the same block already starts from cleared
    // processors.
    if (tarnwick::zeroNonFiniteSamples (channels, 2, numFrames))
        reset();
}

void EffectProcessing::processKind (juce::dsp::AudioBlock<float> block, const BlockSettings& s) noexcept
{
    const juce::dsp::ProcessContextReplacing<float> context (block);

    switch (kind)
    {
        case EffectKind::phaser:
            phaser.setRate (s.rate);
            phaser.setDepth (s.depth);
            phaser.setCentreFrequency (s.centre);
            phaser.setFeedback (s.feedback);
            phaser.setMix (s.mix);
            phaser.process (context);
            break;

        case EffectKind::flanger:
        case EffectKind::chorus:
            chorus.setRate (s.rate);
            chorus.setDepth (s.depth);
            // The framework's chorus accepts a centre delay of 1 to 100 ms, so a setting left at 0
            // runs as 1 ms.
            chorus.setCentreDelay (juce::jlimit (1.0f, 100.0f, s.delay));
            chorus.setFeedback (s.feedback);
            chorus.setMix (s.mix);
            chorus.process (context);
            break;

        case EffectKind::filter:
            processFilter (context, s, block.getNumSamples());
            break;

        case EffectKind::drive:
            processDrive (block, s);
            break;

        case EffectKind::compressor:
            compressor.setThreshold (s.threshold);
            compressor.setRatio (s.ratio);
            compressor.setAttack (s.attack);
            compressor.setRelease (s.release);
            compressor.process (context);
            // Make-up gain comes after the compressor, so it doesn't change the level that the
            // threshold is compared with.
            gain.setGainDecibels (s.output);
            gain.process (context);
            break;

        default:
            break;
    }
}

void EffectProcessing::processFilter (const juce::dsp::ProcessContextReplacing<float>& context, const BlockSettings& s,
                                      size_t numFrames) noexcept
{
    switch (s.mode)
    {
        case 1:
            ladder.setMode (juce::dsp::LadderFilterMode::HPF24);
            break;
        case 2:
            ladder.setMode (juce::dsp::LadderFilterMode::BPF24);
            break;
        // Mode 0 and any value other than 1 or 2 give the low pass.
        default:
            ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
            break;
    }

    // The phase moves before it is used, once per block: the sweep steps at block rate.
    const bool sweeping = s.rate > 0.0f;

    if (sweeping)
    {
        const auto advanced = sweepPhase + (double) s.rate * (double) numFrames / sampleRate;
        // Keeps only the fraction of a cycle: 0.998 advanced by 0.005 becomes 0.003. With a rate
        // of 0 the phase is held, and a later sweep goes on from there.
        sweepPhase = advanced - std::floor (advanced);
    }

    // The flag goes along with the phase because a held phase may be anywhere in the cycle and
    // must not shift the cutoff while the sweep is off.
    appliedCutoffHz = sweptCutoffHz ((double) s.cutoff, sweeping, (double) s.depth, sweepPhase, sampleRate);
    ladder.setCutoffFrequencyHz ((float) appliedCutoffHz);
    ladder.setResonance (s.resonance);
    ladder.setDrive (s.filterDrive);
    ladder.process (context);
}

void EffectProcessing::processDrive (juce::dsp::AudioBlock<float> block, const BlockSettings& s) noexcept
{
    const juce::dsp::ProcessContextReplacing<float> context (block);

    dryWet.setWetMixProportion (juce::jlimit (0.0f, 1.0f, s.mix));
    // The dry copy has to be taken before the next steps, which overwrite the block in place.
    dryWet.pushDrySamples (block);

    // Constant over the block and not glided.
    block.multiplyBy (juce::Decibels::decibelsToGain (s.drive));
    shaper.process (context);

    // Kept below the Nyquist frequency: past it the filter's coefficients turn negative and it blows up (a tone
    // of 20 kHz at 32 kHz). At 44.1 kHz and above the whole range passes unchanged.
    toneFilter.setCutoffFrequency (juce::jmin (s.tone, (float) maximumToneHz (sampleRate)));
    toneFilter.process (context);

    // Applied before the dry signal is mixed back in, so the output level scales only the driven
    // part; with a mix of 0 it is not heard.
    gain.setGainDecibels (s.output);
    gain.process (context);

    dryWet.mixWetSamples (block);
}
} // namespace builtin
