// Where a deck's beats are heard against where its published position shows them. A click track plays on a deck
// driven block by block on the virtual device; each click found in the master is set against the track time the deck
// published for that output frame. Header-only, so that the timing benchmark measures the same way as the tests.
#pragma once

#include "audio/Deck.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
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

    /** For every click heard whole (not cut by the start of the recording, and a beat before its end): how far the
        beat it belongs to, placed where the deck showed it, lies from the nearest beat of the track, in seconds of
        the track; positive when heard late. */
    std::vector<double> beatErrorsSeconds() const
    {
        std::vector<double> errors;
        const auto centreOffset = clickCentreSeconds (sampleRate);
        const auto firstFrame = 0.01 * sampleRate;
        const auto lastFrame = audio.getNumSamples() - beatSeconds * sampleRate;

        for (const auto centre : clickCentres (audio, sampleRate))
        {
            if (centre < firstFrame || centre > lastFrame)
                continue;

            // A click keeps its shape in output time, so its centre is heard where the track's click centre is.
            if (const auto shown = shownSecondsAt (centre))
            {
                const auto heardBeat = *shown - centreOffset;
                errors.push_back (heardBeat - std::round (heardBeat / beatSeconds) * beatSeconds);
            }
        }
        return errors;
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
} // namespace tarnwick::test::heard
