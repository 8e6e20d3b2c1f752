#include "platform/RevealFile.h"

#include "platform/FileManager.h"

namespace tarnwick::platform
{
namespace
{
std::function<bool (const juce::File&)>& currentRevealer()
{
    static std::function<bool (const juce::File&)> revealer = [] (const juce::File& file)
    { return openInFileManager (file.isDirectory() ? file : file.getParentDirectory()); };
    return revealer;
}
} // namespace

bool revealFile (const juce::File& file)
{
    auto& revealer = currentRevealer();
    return revealer && revealer (file);
}

ScopedFileRevealer::ScopedFileRevealer (std::function<void (const juce::File&)> revealer, bool opens)
    : previous (std::exchange (currentRevealer(),
                               [revealer = std::move (revealer), opens] (const juce::File& file)
                               {
                                   if (revealer)
                                       revealer (file);
                                   return opens;
                               }))
{
}

ScopedFileRevealer::~ScopedFileRevealer()
{
    currentRevealer() = std::move (previous);
}
} // namespace tarnwick::platform
