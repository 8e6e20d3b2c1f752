// Where catalogue downloads go, shared by the find-music screens and the settings pages, and the
// chooser that picks the folder the downloads watcher watches.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwick::online
{
/** The folder that receives catalogue downloads: TARNWICK_DOWNLOADS when it is set and not empty (a
    relative value counts from the working folder), else "Tarnwick/Downloads" in the user's music
    folder. The folder is not created here; callers create it when they need it. Any thread. */
juce::File downloadsFolder();

/** A new chooser titled "Watch this folder for downloads", starting at `startFolder`, with no file
    pattern; the caller keeps it alive while it is open and launches it. Message thread. */
std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder);
} // namespace tarnwick::online
