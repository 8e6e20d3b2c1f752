// Replaces the Windows shell folders: where the per-user folders of this platform lie.
// The model asks here for the base of its data folder, the downloads watcher for its default folder and the
// catalogue downloads for the music folder, the mapping export for the documents folder; nothing else in the
// program reads XDG or HOME.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** The per-user application-data folder: $XDG_DATA_HOME when it is set to an absolute path, else
    ~/.local/share. An empty (default) file when no home folder can be found. Read afresh each call. */
juce::File userApplicationDataFolder();

/** The user's home folder: $HOME when it is set and absolute, else the account's entry in the
    password database; an empty file when neither names one. */
juce::File userHomeFolder();

/** The user's download folder: the last valid XDG_DOWNLOAD_DIR line of "user-dirs.dirs" in
    $XDG_CONFIG_HOME (when absolute, else ~/.config), when it names "$HOME/…" or an absolute path;
    else "Downloads" in the home folder. The file is parsed, never run by a shell. An empty file when
    no home folder can be found. Read afresh each call; the folder need not exist. */
juce::File userDownloadsFolder();

/** The user's music folder, found as userDownloadsFolder finds its folder but from the XDG_MUSIC_DIR line,
    else "Music" in the home folder. An empty file when no home folder can be found. */
juce::File userMusicFolder();

/** The user's documents folder, found as userDownloadsFolder finds its folder but from the XDG_DOCUMENTS_DIR
    line, else "Documents" in the home folder. An empty file when no home folder can be found. */
juce::File userDocumentsFolder();

/** The per-user cache folder: $XDG_CACHE_HOME when it is set to an absolute path, else ~/.cache. An empty file
    when no home folder can be found. Read afresh each call. */
juce::File userCacheFolder();

/** Creates the folder and its missing parents, also while other threads or programs make some of the same folders at
    once: a level made meanwhile counts as made. False when the folder isn't there afterwards. */
bool createFolderWithParents (const juce::File& folder);

/** Creates the folder as createFolderWithParents does, and makes the folder itself readable only by its owner (0700),
    also when it already existed. False when it could not be created or restricted. */
bool createPrivateFolder (const juce::File& folder);
} // namespace tarnwick::platform
