// The built-in effects' sound, checked on generated signals: which channels they touch, the flanger and chorus
// sharing one delay line, the filter's cutoff sweep and limits, the drive's shaping and mix, the compressor's
// make-up gain and the rise of the output gain after the first prepare.
#include "BuiltinEffectFixtures.h"
#include "support/AudioFixtures.h"

#include <cmath>

namespace tarnwick::test
{
namespace
{
using builtin::EffectKind;

// Prepares the effect with its default settings. Tests that call setText on the result change a
// prepared effect, so those that measure sound skip the first part of the output while settings
// glide.
std::unique_ptr<juce::AudioPluginInstance> preparedEffect (EffectKind kind, double sampleRate = 44100.0,
                                                           int blockSize = 512)
{
    auto effect = makeEffect (kind);
    effect->prepareToPlay (sampleRate, blockSize);
    return effect;
}

// Reads the cutoff the processing really used, after sweep and limits, not the parameter's value.
// The effect must be a built-in one, as the pointer isn't checked.
double appliedCutoffHz (const juce::AudioProcessor& effect)
{
    return builtin::processingOf (effect)->getAppliedCutoffHz();
}

/** The applied cutoff after each of `blocks` blocks of `blockSize` frames of noise. */
std::vector<double> cutoffPerBlock (juce::AudioProcessor& filter, int blocks, int blockSize)
{
    // One block of noise is filtered in place again and again, so each pass gets the last one's
    // output. That is fine here because the cutoffs are collected, not the sound.
    auto noise = makeNoise ((double) blockSize / 44100.0, 44100.0);
    std::vector<double> cutoffs;
    juce::MidiBuffer midi;

    for (int i = 0; i < blocks; ++i)
    {
        // Refers to the noise's own samples and copies nothing, so the noise must outlive it and
        // hold two channels.
        juce::AudioBuffer<float> block (noise.getArrayOfWritePointers(), 2, blockSize);
        filter.processBlock (block, midi);
        cutoffs.push_back (appliedCutoffHz (filter));
    }

    return cutoffs;
}

// The end is exclusive: getMagnitude wants a length, so it gets the difference.
float largestAbsoluteSample (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    return buffer.getMagnitude (channel, start, end - start);
}
} // namespace

TEST (BuiltinEffectProcessing, MonoAndEmptyBuffersComeBackUnchanged)
{
    for (const auto kind : allKinds)
    {
        const auto effect = preparedEffect (kind);
        // 0.01 s at 44.1 kHz is 441 frames, so the whole signal goes through as a single block.
        auto mono = makeNoise (0.01, 44100.0, 1);
        const auto monoBefore = mono;
        processInBlocks (*effect, mono, 441);
        EXPECT_TRUE (sameSamples (mono, monoBefore, 0)) << builtin::nameFor (kind);

        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        effect->processBlock (empty, midi);
        // No channels but 64 frames: a buffer can be empty in either direction, and a channel
        // pointer fetched before the check would not exist. These two calls just have to return.
        juce::AudioBuffer<float> noChannels (0, 64);
        effect->processBlock (noChannels, midi);
    }
}

TEST (BuiltinEffectProcessing, OnlyTheFirstTwoOfFourChannelsChange)
{
    for (const auto kind : allKinds)
    {
        const auto effect = preparedEffect (kind);
        auto four = makeNoise (0.1, 44100.0, 4);
        const auto before = four;
        processInBlocks (*effect, four, 512);
        SCOPED_TRACE (builtin::nameFor (kind));
        // Both front channels must differ from the input, or the two checks after this would also
        // pass for an effect that does nothing.
        EXPECT_FALSE (sameSamples (four, before, 0));
        EXPECT_FALSE (sameSamples (four, before, 1));
        EXPECT_TRUE (sameSamples (four, before, 2));
        EXPECT_TRUE (sameSamples (four, before, 3));
    }
}

// Both effects run the same delay code, so with equal settings and no feedback the samples must
// match exactly, not just closely. The defaults differ in rate, depth, delay and mix, which is why
// all four are set on both.
TEST (BuiltinEffectProcessing, AFlangerWithoutFeedbackSoundsExactlyLikeAChorus)
{
    const auto flanger = preparedEffect (EffectKind::flanger);
    const auto chorus = preparedEffect (EffectKind::chorus);

    // 5 ms is the flanger's longest delay and the chorus's shortest; 5 Hz is both rates' end.
    for (auto* effect : {flanger.get(), chorus.get()})
    {
        setText (*effect, "rate", "5");
        setText (*effect, "depth", "0.75");
        setText (*effect, "delay", "5");
        setText (*effect, "mix", "0.5");
    }
    // The chorus has no such parameter, and the flanger starts at 0.70, so this has to be taken to
    // zero for the two to match.
    setText (*flanger, "feedback", "0");

    auto throughFlanger = makeSweep (100.0, 8000.0, 0.5, 44100.0);
    auto throughChorus = throughFlanger;
    const auto dry = throughFlanger;
    processInBlocks (*flanger, throughFlanger, 512);
    processInBlocks (*chorus, throughChorus, 512);

    EXPECT_TRUE (sameSamples (throughFlanger, throughChorus, 0));
    EXPECT_TRUE (sameSamples (throughFlanger, throughChorus, 1));
    // Guards against a false match: two effects that both let the sweep through unchanged would
    // also be equal.
    EXPECT_FALSE (sameSamples (throughFlanger, dry, 0));
}

TEST (BuiltinEffectProcessing, AChorusNeverFeedsBackWhileAFlangerDoes)
{
    // An impulse through the longest chorus delay (30 ms and 10 ms of modulation) dies out within it; the same
    // delay line with feedback still rings long after. The impulse comes once the settings have settled.
    const auto ringAfter60ms = [] (juce::AudioProcessor& effect)
    {
        // Frame 8820 is 0.2 s in, of 0.5 s in all.
        constexpr int impulseAt = 8820;
        auto impulse = makeSilence (0.5, 44100.0);
        impulse.setSample (0, impulseAt, 1.0f);
        impulse.setSample (1, impulseAt, 1.0f);
        processInBlocks (effect, impulse, 256);
        // 2646 frames are 60 ms, beyond the chorus's longest 40 ms (1764 frames). What is still
        // heard there can only have gone round the line again.
        return largestAbsoluteSample (impulse, 0, impulseAt + 2646, impulse.getNumSamples());
    };

    const auto chorus = preparedEffect (EffectKind::chorus);
    // Sets the normalised 1, the top of each range: 5 Hz, full depth, 30 ms and wet sound alone.
    for (const auto* id : {"rate", "depth", "delay", "mix"})
        parameter (*chorus, id).setValue (1.0f);
    // Exactly zero is right here: without feedback nothing of the impulse is left in the line, and
    // even a tiny feedback would leave a trace.
    EXPECT_EQ (ringAfter60ms (*chorus), 0.0f);

    const auto flanger = preparedEffect (EffectKind::flanger);
    // At the default delay of 2 ms, 60 ms are about 30 rounds, and 0.95 to the power of 30 is
    // still about 0.21, so the echo stays far above the bound.
    setText (*flanger, "feedback", "0.95");
    EXPECT_GT (ringAfter60ms (*flanger), 1.0e-3f);
}

TEST (BuiltinEffectProcessing, FilterCutoffHoldsStillWithoutASweep)
{
    const auto filter = preparedEffect (EffectKind::filter);
    for (const auto cutoff : cutoffPerBlock (*filter, 50, 441))
        EXPECT_NEAR (cutoff, 1200.0, 1.0e-3);
    // A rate of 0 adds nothing to the phase, so it is compared exactly; any drift would slowly
    // move the cutoff.
    EXPECT_EQ (builtin::processingOf (*filter)->getSweepPhase(), 0.0);
}

TEST (BuiltinEffectProcessing, FilterSweepsTwoOctavesEachWayOncePerCycleInBlockSteps)
{
    const auto filter = preparedEffect (EffectKind::filter, 44100.0, 441);
    setText (*filter, "sweep", "1");      // one cycle a second: 100 blocks of 441 frames
    setText (*filter, "sweepDepth", "2"); // cutoff 1200 Hz × 2^±2
    // Three full cycles, so that the loop below can compare each block with the one a cycle later.
    const auto cutoffs = cutoffPerBlock (*filter, 300, 441);

    // The phase moves before it is used: the first block sits a hundredth of a cycle in.
    EXPECT_NEAR (cutoffs[0], 1200.0 * std::pow (2.0, 2.0 * std::sin (juce::MathConstants<double>::twoPi * 0.01)),
                 1.0e-3);
    // Index 24 is the state after 25 blocks: phase 0.25, sine 1, so 1200 × 2² = 4800. Index 74 is
    // phase 0.75, sine -1, so 1200 / 2² = 300.
    EXPECT_NEAR (cutoffs[24], 4800.0, 1.0e-2); // a quarter cycle
    EXPECT_NEAR (cutoffs[74], 300.0, 1.0e-2);  // three quarters
    EXPECT_NEAR (*std::max_element (cutoffs.begin(), cutoffs.end()), 4800.0, 1.0e-2);
    EXPECT_NEAR (*std::min_element (cutoffs.begin(), cutoffs.end()), 300.0, 1.0e-2);

    // The tolerance is relative because the cutoff runs from 300 to 4800 Hz. Any error in how the
    // phase wraps at the end of a cycle would show here.
    for (size_t i = 0; i + 100 < cutoffs.size(); ++i)
        EXPECT_NEAR (cutoffs[i], cutoffs[i + 100], 1.0e-6 * cutoffs[i]) << "block " << i;

    // Steps of one block: with a sweep of 2 Hz a cycle takes 50 blocks.
    setText (*filter, "sweep", "2");
    // Preparing again sets the phase back to 0, which the exact block positions below depend on.
    filter->prepareToPlay (44100.0, 441);
    const auto faster = cutoffPerBlock (*filter, 60, 441);
    EXPECT_NEAR (faster[49], 1200.0, 1.0e-3);
    EXPECT_NEAR (faster[0], faster[50], 1.0e-6 * faster[0]);
    // At 2 Hz the first block already stands at phase 0.02, which the 1 Hz sweep reached with its
    // second block.
    EXPECT_NEAR (faster[0], cutoffs[1], 1.0e-6 * faster[0]);
}

TEST (BuiltinEffectProcessing, FilterCutoffStaysBetween20HzAndBelowNyquist)
{
    struct Case
    {
        double sampleRate;
        const char* cutoff;
        double applied;
    };

    // The upper limit is 0.45 of the sample rate: 32000 gives 14400 and 22050 gives 9922.5. At
    // 44100 it would be 19845, so the set 18000 stands.
    for (const auto& c : {Case {32000.0, "18000", 14400.0}, Case {44100.0, "18000", 18000.0},
                          Case {48000.0, "18000", 18000.0}, Case {22050.0, "18000", 9922.5}})
    {
        const auto filter = preparedEffect (EffectKind::filter, c.sampleRate);
        setText (*filter, "cutoff", c.cutoff);
        // A single block must be enough: the cutoff applies in full from the first block on,
        // although the default was 1200.
        EXPECT_NEAR (cutoffPerBlock (*filter, 1, 256)[0], c.applied, 1.0e-2) << c.sampleRate;
    }

    // 40 Hz swept four octaves down would be 2.5 Hz.
    const auto filter = preparedEffect (EffectKind::filter, 44100.0, 441);
    setText (*filter, "cutoff", "40");
    setText (*filter, "sweepDepth", "4");
    setText (*filter, "sweep", "1");
    // 100 blocks at 1 Hz are one whole cycle, so both extremes are met.
    const auto cutoffs = cutoffPerBlock (*filter, 100, 441);
    // The lower limit is hit exactly, whereas the top, 40 × 2⁴ = 640 Hz, is calculated and needs a
    // tolerance.
    EXPECT_EQ (*std::min_element (cutoffs.begin(), cutoffs.end()), 20.0);
    EXPECT_NEAR (*std::max_element (cutoffs.begin(), cutoffs.end()), 640.0, 1.0e-2);
}

TEST (BuiltinEffectProcessing, FilterModesPassTheirOwnBand)
{
    struct Case
    {
        const char* mode;
        double cutoffHz;
        double passedHz, stoppedHz;
    };

    for (const auto& c : {Case {"Low pass", 500.0, 100.0, 8000.0}, Case {"High pass", 2000.0, 10000.0, 100.0},
                          Case {"Band pass", 1000.0, 1000.0, 12000.0}})
    {
        // Builds a new filter for each frequency, so nothing from one sine rings on into the
        // measurement of the next.
        const auto level = [&] (double frequencyHz)
        {
            const auto filter = preparedEffect (EffectKind::filter);
            setText (*filter, "mode", c.mode);
            setText (*filter, "cutoff", juce::String (c.cutoffHz));
            // No resonance, the lowest drive and a sine of just 0.1 keep the peak at the cutoff
            // and the shaping small, so the levels show the filter's own slope.
            setText (*filter, "resonance", "0");
            setText (*filter, "drive", "1");
            auto sine = makeSine (frequencyHz, 0.5, 44100.0, 2, 0.1f);
            processInBlocks (*filter, sine, 512);
            // Measures from 11025 frames, a quarter of a second, once the start and the changed
            // settings have settled.
            return rms (sine, 0, 11025);
        };
        // A factor of 10 is 20 dB, a margin that a wrong mode can't reach for these frequencies.
        EXPECT_GT (level (c.passedHz), 10.0 * level (c.stoppedHz)) << c.mode;
    }
}

TEST (BuiltinEffectProcessing, DriveShapesThroughTanhAndItsMixGivesBackTheDryInput)
{
    const auto drive = preparedEffect (EffectKind::drive);
    // With 0 dB of drive and output and wet sound alone, an input of 1 must come out as tanh(1) ≈
    // 0.7616. A constant input passes a low-pass tone filter unchanged once it has settled.
    setText (*drive, "drive", "0");
    setText (*drive, "tone", "20000");
    setText (*drive, "output", "0");
    setText (*drive, "mix", "1");
    auto ones = constantSignal (1.0f, 22050);
    processInBlocks (*drive, ones, 512);
    // The last frame of half a second is read, long after the gains have reached their values.
    EXPECT_NEAR (ones.getSample (0, 22049), std::tanh (1.0f), 1.0e-4f);
    EXPECT_NEAR (ones.getSample (1, 22049), 0.7616f, 1.0e-3f);

    // Heavy drive at a mix of 0: any wet sound leaking through would be far off the dry input.
    setText (*drive, "drive", "24");
    setText (*drive, "mix", "0");
    auto noise = makeNoise (0.5, 44100.0);
    const auto dry = noise;
    processInBlocks (*drive, noise, 512);
    // Frame 4410 is 100 ms, twice the length of the glide.
    for (int i = 4410; i < noise.getNumSamples(); ++i) // after the mixer's 50 ms glide
        ASSERT_NEAR (noise.getSample (0, i), dry.getSample (0, i), 1.0e-6f) << i;
}

TEST (BuiltinEffectProcessing, DriveToneFilterStaysStableAtLowSampleRates)
{
    // A tone of 20 kHz is above the Nyquist frequency of 32 kHz audio.
    const auto drive = preparedEffect (EffectKind::drive, 32000.0);
    setText (*drive, "tone", "20000");
    auto noise = makeNoise (1.0, 32000.0);
    processInBlocks (*drive, noise, 512);
    // tanh keeps the shaped signal within ±1 and the default output of -6 dB halves it, so a peak
    // of 1 or more means the filter is running away.
    EXPECT_LT (noise.getMagnitude (0, noise.getNumSamples()), 1.0f);
    // The lower bound on the second half catches the opposite failure, a filter that has fallen
    // silent.
    EXPECT_GT (rms (noise, 0, 16000), 0.01);
}

TEST (BuiltinEffectProcessing, CompressorRaisesAQuietSignalByItsMakeUpGain)
{
    const auto compressor = preparedEffect (EffectKind::compressor);
    // Below the threshold no compression is due, so the whole change in level is the default
    // make-up gain of 4 dB.
    auto sine = makeSine (440.0, 0.5, 44100.0, 2, 0.01f); // −40 dBFS, under the −18 dB threshold
    const auto dry = sine;
    processInBlocks (*compressor, sine, 512);
    // Both levels skip the first 4410 frames, as the output's rise of 20 ms would pull the average
    // down.
    const auto gainDb = juce::Decibels::gainToDecibels (rms (sine, 0, 4410) / rms (dry, 0, 4410));
    EXPECT_NEAR (gainDb, 4.0, 0.01);
}

// A short fade hides the start of a new effect, but repeating it at a later prepare or reset would
// make an audible gap. Constant input makes the output trace the gain itself.
TEST (BuiltinEffectProcessing, OutputRisesFromSilenceOver20msAfterTheFirstPrepareOnly)
{
    for (const auto kind : {EffectKind::compressor, EffectKind::drive})
    {
        SCOPED_TRACE (builtin::nameFor (kind));
        const auto effect = makeEffect (kind);
        if (kind == EffectKind::drive)
        {
            // These settings make the drive's final level a known number, tanh(0.01). Its defaults
            // would add 12 dB and take off 6.
            setText (*effect, "drive", "0");
            setText (*effect, "tone", "20000");
            setText (*effect, "output", "0");
        }
        const auto level =
            kind == EffectKind::compressor ? 0.01f * juce::Decibels::decibelsToGain (4.0f) : std::tanh (0.01f);

        effect->prepareToPlay (44100.0, 512);
        auto first = constantSignal (0.01f, 4410);
        processInBlocks (*effect, first, 512);
        // Frame 0 is almost silent, frame 441 (10 ms) is half way and frame 882 (20 ms) has
        // arrived: the rise is linear.
        EXPECT_LT (first.getSample (0, 0), 0.01f * level);
        EXPECT_NEAR (first.getSample (0, 441), 0.5f * level, 0.02f * level); // half way at 10 ms
        EXPECT_NEAR (first.getSample (0, 882), level, 0.01f * level);
        EXPECT_NEAR (first.getSample (0, 4000), level, 0.001f * level);

        // The order matters: the second prepare also changes the rate to 48 kHz and the block size
        // to 256, and the reset then runs on that state.
        for (const bool prepareAgain : {true, false})
        {
            if (prepareAgain)
                effect->prepareToPlay (48000.0, 256);
            else
                effect->reset();
            auto again = constantSignal (0.01f, 256);
            processInBlocks (*effect, again, 256);
            // A rise would still be under 2 % here; the tone filter's own start takes a few frames.
            EXPECT_NEAR (again.getSample (0, 16), level, 0.01f * level) << (prepareAgain ? "prepare" : "reset");
        }
    }
}

TEST (BuiltinEffectProcessing, ResetKeepsTheSweepPositionAndPrepareStartsItAgain)
{
    const auto filter = preparedEffect (EffectKind::filter, 44100.0, 441);
    setText (*filter, "sweep", "1");
    // Taken once and read after reset and prepare, so the processing object must stay the same
    // through both.
    const auto& processing = *builtin::processingOf (*filter);
    // Ten blocks of 441 frames at 1 Hz move the phase by 0.1; the returned cutoffs aren't needed.
    cutoffPerBlock (*filter, 10, 441);
    EXPECT_NEAR (processing.getSweepPhase(), 0.1, 1.0e-9);

    filter->reset();
    EXPECT_NEAR (processing.getSweepPhase(), 0.1, 1.0e-9);
    cutoffPerBlock (*filter, 1, 441);
    // The phase goes on from 0.1 to 0.11. Had the reset cleared it, this would be 0.01, as it is
    // after the prepare below.
    EXPECT_NEAR (processing.getSweepPhase(), 0.11, 1.0e-9);

    filter->prepareToPlay (44100.0, 441);
    EXPECT_EQ (processing.getSweepPhase(), 0.0);
    cutoffPerBlock (*filter, 1, 441);
    EXPECT_NEAR (processing.getSweepPhase(), 0.01, 1.0e-9);
}

// A prepared size of 0 counts as 1, so internal buffers have room for a frame. Larger blocks must
// then be split, not written past that room.
TEST (BuiltinEffectProcessing, ABlockSizeOfZeroPreparesForOneFrameAndLongerBlocksAreTakenInPieces)
{
    for (const auto kind : allKinds)
    {
        const auto effect = preparedEffect (kind, 44100.0, 0);
        EXPECT_EQ (builtin::processingOf (*effect)->getMaximumBlockSize(), 1);
        EXPECT_EQ (builtin::processingOf (*effect)->getSampleRate(), 44100.0);

        auto noise = makeNoise (0.05, 44100.0);
        const auto before = noise;
        // The same buffer goes through twice, first in blocks that fit and then in blocks of 300,
        // so the second run starts with a used state.
        processInBlocks (*effect, noise, 1);
        processInBlocks (*effect, noise, 300); // beyond the prepared size: processed a frame at a time
        EXPECT_FALSE (sameSamples (noise, before, 0)) << builtin::nameFor (kind);
        // Both channels are searched in full, since a read or write outside a buffer tends to show
        // up as wild values anywhere.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (noise.getSample (c, i))) << builtin::nameFor (kind);
    }
}

TEST (BuiltinEffectProcessing, AnUnpreparedEffectLeavesTheBufferAlone)
{
    for (const auto kind : allKinds)
    {
        const auto effect = makeEffect (kind);
        auto noise = makeNoise (0.01, 44100.0);
        const auto before = noise;
        processInBlocks (*effect, noise, 64);
        EXPECT_TRUE (sameSamples (noise, before, 0)) << builtin::nameFor (kind);
        // Before any prepare the rate already reads 44100, so code that divides by it doesn't meet
        // zero.
        EXPECT_EQ (builtin::processingOf (*effect)->getSampleRate(), 44100.0);
    }
}
} // namespace tarnwick::test

namespace tarnwick::test
{
namespace
{
/** One block of a 440 Hz sine at 0.5 on both channels, continuing from `firstFrame`. */
juce::AudioBuffer<float> sineBlock (int firstFrame, int frames = 512)
{
    // The sine is calculated from the absolute frame number, so blocks asked for one after another
    // join without a jump.
    juce::AudioBuffer<float> block (2, frames);

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            block.setSample (
                channel, frame,
                0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (firstFrame + frame) / 44100.0));
    return block;
}
} // namespace

// Holds no state of its own; the parameter is the effect kind, and each kind runs as a separate
// test with fresh effects.
class EffectsAfterNonFiniteInput : public ::testing::TestWithParam<builtin::EffectKind>
{
};

TEST_P (EffectsAfterNonFiniteInput, playTheNextBlockOfSineCleanly)
{
    // The same sine through two copies of the effect; one of them meets a NaN and infinities in one block. From the
    // block after, it plays the sine again, finite and as loud as the copy that never met them.
    const auto effect = preparedEffect (GetParam());
    // The reference gets the same blocks in the same order, so sweeps and delay lines stay in step
    // and the bad samples are the one difference.
    const auto reference = preparedEffect (GetParam());
    juce::MidiBuffer midi;
    int frame = 0;

    for (int block = 0; block < 8; ++block, frame += 512)
    {
        auto input = sineBlock (frame);
        // Copied before the bad samples are put in; copying later would spoil the reference too.
        auto clean = input;

        // Four clean blocks come first, about 46 ms, so delay lines and filters hold real sound
        // when the bad block arrives.
        if (block == 4)
        {
            // Both channels are hit, the left with NaN and minus infinity, the right with plus
            // infinity, since each channel can carry state of its own. One such value in a
            // feedback path would otherwise stay there for good.
            input.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
            input.setSample (1, 200, std::numeric_limits<float>::infinity());
            input.setSample (0, 300, -std::numeric_limits<float>::infinity());
        }

        effect->processBlock (input, midi);
        reference->processBlock (clean, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Applies to the bad block as well: its output must already be finite, not just that
            // of the blocks after it.
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (input.getSample (channel, i))) << "block " << block << " frame " << i;

            // The tolerance is wide, half the clean level plus 0.01, because an effect may lose
            // its history in the bad block and need time to build it up again.
            if (block >= 5)
                EXPECT_NEAR (rms (input, channel), rms (clean, channel), 0.5 * rms (clean, channel) + 0.01)
                    << "block " << block << " channel " << channel;
        }

        // A floor that doesn't depend on the reference: the sine's own level is about 0.35, so
        // this rules out an effect that stays finite by going silent.
        if (block >= 5)
            EXPECT_GT (rms (input, 0), 0.05) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryKind, EffectsAfterNonFiniteInput, ::testing::ValuesIn (allKinds),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts letters, digits and underscores in these names,
                              // so spaces and other characters are dropped. The names must still
                              // differ after that, or the suite can't be registered.
                              return builtin::nameFor (info.param)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                  .toStdString();
                          });
} // namespace tarnwick::test
