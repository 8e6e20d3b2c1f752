#include "model/DataFolder.h"

#include "platform/UserFolders.h"

#include <cstdlib>

namespace tarnwick
{
juce::File dataFolderLocation()
{
    juce::File folder;
    if (const char* overridePath = std::getenv ("TARNWICK_DATA"); overridePath != nullptr && *overridePath != 0)
    {
        // A relative value is taken from the working folder, as a relative path always is.
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (overridePath));
    }
    else
    {
        const auto base = platform::userApplicationDataFolder();
        // Without a per-user folder the base is an empty path, so "Tarnwick" lies in the working folder.
        folder = (base == juce::File() ? juce::File::getCurrentWorkingDirectory() : base).getChildFile ("Tarnwick");
    }
    return folder;
}

juce::File dataFolder()
{
    auto folder = dataFolderLocation();
    if (!folder.isDirectory())
        (void) folder.createDirectory(); // a failure shows later, when a file in it can't be written
    return folder;
}
} // namespace tarnwick
