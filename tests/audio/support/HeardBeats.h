// Where a deck's beats are heard against where its published position shows them. A click track or a house groove
// plays on a deck driven block by block on the virtual device; each beat heard in the master (a click's centre, a
// kick's onset, the click on a kick) is set against the track time the deck published for that output frame.
// Header-only, so that the timing benchmark measures the same way as the tests.
#pragma once

#include "audio/Deck.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tarnwick::test::heard
{
constexpr double clickBpm = 120.0;
constexpr double beatSeconds = 60.0 / clickBpm;

/** A stereo track with a click on every beat at 120 BPM from 0 s: a 3 kHz burst under a 4 ms Hann window, short
    and broadband enough to be placed to a fraction of a millisecond, whatever the phase the stretcher gives it. */
inline juce::AudioBuffer<float> beatClicks (double seconds, double sampleRate)
{
    juce::AudioBuffer<float> audio (2, (int) std::ceil (seconds * sampleRate));
    audio.clear();
    const auto burstFrames = (int) std::lround (0.004 * sampleRate);

    for (int beat = 0;; ++beat)
    {
        const auto start = (int) std::lround (beat * beatSeconds * sampleRate);
        if (start + burstFrames > audio.getNumSamples())
            break;

        for (int i = 0; i < burstFrames; ++i)
        {
            const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / burstFrames);
            const auto value = 0.8 * window * std::sin (juce::MathConstants<double>::twoPi * 3000.0 * i / sampleRate);
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, start + i, (float) value);
        }
    }
    return audio;
}

/** The sounds of a house groove at 120 BPM from 0 s, as DJs play it. */
enum class Groove
{
    kick,        // kick on the beat with a falling pitch, open hat on the off-beat, bass on the eighths
    clickedKick, // the same with a sharp click on the kick
};

/** A stereo four-on-the-floor groove: a kick on every beat whose pitch falls from 150 to 50 Hz in some 30 ms, an
    open hat (high noise, slightly right) on every off-beat and a bass note on every eighth (55 Hz with overtones,
    softer attack). With `Groove::clickedKick` a 2 ms burst of bright noise sits on each kick. */
inline juce::AudioBuffer<float> houseGroove (Groove groove, double seconds, double sampleRate)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    const auto length = (int) std::ceil (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    juce::Random random (72);

    // White noise differenced, so that its energy lies high.
    auto previousWhite = 0.0;
    const auto brightNoise = [&]
    {
        const auto white = 2.0 * random.nextDouble() - 1.0;
        const auto bright = white - previousWhite;
        previousWhite = white;
        return bright;
    };

    // Adds `sound (t)` from `startSeconds` for `durationSeconds`, with left and right gains.
    const auto add = [&] (double startSeconds, double durationSeconds, float left, float right, auto&& sound)
    {
        const auto start = (int) std::lround (startSeconds * sampleRate);
        const auto end = juce::jmin (length, start + (int) (durationSeconds * sampleRate));
        for (int i = start; i < end; ++i)
        {
            const auto value = (float) sound ((i - start) / sampleRate);
            audio.addSample (0, i, left * value);
            audio.addSample (1, i, right * value);
        }
    };

    for (int eighth = 0; eighth * beatSeconds / 2.0 < seconds; ++eighth)
    {
        const auto at = eighth * beatSeconds / 2.0;
        add (at, 0.22, 0.25f, 0.25f,
             [&] (double t)
             {
                 const auto phase = twoPi * 55.0 * t;
                 const auto tone = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase);
                 return tone * juce::jmin (1.0, t / 0.004) * std::exp (-t / 0.08);
             });

        if (eighth % 2 == 1)
        {
            add (at, 0.25, 0.14f, 0.2f, [&] (double t) { return brightNoise() * std::exp (-t / 0.09); });
            continue;
        }

        add (at, 0.4, 0.75f, 0.75f,
             [] (double t)
             {
                 const auto phase = twoPi * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
                 return std::sin (phase) * juce::jmin (1.0, t / 0.0005) * std::exp (-t / 0.15);
             });

        if (groove == Groove::clickedKick)
        {
            add (at, 0.002, 0.5f, 0.5f, [&] (double t) { return brightNoise() * std::exp (-t / 0.0004); });
        }
    }
    return audio;
}

/** The energy centre, in frames, of every click in channel 0: the frames within 10 ms of the loudest one of each
    burst above a third of the channel's peak, weighed by their energy. Clicks lie at least 100 ms apart. Centres
    are robust to the phase of the burst's carrier, which a stretcher need not keep. */
inline std::vector<double> clickCentres (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto* samples = audio.getReadPointer (0);
    const auto frames = audio.getNumSamples();
    const auto threshold = juce::jmax (0.05f, audio.getMagnitude (0, 0, frames) / 3.0f);
    const auto reach = (int) (0.01 * sampleRate);
    const auto gap = (int) (0.1 * sampleRate);
    std::vector<double> centres;

    for (int frame = 0; frame < frames; ++frame)
    {
        if (std::abs (samples[frame]) < threshold)
            continue;

        auto loudest = frame;
        for (int i = frame; i < juce::jmin (frames, frame + reach); ++i)
            if (std::abs (samples[i]) > std::abs (samples[loudest]))
                loudest = i;

        double weighted = 0.0, energy = 0.0;
        for (int i = juce::jmax (0, loudest - reach); i < juce::jmin (frames, loudest + reach); ++i)
        {
            const auto e = (double) samples[i] * (double) samples[i];
            weighted += e * i;
            energy += e;
        }

        centres.push_back (weighted / energy);
        frame = loudest + gap;
    }
    return centres;
}

/** Seconds from a beat to its click's energy centre. */
inline double clickCentreSeconds (double sampleRate)
{
    return clickCentres (beatClicks (beatSeconds, sampleRate), sampleRate).front() / sampleRate;
}

/** What a listener takes for the time of a beat. */
enum class Cue
{
    clickCentre, // a short click: its energy centre
    kickOnset,   // a kick: where the energy below 250 Hz rises fastest, as onset detectors find it
    clickOnKick, // a kick with a sharp click on it: the click (the energy above 4 kHz), which the ear follows
};

namespace detail
{
/** Channel 0 through a second-order filter forwards and then backwards, so that no delay is added. */
inline std::vector<float> zeroPhaseFiltered (const juce::AudioBuffer<float>& audio,
                                             const juce::IIRCoefficients& coefficients)
{
    std::vector<float> samples (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (coefficients);
        filter.processSamples (samples.data(), (int) samples.size());
        std::reverse (samples.begin(), samples.end());
    }
    return samples;
}

/** Every value averaged over a window of `width` frames centred on it. */
inline std::vector<double> smoothed (const std::vector<double>& values, int width)
{
    std::vector<double> sums (values.size() + 1, 0.0);
    for (size_t i = 0; i < values.size(); ++i)
        sums[i + 1] = sums[i] + values[i];

    std::vector<double> result (values.size());
    const auto frames = (int) values.size();
    for (int i = 0; i < frames; ++i)
    {
        const auto first = juce::jmax (0, i - width / 2), end = juce::jmin (frames, i - width / 2 + width);
        result[(size_t) i] = (sums[(size_t) end] - sums[(size_t) first]) / width;
    }
    return result;
}

inline std::vector<double> squares (const std::vector<float>& samples)
{
    std::vector<double> result (samples.size());
    std::transform (samples.begin(), samples.end(), result.begin(), [] (float x) { return (double) x * x; });
    return result;
}

/** What `cue` listens to, whose peak near a beat is where the beat is heard. For a kick, how fast the energy
    below 250 Hz rises: the energy under a 10 ms triangle (two 5 ms boxes), which also smooths away the ripple
    of a 50 Hz tone, differenced over two frames. For a click, the energy above 4 kHz over 0.5 ms. */
inline std::vector<double> cueCurve (const juce::AudioBuffer<float>& audio, double sampleRate, Cue cue)
{
    if (cue == Cue::clickOnKick)
        return smoothed (squares (zeroPhaseFiltered (audio, juce::IIRCoefficients::makeHighPass (sampleRate, 4000.0))),
                         (int) std::lround (0.0005 * sampleRate));

    const auto box = (int) std::lround (0.005 * sampleRate);
    const auto energy = smoothed (
        smoothed (squares (zeroPhaseFiltered (audio, juce::IIRCoefficients::makeLowPass (sampleRate, 250.0))), box),
        box);
    std::vector<double> rise (energy.size(), 0.0);
    for (size_t i = 1; i + 1 < energy.size(); ++i)
        rise[i] = energy[i + 1] - energy[i - 1];
    return rise;
}

/** Where in frames [first, end) `curve` places the beat. For a kick, its first peak that reaches half its
    highest value there, as an onset detector picks peaks, refined by a parabola through its neighbours. For a
    click, the centre of its energy within `fuse` frames of the loudest frame: copies of a click closer than a few
    milliseconds fuse into one sound, heard at their centre. */
inline std::optional<double> heardFrameIn (const std::vector<double>& curve, int first, int end, Cue cue, int fuse)
{
    first = juce::jmax (1, first);
    end = juce::jmin ((int) curve.size() - 1, end);
    if (end <= first)
        return std::nullopt;

    const auto highest = std::max_element (curve.begin() + first, curve.begin() + end);
    if (cue == Cue::clickOnKick)
    {
        const auto loudest = (int) (highest - curve.begin());
        auto weighted = 0.0, energy = 0.0;
        for (int i = juce::jmax (first, loudest - fuse); i < juce::jmin (end, loudest + fuse + 1); ++i)
        {
            weighted += curve[(size_t) i] * i;
            energy += curve[(size_t) i];
        }
        return weighted / energy;
    }

    auto peak = first;
    while (curve[(size_t) peak] < 0.5 * *highest || curve[(size_t) peak + 1] > curve[(size_t) peak])
        ++peak;
    const auto before = curve[(size_t) peak - 1], at = curve[(size_t) peak], after = curve[(size_t) peak + 1];
    const auto curvature = before - 2.0 * at + after;
    return peak + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
}
} // namespace detail

/** Copies of a click closer than this to the loudest one are heard with it. */
inline int fuseFrames (double sampleRate)
{
    return (int) std::lround (0.005 * sampleRate);
}

/** How far before and after a beat a listener looks for it: well clear of the off-beats. */
constexpr double beatReachSeconds = 0.1;

/** Where a listener places each beat of `source` (played at its own rate), in seconds after the beat: the
    mean over its beats. */
inline double heardOffsetSeconds (const juce::AudioBuffer<float>& source, double sampleRate, Cue cue)
{
    if (cue == Cue::clickCentre)
        return clickCentreSeconds (sampleRate);

    const auto curve = detail::cueCurve (source, sampleRate, cue);
    auto sum = 0.0;
    auto count = 0;
    for (auto beat = 1; (beat + 1) * beatSeconds * sampleRate < (double) source.getNumSamples(); ++beat)
    {
        const auto first = (int) ((beat * beatSeconds - beatReachSeconds) * sampleRate);
        const auto end = (int) ((beat * beatSeconds + beatReachSeconds) * sampleRate);
        if (const auto frame = detail::heardFrameIn (curve, first, end, cue, fuseFrames (sampleRate)))
        {
            sum += *frame / sampleRate - beat * beatSeconds;
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / count;
}

/** What the master played over a run of blocks, with the deck's published snapshot of each block. */
class Recording
{
public:
    Recording (VirtualAudioDevice& deviceToDrive, const Deck& deckToWatch, double deviceRate)
        : device (deviceToDrive)
        , deck (deckToWatch)
        , sampleRate (deviceRate)
    {
    }

    /** Renders one block and keeps its output and the deck's snapshot; false when the device refused. */
    bool render (int frames = 512)
    {
        if (!device.renderBlock (frames))
            return false;

        const auto start = audio.getNumSamples();
        audio.setSize (2, start + frames, true, false, true);
        for (int channel = 0; channel < 2; ++channel)
            audio.copyFrom (channel, start, device.lastOutput(), channel, 0, frames);
        blocks.push_back ({start, deck.snapshot()});
        return true;
    }

    /** The track time the deck showed for a recorded output frame: the position it published for the block,
        carried forward at its rate. None while it did not play. */
    std::optional<double> shownSecondsAt (double frame) const
    {
        auto block = blocks.rbegin();
        while (block != blocks.rend() && (double) block->firstFrame > frame)
            ++block;
        if (block == blocks.rend() || !block->snapshot.has_value())
            return std::nullopt;
        return block->snapshot->positionSeconds +
               (frame - (double) block->firstFrame) / sampleRate * block->snapshot->rate;
    }

    /** For every beat heard whole (not cut by the start of the recording, and a beat before its end), placed as
        `cue` places it less the `heardOffset` at which the track itself is heard so: how far the track time the
        deck showed then lies from the nearest beat of the track, in seconds of the track; positive when heard late. */
    std::vector<double> beatErrorsSeconds (Cue cue, double heardOffset) const
    {
        std::vector<double> errors;
        const auto firstFrame = 0.01 * sampleRate;
        const auto lastFrame = audio.getNumSamples() - beatSeconds * sampleRate;
        const auto addError = [&] (double heard)
        {
            if (heard < firstFrame || heard > lastFrame)
                return;
            if (const auto shown = shownSecondsAt (heard))
            {
                const auto heardBeat = *shown - heardOffset;
                errors.push_back (heardBeat - std::round (heardBeat / beatSeconds) * beatSeconds);
            }
        };

        if (cue == Cue::clickCentre)
        {
            for (const auto centre : clickCentres (audio, sampleRate))
                addError (centre);
            return errors;
        }

        // Each beat is looked for in the frames that showed the track near it.
        const auto curve = detail::cueCurve (audio, sampleRate, cue);
        auto windowBeat = std::numeric_limits<double>::quiet_NaN();
        auto windowStart = 0;
        for (int frame = 0; frame <= audio.getNumSamples(); ++frame)
        {
            const auto shown = frame < audio.getNumSamples() ? shownSecondsAt (frame) : std::nullopt;
            auto beat = std::numeric_limits<double>::quiet_NaN();
            if (shown.has_value())
                if (const auto nearest = std::round (*shown / beatSeconds) * beatSeconds;
                    std::abs (*shown - nearest) < beatReachSeconds)
                    beat = nearest;

            if (beat == windowBeat)
                continue;
            // A window the recording's start cuts short shows no whole beat.
            if (!std::isnan (windowBeat) && windowStart > 0)
                if (const auto heard = detail::heardFrameIn (curve, windowStart, frame, cue, fuseFrames (sampleRate)))
                    addError (*heard);
            windowBeat = beat;
            windowStart = frame;
        }
        return errors;
    }

    /** The same for `beatClicks`: a click keeps its shape in output time, so its centre is heard where the track's
        click centre is. */
    std::vector<double> beatErrorsSeconds() const
    {
        return beatErrorsSeconds (Cue::clickCentre, clickCentreSeconds (sampleRate));
    }

private:
    struct Block
    {
        int firstFrame;
        std::optional<Deck::Snapshot> snapshot;
    };

    VirtualAudioDevice& device;
    const Deck& deck;
    double sampleRate;
    juce::AudioBuffer<float> audio {2, 0};
    std::vector<Block> blocks;
};

/** One way of leaving a loop: its length, how long (in seconds of the track) before its end it is left, and the
    deck's pitch. */
struct LoopExit
{
    int beats = 4;
    double secondsBeforeEnd = 0.05;
    double pitchPercent = 8.0;
};

/** On a deck holding `beatClicks`, ready on the device: plays with key lock at the exit's pitch from the beat at
    `loopInSeconds`, loops the exit's beats from there, leaves the loop the given time before its first pass ends and
    records 3 s from the exit on. Blocks are of 512 frames but for one, shortened so that the exit falls exactly on
    its time. Empty when the device refused a block. */
inline std::optional<Recording> recordLoopExit (VirtualAudioDevice& device, Deck& deck, double deviceRate,
                                                const LoopExit& exit, double loopInSeconds = 2.0)
{
    constexpr int blockFrames = 512;
    const auto rate = 1.0 + exit.pitchPercent / 100.0; // seconds of the track per second played
    const auto loopOutSeconds = loopInSeconds + exit.beats * beatSeconds;
    const auto secondsToExit = loopOutSeconds - exit.secondsBeforeEnd - loopInSeconds;

    deck.pause();
    deck.clearLoop();
    deck.setKeyLock (true);
    deck.setRate (rate);
    deck.seek (loopInSeconds);
    if (!device.renderBlock (blockFrames))
        return std::nullopt;
    deck.play();
    deck.setLoop (loopInSeconds, loopOutSeconds);

    const auto blockSeconds = blockFrames / deviceRate * rate;
    auto playedSeconds = 0.0;
    for (; playedSeconds + blockSeconds < secondsToExit; playedSeconds += blockSeconds)
        if (!device.renderBlock (blockFrames))
            return std::nullopt;
    if (const auto framesLeft = (int) std::lround ((secondsToExit - playedSeconds) / rate * deviceRate);
        framesLeft > 0 && !device.renderBlock (framesLeft))
        return std::nullopt;

    deck.clearLoop();
    Recording recording (device, deck, deviceRate);
    for (int block = 0; block < (int) std::ceil (3.0 * deviceRate / blockFrames); ++block)
        if (!recording.render (blockFrames))
            return std::nullopt;
    return recording;
}

/** On a deck holding a groove at 120 BPM, ready on the device and playing with key lock at `pitchPercent`: jumps
    to `toSeconds` while playing, plays `settleSeconds` unrecorded and records `recordSeconds` from there. Empty
    when the device refused a block. */
inline std::optional<Recording> recordAfterSeek (VirtualAudioDevice& device, Deck& deck, double deviceRate,
                                                 double pitchPercent, double toSeconds, double settleSeconds,
                                                 double recordSeconds = 3.0)
{
    constexpr int blockFrames = 512;
    deck.clearLoop();
    deck.setKeyLock (true);
    deck.setRate (1.0 + pitchPercent / 100.0);
    deck.play();
    deck.seek (toSeconds);

    for (int block = 0; block < (int) std::ceil (settleSeconds * deviceRate / blockFrames); ++block)
        if (!device.renderBlock (blockFrames))
            return std::nullopt;

    Recording recording (device, deck, deviceRate);
    for (int block = 0; block < (int) std::ceil (recordSeconds * deviceRate / blockFrames); ++block)
        if (!recording.render (blockFrames))
            return std::nullopt;
    return recording;
}
} // namespace tarnwick::test::heard
