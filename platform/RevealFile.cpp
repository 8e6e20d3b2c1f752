#include "platform/RevealFile.h"

#include "platform/FileManager.h"

namespace tarnwick::platform
{
namespace
{
std::function<void (const juce::File&)>& currentRevealer()
{
    static std::function<void (const juce::File&)> revealer = [] (const juce::File& file)
    { openInFileManager (file.isDirectory() ? file : file.getParentDirectory()); };
    return revealer;
}
} // namespace

void revealFile (const juce::File& file)
{
    if (auto& revealer = currentRevealer())
        revealer (file);
}

ScopedFileRevealer::ScopedFileRevealer (std::function<void (const juce::File&)> revealer)
    : previous (std::exchange (currentRevealer(), std::move (revealer)))
{
}

ScopedFileRevealer::~ScopedFileRevealer()
{
    currentRevealer() = std::move (previous);
}
} // namespace tarnwick::platform
