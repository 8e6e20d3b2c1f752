// A deck's effect chain measured on audio it processed: the knob mappings, the EQ and filter responses against
// the cookbook designs, filter state on type changes, echo times from the beat grid, the crusher's hold and
// grid, and wet parts that fade out and then leave the signal untouched.
#include "audio/Deck.h"
#include "audio/DeckEffectMappings.h"
#include "audio/DeckEffects.h"
#include "audio/dsp/Biquad.h"
#include "audio/support/EngineRig.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace tarnwick::test
{
namespace
{
// Sends test signals through a deck's effect chain in chunks and compares the result with figures
// worked out separately: filter formulas written again in the helpers, glide steps, delay lengths
// in frames, or a bitwise copy of the input. Settings are made first and taken up by the next
// processed chunk, and EQ gains and cutoff may then need several chunks to arrive, so responses
// are measured late in a longer signal. The chain keeps filter, delay and hold state between
// calls, so cases that need a clean start build a chain of their own.
constexpr double effectsRate = 44100.0;
// Glides advance once per process call and wet parts fade over one, so the tests that count steps
// depend on this size.
constexpr int chunk = 512;

/** Runs the chain over a whole buffer in chunks of 512 frames. */
void processInChunks (DeckEffects& effects, juce::AudioBuffer<float>& audio, double tempoBpm = 0.0)
{
    for (int start = 0; start < audio.getNumSamples(); start += chunk)
    {
        // The last piece may be shorter: half a second at 44100 Hz is 22050 frames, 43 full chunks
        // and one of 34.
        const auto frames = juce::jmin (chunk, audio.getNumSamples() - start);
        effects.process (audio.getWritePointer (0, start), audio.getWritePointer (1, start), frames, tempoBpm);
    }
}

/** The chain's gain in dB for a steady sine, measured over its last half second. */
double measuredGainDb (DeckEffects& effects, double frequencyHz, double sampleRate = effectsRate)
{
    auto audio = makeSine (frequencyHz, 1.5, sampleRate, 2, 0.25f);
    // Taken before the chain overwrites the buffer, and over the same stretch as the wet level, so
    // the sine's amplitude cancels out of the ratio.
    const auto dry = rms (audio, 0, audio.getNumSamples() / 2);
    processInChunks (effects, audio);
    return 20.0 * std::log10 (rms (audio, 0, audio.getNumSamples() / 2) / dry);
}

// The cookbook designs written out independently of the code under test.
double responseDb (std::array<double, 6> baBa, double sampleRate, double frequencyHz)
{
    const auto [b0, b1, b2, a0, a1, a2] = baBa;
    // This is a delay of one sample at the given frequency. Putting it into both polynomials gives
    // the filter's complex gain, and since a0 stays in the denominator the coefficients need no
    // normalising.
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequencyHz / sampleRate);
    return 20.0 * std::log10 (std::abs ((b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1)));
}

double referenceLowShelfDb (double gainDb, double f0, double sampleRate, double frequencyHz)
{
    // Dividing by 40 rather than 20 makes this the square root of the linear gain. For -26 dB it
    // is about 0.224, whose square is about 0.05.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    // The factor 1.0 / 1.0 - 1.0 stands for a shelf slope of 1. It is zero, so the root is sqrt(2)
    // whatever the gain.
    const auto alpha = std::sin (w0) / 2.0 * std::sqrt ((a + 1.0 / a) * (1.0 / 1.0 - 1.0) + 2.0);
    const auto c = std::cos (w0), r = 2.0 * std::sqrt (a) * alpha;
    return responseDb ({a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c),
                        a * ((a + 1) - (a - 1) * c - r), (a + 1) + (a - 1) * c + r, -2 * ((a - 1) + (a + 1) * c),
                        (a + 1) + (a - 1) * c - r},
                       sampleRate, frequencyHz);
}

double referencePassDb (bool lowPass, double f0, double sampleRate, double frequencyHz)
{
    const auto w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    // Dividing by 1.4142 is dividing by 2Q with Q near 0.7071, which puts the response about 3 dB
    // down at the cutoff.
    const auto c = std::cos (w0), alpha = std::sin (w0) / 1.4142;
    const auto b0 = lowPass ? (1 - c) / 2 : (1 + c) / 2;
    // At 0 Hz the three b terms add up to 2 * (1 - c) for the low-pass, the same as the a terms,
    // so its gain there is 1. For the high-pass they add up to 0.
    const auto b1 = lowPass ? 1 - c : -(1 + c);
    return responseDb ({b0, b1, b0, 1 + alpha, -2 * c, 1 - alpha}, sampleRate, frequencyHz);
}
} // namespace

//==============================================================================
// Knob mappings

TEST (DeckEffectMappings, EqKnobsSpanMinus26To6Decibels)
{
    // The two halves of the knob have different slopes, 26 dB to the left and 6 dB to the right,
    // so -0.5 gives -13 and 0.5 gives 3. Values beyond the ends are limited to them.
    const std::vector<std::pair<float, float>> cases {{-1.0f, -26.0f}, {1.0f, 6.0f},    {0.5f, 3.0f}, {-0.5f, -13.0f},
                                                      {0.0f, 0.0f},    {-3.0f, -26.0f}, {2.0f, 6.0f}};

    for (const auto& [knob, decibels] : cases)
        EXPECT_FLOAT_EQ (eqKnobToDecibels (knob), decibels) << "knob " << knob;
}

TEST (DeckEffectMappings, TheFilterKnobHasADeadZoneALowPassLeftAndAHighPassRight)
{
    // To the left the cutoff is 20000 * 0.01^|knob|, so -0.5 gives 2000 Hz. To the right 447.2136
    // is the square root of 20 * 10000, halfway on a log scale from 20 Hz to 10 kHz. The dead zone
    // ends just before 0.02, so -0.02 already filters.
    const std::vector<std::pair<float, float>> cases {
        {-0.01f, 0.0f},   {0.0f, 0.0f},     {0.0199f, 0.0f},   {-1.0f, 200.0f},
        {1.0f, 10000.0f}, {-0.5f, 2000.0f}, {0.5f, 447.2136f}, {-0.02f, 20000.0f * std::pow (0.01f, 0.02f)},
        {-4.0f, 200.0f},  {4.0f, 10000.0f}};

    // The tolerance scales with the expected value, so inside the dead zone it is zero and the
    // result must be exactly 0.
    for (const auto& [knob, hz] : cases)
        EXPECT_NEAR (filterKnobToHz (knob), hz, hz * 1.0e-5f) << "knob " << knob;
}

//==============================================================================
// EQ

TEST (DeckEffects, TheLowShelfAtFullCutMatchesTheCookbookShelfAt120Hz)
{
    for (const auto sampleRate : {44100.0, 48000.0})
    {
        for (const auto frequency : {40.0, 120.0, 300.0, 1000.0, 8000.0})
        {
            DeckEffects effects;
            effects.prepare (sampleRate);
            effects.setEq (-1.0f, 0.0f, 0.0f);
            // At the 120 Hz corner the shelf has half its gain in dB, about -13, so that case
            // checks the corner frequency as well as the depth.
            EXPECT_NEAR (measuredGainDb (effects, frequency, sampleRate),
                         referenceLowShelfDb (-26.0, 120.0, sampleRate, frequency), 0.3)
                << frequency << " Hz at " << sampleRate;
        }
    }
}

TEST (DeckEffects, TheMidPeakAndHighShelfCutTheirBands)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    effects.setEq (0.0f, -1.0f, 0.0f);
    EXPECT_NEAR (measuredGainDb (effects, 1000.0), -26.0, 0.3);
    EXPECT_GT (measuredGainDb (effects, 60.0), -1.0);

    // A second chain keeps the mid cut out of this measurement. Here the knob is at +1, so the
    // high band is raised by 6 dB.
    DeckEffects highCut;
    highCut.prepare (effectsRate);
    highCut.setEq (0.0f, 0.0f, 1.0f);
    EXPECT_NEAR (measuredGainDb (highCut, 16000.0), 6.0, 0.5);
    EXPECT_NEAR (measuredGainDb (highCut, 100.0), 0.0, 0.1);
}

TEST (DeckEffects, AnEqKnobMoveGlides35PercentPerChunkAndSnapsNearTheTarget)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    juce::AudioBuffer<float> silence (2, chunk);
    silence.clear();
    // One chunk at the flat setting gives the following move a known start of 0 dB.
    processInChunks (effects, silence);
    EXPECT_EQ (effects.getEqCurrentDb (DeckEffects::low), 0.0);

    effects.setEq (1.0f, -1.0f, 0.0f); // 6 dB and −26 dB: both within 30 dB, so both glide
    auto expectedLow = 0.0, expectedMid = 0.0;

    for (int step = 0; step < 40; ++step)
    {
        processInChunks (effects, silence);
        // The low gain goes 0, 2.1, 3.465 and so on, with 65 percent of the remaining distance
        // left after each chunk.
        expectedLow += (6.0 - expectedLow) * 0.35;
        expectedMid += (-26.0 - expectedMid) * 0.35;

        // The distance falls below 0.01 dB after 15 chunks for the 6 dB move and after 19 for the
        // 26 dB move, so 40 steps cover both snaps.
        if (std::abs (expectedLow - 6.0) < 0.01)
            expectedLow = 6.0;

        if (std::abs (expectedMid + 26.0) < 0.01)
            expectedMid = -26.0;

        EXPECT_NEAR (effects.getEqCurrentDb (DeckEffects::low), expectedLow, 1.0e-9) << "chunk " << step;
        EXPECT_NEAR (effects.getEqCurrentDb (DeckEffects::mid), expectedMid, 1.0e-9) << "chunk " << step;
    }

    // Exact equality needs the snap: the glide alone would still be a tiny distance away after 40
    // chunks.
    EXPECT_EQ (effects.getEqCurrentDb (DeckEffects::low), 6.0);
    EXPECT_EQ (effects.getEqCurrentDb (DeckEffects::mid), -26.0);
}

TEST (DeckEffects, AFlatChainPassesTheSignalBitForBit)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    auto audio = makeNoise (0.5, effectsRate, 2, 0.5f);
    const auto original = audio;
    processInChunks (effects, audio, 128.0);

    // Comparing bytes also catches what a float comparison lets through, such as a zero whose sign
    // was flipped.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (audio.getReadPointer (channel), original.getReadPointer (channel),
                                sizeof (float) * (size_t) audio.getNumSamples()),
                   0);
}

//==============================================================================
// Filter

TEST (DeckEffects, TheFilterEndsMatchTheCookbookLowAndHighPass)
{
    struct Case
    {
        float knob;
        double frequency;
    };

    for (const auto [knob, frequency] :
         {Case {-1.0f, 60.0}, Case {-1.0f, 200.0}, Case {-1.0f, 800.0}, Case {-0.5f, 2000.0}, Case {1.0f, 2500.0},
          Case {1.0f, 10000.0}, Case {1.0f, 16000.0}, Case {0.5f, 200.0}})
    {
        DeckEffects effects;
        effects.prepare (effectsRate);
        effects.setFilter (knob);
        // The sign of the knob selects low-pass or high-pass. Where the frequency equals the
        // cutoff, as with knob -1 at 200 Hz, about -3 dB is expected.
        const auto expected = referencePassDb (knob < 0.0f, filterKnobToHz (knob), effectsRate, frequency);
        EXPECT_NEAR (measuredGainDb (effects, frequency), expected, 0.3) << "knob " << knob << " at " << frequency;
    }
}

TEST (DeckEffects, TheCutoffGlidesInTheLogDomainAndATypeChangeStartsCleanWithoutAGlide)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    // The tone is exactly one chunk long, so each call below advances the glide by one step.
    auto loud = makeSine (50.0, (double) chunk / effectsRate, effectsRate, 2, 0.9f);

    effects.setFilter (-0.5f);
    processInChunks (effects, loud);
    // The sign carries the filter type: negative for a low-pass, positive for a high-pass.
    EXPECT_NEAR (effects.getFilterCutoff(), -2000.0, 1.0e-6) << "a fresh filter starts at its cutoff";

    effects.setFilter (-1.0f);
    processInChunks (effects, loud);
    // 35 percent of the way from 2000 to 200 Hz on a log scale is about 893 Hz; a linear glide
    // would stand at 1370 Hz.
    EXPECT_NEAR (effects.getFilterCutoff(),
                 -std::exp (std::log (2000.0) + (std::log (200.0) - std::log (2000.0)) * 0.35), 1.0e-6);

    // The low-pass state is full of the loud tone; a clean high-pass on silence gives exact silence.
    effects.setFilter (0.5f);
    juce::AudioBuffer<float> silence (2, chunk);
    silence.clear();
    processInChunks (effects, silence);
    EXPECT_NEAR (effects.getFilterCutoff(), filterKnobToHz (0.5f), 1.0e-3);
    // Filter state left over from the tone would ring on into this silent input, so exact zero
    // shows that it was cleared.
    EXPECT_EQ (silence.getMagnitude (0, chunk), 0.0f);
}

TEST (DeckEffects, TheDeadZoneSwitchesTheFilterOffAndPassesTheSignalUnchanged)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    auto audio = makeNoise (0.1, effectsRate, 2, 0.5f);
    effects.setFilter (-0.7f);
    processInChunks (effects, audio);
    ASSERT_TRUE (effects.isFilterActive());

    effects.setFilter (0.01f);
    // The buffer was filtered in place, so new noise is made and copied to have an untouched input
    // to compare with.
    audio = makeNoise (0.1, effectsRate, 2, 0.5f);
    const auto original = audio;
    processInChunks (effects, audio);
    EXPECT_FALSE (effects.isFilterActive());
    // The comparison starts at the first frame, so the filter has to be out of the path at once,
    // without a fade.
    EXPECT_EQ (std::memcmp (audio.getReadPointer (0), original.getReadPointer (0),
                            sizeof (float) * (size_t) audio.getNumSamples()),
               0);
}

//==============================================================================
// Echoes

TEST (DeckEffects, EchoTimesFollowTheTempoOrAssume120BpmAndStayWithinTwoSeconds)
{
    struct Case
    {
        double tempoBpm;
        float beats;
        double echoSeconds;
        double echoOutSeconds; // −1: kept from before (1000 samples on a fresh chain)
    };

    // 0.75 beat at 128 BPM is 0.75 * 60 / 128 = 0.3515625 s. Without a tempo the echo assumes 120
    // BPM, but the echo-out keeps its length. Three beats at 60 BPM would be 3 s and are cut to 2.
    // At 0.001 beat, 0.0005 s, the echo is raised to 0.01 s while the echo-out is not.
    for (const auto& c : {Case {128.0, 0.75f, 0.3515625, 0.3515625}, Case {0.0, 0.75f, 0.375, -1.0},
                          Case {60.0, 3.0f, 2.0, 2.0}, Case {120.0, 0.001f, 0.01, 0.0005}})
    {
        DeckEffects effects;
        effects.prepare (effectsRate);
        effects.setEffect (1, true, 0.5f);
        effects.setEchoBeats (c.beats);
        effects.setEchoOut (50.0f, c.beats);
        juce::AudioBuffer<float> silence (2, chunk);
        silence.clear();
        // One chunk is enough, because the checks read the target delay.
        processInChunks (effects, silence, c.tempoBpm);

        EXPECT_NEAR (effects.getEchoLine().getTargetDelay(), c.echoSeconds * effectsRate, 1.0e-4) << c.tempoBpm;
        EXPECT_NEAR (effects.getEchoOutLine().getTargetDelay(),
                     c.echoOutSeconds < 0.0 ? 1000.0 : c.echoOutSeconds * effectsRate, 1.0e-4)
            << c.tempoBpm;
    }
}

TEST (DeckEffects, AnImpulseComesBackAfterTheBeatTimedDelay)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    effects.setEffect (1, true, 0.0f); // wet 0.15, feedback 0.25
    juce::AudioBuffer<float> audio (2, 44100);
    audio.clear();
    audio.setSample (0, 100, 1.0f);
    audio.setSample (1, 100, 1.0f);
    processInChunks (effects, audio, 128.0);

    const auto delayFrames = 0.75 * 60.0 / 128.0 * effectsRate; // 15503.9 frames
    // The search starts after frame 100 so that it does not find the dry impulse, and stops at
    // 30000, before a second repeat near frame 31108.
    int loudest = 200;

    for (int i = 200; i < 30000; ++i)
        if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, loudest)))
            loudest = i;

    EXPECT_GE (loudest - 100, (int) delayFrames - 1);
    EXPECT_LE (loudest - 100, (int) delayFrames + 3);
}

TEST (DeckEffects, ADeckTimesItsEchoFromItsGridTempoTimesItsRate)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 2.0, 0.1f, 0.1f), {}, BeatGrid {128.0, 0.0}));
    deck.setRate (1.25);
    deck.setEchoBeats (1.0f);
    deck.setEffect (1, true, 0.5f);
    rig.renderBlocks (2);
    // The grid's 128 BPM at rate 1.25 is heard as 160 BPM, so one beat lasts 0.375 s, or 16537.5
    // frames.
    EXPECT_NEAR (deck.getEffects().getEchoLine().getTargetDelay(), 60.0 / 160.0 * effectsRate, 1.0e-6);

    deck.setEchoOut (40.0f, 2.0f);
    ASSERT_TRUE (deck.load (writeConstantWav ("next.wav", 2.0, 0.1f, 0.1f)));
    // No callback is rendered between the load and these checks, so the load itself must reset the
    // echo-out.
    EXPECT_EQ (deck.getEffects().getEchoOutSendPercent(), 0.0f) << "a load closes the echo-out send";
    EXPECT_EQ (deck.getEffects().getEchoOutBeats(), 0.75f);
    EXPECT_EQ (deck.getEffects().getEchoBeats(), 1.0f) << "other settings survive a load";
}

//==============================================================================
// Crusher

TEST (DeckEffects, TheCrusherHoldsSamplesOnAGridOf24thsForTheRatesHoldLength)
{
    EXPECT_EQ (DeckEffects::crushHoldFrames (44100.0), 6);
    EXPECT_EQ (DeckEffects::crushHoldFrames (48000.0), 7);

    for (const auto sampleRate : {44100.0, 48000.0})
    {
        DeckEffects effects;
        effects.prepare (sampleRate);
        effects.setEffect (3, true, 1.0f); // mix 1: only the held values
        auto audio = makeSine (313.0, 0.05, sampleRate, 2, 0.7f);
        const auto original = audio;
        processInChunks (effects, audio);
        const auto hold = DeckEffects::crushHoldFrames (sampleRate);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto held = audio.getSample (0, i);
            // This is the first frame of the current hold: with a hold of 6, frame 8 shows frame
            // 6. Since 512 is a multiple of neither 6 nor 7, the hold count has to carry on from
            // one chunk to the next.
            const auto source = original.getSample (0, i - i % hold);
            // A source value of 0.7 is 16.8 steps of 1/24, so it is held as 17/24, about 0.708.
            ASSERT_FLOAT_EQ (held, std::round (source * 24.0f) / 24.0f) << "frame " << i << " at " << sampleRate;
        }
    }
}

TEST (DeckEffects, TheCrusherAtAmountZeroStillMixesInAFifth)
{
    DeckEffects effects;
    effects.prepare (48000.0);
    effects.setEffect (3, true, 0.0f);
    juce::AudioBuffer<float> audio (2, chunk);

    for (int i = 0; i < chunk; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.1f + 0.001f * (float) i);

    const auto original = audio;
    processInChunks (effects, audio);

    for (int i = 0; i < chunk; ++i)
    {
        // At 48000 Hz the hold is 7 frames. Frame 8 takes 0.107 from frame 7, held as 3/24 =
        // 0.125, so the output is 0.8 * 0.108 + 0.2 * 0.125 = 0.1114.
        const auto held = std::round (original.getSample (0, i - i % 7) * 24.0f) / 24.0f;
        EXPECT_NEAR (audio.getSample (0, i), 0.8f * original.getSample (0, i) + 0.2f * held, 1.0e-6f) << i;
    }
}

//==============================================================================
// Wet parts switching off

TEST (DeckEffects, SwitchingTheReverbOrEchoOffFadesTheWetPartOverOneChunkThenPassesTheInputBitForBit)
{
    for (const auto effect : {2, 1})
    {
        DeckEffects effects;
        effects.prepare (effectsRate);
        effects.setEffect (effect, true, 0.8f);
        // Half a second is longer than the echo of 0.75 beat at 124 BPM, about 0.363 s, so repeats
        // are already sounding when the effect is switched off.
        auto warm = makeNoise (0.5, effectsRate, 2, 0.5f);
        processInChunks (effects, warm, 124.0);

        effects.setEffect (effect, false, 0.8f);
        // Exactly one chunk long, so its first and last samples are the two ends of the fade.
        auto fading = makeNoise ((double) chunk / effectsRate, effectsRate, 2, 0.5f);
        const auto fadingInput = fading;
        processInChunks (effects, fading, 124.0);
        EXPECT_NE (fading.getSample (0, 0), fadingInput.getSample (0, 0)) << "the fade starts from the wet level";
        EXPECT_EQ (fading.getSample (0, chunk - 1), fadingInput.getSample (0, chunk - 1)) << "and ends dry";

        auto after = makeNoise (0.2, effectsRate, 2, 0.5f);
        const auto original = after;
        processInChunks (effects, after, 124.0);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (after.getReadPointer (channel), original.getReadPointer (channel),
                                    sizeof (float) * (size_t) after.getNumSamples()),
                       0)
                << "effect " << effect;
    }
}

TEST (DeckEffects, TheReverbAddsATailThatOutlastsItsInput)
{
    DeckEffects effects;
    effects.prepare (effectsRate);
    effects.setEffect (2, true, 0.5f);
    juce::AudioBuffer<float> audio (2, 44100);
    audio.clear();

    // Only the left channel gets a signal, for 4410 frames. What is measured on the right from
    // frame 8820 on must therefore come from the reverb.
    for (int i = 0; i < 4410; ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.2f));

    processInChunks (effects, audio);
    EXPECT_GT (rms (audio, 1, 8820, 8820), 1.0e-3) << "wet in the other channel, after the input stopped";
}
} // namespace tarnwick::test
