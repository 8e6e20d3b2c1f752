// A deck's fixed effect chain, run at the end of every chunk it renders: three-band EQ, one-knob filter,
// echo-out send, bit crusher, beat-timed echo and reverb, in that order. The message thread sets parameters by
// atomic stores; the audio thread reads them once per chunk and smooths every change across the chunk.
#pragma once

#include "audio/dsp/BeatEcho.h"
#include "audio/dsp/Biquad.h"
#include "audio/dsp/Crusher.h"
#include "audio/dsp/ReverbRoom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace tarnwick
{
class DeckEffects final
{
public:
    enum class Effect : int
    {
        echo = 1,
        reverb = 2,
        crush = 3
    };

    enum Band : int
    {
        low = 0,
        mid = 1,
        high = 2
    };

    static constexpr int maxChunkFrames = 512;
    static constexpr double echoLineSeconds = 2.1;
    static constexpr float defaultEchoBeats = 0.75f;
    static constexpr double noDesign = 99.0; // an EQ "current dB" that forces a new design

    DeckEffects();

    //==============================================================================
    // Message thread

    /** Knobs in [−1, 1]; each band's gain follows eqKnobToDecibels. */
    void setEq (float lowKnob, float midKnob, float highKnob) noexcept;
    void setFilter (float knob) noexcept;
    /** Send in percent (0 to 100) and the echo length in beats. */
    void setEchoOut (float sendPercent, float beats) noexcept;
    /** Effect 1 echo, 2 reverb, 3 crush; any other number is ignored. Amount 0 to 1. */
    void setEffect (int effect, bool on, float amount) noexcept;
    void setEchoBeats (float beats) noexcept;
    /** A load closes the echo-out send and restores its beat length. */
    void resetEchoOutForLoad() noexcept { setEchoOut (0.0f, defaultEchoBeats); }

    float getEqDecibels (int band) const noexcept { return eqDb[(size_t) band].load(); }
    float getFilterKnob() const noexcept { return filterKnob.load(); }
    float getEchoOutSendPercent() const noexcept { return echoOutSend.load(); }
    float getEchoOutBeats() const noexcept { return echoOutBeats.load(); }
    float getEchoBeats() const noexcept { return echoBeats.load(); }
    bool isEffectOn (Effect effect) const noexcept { return effectOn[index (effect)].load(); }
    float getEffectAmount (Effect effect) const noexcept { return effectAmount[index (effect)].load(); }

    //==============================================================================
    // Audio thread

    /** Sizes the echo lines and the reverb's buffer, clears every state; allocates. */
    void prepare (double sampleRate);
    /** Runs the chain in place on at most maxChunkFrames frames. `tempoBpm` is 0 without a beat grid. */
    void process (float* left, float* right, int numFrames, double tempoBpm) noexcept;
    /** A load empties the echo-out line. */
    void clearEchoOutLine() noexcept { echoOutLine.reset(); }

    // Audio-thread state, for tests
    double getEqCurrentDb (int band) const noexcept { return eqCurrentDb[(size_t) band]; }
    /** Negative for a low-pass, positive for a high-pass; meaningful while the filter is active. */
    double getFilterCutoff() const noexcept { return filterCutoff; }
    bool isFilterActive() const noexcept { return filterActive; }
    const BeatEcho& getEchoOutLine() const noexcept { return echoOutLine; }
    const BeatEcho& getEchoLine() const noexcept { return echoLine; }
    static int crushHoldFrames (double sampleRate) noexcept { return Crusher::holdFramesFor (sampleRate); }

private:
    static size_t index (Effect effect) noexcept { return (size_t) effect - 1; }

    void processEq (float* left, float* right, int numFrames) noexcept;
    void processFilter (float* left, float* right, int numFrames) noexcept;
    void processEchoOut (float* left, float* right, int numFrames, double tempoBpm) noexcept;
    void processCrush (float* left, float* right, int numFrames) noexcept;
    void processEcho (float* left, float* right, int numFrames, double tempoBpm) noexcept;
    void processReverb (float* left, float* right, int numFrames) noexcept;

    // Parameters (message thread writes, audio thread reads once per chunk)
    std::array<std::atomic<float>, 3> eqDb;
    std::atomic<float> filterKnob {0.0f};
    std::atomic<float> echoOutSend {0.0f}; // percent
    std::atomic<float> echoOutBeats {defaultEchoBeats};
    std::array<std::atomic<bool>, 3> effectOn;
    std::array<std::atomic<float>, 3> effectAmount;
    std::atomic<float> echoBeats {defaultEchoBeats};

    // Audio-thread state
    double sampleRate = 44100.0;
    std::array<Biquad, 3> eqSections;
    std::array<double, 3> eqCurrentDb {noDesign, noDesign, noDesign};
    Biquad filterSection;
    bool filterActive = false;
    double filterCutoff = 0.0;
    BeatEcho echoOutLine {echoLineSeconds}, echoLine {echoLineSeconds};
    ReverbRoom reverb;
    Crusher crusher;
    float lastEchoOutSend = 0.0f, lastEchoWet = 0.0f, lastReverbWet = 0.0f;
};
} // namespace tarnwick
