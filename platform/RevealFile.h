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
    a file name can't steer a command. `onFinished`, when given, hears on the message thread whether the
    folder was shown: false when it is missing, no opener could be started or the opener failed, so that
    the caller can say so. Returns at once. Message thread. */
void revealFile (const juce::File& file, std::function<void (bool opened)> onFinished = {});

/** Replaces the file manager for its lifetime; the previous revealer comes back when it is destroyed.
    `opens` is what revealFile reports, at once, while it is in place (false: as if the file manager failed). */
class ScopedFileRevealer final
{
public:
    explicit ScopedFileRevealer (std::function<void (const juce::File&)> revealer, bool opens = true);
    ~ScopedFileRevealer();

    ScopedFileRevealer (const ScopedFileRevealer&) = delete;
    ScopedFileRevealer& operator= (const ScopedFileRevealer&) = delete;

private:
    using Revealer = std::function<void (const juce::File&, std::function<void (bool)>)>;
    Revealer previous;
};
} // namespace tarnwick::platform
