#include "app/shell/DataFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
/** Whether a new file can be made in the folder, as every save there makes one before renaming it. The lock
    file, kept from an earlier start, still opens in a folder that has since been made read-only. */
bool canMakeFilesIn (const juce::File& folder)
{
    const auto probePath = folder.getChildFile ("instance.lock.write-check").getFullPathName();
    const auto* probe = probePath.toRawUTF8();
    (void) unlink (probe); // left by a start that ended here
    const int descriptor = open (probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return errno != EROFS && errno != EACCES && errno != EPERM;
    close (descriptor);
    (void) unlink (probe);
    return true;
}
} // namespace

juce::File DataFolderLock::lockFileFor (const juce::File& dataFolder)
{
    // Inside the folder, every spelling of it (a link, "..") reaches the same file.
    return dataFolder.getChildFile ("instance.lock");
}

std::unique_ptr<DataFolderLock> DataFolderLock::acquire (const juce::File& dataFolder)
{
    if (!dataFolder.isDirectory())
        (void) dataFolder.createDirectory();
    const auto file = lockFileFor (dataFolder);
    // No following of links: a link in the folder must not make us create or lock another file.
    const int descriptor =
        open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // A lock that cannot even be created (a read-only folder) must not stop the program: it then runs
    // unguarded, as it would on a system without locks, and the DJ is told that nothing will be kept.
    if (descriptor < 0)
    {
        const int error = errno;
        const bool folderRefusesWrites =
            error == EROFS || error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR;
        return std::unique_ptr<DataFolderLock> (new DataFolderLock (-1, !folderRefusesWrites));
    }
    // flock belongs to this open file: a second holder in the same process is refused as well, and the
    // system drops the lock when the process ends in any way. The file stays for the next start.
    if (flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        close (descriptor);
        return nullptr;
    }
    return std::unique_ptr<DataFolderLock> (new DataFolderLock (descriptor, canMakeFilesIn (dataFolder)));
}

DataFolderLock::~DataFolderLock()
{
    if (fileDescriptor >= 0)
        close (fileDescriptor);
}
