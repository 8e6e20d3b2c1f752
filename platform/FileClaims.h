// Replaces the Windows file-creation and move flags (CREATE_NEW, a move without MOVEFILE_REPLACE_EXISTING):
// creating a file only when no file of that name exists, and moving a file only onto a free name, each as one
// step that concurrent downloads cannot interleave.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
enum class ClaimResult
{
    created, // the file did not exist and is now an empty file of ours
    taken,   // a file, folder or link of that name already exists
    failed   // the folder cannot be written (or does not exist)
};

/** Creates `file` empty, atomically failing when anything of that name exists. */
ClaimResult createFileExclusively (const juce::File& file);

/** True when anything has that name: a file, a folder, or a link, also one that points nowhere. */
bool isNameTaken (const juce::File& file);

/** Renames `source` onto `target` only when `target` does not exist; false when it does or the move fails. */
bool moveFileWithoutReplacing (const juce::File& source, const juce::File& target);

/** This process's id, which files claimed for the length of one job carry in their names. */
int currentProcessId();
/** Whether a process of that id still runs: a claimed file of one that doesn't is a leftover. */
bool processIsRunning (int processId);
} // namespace tarnwick::platform
