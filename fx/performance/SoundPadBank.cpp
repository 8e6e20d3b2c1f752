/*
 * Decides what each sound pad plays, loads it and keeps the choices in the settings. `entries`
 * holds the choices; `applyPad` turns one into sound, either at once for a built-in or through a
 * low-priority decode thread for a file. A decode's result returns to the message thread, where
 * its number is compared with the one the pad awaits, so the latest choice wins whatever order
 * decodes finish in. The shared `alive` flag stops decodes and drops queued results once the bank
 * is being destroyed.
 */
#include "fx/performance/SoundPadBank.h"

#include "fx/performance/StoredPads.h"
#include "model/SettingAside.h"
#include "model/UnreadableData.h"
#include "platform/BackgroundPriority.h"
#include "platform/UserFolders.h"
#include "platform/WorkerStop.h"

#include <iostream>

namespace tarnwick::pro
{
namespace
{
// `fromJson` indexes the stored pads with the sound pads' count, so the two must match.
static_assert (storedPadCount == SoundPads::numPads);

float padGain (double level)
{
    return std::isfinite (level) ? (float) juce::jlimit (0.0, 1.0, level) : 0.0f;
}
} // namespace

SoundPadBank::SoundPadBank (SoundPads& padsToUse, juce::PropertiesFile& settingsFile)
    : pads (padsToUse)
    , settings (settingsFile)
{
    const auto stored = settings.getValue (padsKey, "");
    auto read = fromJson (stored);

    // Empty text means nothing was stored yet and leads to the defaults without a report.
    if (!read.has_value() && stored.isNotEmpty())
    {
        // Keep the user's choice for inspection instead of losing it at the next save.
        const auto kept = setSettingAside (settings, padsKey, stored);
        if (kept.isNew)
            reportUnreadableData ("The stored sound pads couldn't be read. They are kept " + kept.where +
                                  ", and the pads start with their built-in sounds.");
        std::cout << "[pro] couldn't read the stored sound pads; kept " << kept.where << std::endl;
    }

    entries = read.value_or (defaultEntries());
    level = settings.getDoubleValue (levelKey, 0.8);
    pads.level.store (padGain (level));

    // Pads with a file are still decoding when the constructor returns; built-in ones are already
    // handed over.
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        applyPad (pad);
}

SoundPadBank::~SoundPadBank()
{
    // Goes first, so no late choice can start a decode during the shutdown.
    chooser.reset();

    // A decode stops at its next step once it sees the flag; its result is dropped.
    alive->store (false);
    decodes.stopAll();
}

//==============================================================================
// Pads

void SoundPadBank::applyPad (int pad)
{
    if (!isPad (pad))
        return;

    const auto& entry = entries[(size_t) pad];

    if (entry.builtIn.has_value())
    {
        awaitedLoad[(size_t) pad] = 0;
        ++loadNumber[(size_t) pad]; // a file still decoding for the pad is no longer wanted
        pads.loadBuiltIn (*entry.builtIn, pad);
        return;
    }

    // An entry with neither a built-in sound nor a file has nothing to load.
    if (entry.file.isEmpty())
    {
        loadDefault (pad);
        return;
    }

    decodeInBackground (juce::File (entry.file), pad,
                        [this, pad] (juce::AudioBuffer<float>& audio, const juce::String& error, bool wanted)
                        {
                            // A later load owns the pad by now; falling back to the default here
                            // would overwrite it.
                            if (!wanted)
                                return;

                            if (error.isEmpty())
                                pads.setSample (std::move (audio), pad);
                            else
                                loadDefault (pad);
                        });
}

void SoundPadBank::loadDefault (int pad)
{
    // No usable sound: the default, silently and without writing the settings.
    awaitedLoad[(size_t) pad] = 0;
    ++loadNumber[(size_t) pad];
    // Changes only the entries in memory. The stored choice survives until the next `save`, which
    // writes every pad.
    entries[(size_t) pad] = defaultEntries()[(size_t) pad];
    pads.loadBuiltIn (*entries[(size_t) pad].builtIn, pad);
}

bool SoundPadBank::isLoading (int pad) const noexcept
{
    return isPad (pad) && awaitedLoad[(size_t) pad] != 0;
}

void SoundPadBank::decodeInBackground (const juce::File& file, int pad, Decoded onDecoded)
{
    // Callers have checked the pad. If loads 4 and 5 overlap, the pad awaits 5: result 4 doesn't
    // match and leaves the pad loading, and result 5 matches and clears it, in whichever order
    // they arrive.
    const auto number = ++loadNumber[(size_t) pad];
    awaitedLoad[(size_t) pad] = number;
    sendChangeMessage(); // the strip shows the pad as loading

    const auto rate = pads.getSampleRate();
    const auto decode = ++lastDecode;
    // The callback waits here on the message thread and the decode carries only its number, so
    // nothing the callback captured is used on the other thread.
    decodeCallbacks[decode] = std::move (onDecoded);
    const auto deliver = [this, pad, number, decode, weakAlive = std::weak_ptr (alive)] (
                             std::shared_ptr<juce::AudioBuffer<float>> audio, juce::String error)
    {
        juce::MessageManager::callAsync (
            [this, pad, number, decode, audio, error, weakAlive]
            {
                // The bank may have gone while the message was queued, so the flag is checked
                // before any member is touched.
                if (const auto flag = weakAlive.lock(); flag == nullptr || !flag->load())
                    return;

                // Taken out of the table before it runs, so a callback that starts another decode
                // can add its own entry.
                auto callback = std::move (decodeCallbacks[decode]);
                decodeCallbacks.erase (decode);
                const auto wanted = awaitedLoad[(size_t) pad] == number;

                if (wanted)
                    awaitedLoad[(size_t) pad] = 0;

                if (callback != nullptr)
                    callback (*audio, error, wanted);
                sendChangeMessage();
            });
    };

    // Low priority: decoding must never compete with the screen or the audio for the processor.
    const auto started = decodes.start (
        "Tarnwick sound pad decode",
        [file, rate, deliver, weakAlive = std::weak_ptr (alive)]
        {
            // A thread of its own: only the copies captured here, and the flag.
            tarnwick::platform::yieldProcessorToForegroundThreads();
            // Tells only whether the bank is still there; a newer choice for the same pad is
            // sorted out by number on delivery.
            const auto stillWanted = [&weakAlive]
            {
                const auto flag = weakAlive.lock();
                return flag != nullptr && flag->load();
            };

            juce::String error;
            auto audio = std::make_shared<juce::AudioBuffer<float>> (
                SoundPads::decodeFile (file, rate, error, [&stillWanted] { return !stillWanted(); }));

            if (stillWanted())
                deliver (std::move (audio), error);
        },
        juce::Thread::Priority::low);
    // A failed start takes the same route as a finished decode, so the pad doesn't stay loading
    // and the callback still runs later, not inside this call. The empty buffer is there because
    // the delivery dereferences it.
    if (!started)
        deliver (std::make_shared<juce::AudioBuffer<float>>(), "the system wouldn't start a thread to decode it");
}

void SoundPadBank::setBuiltIn (SoundPads::BuiltInSound sound, int pad)
{
    if (!isPad (pad))
        return;

    // Set before `applyPad`, which reads the entry.
    entries[(size_t) pad] = {sound, {}, SoundPads::builtInName (sound)};
    applyPad (pad);
    save();
}

void SoundPadBank::loadFile (const juce::File& file, int pad, std::function<void (bool)> onDone)
{
    if (!isPad (pad))
    {
        if (onDone != nullptr)
            onDone (false);
        return;
    }

    // The entry changes only when the decode succeeds, so a file that can't be used leaves the
    // pad's sound and stored choice as they were. `onDone` gets false for a failure and for a load
    // overtaken by a newer one.
    decodeInBackground (
        file, pad,
        [this, file, pad, onDone = std::move (onDone)] (juce::AudioBuffer<float>& audio, const juce::String& error,
                                                        bool wanted)
        {
            if (!wanted)
            {
                // Another choice for the pad came later and stands: nothing to report.
                if (onDone != nullptr)
                    onDone (false);
                return;
            }

            if (error.isNotEmpty())
            {
                lastError = "Couldn't use " + file.getFileName() + ": " + error;
                sendChangeMessage();
            }
            else
            {
                pads.setSample (std::move (audio), pad);
                entries[(size_t) pad] = {std::nullopt, file.getFullPathName(), file.getFileNameWithoutExtension()};
                lastError = {};
                save();
            }

            if (onDone != nullptr)
                onDone (error.isEmpty());
        });
}

void SoundPadBank::chooseFile (int pad)
{
    if (!isPad (pad))
        return;

    const auto musicFolder = platform::userMusicFolder();
    const auto startFolder = musicFolder.isDirectory() ? musicFolder : juce::File();
    const auto title = "Choose a sound for pad " + juce::String (pad + 1) + " (up to " +
                       juce::String ((int) SoundPads::maxSoundSeconds) + " seconds)";

    chooser = std::make_unique<juce::FileChooser> (title, startFolder,
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.caf;*.ogg");

    // The chooser is a member, so it cannot call back into a destroyed bank.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, pad] (const juce::FileChooser& finished)
                          {
                              const auto chosen = finished.getResult();

                              // A cancelled dialog returns an empty file, which changes nothing.
                              if (chosen.getFullPathName().isNotEmpty() && !chosen.isDirectory())
                                  loadFile (chosen, pad);
                          });
}

void SoundPadBank::rename (int pad, const juce::String& text)
{
    if (!isPad (pad))
        return;

    // Trimmed before it is cut, so leading spaces don't use up the length. A name of spaces only
    // keeps the old one.
    const auto trimmed = text.trim().substring (0, maxNameLength);

    if (trimmed.isEmpty())
        return;

    entries[(size_t) pad].name = trimmed;
    save();
}

void SoundPadBank::resetAll()
{
    // Held pads are let go before their sounds are replaced. Applying the defaults also raises
    // each pad's load number, so a file still decoding can't land on a reset pad.
    releaseAll();
    entries = defaultEntries();

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        applyPad (pad);

    save();
}

void SoundPadBank::reloadAll()
{
    releaseAll();

    // Files are decoded again at the pads' current sample rate. The choices themselves are the
    // same, so nothing is saved.
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
        applyPad (pad);

    sendChangeMessage();
}

void SoundPadBank::releaseAll()
{
    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        if (pads.isHeld (pad))
        {
            pads.release (pad);
            sendChangeMessage();
        }
    }
}

void SoundPadBank::press (int pad)
{
    if (!isPad (pad))
        return;

    // A pad already held isn't triggered again, so repeated presses don't restart its sound.
    if (!pads.isHeld (pad) && pads.hasSound (pad))
        pads.press (pad);

    sendChangeMessage();
}

void SoundPadBank::release (int pad)
{
    if (!pads.isHeld (pad))
        return;

    pads.release (pad);
    sendChangeMessage();
}

void SoundPadBank::setLevel (double newLevel)
{
    // A value that is not finite keeps the previous level; others are clamped before they are
    // stored.
    level = std::isfinite (newLevel) ? juce::jlimit (0.0, 1.0, newLevel) : level;
    pads.level.store (padGain (level));
    settings.setValue (levelKey, level);
}

void SoundPadBank::save()
{
    settings.setValue (padsKey, toJson (entries));
    sendChangeMessage();
}

//==============================================================================
// Stored form

SoundPadBank::Entries SoundPadBank::defaultEntries()
{
    Entries defaults;

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        // Pad n gets the built-in sound with the value n, so the enum needs a sound for each pad.
        const auto sound = (SoundPads::BuiltInSound) pad;
        defaults[(size_t) pad] = {sound, {}, SoundPads::builtInName (sound)};
    }

    return defaults;
}

juce::String SoundPadBank::toJson (const Entries& entriesToWrite)
{
    juce::Array<juce::var> array;

    for (const auto& entry : entriesToWrite)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        if (entry.builtIn.has_value())
            object->setProperty ("builtIn", SoundPads::builtInId (*entry.builtIn));

        if (entry.file.isNotEmpty())
            object->setProperty ("file", entry.file);

        object->setProperty ("name", entry.name);
        // The released object passes into the `var`, which counts references to it and frees it.
        // The array's order is the pad order, as no index is written.
        array.add (juce::var (object.release()));
    }

    return juce::JSON::toString (juce::var (array), true);
}

std::optional<SoundPadBank::Entries> SoundPadBank::fromJson (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;

    const auto stored = readStoredPads (text);

    // Empty rather than defaults, so the constructor can tell unreadable text from a valid set and
    // put it aside.
    if (!stored.has_value())
        return std::nullopt;

    Entries read;

    for (int pad = 0; pad < SoundPads::numPads; ++pad)
    {
        const auto& storedPad = (*stored)[(size_t) pad];
        auto& entry = read[(size_t) pad];
        entry.builtIn = SoundPads::builtInFromId (storedPad.builtInId);
        entry.file = storedPad.file;
        entry.name = storedPad.name;
    }

    return read;
}
} // namespace tarnwick::pro
