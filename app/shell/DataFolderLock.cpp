#include "app/shell/DataFolderLock.h"

#include "platform/UserFolders.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace
{
juce::String canonicalPath (const juce::File& folder)
{
    // The parts that exist are resolved (links, "..", repeated slashes); a missing tail is kept as written.
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName() : juce::String (resolved.string());
}

juce::File lockFolder()
{
    // The per-user runtime folder is private to the user; the shared temporary folder is the fallback.
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        if (juce::File runtimeFolder (juce::String::fromUTF8 (runtime)); runtimeFolder.isDirectory())
            return runtimeFolder;
    return juce::File ("/tmp");
}
} // namespace

juce::File DataFolderLock::dataFolderLocation()
{
    if (const char* overridePath = std::getenv ("TARNWICK_DATA"); overridePath != nullptr && *overridePath != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (overridePath));
    const auto base = tarnwick::platform::userApplicationDataFolder();
    return (base == juce::File() ? juce::File::getCurrentWorkingDirectory() : base).getChildFile ("Tarnwick");
}

juce::File DataFolderLock::lockFileFor (const juce::File& dataFolder)
{
    const auto path = canonicalPath (dataFolder);
    // A hash keeps the name short and free of slashes whatever the path; the user id keeps users apart in a
    // shared temporary folder.
    const auto name = "tarnwick-" + juce::String ((int) getuid()) + "-" +
                      juce::String::toHexString (path.hashCode64()).paddedLeft ('0', 16) + ".lock";
    return lockFolder().getChildFile (name);
}

std::unique_ptr<DataFolderLock> DataFolderLock::acquire (const juce::File& dataFolder)
{
    const auto file = lockFileFor (dataFolder);
    // No following of links: a link planted in a shared folder must not make us create or lock another file.
    const int descriptor =
        open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // A lock that cannot even be created (no writable temporary folder) must not stop the program: it then
    // runs unguarded, as it would on a system without locks.
    if (descriptor < 0)
        return std::unique_ptr<DataFolderLock> (new DataFolderLock (-1));
    // flock belongs to this open file: a second holder in the same process is refused as well, and the
    // system drops the lock when the process ends in any way.
    if (flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        close (descriptor);
        return nullptr;
    }
    return std::unique_ptr<DataFolderLock> (new DataFolderLock (descriptor));
}

DataFolderLock::~DataFolderLock()
{
    if (fileDescriptor >= 0)
        close (fileDescriptor);
}
