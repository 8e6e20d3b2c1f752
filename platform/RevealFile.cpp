/*
 * Sends every reveal request through one replaceable function object, which starts as the file
 * manager's opener and which a scoped object swaps out and later puts back.
 */
#include "platform/RevealFile.h"

#include "platform/FileManager.h"

namespace tarnwick::platform
{
namespace
{
using Revealer = std::function<void (const juce::File&, std::function<void (bool)>)>;

Revealer& currentRevealer()
{
    static Revealer revealer = [] (const juce::File& file, std::function<void (bool)> onFinished)
    { openInFileManager (file.isDirectory() ? file : file.getParentDirectory(), std::move (onFinished)); };
    return revealer;
}
} // namespace

void revealFile (const juce::File& file, std::function<void (bool opened)> onFinished)
{
    if (auto& revealer = currentRevealer())
        revealer (file, std::move (onFinished));
    else if (onFinished)
        onFinished (false);
}

// The old revealer moves into `previous` in the same step that installs the new one. Nested
// replacements must therefore end in reverse order, or an outer one would put its predecessor back
// too early.
ScopedFileRevealer::ScopedFileRevealer (std::function<void (const juce::File&)> revealer, bool opens)
    : previous (std::exchange (
          currentRevealer(),
          [revealer = std::move (revealer), opens] (const juce::File& file, std::function<void (bool)> onFinished)
          {
              if (revealer)
                  revealer (file);
              if (onFinished)
                  onFinished (opens);
          }))
{
}

ScopedFileRevealer::~ScopedFileRevealer()
{
    currentRevealer() = std::move (previous);
}
} // namespace tarnwick::platform
