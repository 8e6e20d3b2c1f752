/*
 * Routes folder opening and folder picking through two replaceable process-wide functions. The
 * free functions call whichever is current, while a scoped object swaps them in its constructor
 * and puts the previous ones back in its destructor.
 */
#include "app/FolderServices.h"

#include "platform/FileManager.h"

namespace
{
ScopedFolderServices::Reveal& currentReveal()
{
    static ScopedFolderServices::Reveal reveal = [] (const juce::File& folder)
    { tarnwick::platform::openInFileManager (folder); };
    return reveal;
}

ScopedFolderServices::Choose& currentChoose()
{
    static ScopedFolderServices::Choose choose =
        [] (juce::FileChooser& chooser, std::function<void (const juce::File&)> onChosen)
    {
        constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        // The caller must keep the chooser alive until this runs; a cancelled dialog still calls
        // back, with an empty File.
        chooser.launchAsync (flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                             { onChosen (finished.getResult()); });
    };
    return choose;
}
} // namespace

void revealFolder (const juce::File& folder)
{
    if (auto& reveal = currentReveal())
        reveal (folder);
}

void chooseFolderAsync (juce::FileChooser& chooser, std::function<void (const juce::File&)> onChosen)
{
    if (auto& choose = currentChoose())
        choose (chooser, std::move (onChosen));
}

ScopedFolderServices::ScopedFolderServices (Reveal reveal, Choose choose)
    : previousReveal (currentReveal())
    , previousChoose (currentChoose())
{
    // An empty argument keeps the current function, so one service can be replaced alone.
    if (reveal)
        currentReveal() = std::move (reveal);
    if (choose)
        currentChoose() = std::move (choose);
}

ScopedFolderServices::~ScopedFolderServices()
{
    // Nested scopes must end in reverse order, or a replacement outlives its scope.
    currentReveal() = std::move (previousReveal);
    currentChoose() = std::move (previousChoose);
}

std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder)
{
    return std::make_unique<juce::FileChooser> ("Watch this folder for downloads", startFolder, juce::String());
}
