#include "online/DownloadsFolder.h"

#include "platform/UserFolders.h"

#include <cstdlib>

namespace tarnwick
{
juce::File downloadsFolder()
{
    if (const char* configured = std::getenv ("TARNWICK_DOWNLOADS"); configured != nullptr && *configured != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (configured));

    // Without a home folder the music folder is an empty path, so the folders lie in the working folder.
    const auto music = platform::userMusicFolder();
    const auto base = music == juce::File() ? juce::File::getCurrentWorkingDirectory() : music;
    return base.getChildFile ("Tarnwick").getChildFile ("Downloads");
}

juce::File soundPadsFolder()
{
    return downloadsFolder().getSiblingFile ("Sound pads");
}
} // namespace tarnwick
