// Replaces the Windows CREATE_NEW flag and non-replacing moves with open(O_EXCL) and renameat2, and asks
// whether the process that claimed a file still runs with kill(pid, 0).
#include "platform/FileClaims.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform
{
ClaimResult createFileExclusively (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return errno == EEXIST ? ClaimResult::taken : ClaimResult::failed;
    ::close (descriptor);
    return ClaimResult::created;
}

bool isNameTaken (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool moveFileWithoutReplacing (const juce::File& source, const juce::File& target)
{
    const auto from = source.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without the flag: a hard link fails on an existing name just as atomically.
    if (::link (from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink (from.c_str());
    return true;
}

int currentProcessId()
{
    return (int) ::getpid();
}

bool processIsRunning (int processId)
{
    // Signal 0 only asks; EPERM means it runs under another user.
    return processId > 0 && (::kill ((pid_t) processId, 0) == 0 || errno == EPERM);
}
} // namespace tarnwick::platform
