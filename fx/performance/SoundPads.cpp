/*
 * Mixes the sounds of held pads into the output and passes sounds and presses from the message
 * thread to the audio thread through atomics. setSample publishes a raw pointer to audio that
 * samples owns, while press and release publish a counted word. getNextAudioBlock compares both
 * with what each voice last saw and acts on the differences. Files and built-in sounds alike reach
 * a pad through setSample, made at the stored rate, so after a rate change setSampleRate has to
 * come before the reload.
 */
#include "fx/performance/SoundPads.h"

namespace tarnwick::pro
{
namespace
{
struct BuiltInText
{
    const char* id;
    const char* name;
};

// Indexed by the enum's value, so the order must match BuiltInSound: riser is 3 and its texts
// stand at index 3.
constexpr std::array<BuiltInText, SoundPads::numPads> builtInTexts {{
    {"airHorn", "Air horn"},
    {"siren", "Siren"},
    {"laser", "Laser"},
    {"riser", "Riser"},
    {"noise", "Noise sweep"},
    {"boom", "Boom"},
}};

bool isKnown (SoundPads::BuiltInSound sound)
{
    const auto value = (int) sound;
    return value >= 0 && value < SoundPads::numPads;
}
} // namespace

SoundPads::SoundPads (double rate, AudioHandOver::Functions handOverFunctions)
    : handOver (std::move (handOverFunctions))
    , sampleRate (rate)
{
}

// Storing null doesn't wait for a block in progress, so the audio callback must have stopped using
// this object before it is destroyed.
SoundPads::~SoundPads()
{
    for (auto& pointer : published)
        pointer.store (nullptr);
}

//==============================================================================
// Audio source

void SoundPads::prepareToPlay (int, double rate)
{
    releaseResources();

    // Sounds keep their rate until the hub has reloaded them on the message thread.
    if (rate > 0.0 && std::abs (rate - sampleRate.load()) > 0.5 && onSampleRateChange != nullptr)
        onSampleRateChange (rate);
}

// Clearing the voices sets lastPressWord to 0, which makes the odd word of a held pad look like a
// new press. A released pad's even word also differs, but its voice is inactive and is skipped.
void SoundPads::releaseResources()
{
    // A held pad starts again from its beginning in the first block after a restart.
    voices = {};
    rampGain = level.load();
}

void SoundPads::setSampleRate (double rate) noexcept
{
    if (rate > 0.0)
        sampleRate.store (rate);
}

void SoundPads::getNextAudioBlock (const juce::AudioSourceChannelInfo& region)
{
    const auto numFrames = region.numSamples;

    if (numFrames <= 0)
        return;

    // Gain lost per frame: at 48 kHz the fade lasts 864 frames, about 0.00116 each.
    const auto releaseStep = (float) (1.0 / (sampleRate.load (std::memory_order_relaxed) * releaseSeconds));
    const auto targetGain = level.load (std::memory_order_relaxed);
    const auto startGain = rampGain;
    auto& destination = *region.buffer;
    destination.setNotClear();

    auto* left = destination.getWritePointer (0, region.startSample);
    auto* right = destination.getNumChannels() >= 2 ? destination.getWritePointer (1, region.startSample) : nullptr;

    for (size_t pad = 0; pad < (size_t) numPads; ++pad)
    {
        auto& voice = voices[pad];
        // Pairs with the exchange in setSample, so the audio is complete once its pointer is seen.
        // The pointer is read once and used for the whole block, even if the pad is given another
        // sound meanwhile.
        const auto* sound = published[pad].load (std::memory_order_acquire);

        // Must come before the press check: when one block sees both a new sound and a new press,
        // the reverse order would silence the voice just started.
        if (sound != voice.current)
        {
            voice.current = sound; // a new sound never continues an old voice
            voice.active = false;
        }

        const auto word = pressWord[pad].load (std::memory_order_acquire);

        if (word != voice.lastPressWord)
        {
            voice.lastPressWord = word;

            // An odd word is a press. It restarts the sound from the beginning at full gain, even
            // while an earlier release is still fading.
            if ((word & 1) != 0)
            {
                if (sound != nullptr)
                {
                    voice.active = true;
                    voice.releasing = false;
                    voice.position = 0;
                    voice.gain = 1.0f;
                }
            }
            else if (voice.active)
            {
                voice.releasing = true;
            }
            else
            {
                continue;
            }
        }

        if (!voice.active || sound == nullptr)
            continue;

        const auto* soundLeft = sound->getReadPointer (0);
        const auto* soundRight = sound->getReadPointer (1);
        const auto soundFrames = sound->getNumSamples();

        if (voice.position >= soundFrames)
            voice.position = 0;

        for (int frame = 0; frame < numFrames; ++frame)
        {
            if (voice.releasing)
            {
                voice.gain -= releaseStep;

                if (voice.gain <= 0.0f)
                {
                    voice.active = false;
                    voice.gain = 0.0f;
                    break;
                }
            }

            // The level glides across the block to avoid a step: from 0.8 to 0.4 over 512 frames,
            // frame 256 gets 0.6.
            const auto gain = voice.gain * (startGain + (targetGain - startGain) * (float) frame / (float) numFrames);
            left[frame] += soundLeft[voice.position] * gain;

            if (right != nullptr)
                right[frame] += soundRight[voice.position] * gain;

            if (++voice.position >= soundFrames)
                voice.position = 0;
        }
    }

    // Also done when no pad sounded, so a level changed in silence doesn't glide at the next
    // press.
    rampGain = targetGain;

    const auto range = juce::FloatVectorOperations::findMinAndMax (left, numFrames);
    const auto loudest = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    auto previous = peak.load (std::memory_order_relaxed);

    // A failed exchange reloads previous, so if a reader has just reset the peak to 0, this
    // block's value is still stored.
    while (loudest > previous && !peak.compare_exchange_weak (previous, loudest))
    {
    }
}

//==============================================================================
// Pads

void SoundPads::press (int pad)
{
    if (!isPad (pad) || samples[(size_t) pad] == nullptr)
        return;

    const auto index = (size_t) pad;
    ++pressCount[index];
    // The count makes each press differ from the last one the audio thread saw, even if a release
    // fell between two blocks: press, release, press gives 3, 4, 7.
    pressWord[index].exchange (2 * pressCount[index] + 1);
    held[index] = true;
}

void SoundPads::release (int pad)
{
    if (!isPad (pad) || !held[(size_t) pad])
        return;

    const auto index = (size_t) pad;
    held[index] = false;
    ++pressCount[index];
    pressWord[index].exchange (2 * pressCount[index]);
}

void SoundPads::setSample (juce::AudioBuffer<float> audio, int pad)
{
    if (!isPad (pad))
        return;

    const auto index = (size_t) pad;

    // Otherwise the pad would still count as held while its new sound stays silent, and a device
    // restart would start that sound without a press.
    if (held[index])
        release (pad);

    std::shared_ptr<Sample> sample;

    if (audio.getNumSamples() > 0 && audio.getNumChannels() > 0)
    {
        sample = std::make_shared<Sample>();

        if (audio.getNumChannels() == 1)
        {
            sample->audio.setSize (2, audio.getNumSamples());
            sample->audio.copyFrom (0, 0, audio, 0, 0, audio.getNumSamples());
            sample->audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
        }
        else
        {
            sample->audio = std::move (audio);
        }
    }

    // The new pointer goes out before the old sound is retired, so no later block can pick up the
    // old one; handOver covers a block still reading it.
    published[index].exchange (sample != nullptr ? &sample->audio : nullptr);
    auto previous = std::exchange (samples[index], std::move (sample));
    handOver.retire (std::move (previous));
}

juce::String SoundPads::loadFile (const juce::File& file, int pad)
{
    juce::String error;
    auto audio = decodeFile (file, sampleRate.load(), error);

    if (error.isNotEmpty())
        return error;

    setSample (std::move (audio), pad);
    return {};
}

void SoundPads::loadBuiltIn (BuiltInSound sound, int pad)
{
    if (!isPad (pad))
        return;

    const auto mono = synthesise (sound, sampleRate.load());
    juce::AudioBuffer<float> stereo (2, (int) mono.size());

    for (int channel = 0; channel < 2; ++channel)
        if (!mono.empty())
            stereo.copyFrom (channel, 0, mono.data(), (int) mono.size());

    setSample (std::move (stereo), pad);
}

bool SoundPads::isHeld (int pad) const noexcept
{
    return isPad (pad) && held[(size_t) pad];
}

bool SoundPads::hasSound (int pad) const noexcept
{
    return isPad (pad) && samples[(size_t) pad] != nullptr;
}

// The pad keeps ownership: don't hold the pointer past the pad's next setSample, which retires the
// sound.
const juce::AudioBuffer<float>* SoundPads::soundOf (int pad) const noexcept
{
    return hasSound (pad) ? &samples[(size_t) pad]->audio : nullptr;
}

//==============================================================================
// Built-in sound names

juce::String SoundPads::builtInId (BuiltInSound sound)
{
    return isKnown (sound) ? builtInTexts[(size_t) sound].id : "";
}

juce::String SoundPads::builtInName (BuiltInSound sound)
{
    return isKnown (sound) ? builtInTexts[(size_t) sound].name : "";
}

std::optional<SoundPads::BuiltInSound> SoundPads::builtInFromId (const juce::String& id)
{
    for (size_t index = 0; index < builtInTexts.size(); ++index)
        if (id == builtInTexts[index].id) // exact: case matters
            return (BuiltInSound) index;

    return std::nullopt;
}

juce::String SoundPads::tooLongText()
{
    return "Pad sounds can be up to " + juce::String ((int) maxSoundSeconds) + " seconds long.";
}
} // namespace tarnwick::pro
