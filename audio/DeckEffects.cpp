/*
 * Setters limit the knob values and store them in atomics; process() loads them chunk by chunk and
 * passes the left and right buffers through the stages in place. Audio-thread state links one
 * chunk to the next: the EQ gains and filter cutoff glide toward their targets, and the last send
 * and wet levels are where the next ramp starts. A stage that is off and has finished fading
 * returns early and leaves the samples untouched. prepare() must run before process() and again
 * for a new sample rate, because the filter designs and delay lengths depend on it.
 */
#include "audio/DeckEffects.h"

#include "audio/DeckEffectMappings.h"

#include <cmath>
#include <numbers>

namespace tarnwick
{
namespace
{
constexpr std::array<double, 3> eqFrequenciesHz {120.0, 1000.0, 6000.0};
constexpr double eqMidBandwidthOctaves = 1.5;

// NaN is caught first because its comparisons are false, so it would pass through jlimit
// unchanged.
float clampedAmount (float amount) noexcept
{
    return std::isnan (amount) ? 0.0f : juce::jlimit (0.0f, 1.0f, amount);
}
} // namespace

DeckEffects::DeckEffects()
{
    // The atomics in these arrays have no initial values in their declarations, so they get them
    // here.
    for (auto& band : eqDb)
        band.store (0.0f);

    for (auto& on : effectOn)
        on.store (false);

    for (auto& amount : effectAmount)
        amount.store (0.5f);
}

//==============================================================================
// Message thread

void DeckEffects::setEq (float lowKnob, float midKnob, float highKnob) noexcept
{
    eqDb[low].store (eqKnobToDecibels (lowKnob));
    eqDb[mid].store (eqKnobToDecibels (midKnob));
    eqDb[high].store (eqKnobToDecibels (highKnob));
}

void DeckEffects::setFilter (float knob) noexcept
{
    filterKnob.store (std::isnan (knob) ? 0.0f : juce::jlimit (-1.0f, 1.0f, knob));
}

// A NaN send closes the echo-out, while a beat length that isn't finite leaves the previous one in
// place.
void DeckEffects::setEchoOut (float sendPercent, float beats) noexcept
{
    echoOutSend.store (std::isnan (sendPercent) ? 0.0f : juce::jlimit (0.0f, 100.0f, sendPercent));

    if (std::isfinite (beats))
        echoOutBeats.store (beats);
}

void DeckEffects::setEffect (int effect, bool on, float amount) noexcept
{
    // index() subtracts one and converts to an unsigned type, so an effect of 0 would become a
    // huge array index without this check.
    if (effect < (int) Effect::echo || effect > (int) Effect::crush)
        return;

    // The amount first, so the audio thread never sees the effect on with a stale amount.
    const auto slot = index ((Effect) effect);
    effectAmount[slot].store (clampedAmount (amount));
    effectOn[slot].store (on);
}

void DeckEffects::setEchoBeats (float beats) noexcept
{
    if (std::isfinite (beats))
        echoBeats.store (beats);
}

//==============================================================================
// Audio thread

void DeckEffects::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const juce::dsp::ProcessSpec spec {sampleRate, (juce::uint32) maxChunkFrames, 2};

    echoOutLine.prepare (spec);
    echoLine.prepare (spec);
    // One-pole coefficient formula for 6 kHz here and 9 kHz below, recomputed because it depends
    // on the sample rate: at 44.1 kHz about 0.57 and 0.72.
    echoOutLine.setDamping ((float) (1.0 - std::exp (-2.0 * std::numbers::pi * 6000.0 / sampleRate)));
    echoLine.setDamping ((float) (1.0 - std::exp (-2.0 * std::numbers::pi * 9000.0 / sampleRate)));

    reverb.prepare (spec);
    crusher.prepare (spec);

    for (auto& section : eqSections)
        section.prepare (spec);

    filterSection.prepare (spec);
    // Forces processEq to redesign every band, as coefficients made for the old sample rate would
    // put the bands at wrong frequencies.
    eqCurrentDb = {noDesign, noDesign, noDesign};
}

void DeckEffects::process (float* left, float* right, int numFrames, double tempoBpm) noexcept
{
    if (numFrames <= 0)
        return;

    processEq (left, right, numFrames);
    processFilter (left, right, numFrames);
    processEchoOut (left, right, numFrames, tempoBpm);
    processCrush (left, right, numFrames);
    processEcho (left, right, numFrames, tempoBpm);
    processReverb (left, right, numFrames);
}

void DeckEffects::processEq (float* left, float* right, int numFrames) noexcept
{
    for (size_t band = 0; band < eqSections.size(); ++band)
    {
        const auto target = (double) eqDb[band].load();
        const auto current = eqCurrentDb[band];
        // A knob move glides 35 % of the remaining way per chunk; a jump from far away (or the first design) lands.
        const auto next = std::abs (current - target) > 30.0 ? target : current + (target - current) * 0.35;

        // A settled band keeps its coefficients, which saves a redesign in every chunk.
        if (std::abs (next - current) <= 0.001 && current != noDesign)
            continue;

        // The glide alone would only approach the target; landing on it exactly lets a centred EQ
        // reach 0.0 and take the flat exit below.
        const auto designDb = std::abs (next - target) < 0.01 ? target : next;
        eqCurrentDb[band] = designDb;
        const auto frequency = eqFrequenciesHz[band];

        switch (band)
        {
            case low:
                eqSections[band].setCoefficients (Biquad::lowShelf (sampleRate, frequency, designDb));
                break;
            case mid:
                eqSections[band].setCoefficients (
                    Biquad::peaking (sampleRate, frequency, eqMidBandwidthOctaves, designDb));
                break;
            default:
                eqSections[band].setCoefficients (Biquad::highShelf (sampleRate, frequency, designDb));
                break;
        }
    }

    if (eqCurrentDb[low] == 0.0 && eqCurrentDb[mid] == 0.0 && eqCurrentDb[high] == 0.0)
        return; // a flat EQ is skipped entirely

    float* channels[] = {left, right};

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = channels[channel];

        for (int i = 0; i < numFrames; ++i)
        {
            auto sample = samples[i];

            for (auto& section : eqSections)
                sample = (float) section.processSample (channel, (double) sample);

            samples[i] = sample;
        }
    }
}

void DeckEffects::processFilter (float* left, float* right, int numFrames) noexcept
{
    // Loaded once, so the cutoff and the low- or high-pass choice come from the same knob
    // position.
    const auto knob = filterKnob.load();
    const auto frequency = (double) filterKnobToHz (knob);

    if (frequency <= 0.0)
    {
        if (filterActive)
        {
            filterActive = false;
            filterSection.reset();
        }

        return;
    }

    const auto lowPass = knob < 0.0f;
    const auto sign = lowPass ? -1.0 : 1.0;

    // A fresh start or a change between low- and high-pass starts clean at the new cutoff, without a glide.
    if (!filterActive || (filterCutoff < 0.0) != lowPass)
    {
        filterSection.reset();
        filterCutoff = sign * frequency;
        filterActive = true;
    }

    // Glides 35 % of the way in log frequency, so it sounds even across the range: from 1000 Hz
    // toward 4000 Hz the first chunk reaches 1000 × 4^0.35, about 1625 Hz. The logarithm needs a
    // nonzero cutoff, which the block above ensures on a fresh start.
    const auto logCurrent = std::log (std::abs (filterCutoff));
    const auto cutoff = std::exp (logCurrent + (std::log (frequency) - logCurrent) * 0.35);
    filterCutoff = sign * cutoff;

    filterSection.setCoefficients (filterKnobSection (lowPass, cutoff, sampleRate));
    filterSection.process (0, left, numFrames);
    filterSection.process (1, right, numFrames);
}

void DeckEffects::processEchoOut (float* left, float* right, int numFrames, double tempoBpm) noexcept
{
    const auto send = echoOutSend.load() / 100.0f;

    // Checking the last send too gives a closing send one more chunk to ramp down to zero.
    if (send <= 0.0f && lastEchoOutSend <= 0.0f)
        return;

    // Without a tempo the delay keeps its last value; the line's content survives while the send is closed.
    if (tempoBpm > 0.0)
        echoOutLine.setTargetDelay (juce::jmin ((double) echoOutBeats.load() * 60.0 / tempoBpm, 2.0) * sampleRate);

    if (lastEchoOutSend <= 0.0f)
        echoOutLine.snapToTarget();

    echoOutLine.process (left, right, numFrames, lastEchoOutSend, send, 0.55f);
    lastEchoOutSend = send;
}

void DeckEffects::processCrush (float* left, float* right, int numFrames) noexcept
{
    if (!effectOn[index (Effect::crush)].load())
        return;

    // Maps the amount to 0.2 … 1.0, so 0.5 gives 0.6.
    crusher.process (left, right, numFrames, effectAmount[index (Effect::crush)].load() * 0.8f + 0.2f);
}

void DeckEffects::processEcho (float* left, float* right, int numFrames, double tempoBpm) noexcept
{
    const auto on = effectOn[index (Effect::echo)].load();
    const auto amount = effectAmount[index (Effect::echo)].load();
    // An echo that is on has a wet level of at least 0.15, even at amount 0, so zero always means
    // off.
    const auto wet = on ? amount * 0.45f + 0.15f : 0.0f;

    if (wet <= 0.0f && lastEchoWet <= 0.0f)
        return;

    // Unlike the echo-out, this echo falls back to 120 BPM without a tempo; 0.75 beats then last
    // 0.375 s.
    const auto tempo = tempoBpm > 0.0 ? tempoBpm : 120.0;
    const auto seconds = juce::jlimit (0.01, 2.0, (double) echoBeats.load() * 60.0 / tempo);
    echoLine.setTargetDelay (seconds * sampleRate);

    if (lastEchoWet <= 0.0f)
        echoLine.reset(); // starts from an empty line at the new delay

    echoLine.process (left, right, numFrames, lastEchoWet, wet, amount * 0.45f + 0.25f);
    lastEchoWet = wet;
}

void DeckEffects::processReverb (float* left, float* right, int numFrames) noexcept
{
    const auto target =
        effectOn[index (Effect::reverb)].load() ? effectAmount[index (Effect::reverb)].load() * 0.7f + 0.1f : 0.0f;

    if (target <= 0.0f && lastReverbWet <= 0.0f)
        return;

    // Clears what was left from the last use, so an old tail doesn't return when the reverb is
    // switched on again.
    if (lastReverbWet <= 0.0f)
        reverb.reset();

    reverb.process (left, right, numFrames, lastReverbWet, target);
    lastReverbWet = target;
}
} // namespace tarnwick
