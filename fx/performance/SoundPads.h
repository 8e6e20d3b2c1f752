// The player behind the six sound pads: each pad holds one short stereo sound (a decoded file of at most
// 30 seconds or a synthesised built-in sound) that loops while the pad is held and fades out over 18 ms
// when released. The feature hub registers it as an auxiliary source; the pad bank chooses the sounds and
// the strip, the hub and the controller press the pads.
#pragma once

#include "fx/performance/AudioHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::pro
{
class SoundPads final : public juce::AudioSource
{
public:
    static constexpr int numPads = 6;
    static constexpr double maxSoundSeconds = 30.0;
    static constexpr double maxFileSampleRate = 384000.0;
    static constexpr double releaseSeconds = 0.018;
    static constexpr const char* unreadableText = "That file couldn't be read as audio.";

    enum class BuiltInSound : juce::int32
    {
        airHorn = 0,
        siren = 1,
        laser = 2,
        riser = 3,
        noise = 4,
        boom = 5
    };

    /** `handOver` is the engine's barrier and callback counter, used before a replaced sound is freed. */
    explicit SoundPads (double sampleRate, AudioHandOver::Functions handOver = {});
    ~SoundPads() override;

    /** Called by prepareToPlay, possibly on the device's thread, with a rate more than 0.5 Hz away from
        the current one; the hub posts it to the message thread, which calls setSampleRate and reloads. */
    std::function<void (double)> onSampleRateChange;

    //==============================================================================
    // Audio source

    /** Both also forget the voices: a sound freed while the device was stopped (when the barrier returns at
        once) may share its address with a new one, which a voice must never take for the sound it played. */
    void prepareToPlay (int expectedBlockSize, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread: adds every active voice and raises the peak. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& region) override;

    //==============================================================================
    // Pads (message thread; indices outside 0..5 are ignored)

    void press (int pad);
    void release (int pad);
    /** Gives the pad its sound (a one-channel buffer plays on both sides); an empty buffer takes it away.
        A held pad is released first. The old sound is freed once the audio thread has let go of it. */
    void setSample (juce::AudioBuffer<float> audio, int pad);
    /** Decodes the file at the current rate and gives it to the pad; the error text, "" on success. */
    juce::String loadFile (const juce::File& file, int pad);
    void loadBuiltIn (BuiltInSound sound, int pad);

    bool isHeld (int pad) const noexcept;
    bool hasSound (int pad) const noexcept;
    /** The pad's sound (two channels), or null. */
    const juce::AudioBuffer<float>* soundOf (int pad) const noexcept;

    /** The rate sounds are decoded and synthesised at; message thread, read by the audio thread. */
    double getSampleRate() const noexcept { return sampleRate.load(); }
    void setSampleRate (double rate) noexcept;

    /** Output gain 0..1, written by the bank already clamped. */
    std::atomic<float> level {0.8f};
    /** Largest absolute left output sample since last taken; readers take it with exchange (0). */
    std::atomic<float> peak {0.0f};
    float takePeak() noexcept { return peak.exchange (0.0f); }

    size_t pendingFrees() const noexcept { return handOver.pendingCount(); }

    //==============================================================================
    // Sounds (no pad object needed; any thread but the audio thread)

    /** Reads at most two channels of a file of at most 30 seconds and resamples it to `targetRate` unless
        within 0.5 Hz; on failure an empty buffer and `error` set. */
    static juce::AudioBuffer<float> decodeFile (const juce::File& file, double targetRate, juce::String& error);
    /** The same, giving up between two steps of the work once `shouldStop` says so (an empty buffer, error
        unreadableText). For decoding on a background thread whose result may no longer be wanted. */
    static juce::AudioBuffer<float> decodeFile (const juce::File& file, double targetRate, juce::String& error,
                                                const std::function<bool()>& shouldStop);
    /** The built-in sound at `sampleRate`, peak 0.7 and faded at both edges; empty for an unknown sound. */
    static std::vector<float> synthesise (BuiltInSound sound, double sampleRate);
    /** The recipe alone, before normalising and edge fades. */
    static std::vector<float> synthesiseRecipe (BuiltInSound sound, double sampleRate);

    static juce::String builtInId (BuiltInSound sound);
    static juce::String builtInName (BuiltInSound sound);
    static std::optional<BuiltInSound> builtInFromId (const juce::String& id);
    static juce::String tooLongText();

private:
    struct Sample
    {
        juce::AudioBuffer<float> audio; // at least 2 channels and 1 frame
    };

    struct Voice
    {
        const juce::AudioBuffer<float>* current = nullptr;
        juce::int32 lastPressWord = 0;
        bool active = false;
        bool releasing = false;
        int position = 0;
        float gain = 1.0f;
    };

    static bool isPad (int pad) noexcept { return pad >= 0 && pad < numPads; }

    AudioHandOver handOver;
    std::atomic<double> sampleRate;
    std::array<std::shared_ptr<Sample>, numPads> samples;
    std::array<bool, numPads> held {};
    std::array<juce::int32, numPads> pressCount {};
    std::array<std::atomic<const juce::AudioBuffer<float>*>, numPads> published {};
    std::array<std::atomic<juce::int32>, numPads> pressWord {};

    // Audio thread only.
    std::array<Voice, numPads> voices;
    float rampGain = 0.8f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPads)
};
} // namespace tarnwick::pro
