// The time-stretcher on audio: pitch kept while the speed changes, transposition, latency, seeking,
// the silence bypass, the spreading of work, channel coupling and real-time safety.
#include "audio/dsp/TimeStretcher.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

using tarnwick::TimeStretcher;
using namespace tarnwick::test;

namespace
{
// The pointers refer to the buffer's own samples, so the buffer must outlive them. Callers take
// data() from the returned temporary inside the call that uses it, which keeps the pointer array
// alive just long enough.
std::vector<const float*> readPointers (const juce::AudioBuffer<float>& audio, int channels, int offset)
{
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back (audio.getReadPointer (c) + offset);
    return pointers;
}

// The same as readPointers for output: a caller moves the offset forward to have each chunk
// written behind the last one in a single buffer.
std::vector<float*> writePointers (juce::AudioBuffer<float>& audio, int channels, int offset)
{
    std::vector<float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back (audio.getWritePointer (c) + offset);
    return pointers;
}

/** Plays `source` from `startSample` through the stretcher the way a deck does: seek with
    inputLatency + outputLatency × ratio samples (unless `prime` is off), then chunks of `chunk`
    output samples fed with chunk × ratio input samples, the fraction carried to the next chunk.
    `ratio` is input samples per output sample. */
juce::AudioBuffer<float> renderStretched (TimeStretcher& stretcher, const juce::AudioBuffer<float>& source,
                                          double ratio, int outputLength, int chunk = 512, int startSample = 0,
                                          bool prime = true)
{
    // The channel count comes from the stretcher, so it must be prepared first, and the source
    // needs at least that many channels.
    const int channels = stretcher.getNumChannels();
    juce::AudioBuffer<float> output (channels, outputLength);
    output.clear();
    int readPosition = startSample;
    if (prime)
    {
        // The output latency is scaled by the ratio because it counts output samples, while the
        // source is read in input samples. At ratio 2 each output sample of latency costs two
        // samples of source.
        const int primeCount =
            (int) ((float) stretcher.outputLatency() * (float) ratio + (float) stretcher.inputLatency());
        jassert (readPosition + primeCount <= source.getNumSamples());
        stretcher.seek (readPointers (source, channels, readPosition).data(), primeCount);
        // Processing goes on right behind the samples given to the seek. Feeding them again would
        // repeat a stretch of the source.
        readPosition += primeCount;
    }
    // The carry keeps the input from drifting. At ratio 0.8 a chunk of 512 wants 409.6 samples:
    // 409 are fed and 0.6 is kept, then 410.2 gives 410 and keeps 0.2. Dropping the fractions
    // would play slightly slower than asked.
    double carry = 0.0;
    for (int done = 0; done < outputLength; done += chunk)
    {
        // The last chunk is shortened to the space left in the output, and its input shrinks with
        // it.
        const int count = std::min (chunk, outputLength - done);
        const double wanted = count * ratio + carry;
        const int inputCount = (int) wanted;
        carry = wanted - inputCount;
        jassert (readPosition + inputCount <= source.getNumSamples());
        stretcher.process (readPointers (source, channels, readPosition).data(), inputCount,
                           writePointers (output, channels, done).data(), count);
        readPosition += inputCount;
    }
    return output;
}

/** RMS of each successive window of `window` samples of channel 0. */
std::vector<double> envelope (const juce::AudioBuffer<float>& audio, int window)
{
    std::vector<double> levels;
    // A remainder shorter than one window is left out, so each level covers the same number of
    // samples.
    for (int start = 0; start + window <= audio.getNumSamples(); start += window)
        levels.push_back (rms (audio, 0, start, window));
    return levels;
}

/** Largest difference between two channels (or two buffers) over a range, relative to the peak. */
double worstDifference (const float* a, const float* b, int count, float sign = 1.0f)
{
    // The result is the absolute largest difference, so a caller that wants a limit relative to
    // the level multiplies that limit by the peak. The sign also serves as a scale: -1 matches an
    // inverted copy and 2 a copy at half the level.
    double worst = 0.0;
    for (int i = 0; i < count; ++i)
        worst = std::max (worst, (double) std::abs (a[i] - sign * b[i]));
    return worst;
}

/** A signal with steady tones, a little noise and a few clicks, for tests that need more than a sine. */
juce::AudioBuffer<float> makeMusicLike (double seconds, double sampleRate, int channels = 2)
{
    // All four parts are made with the same length and rate, so the sample count of the first one
    // holds for each addFrom below.
    auto audio = makeSine (220.0, seconds, sampleRate, channels, 0.25f);
    const auto upper = makeSine (1234.5, seconds, sampleRate, channels, 0.1f);
    const auto noise = makeNoise (seconds, sampleRate, channels, 0.03f);
    const auto clicks = makeClicks (128.0, seconds, sampleRate, 0.1, channels, 0.4f);
    for (int c = 0; c < channels; ++c)
    {
        audio.addFrom (c, 0, upper, c, 0, audio.getNumSamples());
        audio.addFrom (c, 0, noise, c, 0, audio.getNumSamples());
        audio.addFrom (c, 0, clicks, c, 0, audio.getNumSamples());
    }
    return audio;
}
} // namespace

// --- Speed and pitch ------------------------------------------------------------------------------

TEST (TimeStretcher, StretchedSineKeepsItsPitchAtEverySpeed)
{
    // Stretch is output length over input length, the inverse of the ratio renderStretched takes,
    // hence the 1 / stretch in the call.
    struct Case
    {
        double stretch; // output length over input length
        float sampleRate;
        bool spreadWork;
    };
    const Case cases[] = {{0.5, 44100.0f, true},   {0.8, 44100.0f, true},  {1.25, 44100.0f, true},
                          {2.0, 44100.0f, true},   {0.5, 48000.0f, false}, {0.8, 48000.0f, false},
                          {1.25, 48000.0f, false}, {2.0, 48000.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "stretch " << c.stretch << " at " << c.sampleRate);
        TimeStretcher stretcher;
        stretcher.prepare ({c.sampleRate, 512, 2}, c.spreadWork);
        // Six seconds are enough for the fastest case: at stretch 0.5 the 2.5 s of output read 5 s
        // of source, plus the priming samples.
        const auto sine = makeSine (440.0, 6.0, c.sampleRate);
        const auto output = renderStretched (stretcher, sine, 1.0 / c.stretch, (int) (2.5 * c.sampleRate));
        // The analysis starts 0.4 s in, past the settling, and its 65536 samples last about 1.5 s
        // at 44100 Hz, so it ends before the 2.5 s of output do. Both channels are checked.
        EXPECT_NEAR (peakFrequencyHz (output, c.sampleRate, 0, (int) (0.4 * c.sampleRate), 65536), 440.0, 2.0);
        EXPECT_NEAR (peakFrequencyHz (output, c.sampleRate, 1, (int) (0.4 * c.sampleRate), 65536), 440.0, 2.0);
        // A sine of amplitude 0.5 has an RMS of about 0.354, so this catches a level change that
        // the pitch check would not see.
        EXPECT_NEAR (rms (output, 0, (int) (0.4 * c.sampleRate), 65536), 0.5 / std::sqrt (2.0), 0.03);
    }
}

TEST (TimeStretcher, StretchedToneEndsAfterTheRequestedNumberOfSamples)
{
    // A tone of two seconds stretched by s lasts 2 s × s: the output's length follows exactly the
    // input handed over per output sample.
    const double rate = 44100.0;
    for (const double stretch : {0.5, 0.8, 1.25, 2.0})
    {
        SCOPED_TRACE (stretch);
        auto tone = makeSine (440.0, 8.0, rate);
        // The tone is cut to 2 s by silencing the rest, not by shortening the buffer, so the
        // render still has input to read after the tone has ended.
        tone.clear ((int) (2.0 * rate), tone.getNumSamples() - (int) (2.0 * rate));

        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, true);
        // One second is added behind the expected end, so a tone that rings on too long is seen
        // and not cut off by the buffer.
        const int outputLength = (int) ((2.0 * stretch + 1.0) * rate);
        const auto output = renderStretched (stretcher, tone, 1.0 / stretch, outputLength);

        const int window = 441;
        // A window of 441 samples is 10 ms at this rate, which sets how finely the end can be
        // placed; the tolerance of 40 ms is four such windows.
        const auto levels = envelope (output, window);
        int lastLoud = -1;
        // A window counts as loud above half the tone's RMS, about 0.177. The last loud one is
        // kept, so a short dip inside the tone does not count as its end.
        for (int i = 0; i < (int) levels.size(); ++i)
            if (levels[(size_t) i] > 0.5 * 0.5 / std::sqrt (2.0))
                lastLoud = i;
        // The end of the last loud window is meant, hence the + 1.
        const double endSeconds = (lastLoud + 1) * window / rate;
        EXPECT_NEAR (endSeconds, 2.0 * stretch, 0.04);
    }
}

TEST (TimeStretcher, ProcessWritesExactlyTheRequestedOutputSamples)
{
    TimeStretcher stretcher;
    stretcher.prepare ({44100.0f, 512, 2}, true);
    const auto music = makeMusicLike (2.0, 44100.0);
    stretcher.seek (readPointers (music, 2, 0).data(), 5000);

    juce::AudioBuffer<float> output (2, 1000);
    int position = 5000;
    struct Call
    {
        int inputCount, outputCount;
    };
    // The calls mix uneven counts with the edges: no input at all, no output at all, and a single
    // input sample for 999 output samples.
    for (const auto& call : {Call {300, 333}, Call {700, 512}, Call {0, 64}, Call {100, 0}, Call {1, 999}})
    {
        output.clear();
        // Everything behind the requested count is filled with NaN as a marker. A write past the
        // request would replace a marker with a number, and the last loop would find it.
        for (int c = 0; c < 2; ++c)
            for (int i = call.outputCount; i < output.getNumSamples(); ++i)
                output.setSample (c, i, std::numeric_limits<float>::quiet_NaN());
        stretcher.process (readPointers (music, 2, position).data(), call.inputCount,
                           writePointers (output, 2, 0).data(), call.outputCount);
        // The source position moves on by the input of each call, so the stretcher sees one
        // continuous signal although the counts jump.
        position += call.inputCount;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < call.outputCount; ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << i;
            for (int i = call.outputCount; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isnan (output.getSample (c, i))) << "wrote past the request at " << i;
        }
    }
}

TEST (TimeStretcher, AStretcherThatWasNeverConfiguredDoesNothing)
{
    TimeStretcher stretcher;
    EXPECT_FALSE (stretcher.isConfigured());
    EXPECT_EQ (stretcher.getNumChannels(), 0);
    // Without prepare there are no channels, so these null entries must not be followed. Each call
    // has to return without running a step, which the step count of 0 confirms.
    const float* noInputs[] = {nullptr};
    float* noOutputs[] = {nullptr};
    stretcher.reset();
    stretcher.seek (noInputs, 0);
    stretcher.process (noInputs, 0, noOutputs, 0);
    EXPECT_EQ (stretcher.getCompletedSteps(), 0);
}

TEST (TimeStretcher, PitchFactorMultipliesTheFrequency)
{
    // The last two cases change pitch and speed together, which shows that the two settings do not
    // disturb each other.
    struct Case
    {
        float pitchFactor;
        double stretch;
    };
    const Case cases[] = {{0.5f, 1.0}, {0.75f, 1.0}, {0.91875f, 1.0}, {1.5f, 1.0},
                          {2.0f, 1.0}, {1.25f, 0.8}, {0.8f, 1.25}};
    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pitch " << c.pitchFactor << ", stretch " << c.stretch);
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, true);
        stretcher.setPitchFactor (c.pitchFactor);
        const auto sine = makeSine (440.0, 6.0, rate);
        const auto output = renderStretched (stretcher, sine, 1.0 / c.stretch, (int) (2.5 * rate));
        // The expected pitch depends on the factor alone, not on the stretch: 440 Hz at 0.75 gives
        // 330 Hz, and 1.25 gives 550 Hz even at stretch 0.8.
        EXPECT_NEAR (peakFrequencyHz (output, rate, 0, (int) (0.4 * rate), 65536), 440.0 * c.pitchFactor, 2.0);
        EXPECT_NEAR (rms (output, 0, (int) (0.4 * rate), 65536), 0.5 / std::sqrt (2.0), 0.05);
    }
}

TEST (TimeStretcher, StretchedAndTransposedChordKeepsEveryNoteAndAddsLittleElse)
{
    const double rate = 44100.0;
    const double notesHz[] = {220.0, 554.37, 1234.5, 3000.0};
    juce::AudioBuffer<float> chord (2, (int) (8.0 * rate));
    chord.clear();
    for (const double note : notesHz)
    {
        const auto tone = makeSine (note, 8.0, rate, 2, 0.2f);
        for (int c = 0; c < 2; ++c)
            chord.addFrom (c, 0, tone, c, 0, chord.getNumSamples());
    }

    // A transform of 65536 points at 44100 Hz has bins about 0.67 Hz apart, fine enough to
    // separate a note from what lies close beside it.
    constexpr int order = 16, size = 1 << order;
    auto spectrum = [&] (const juce::AudioBuffer<float>& audio)
    {
        // The JUCE transform works in place and needs twice its size as working space. Only the
        // lower half of the bins is kept afterwards.
        std::vector<float> data (2 * size, 0.0f);
        // Reading starts at sample 30000 to leave the settling out. The Hann window keeps each
        // note's energy close to its own bin, as leakage would otherwise be counted as off-note
        // sound.
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = audio.getSample (0, 30000 + i) *
                               (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1)));
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        data.resize (size / 2);
        return data;
    };
    auto noteLevelDb = [&] (const std::vector<float>& bins, double hz)
    {
        // 3000 Hz falls at 4458.2 and so at bin 4458. The search covers three bins on either side,
        // about 2 Hz, because the peak may lie slightly beside the computed bin.
        const int centre = (int) std::lround (hz * size / rate);
        float peak = 0.0f;
        for (int k = centre - 3; k <= centre + 3; ++k)
            peak = std::max (peak, bins[(size_t) k]);
        return 20.0 * std::log10 (peak);
    };

    // These cases give the ratio, input per output, and hand it to the render directly, unlike the
    // stretch used in the tests above. The limits are in dB of energy relative to the whole
    // spectrum.
    struct Case
    {
        double ratio;
        float pitchFactor;
        double offNoteLimitDb;
    };
    const Case cases[] = {{0.92, 1.0f, -60.0}, {1.08, 1.0f, -50.0}, {0.8, 1.0f, -45.0}, {1.25, 1.0f, -55.0},
                          {0.5, 1.0f, -40.0},  {2.0, 1.0f, -40.0},  {1.0, 1.2f, -45.0}, {0.92, 0.85f, -45.0}};
    // The untouched chord goes through the same window and transform, so its note levels compare
    // directly with those of each render.
    const auto reference = spectrum (chord);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", pitch " << c.pitchFactor);
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, true);
        stretcher.setPitchFactor (c.pitchFactor);
        const auto bins = spectrum (renderStretched (stretcher, chord, c.ratio, 3 * 44100));

        double total = 0.0, onNotes = 0.0;
        // Bin 0 holds the constant offset and is left out of the energy sum.
        for (int k = 1; k < size / 2; ++k)
        {
            const double e = (double) bins[(size_t) k] * bins[(size_t) k];
            total += e;
            const double hz = k * rate / size;
            for (const double note : notesHz)
                if (std::abs (hz - note * c.pitchFactor) < 15.0)
                {
                    onNotes += e;
                    // The break keeps a bin from being added twice should it lie near two notes,
                    // which would make the off-note energy too small.
                    break;
                }
        }
        // A limit of -40 dB lets one ten-thousandth of the energy lie more than 15 Hz away from
        // the expected notes.
        EXPECT_LT (10.0 * std::log10 ((total - onNotes) / total), c.offNoteLimitDb);
        for (const double note : notesHz)
            EXPECT_NEAR (noteLevelDb (bins, note * c.pitchFactor), noteLevelDb (reference, note), 1.5) << note << " Hz";
    }
}

TEST (TimeStretcher, PitchFactorOneKeepsTheBandMapIdentityAndSearchesNoPeaks)
{
    TimeStretcher stretcher;
    stretcher.prepare ({44100.0f, 512, 2}, false);
    const auto sine = makeSine (440.0, 2.0, 44100.0);
    renderStretched (stretcher, sine, 0.8, 20000);
    EXPECT_EQ (stretcher.getPeakCount(), 0);
    // The map is held by reference and read again after the second render, so the last check
    // depends on it showing the stretcher's current state.
    const auto& map = stretcher.getBandMap();
    for (int j = 0; j < (int) map.size(); ++j)
    {
        // Identity means that output band j reads input bin j with slope 1. The comparison is
        // exact because no arithmetic should have touched the map.
        ASSERT_EQ (map[(size_t) j].inputBin, (float) j);
        ASSERT_EQ (map[(size_t) j].gradient, 1.0f);
    }

    // Transposing a sine finds its peak and shifts the bands around it by the peak's shift.
    stretcher.setPitchFactor (1.5f);
    renderStretched (stretcher, sine, 0.8, 20000);
    ASSERT_GE (stretcher.getPeakCount(), 1);
    // Band centres lie half a bin above the whole numbers, so 440 Hz sits at 61.30 - 0.5 = 60.80.
    const double peakBin = 440.0 * 6144 / 44100.0 - 0.5;
    // The transposed peak lies at 61.30 × 1.5 - 0.5 = 91.45, so band 91 is looked at.
    const int outputBand = (int) std::lround ((peakBin + 0.5) * 1.5 - 0.5);
    // Bands near a peak are shifted, not scaled: the shift is half of 61.30, about 30.65, so band
    // 91 should read from about 60.35.
    EXPECT_NEAR (map[(size_t) outputBand].inputBin, outputBand - 0.5 * (peakBin + 0.5), 0.6);
}

// --- Latency and seeking ----------------------------------------------------------------------------

TEST (TimeStretcher, AtRatioOneTheOutputIsTheInputDelayedByBothLatencies)
{
    struct Case
    {
        float sampleRate;
        bool spreadWork;
        int chunk;
    };
    for (const auto& c : {Case {44100.0f, true, 512}, Case {44100.0f, false, 512}, Case {48000.0f, true, 480},
                          Case {96000.0f, false, 1000}})
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << (c.spreadWork ? " spread" : " plain"));
        TimeStretcher stretcher;
        stretcher.prepare ({c.sampleRate, 512, 2}, c.spreadWork);
        const auto music = makeMusicLike (2.0, c.sampleRate);
        const int length = music.getNumSamples();
        // Priming is off here, so the full delay stays in the output and can be measured.
        const auto output = renderStretched (stretcher, music, 1.0, length, c.chunk, 0, false);

        const int delay = stretcher.inputLatency() + stretcher.outputLatency();
        // Two block lengths are added to the delay so that the comparison covers output in which
        // the overlapping frames have built up fully.
        const int settled = delay + 2 * stretcher.getBlockLength();
        for (int ch = 0; ch < 2; ++ch)
        {
            // Output sample settled is set against input sample settled - delay, so an error of
            // even one sample in either reported latency would show as a large difference.
            const double error = worstDifference (output.getReadPointer (ch, settled),
                                                  music.getReadPointer (ch, settled - delay), length - settled);
            EXPECT_LT (error, 2e-3) << "channel " << ch;
        }
        // Equal input and output counts keep every block's input interval at h.
        EXPECT_EQ (stretcher.getBlockTimeFactor(), 1.0f);
        // Nothing comes out before the first frame's peak arrives.
        EXPECT_LT (output.getMagnitude (0, delay - stretcher.getBlockLength() / 2), 0.05f);
    }
}

TEST (TimeStretcher, SeekStartsOutputAtTheNewPositionWithoutDelay)
{
    const double rate = 44100.0;
    const auto music = makeMusicLike (4.0, rate);
    const int seekPosition = 30000;
    for (const bool spread : {true, false})
    {
        SCOPED_TRACE (spread ? "spread" : "plain");
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, spread);
        // Play somewhere else first, so the seek must also forget that.
        renderStretched (stretcher, music, 1.3, 20000, 512, 100000);
        // The same stretcher is used again, so its seek has to replace everything the first render
        // left in it.
        const auto output = renderStretched (stretcher, music, 1.0, 20000, 512, seekPosition);

        // The output follows the input from the seek position at once, after a short settling.
        const double early =
            worstDifference (output.getReadPointer (0, 0), music.getReadPointer (0, seekPosition), 200);
        // The first 200 samples may differ by up to 0.1 while the frames settle; from sample 2000
        // on the limit is five times tighter.
        const double later =
            worstDifference (output.getReadPointer (0, 2000), music.getReadPointer (0, seekPosition + 2000), 18000);
        EXPECT_LT (early, 0.1);
        EXPECT_LT (later, 0.02);
    }
}

TEST (TimeStretcher, SeekPrimesTheLevelAtEverySpeed)
{
    const double rate = 48000.0;
    const auto sine = makeSine (440.0, 4.0, rate);
    const double level = 0.5 / std::sqrt (2.0);
    for (const double ratio : {0.5, 0.8, 1.0, 1.25, 2.0})
    {
        SCOPED_TRACE (ratio);
        // Two instances run at each ratio so that the unprimed render cannot profit from input the
        // primed one has seen.
        TimeStretcher primed, unprimed;
        primed.prepare ({rate, 512, 2}, true);
        unprimed.prepare ({rate, 512, 2}, true);
        const auto output = renderStretched (primed, sine, ratio, 9600);
        const auto late = renderStretched (unprimed, sine, ratio, 9600, 512, 0, false);

        // Without priming the first frame's latency is silent; with it the tone is there from the
        // first 20 ms (rising softly when the speed differs from 1) and steady after 100 ms.
        EXPECT_LT (rms (late, 0, 0, 960), 0.01);
        EXPECT_GT (rms (output, 0, 0, 960), 0.5 * level);
        EXPECT_LT (rms (output, 0, 0, 960), 1.5 * level);
        EXPECT_NEAR (rms (output, 0, 4800, 4800), level, 0.02);
        // At equal speed the priming lines up exactly, so even the first 20 ms must have the full
        // level and the loose bounds above are not enough.
        if (ratio == 1.0)
        {
            EXPECT_NEAR (rms (output, 0, 0, 960), level, 0.01);
        }
    }
}

TEST (TimeStretcher, SeekWithFewerSamplesThanTheInputLatencyProcessesNoTail)
{
    TimeStretcher stretcher;
    stretcher.prepare ({44100.0f, 512, 2}, false);
    const auto sine = makeSine (440.0, 1.0, 44100.0);
    // The step count is taken before the seek because no process call follows: any increase must
    // come from work the seek does itself.
    const auto before = stretcher.getCompletedSteps();
    stretcher.seek (readPointers (sine, 2, 0).data(), 1000);
    // The pre-roll ran with the seek's time factor of h (no input after the history).
    EXPECT_FLOAT_EQ (stretcher.getBlockTimeFactor(), (float) stretcher.getInterval());
    EXPECT_GT (stretcher.getCompletedSteps(), before);
}

TEST (TimeStretcher, BlocksAfterTheSeekPreRollTakeTheirTimeFactorFromTheInputInterval)
{
    TimeStretcher stretcher;
    stretcher.prepare ({44100.0f, 512, 2}, false);
    const auto sine = makeSine (440.0, 1.0, 44100.0);
    // A seek for half speed: its factor 2 is consumed by the pre-roll.
    stretcher.seek (readPointers (sine, 2, 0).data(), stretcher.inputLatency() + stretcher.outputLatency() / 2);
    juce::AudioBuffer<float> output (2, 2000);
    // The factor is output over input, so 1600 samples in for 2000 out should give 1.25. A value
    // near 2 would mean that the factor of the seek was still in use.
    stretcher.process (readPointers (sine, 2, 10000).data(), 1600, writePointers (output, 2, 0).data(), 2000);
    EXPECT_NEAR (stretcher.getBlockTimeFactor(), 2000.0f / 1600.0f, 0.01f);
}

// --- Silence --------------------------------------------------------------------------------------

TEST (TimeStretcher, QuietInputPassesStraightThroughOnceTwoFramesOfItWereCounted)
{
    const int channels = 2;
    TimeStretcher stretcher;
    stretcher.prepare ({44100.0f, 512, (juce::uint32) channels}, true);
    const int length = stretcher.getBlockLength();

    // Tiny but non-zero input, far below the quiet threshold, so a pass-through is recognisable.
    juce::AudioBuffer<float> quiet (channels, 4096);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            quiet.setSample (c, i, 1e-13f * (float) ((i % 97) + 1) * (c == 0 ? 1.0f : -1.0f));

    juce::AudioBuffer<float> output (channels, 4096);
    // Each call feeds the quiet buffer from its start, so the expected pass-through output can be
    // worked out from the two counts alone.
    auto run = [&] (int inputCount, int outputCount)
    {
        output.clear();
        stretcher.process (readPointers (quiet, channels, 0).data(), inputCount,
                           writePointers (output, channels, 0).data(), outputCount);
    };
    auto isPassThrough = [&] (int inputCount, int outputCount)
    {
        // Output sample i should equal input sample i modulo the input count: with 300 in and 900
        // out, sample 450 is input 150. The test for an empty input comes first because it expects
        // zeros and a modulo by 0 is undefined.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < outputCount; ++i)
                if (output.getSample (c, i) != (inputCount < 1 ? 0.0f : quiet.getSample (c, i % inputCount)))
                    return false;
        return true;
    };

    // 2 × L quiet samples are counted first; not one of those calls is bypassed.
    int counted = 0;
    // The condition looks at the count before the call, so each call checked here begins with
    // fewer than 2 × L quiet samples behind it, even if it ends past that mark.
    while (counted < 2 * length)
    {
        run (1000, 1000);
        EXPECT_FALSE (isPassThrough (1000, 1000)) << "bypassed after only " << counted << " quiet samples";
        counted += 1000;
    }

    struct Case
    {
        int inputCount, outputCount;
        const char* what;
    };
    // The bypass is active by now, so these cases show how it handles counts that differ.
    for (const auto& c : {Case {512, 512, "equal counts pass the input"}, Case {300, 900, "a short input repeats"},
                          Case {0, 256, "no input gives silence"}, Case {900, 300, "a long input is cut"}})
    {
        run (c.inputCount, c.outputCount);
        EXPECT_TRUE (isPassThrough (c.inputCount, c.outputCount)) << c.what;
    }
}

TEST (TimeStretcher, SoundAfterALongSilenceIsStretchedAgainWithItsLatency)
{
    const double rate = 44100.0;
    TimeStretcher stretcher;
    stretcher.prepare ({rate, 512, 2}, false);
    const int delay = stretcher.inputLatency() + stretcher.outputLatency();

    // One second of digital silence, then a tone, at ratio 1.
    auto signal = makeSine (440.0, 3.0, rate);
    // Clearing the first second of a running sine makes the tone start at once at sample 44100,
    // with no fade, so its return can be placed exactly.
    signal.clear (0, (int) rate);
    const auto output = renderStretched (stretcher, signal, 1.0, signal.getNumSamples() - 1024, 512, 0, false);

    // The tone comes back through the stretcher, delayed like all stretched sound.
    EXPECT_LT (output.getMagnitude (0, 0, (int) rate + delay - stretcher.getBlockLength() / 2), 1e-6f);
    // As in the latency test, the comparison begins two block lengths after the delayed start,
    // once the frames overlap fully.
    const int settled = (int) rate + delay + 2 * stretcher.getBlockLength();
    EXPECT_LT (worstDifference (output.getReadPointer (0, settled), signal.getReadPointer (0, settled - delay), 20000),
               2e-3);
}

// --- Spreading work --------------------------------------------------------------------------------

TEST (TimeStretcher, SpreadWorkSharesEachBlockEvenlyOverItsOutputSamples)
{
    const double rate = 44100.0;
    const auto music = makeMusicLike (3.0, rate);
    struct Case
    {
        bool spreadWork;
        double ratio;
        float pitchFactor;
    };
    for (const auto& c : {Case {true, 1.0, 1.0f}, Case {true, 1.08, 1.0f}, Case {true, 0.92, 1.2f},
                          Case {false, 1.0, 1.0f}, Case {false, 0.92, 1.2f}})
    {
        SCOPED_TRACE (testing::Message() << (c.spreadWork ? "spread" : "burst") << " ratio " << c.ratio);
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, c.spreadWork);
        stretcher.setPitchFactor (c.pitchFactor);
        // This first render takes the stretcher past its start, so that the calls counted below
        // see blocks in their steady state.
        renderStretched (stretcher, music, c.ratio, 4096);

        // Steps of a full block: two transforms and a copy per analysed frame, the spectral steps,
        // the copy to the spectra and one synthesis per channel.
        const int channels = 2;
        // At a ratio other than 1 a block analyses a second frame, which doubles the first term of
        // the sum below.
        const bool reanalyse = c.ratio != 1.0;
        // For two channels this gives 3 + 2 + 0 + 1 + 2 + 8 + 1 + 1 + 2 = 20 steps at ratio 1
        // without transposition, 23 at ratio 1.08, and 27 at ratio 0.92 with a pitch factor of
        // 1.2. The sum must change along with the stretcher's list of steps.
        const int blockSteps = (channels + 1) * (reanalyse ? 2 : 1) + channels + (c.pitchFactor != 1.0f ? 4 : 0) + 1 +
                               channels + 8 + 1 + 1 + channels;

        // The calls are kept short so that a block stretches over many of them and an uneven share
        // of work becomes visible.
        const int chunk = 64;
        const int h = stretcher.getInterval();
        int position = 100000;
        juce::AudioBuffer<float> output (2, chunk);
        std::int64_t largest = 0, calls = 0, busyCalls = 0;
        for (int i = 0; i < 200; ++i)
        {
            const auto before = stretcher.getCompletedSteps();
            // The input count is rounded with no carry, 69 at ratio 1.08 and 59 at 0.92. Such
            // small deviations do not matter, as steps are counted here and not sound.
            const int inputCount = (int) std::lround (chunk * c.ratio);
            stretcher.process (readPointers (music, 2, position).data(), inputCount,
                               writePointers (output, 2, 0).data(), chunk);
            position += inputCount;
            const auto steps = stretcher.getCompletedSteps() - before;
            largest = std::max (largest, steps);
            // This counts the calls that did any work: nearly all of them when the work is spread,
            // just those in which a block starts when it is not.
            busyCalls += steps > 0 ? 1 : 0;
            ++calls;
        }
        if (c.spreadWork)
        {
            // Each call of 64 samples does its share of about blockSteps × 64 / h steps.
            EXPECT_LE (largest, (std::int64_t) std::ceil ((double) blockSteps * chunk / h) + 1);
            EXPECT_GT (busyCalls, calls * 3 / 4);
        }
        else
        {
            // All of a block's steps run at the sample that starts it.
            EXPECT_EQ (largest, blockSteps);
            // In 200 calls of 64 samples a block starts every h samples, so at most that many
            // calls, plus one for the phase at the beginning, may be busy.
            EXPECT_LE (busyCalls, calls * chunk / h + 1);
        }
    }
}

// --- Channels -------------------------------------------------------------------------------------

TEST (TimeStretcher, IdenticalChannelsStayIdenticalAndInvertedStayInverted)
{
    const double rate = 44100.0;
    const auto mono = makeMusicLike (4.0, rate, 1);
    // Channel 0 is the reference, 1 an equal copy, 2 an inverted copy and 3 a copy at half level.
    juce::AudioBuffer<float> fourChannels (4, mono.getNumSamples());
    fourChannels.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    fourChannels.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    fourChannels.copyFrom (2, 0, mono, 0, 0, mono.getNumSamples());
    fourChannels.copyFrom (3, 0, mono, 0, 0, mono.getNumSamples());
    fourChannels.applyGain (2, 0, mono.getNumSamples(), -1.0f);
    fourChannels.applyGain (3, 0, mono.getNumSamples(), 0.5f);

    struct Case
    {
        double ratio;
        float pitchFactor;
    };
    for (const auto& c : {Case {1.0, 1.0f}, Case {0.8, 1.0f}, Case {1.25, 1.3f}, Case {0.4, 0.9f}})
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", pitch " << c.pitchFactor);
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 4}, true);
        stretcher.setPitchFactor (c.pitchFactor);
        const auto output = renderStretched (stretcher, fourChannels, c.ratio, 44100);
        const float peak = output.getMagnitude (0, 0, output.getNumSamples());
        // The limits below scale with the peak, so a silent output has to be ruled out first or
        // the comparisons would say nothing.
        ASSERT_GT (peak, 0.1f);
        const int n = output.getNumSamples();
        EXPECT_LT (worstDifference (output.getReadPointer (0), output.getReadPointer (1), n), 1e-5 * peak);
        EXPECT_LT (worstDifference (output.getReadPointer (0), output.getReadPointer (2), n, -1.0f), 1e-5 * peak);
        // A quieter copy keeps its shape too: it follows the louder leading channel.
        EXPECT_LT (worstDifference (output.getReadPointer (0), output.getReadPointer (3), n, 2.0f), 1e-4 * peak);
    }
}

// --- Randomness and real-time safety ----------------------------------------------------------------

TEST (TimeStretcher, OnlyTimeFactorsAboveTwoDependOnTheRandomGenerator)
{
    const double rate = 44100.0;
    const auto music = makeMusicLike (3.0, rate);
    for (const double stretch : {1.5, 1.9, 3.0})
    {
        SCOPED_TRACE (stretch);
        // Both get the same settings and input, so the random generator is the one thing that can
        // make their outputs differ.
        TimeStretcher first, second;
        first.prepare ({rate, 512, 2}, false);
        second.prepare ({rate, 512, 2}, false);
        const auto a = renderStretched (first, music, 1.0 / stretch, 30000);
        const auto b = renderStretched (second, music, 1.0 / stretch, 30000);
        const double difference = worstDifference (a.getReadPointer (0), b.getReadPointer (0), 30000);
        // Above a factor of 2 the outputs must differ, which also requires that the two instances
        // do not draw the same random numbers. Up to 2 they must match exactly.
        if (stretch > 2.0)
            EXPECT_GT (difference, 1e-3);
        else
            EXPECT_EQ (difference, 0.0);
    }
}

TEST (TimeStretcher, ProcessAndSeekAllocateNothing)
{
    const double rate = 44100.0;
    const auto music = makeMusicLike (6.0, rate);
    juce::AudioBuffer<float> quiet (2, 20000);
    quiet.clear();

    for (const bool spread : {true, false})
    {
        TimeStretcher stretcher;
        stretcher.prepare ({rate, 512, 2}, spread);
        juce::AudioBuffer<float> output (2, 512);
        // The pointer vectors are built before the counter starts because building them allocates,
        // and that would be counted against the stretcher.
        const auto inputs = readPointers (music, 2, 0);
        const auto quietInputs = readPointers (quiet, 2, 0);
        const auto outputs = writePointers (output, 2, 0);

        ScopedAllocationCounter counter;
        stretcher.setPitchFactor (1.2f);
        stretcher.seek (inputs.data(), 9000);
        // The extreme ratios feed 153 and 1792 input samples for 512 output samples, so buffers
        // sized for ordinary speeds alone would have to grow here and be noticed.
        for (const double ratio : {1.0, 0.92, 1.08, 0.3, 3.5})
            for (int i = 0; i < 20; ++i)
                stretcher.process (inputs.data(), (int) (512 * ratio), outputs.data(), 512);
        for (int i = 0; i < 30; ++i) // through the silence bypass and out again
            stretcher.process (quietInputs.data(), 512, outputs.data(), 512);
        stretcher.process (inputs.data(), 512, outputs.data(), 512);
        // A short seek, a reset and then 40000 input samples for a single block of output are the
        // rarer paths, and they have to manage with the memory from prepare as well.
        stretcher.seek (inputs.data(), 100);
        stretcher.reset();
        stretcher.process (inputs.data(), 40000, outputs.data(), 512);
        EXPECT_EQ (counter.allocations(), 0) << (spread ? "spread" : "burst");
    }
}

TEST (TimeStretcher, OddSampleRatesAndChannelCountsWork)
{
    // 22050 Hz has a window peak that is not a whole number of hops; one and six channels.
    struct Case
    {
        float sampleRate;
        int channels;
        bool spreadWork;
    };
    for (const auto& c :
         {Case {22050.0f, 2, true}, Case {22050.0f, 1, false}, Case {32000.0f, 6, true}, Case {11025.0f, 2, true}})
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.channels << " channels");
        TimeStretcher stretcher;
        stretcher.prepare ({c.sampleRate, 512, (juce::uint32) c.channels}, c.spreadWork);
        const auto sine = makeSine (440.0, 4.0, c.sampleRate, c.channels);
        const auto output = renderStretched (stretcher, sine, 1.0, (int) c.sampleRate);
        // Seek priming lines the output up with the input at once.
        const double early = worstDifference (output.getReadPointer (0, 0), sine.getReadPointer (0, 0), 200);
        EXPECT_LT (early, 0.1);
        // The last channel is analysed, so with six channels a fault in the handling beyond stereo
        // would show. The window is one second at each rate, which puts the bins about 1 Hz apart.
        EXPECT_NEAR (peakFrequencyHz (output, c.sampleRate, c.channels - 1, 0, output.getNumSamples()), 440.0, 2.0);
    }
}
