#include "online/DownloadsFolder.h"

#include "platform/UserFolders.h"

namespace tarnwick::online
{
juce::File downloadsFolder()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("TARNWICK_DOWNLOADS", {});
    if (named.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (named);

    // Without a home folder there is no music folder either; the path is then empty and callers
    // create and open nothing.
    const auto music = tarnwick::platform::userMusicFolder();
    return music == juce::File() ? juce::File() : music.getChildFile ("Tarnwick").getChildFile ("Downloads");
}

std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder)
{
    return std::make_unique<juce::FileChooser> ("Watch this folder for downloads", startFolder, juce::String());
}
} // namespace tarnwick::online
