// Remembers which sound each of the six pads plays and what it is called, keeps that choice and the pad
// level in the settings file ("soundPads", "soundPadLevel"), and loads the chosen sounds into the pads.
// The pad strip repaints on its change messages; the hub shows its error text. Message thread only: sound
// files are decoded each on a thread of its own (a file on a drive that stopped answering holds that one) and handed
// to the pads when they are ready.
#pragma once

#include "fx/performance/SoundPads.h"
#include "platform/WorkerStop.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarnwick::pro
{
class SoundPadBank final : public juce::ChangeBroadcaster
{
public:
    struct Entry
    {
        std::optional<SoundPads::BuiltInSound> builtIn;
        juce::String file; // full path; "" when none
        juce::String name;

        bool operator== (const Entry&) const = default;
    };

    using Entries = std::array<Entry, SoundPads::numPads>;

    static constexpr const char* padsKey = "soundPads";
    static constexpr const char* levelKey = "soundPadLevel";
    /** Where the first small stored value that can't be read is kept in the settings (setSettingAside). */
    static constexpr const char* unreadableKey = "soundPads.unreadable";
    static constexpr int maxNameLength = 40;

    /** Reads both settings and starts loading all six pads (built-in sounds at once, files in the
        background); writes nothing, apart from moving an unreadable stored value aside (setSettingAside). */
    SoundPadBank (SoundPads& pads, juce::PropertiesFile& settings);
    ~SoundPadBank() override;

    /** A built-in sound at once; a file in the background, the pad keeping its sound meanwhile. A file that
        cannot be used gives the pad its default, silently. */
    void applyPad (int pad);
    void setBuiltIn (SoundPads::BuiltInSound sound, int pad);
    /** Decodes the file in the background and gives it to the pad; on failure sets lastError and leaves pad
        and settings as they were. `onDone` (message thread) learns whether the pad got the file; it is not
        called once the bank is gone, and says false when a later choice for the pad replaced this one. */
    void loadFile (const juce::File& file, int pad, std::function<void (bool loaded)> onDone = {});
    /** A file for the pad is being decoded. */
    bool isLoading (int pad) const noexcept;
    /** Opens the asynchronous file chooser in the music folder. */
    void chooseFile (int pad);
    /** Trims the text and keeps its first 40 characters; a blank text is ignored. */
    void rename (int pad, const juce::String& text);
    void resetAll();
    /** Loads every pad again (after the output rate changed); writes nothing. */
    void reloadAll();
    void releaseAll();
    void press (int pad);
    void release (int pad);
    void setLevel (double newLevel);
    void save();

    const Entries& getEntries() const noexcept { return entries; }
    double getLevel() const noexcept { return level; }

    static Entries defaultEntries();
    static juce::String toJson (const Entries& entries);
    static std::optional<Entries> fromJson (const juce::String& text);

    /** Text of the last failed file load; the hub shows it and sets it back to "". */
    juce::String lastError;

private:
    static bool isPad (int pad) noexcept { return pad >= 0 && pad < SoundPads::numPads; }

    /** `wanted` is false when a later load or choice for the pad replaced this one. */
    using Decoded = std::function<void (juce::AudioBuffer<float>& audio, const juce::String& error, bool wanted)>;
    /** Decodes on a background thread at the pads' rate; `onDecoded` runs on the message thread unless the
        bank has gone. */
    void decodeInBackground (const juce::File& file, int pad, Decoded onDecoded);
    void loadDefault (int pad);

    SoundPads& pads;
    juce::PropertiesFile& settings;
    Entries entries;
    double level = 0.8;
    std::unique_ptr<juce::FileChooser> chooser;
    /** Per pad: the number of the latest load or choice, and the load the pad waits for (0: none). */
    std::array<juce::uint32, SoundPads::numPads> loadNumber {}, awaitedLoad {};
    /** What to do with each decode's result; kept here so that it is only ever run and freed here. */
    std::map<juce::uint32, Decoded> decodeCallbacks;
    juce::uint32 lastDecode = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // Their jobs hold nothing of the bank (copies and the flag): its end has nothing to wait for.
    platform::ThreadsOfTheirOwn decodes {"the sound pad decodes", 0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPadBank)
};
} // namespace tarnwick::pro
