// The drawn lanes of a mix, rendered through the mix renderer and measured: volume, pan, filter, crush,
// reverb, echo and the echo-out of a transition; plus the lane effects' own state rules.
#include "audio/MixLaneEffects.h"
#include "audio/MixRenderer.h"
#include "audio/support/MixRenderFixtures.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double rate = 44100.0;
// With four beats to the bar, a bar lasts 2 s at this tempo, which ties the bar numbers below to
// seconds.
constexpr double tempo = 120.0;
constexpr float level = 0.25f;

int framesAt (double seconds, double sampleRate = rate)
{
    return (int) std::lround (seconds * sampleRate);
}

/** One 8-second track of `audio` with one lane drawn at a constant value (or no lane). */
juce::AudioBuffer<float> renderWithLane (const juce::AudioBuffer<float>& audio, std::optional<AutomationLane> lane,
                                         double drawnValue, double seconds, double bpm = tempo,
                                         double sampleRate = rate)
{
    // The file is written at 44.1 kHz whatever rate the renderer runs at, so a case at 48 kHz also
    // goes through resampling.
    const auto file = writeTrack ("lane", audio, rate);
    auto source = mixSource ("t", audio.getNumSamples() / rate, bpm);
    // Without a lane the drawn value is ignored, which gives the untouched render that others are
    // compared with.
    if (lane)
        source.automation[*lane] = constantCurve (drawnValue);
    // Track and mix share one tempo, so a case that changes the BPM changes the length of a beat
    // without asking for the track to be stretched.
    MixRenderer renderer (MixTimeline ({source}, bpm, false), {{"t", file}}, sampleRate);
    return renderFrames (renderer, framesAt (seconds, sampleRate));
}

// Compares exactly, with no tolerance, over the first two channels; buffers of different length
// are never identical.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            if (a.getSample (c, k) != b.getSample (c, k))
                return false;
    return true;
}
} // namespace

// --- Gains ----------------------------------------------------------------------------------------------

TEST (MixLaneEffects, VolumePanAndFilterLanesScaleEachChannelAsDrawn)
{
    const auto tone = makeTones ({1000.0}, 8.0, rate, level);
    struct Case
    {
        AutomationLane lane;
        double drawn;
        double left, right, tolerance;
    };
    // Far from the corner the filter falls with the square of the frequency ratio: 1000 Hz over a
    // 200 Hz low-pass gives 1 / 5² = 0.04. At 447 Hz the squared ratio is 5, so the high-pass
    // leaves 5 / √26 = 0.98.
    const Case cases[] {
        {AutomationLane::volume, 0.5, 0.5, 0.5, 0.005},       {AutomationLane::pan, 0.0, 1.0, 0.0, 0.001}, // hard left
        {AutomationLane::pan, 0.25, 1.0, 0.5412, 0.005},      // √2 sin (π/8) on the right
        {AutomationLane::pan, 1.0, 0.0, 1.0, 0.001},          // hard right
        {AutomationLane::filter, 0.0, 0.040, 0.040, 0.005},   // low-pass at 200 Hz, 2.3 octaves below
        {AutomationLane::filter, 1.0, 0.0068, 0.0068, 0.001}, // high-pass at 10 kHz, bilinear-warped
        {AutomationLane::filter, 0.75, 0.98, 0.98, 0.02},     // high-pass at 447 Hz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << automationLaneKey (c.lane) << " at " << c.drawn);
        const auto audio = renderWithLane (tone, c.lane, c.drawn, 4.0);
        // Dividing by the source level turns the measured amplitude into a gain. The measurement
        // starts at 1 s, leaving out the filter's settling.
        EXPECT_NEAR (toneAmplitude (audio, 0, rate, 1.0, 3.5, 1000.0) / level, c.left, c.tolerance);
        EXPECT_NEAR (toneAmplitude (audio, 1, rate, 1.0, 3.5, 1000.0) / level, c.right, c.tolerance);
    }
}

TEST (MixLaneEffects, NeutralLaneValuesLeaveTheSignalBitForBit)
{
    const auto music = makeTones ({220.0, 1500.0, 5000.0}, 4.0, rate, 0.2f);
    const auto plain = renderWithLane (music, std::nullopt, 0.0, 3.0);
    struct Case
    {
        AutomationLane lane;
        double drawn;
    };
    // Filter values within 0.01 of the centre lie in the knob's dead zone and bypass the filter.
    for (const auto& c : {Case {AutomationLane::volume, 1.0}, Case {AutomationLane::pan, 0.5},
                          Case {AutomationLane::filter, 0.505}, Case {AutomationLane::filter, 0.495},
                          Case {AutomationLane::crush, 0.0005}, Case {AutomationLane::reverb, 0.0}})
    {
        // The crush value is small but not zero, so the lane must treat it as off instead of
        // rounding the samples to its steps.
        SCOPED_TRACE (testing::Message() << automationLaneKey (c.lane) << " at " << c.drawn);
        EXPECT_TRUE (identical (renderWithLane (music, c.lane, c.drawn, 3.0), plain));
    }
}

// --- Crush ----------------------------------------------------------------------------------------------

TEST (MixLaneEffects, FullCrushHoldsEachValueForTheRatesHoldLengthOnStepsOfOneTwentyFourth)
{
    // A sweep keeps moving, so neighbouring holds mostly differ and there are changes to count.
    const auto sweep = makeSweep (100.0, 5000.0, 4.0, rate, 2, 0.6f);
    struct Case
    {
        double sampleRate;
        int holdFrames;
    };
    // The hold grows with the sample rate: 6 × 48000 / 44100 = 6.53, which rounds to 7.
    for (const auto& c : {Case {44100.0, 6}, Case {48000.0, 7}})
    {
        SCOPED_TRACE (c.sampleRate);
        const auto audio = renderWithLane (sweep, AutomationLane::crush, 1.0, 3.0, tempo, c.sampleRate);
        int changes = 0;
        for (int k = 0; k < audio.getNumSamples(); ++k)
        {
            const auto value = audio.getSample (0, k);
            ASSERT_NEAR (value * 24.0f, std::round (value * 24.0f), 1e-4f) << k;
            // Holds are counted from frame 0, so a value may change only on multiples of the hold
            // length. Frame 0 takes the second branch, where k > 0 keeps it from reading frame -1.
            if (k % c.holdFrames != 0)
                ASSERT_EQ (value, audio.getSample (0, k - 1)) << k;
            else if (k > 0 && value != audio.getSample (0, k - 1))
                ++changes;
        }
        // A constant or silent output would pass the checks above, so at least a quarter of the
        // holds must bring a new value: more than 5512 at 44.1 kHz.
        EXPECT_GT (changes, audio.getNumSamples() / c.holdFrames / 4);
    }
}

// --- Reverb ---------------------------------------------------------------------------------------------

TEST (MixLaneEffects, ReverbLaneMixesItsShareOfWetReverbIntoTheDrySignal)
{
    const int impulseAt = framesAt (1.0);
    const auto impulse = makeImpulses (4.0, rate, {impulseAt});
    struct Case
    {
        double drawn;
        float dryShare; // 1 − 0.7 × drawn
    };
    for (const auto& c : {Case {1.0, 0.3f}, Case {0.5, 0.65f}})
    {
        SCOPED_TRACE (c.drawn);
        const auto audio = renderWithLane (impulse, AutomationLane::reverb, c.drawn, 3.0);
        // The reverb's first reflection comes some 25 ms late: until then only the dry share sounds.
        EXPECT_NEAR (audio.getSample (0, impulseAt), 0.8f * c.dryShare, 0.01f);
        EXPECT_LT (peakIn (audio, 0, impulseAt + 5, impulseAt + framesAt (0.02)), 0.01f);
        // Shows that the wet part does arrive, which the dry share alone would not prove.
        EXPECT_GT (rms (audio, 0, impulseAt + framesAt (0.05), framesAt (0.5)), 0.001);
        EXPECT_LT (peakIn (audio, 0, 0, impulseAt - 5000), 1e-6f);
    }
}

// --- Echo -----------------------------------------------------------------------------------------------

TEST (MixLaneEffects, FullEchoLaneSendsSixTenthsWithADelayOfThreeQuartersOfABeat)
{
    const int impulseAt = framesAt (1.0);
    const auto impulse = makeImpulses (6.0, rate, {impulseAt});
    // An impulse through a one-pole low-pass at 6 kHz comes out with this height, about 0.575, on
    // its first frame and decays from there. The echo's peak therefore stays on the delay frame,
    // at about 0.8 × 0.6 × 0.575 = 0.276.
    const double returnCoefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 6000.0 / rate);
    struct Case
    {
        double bpm;
        int delayFrames;
    };
    // Three quarters of a beat at 128 BPM is 0.75 × 60 / 128 = 0.3515625 s, or 15503.9 frames,
    // rounded to 15504.
    for (const auto& c : {Case {128.0, 15504}, Case {90.0, 22050}}) // 0.3515625 s and 0.5 s
    {
        SCOPED_TRACE (c.bpm);
        const auto audio = renderWithLane (impulse, AutomationLane::echo, 1.0, 3.0, c.bpm);
        EXPECT_NEAR (audio.getSample (0, impulseAt), 0.8f * 0.4f, 0.01f);
        // The search begins 100 frames after the impulse, so that the louder dry sample is not
        // taken for the echo.
        const auto firstEcho = peakFrame (audio, 0, impulseAt + 100, impulseAt + c.delayFrames + 2000);
        EXPECT_EQ (firstEcho, impulseAt + c.delayFrames);
        EXPECT_NEAR (audio.getSample (0, firstEcho), 0.8 * 0.6 * returnCoefficient, 0.01);
        // The feedback brings it back once more, quieter.
        const auto secondEcho = peakFrame (audio, 0, firstEcho + 100, firstEcho + c.delayFrames + 2000);
        EXPECT_NEAR (secondEcho, impulseAt + 2 * c.delayFrames, 2);
        EXPECT_LT (std::abs (audio.getSample (0, secondEcho)), std::abs (audio.getSample (0, firstEcho)) * 0.6f);
    }
}

TEST (MixLaneEffects, AnEchoOutKeepsRingingAfterTheOutgoingFileHasEnded)
{
    // A's file ends at bar 16 (32 s), where the transition to B ends (a transition ends inside its tracks), and A
    // plays at full level to its end; B's tone differs from A's.
    const auto fileA = writeTrack ("a", makeTones ({700.0}, 32.0, rate, level), rate);
    const auto fileB = writeTrack ("b", makeTones ({1100.0}, 24.0, rate, level), rate);
    const auto timelineFor = [] (TransitionPreset preset)
    {
        auto b = mixSource ("b", 24.0, tempo);
        b.offsetBars = 7;
        auto spec = TransitionSpec (preset, 8);
        // Flat curves replace the preset's fades, so A does not get quieter before its end and the
        // two presets can be compared on the same level.
        for (auto& [stem, curve] : spec.outgoing)
            curve = GainCurve ({{0.0, 1.0}, {1.0, 1.0}});
        return MixTimeline ({mixSource ("a", 32.0, tempo, 0.0, spec), b}, tempo, false);
    };

    // The blend is the control: same files and timing, but no echo, so the 700 Hz tone must be
    // gone.
    for (const auto preset : {TransitionPreset::echoOut, TransitionPreset::blend})
    {
        SCOPED_TRACE (transitionPresetKey (preset));
        const auto timeline = timelineFor (preset);
        ASSERT_DOUBLE_EQ (timeline.transitions[0].startBar, 15.0);
        MixRenderer renderer (timeline, {{"a", fileA}, {"b", fileB}}, rate);
        const auto audio = renderFrames (renderer, framesAt (34.0));
        // A's voice has been released by now, so any 700 Hz left comes from the effect and not
        // from the file.
        EXPECT_EQ (renderer.voicePlacement (0), -1);

        const auto ringing = toneAmplitude (audio, 0, rate, 32.05, 33.0, 700.0);
        if (preset == TransitionPreset::echoOut)
        {
            EXPECT_GT (ringing, 0.002);
            // The tail must also die away, not ring on at a steady level.
            EXPECT_LT (toneAmplitude (audio, 0, rate, 33.0, 34.0, 700.0), ringing);
        }
        else
        {
            EXPECT_LT (ringing, 0.0001);
        }
    }
}

// --- State rules ----------------------------------------------------------------------------------------

TEST (MixLaneEffects, SwitchingFromLowPassToHighPassStartsTheFilterAfresh)
{
    // A constant signal leaves the low-pass with charged state, which would show in the
    // high-pass's first frames if it were carried over.
    juce::AudioBuffer<float> ones (2, 512);
    const auto fillOnes = [&ones]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 512);
    };

    MixLaneEffects switched (rate), fresh (rate);
    fillOnes();
    switched.applyFilter (ones, 512, -0.5f);
    EXPECT_EQ (switched.getFilterMode(), MixLaneEffects::FilterMode::lowPass);
    // The filter works in place, so the buffer is refilled before each call.
    fillOnes();
    switched.applyFilter (ones, 512, 0.5f);
    const auto afterSwitch = ones;
    fillOnes();
    fresh.applyFilter (ones, 512, 0.5f);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (afterSwitch.getSample (0, k), ones.getSample (0, k)) << k;

    // A knob of 0.01 still lies in the dead zone: the samples pass unchanged even straight after
    // the high-pass has run.
    fillOnes();
    switched.applyFilter (ones, 512, 0.01f);
    EXPECT_EQ (switched.getFilterMode(), MixLaneEffects::FilterMode::bypass);
    EXPECT_EQ (ones.getSample (1, 511), 1.0f);
}

TEST (MixLaneEffects, EchoDelayFollowsTheTempoWithinTheLine)
{
    MixLaneEffects effects (rate);
    struct Case
    {
        float send;
        double bpm;
        int expectedDelay;
    };
    // All cases run on one instance, so their order may matter. At 10 BPM the delay would be 4.5
    // s, or 198450 frames, and is held at 88199, one frame short of two seconds. A zero send and a
    // tempo whose delay rounds to no frames are expected to read 88199 as well.
    for (const auto& c : {Case {0.6f, 128.0, 15504}, Case {0.3f, 60.0, 33075}, Case {0.3f, 10.0, 88199},
                          Case {0.0f, 128.0, 88199}, Case {0.6f, 1.0e9, 88199}})
    {
        effects.setEchoSend (c.send, c.bpm);
        EXPECT_EQ (effects.getEchoDelayFrames(), c.expectedDelay) << c.bpm << " BPM, send " << c.send;
        // The send is reported as given, even where the delay is limited.
        EXPECT_EQ (effects.getEchoSend(), c.send);
    }
}

TEST (MixLaneEffects, PanGainsOnlyEverAttenuateOneSide)
{
    // Steps of 0.125 are exact in binary, so the loop meets -1, 0 and 1 exactly.
    for (float pan = -1.0f; pan <= 1.0f; pan += 0.125f)
    {
        const auto [left, right] = MixLaneEffects::panGains (pan);
        EXPECT_LE (left, 1.0f);
        EXPECT_LE (right, 1.0f);
        EXPECT_TRUE (left == 1.0f || right == 1.0f) << pan;
    }
    // Both sides are exactly 1 in the centre, with no constant-power dip; a centred pan lane could
    // not otherwise leave the signal bit for bit.
    EXPECT_EQ (MixLaneEffects::panGains (0.0f), (std::array<float, 2> {1.0f, 1.0f}));
}
