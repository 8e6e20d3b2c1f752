// Puts a finished split's work folder in place of a track's stem folder without ever losing the old
// stems: the old folder is moved aside first and comes back if the new one can't be moved in.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Renames a folder; true on success. */
using FolderMover = std::function<bool (const juce::File& from, const juce::File& to)>;

/** The system's rename of a folder (juce::File::moveFileTo). */
bool moveFolder (const juce::File& from, const juce::File& to);

/** Moves `workFolder` to `finalFolder`. An existing final folder is first moved to `asideFolder`
    (whatever was left there before is deleted) and deleted once the work folder is in place; when
    either move fails the old folder is back where it was and the answer is false. */
bool replaceStemFolder (const juce::File& workFolder, const juce::File& finalFolder, const juce::File& asideFolder,
                        const FolderMover& mover = moveFolder);
