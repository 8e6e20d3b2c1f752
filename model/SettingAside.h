// A stored setting its owner could not read, moved out of its key before the owner's next save writes over it,
// and kept where the DJ can find it: under "<key>.unreadable" in the settings file while it is small, in a file
// of its own beside the settings file when it is not, so that nothing kept aside can take the settings file
// past the size its reader takes. A copy kept at a later start takes "<key>.unreadable-2", "-3" and so on,
// so that none overwrites another. Used by the pad bank, the MIDI controller and the plug-in host, on the
// message thread, as the settings file is.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tarnwick
{
/** Where a setting was kept aside, for the sentence that tells the DJ. */
struct SettingKeptAside
{
    /** Follows "kept": as "<its name>" in settings.xml, or in the file <its full path>. */
    juce::String where;
    /** False when that very text was kept already, under any of the key's names (by a start that ended before
        its save): said once. */
    bool isNew = true;
};

/** Keeps `value`, read from `key`, aside under the first of the key's names that neither the settings nor
    the folder beside them holds, and takes it out of `key` when it is still stored there. */
SettingKeptAside setSettingAside (juce::PropertiesFile& settings, const juce::String& key, const juce::String& value);
} // namespace tarnwick
