// Replaces the Windows temporary-files folder with TMPDIR.
#include "platform/TemporaryFolder.h"

#include <cstdlib>

namespace tarnwick::platform
{
juce::File temporaryFolder()
{
    // A relative TMPDIR would make the files land wherever the program happened to be started.
    if (const char* value = std::getenv ("TMPDIR"); value != nullptr && value[0] == '/')
        if (const juce::File folder (juce::String::fromUTF8 (value)); folder.isDirectory())
            return folder;
    return juce::File ("/tmp");
}
} // namespace tarnwick::platform
