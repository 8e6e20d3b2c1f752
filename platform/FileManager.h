// Replaces the Windows shell's "open this folder": shows a folder in the desktop's file manager by
// starting xdg-open with the path as its one argument, never through a shell.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** Starts `xdg-open <folder>` detached and returns at once; false when the folder does not exist
    or the program could not be started. */
bool openInFileManager (const juce::File& folder);
} // namespace tarnwick::platform
