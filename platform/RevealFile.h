// Replaces the Windows shell's "show this file in Explorer": opens the folder that holds a file in the
// desktop's file manager. Everything that reveals a file goes through `revealFile`, so a test can put a
// recorder in the file manager's place with `ScopedFileRevealer`.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwick::platform
{
/** Opens the file's folder (a folder itself when given one) in the file manager, or hands the file to the
    revealer a test installed. Starts xdg-open with the path as its own argument, never through a shell, so
    a file name can't steer a command. False when the folder is missing or no file manager could be
    started, so that the caller can say so. Message thread. */
bool revealFile (const juce::File& file);

/** Replaces the file manager for its lifetime; the previous revealer comes back when it is destroyed.
    `opens` is what revealFile answers while it is in place (false: as if no file manager existed). */
class ScopedFileRevealer final
{
public:
    explicit ScopedFileRevealer (std::function<void (const juce::File&)> revealer, bool opens = true);
    ~ScopedFileRevealer();

    ScopedFileRevealer (const ScopedFileRevealer&) = delete;
    ScopedFileRevealer& operator= (const ScopedFileRevealer&) = delete;

private:
    std::function<bool (const juce::File&)> previous;
};
} // namespace tarnwick::platform
