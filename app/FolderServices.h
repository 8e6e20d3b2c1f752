// The two things the settings pages ask of the desktop about folders: show one in the file manager,
// and let the user choose one. Both go through replaceable handlers, so that a test can record what
// would be revealed and answer the chooser itself. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Shows the folder in the system's file manager (nothing is reported when that fails). */
void revealFolder (const juce::File& folder);

/** Launches the chooser asynchronously for one directory; `onChosen` receives the chosen folder, or
    an empty file when the user cancelled. The caller keeps the chooser alive while it is open; when
    the caller is gone first, the chooser goes with it and `onChosen` is never called. */
void chooseFolderAsync (juce::FileChooser& chooser, std::function<void (const juce::File&)> onChosen);

/** A new chooser titled "Watch this folder for downloads", starting at `startFolder`, with no file
    pattern; the caller keeps it alive while it is open and launches it. */
std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder);

/** Replaces either or both handlers for its lifetime (an empty one leaves that handler as it was). */
class ScopedFolderServices final
{
public:
    using Reveal = std::function<void (const juce::File&)>;
    using Choose = std::function<void (juce::FileChooser&, std::function<void (const juce::File&)>)>;

    ScopedFolderServices (Reveal reveal, Choose choose);
    ~ScopedFolderServices();

    ScopedFolderServices (const ScopedFolderServices&) = delete;
    ScopedFolderServices& operator= (const ScopedFolderServices&) = delete;

private:
    Reveal previousReveal;
    Choose previousChoose;
};
