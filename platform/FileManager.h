// Replaces the Windows shell's "open this folder": shows a folder in the desktop's file manager by
// starting xdg-open with the path as its one argument, never through a shell.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwick::platform
{
/** Starts `xdg-open <folder>` detached and returns at once. `onFinished`, when given, is called later on
    the message thread: true once the opener has ended with exit status 0; false when the folder does not
    exist, the program could not be started, or it ended in failure (no application for folders, say). */
void openInFileManager (const juce::File& folder, std::function<void (bool opened)> onFinished = {});
} // namespace tarnwick::platform
