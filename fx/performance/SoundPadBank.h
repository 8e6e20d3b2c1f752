// Remembers which sound each of the six pads plays and what it is called, keeps that choice and the pad
// level in the settings file ("soundPads", "soundPadLevel"), and loads the chosen sounds into the pads.
// The pad strip repaints on its change messages; the hub shows its error text. Message thread only.
#pragma once

#include "fx/performance/SoundPads.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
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
    static constexpr const char* unreadableKey = "soundPads.unreadable";
    static constexpr int maxNameLength = 40;

    /** Reads both settings and loads all six pads; writes nothing, apart from keeping an unreadable
        stored value under "soundPads.unreadable". */
    SoundPadBank (SoundPads& pads, juce::PropertiesFile& settings);
    ~SoundPadBank() override;

    void applyPad (int pad);
    void setBuiltIn (SoundPads::BuiltInSound sound, int pad);
    /** Gives the pad a sound file; on failure sets lastError and leaves pad and settings as they were. */
    bool loadFile (const juce::File& file, int pad);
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

    SoundPads& pads;
    juce::PropertiesFile& settings;
    Entries entries;
    double level = 0.8;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPadBank)
};
} // namespace tarnwick::pro
