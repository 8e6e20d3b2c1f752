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
    a file name can't steer a command; failures to start the file manager are not reported. Message thread. */
void revealFile (const juce::File& file);

/** Replaces the file manager for its lifetime; the previous revealer comes back when it is destroyed. */
class ScopedFileRevealer final
{
public:
    explicit ScopedFileRevealer (std::function<void (const juce::File&)> revealer);
    ~ScopedFileRevealer();

    ScopedFileRevealer (const ScopedFileRevealer&) = delete;
    ScopedFileRevealer& operator= (const ScopedFileRevealer&) = delete;

private:
    std::function<void (const juce::File&)> previous;
};
} // namespace tarnwick::platform
