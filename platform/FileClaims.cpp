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
namespace
{
/** The new file's descriptor, or -1 with the reason in `result`. */
int openExclusively (const juce::File& file, ClaimResult& result)
{
    // O_CREAT with O_EXCL makes the check and the creation one step in the kernel, and a link
    // counts as an existing name even when it points nowhere. O_CLOEXEC keeps the descriptor out
    // of programs this process starts, such as xdg-open.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // errno is read right after open, before another call can change it. Only EEXIST means taken;
    // a missing folder (ENOENT), for one, gives failed.
    result = descriptor >= 0 ? ClaimResult::created : errno == EEXIST ? ClaimResult::taken : ClaimResult::failed;
    return descriptor;
}
} // namespace

ClaimResult createFileExclusively (const juce::File& file)
{
    ClaimResult result;
    if (const int descriptor = openExclusively (file, result); descriptor >= 0)
        ::close (descriptor);
    return result;
}

bool isOwnFile (const juce::File& file)
{
    struct stat info
    {
    };
    // lstat looks at the link itself, so a link to a regular file of ours still fails S_ISREG.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool nameIsFile (const juce::File& file, const FileIdentity& identity)
{
    struct stat info
    {
    };
    // Inode numbers are unique only within one device, so both must match.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           FileIdentity {(std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino} == identity;
}

ClaimedFileStream::ClaimedFileStream (const juce::File& file)
{
    descriptor = openExclusively (file, result);
    struct stat info
    {
    };
    // fstat asks the open descriptor, not the name, which may already stand for another file.
    if (descriptor >= 0 && ::fstat (descriptor, &info) == 0)
        created = {(std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino};
    else
        failed = true;
}

ClaimedFileStream::~ClaimedFileStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void ClaimedFileStream::flush()
{
    if (descriptor < 0 || ::fsync (descriptor) != 0)
        failed = true;
}

bool ClaimedFileStream::setPosition (juce::int64 newPosition)
{
    // position changes only after a successful seek, so a refused one leaves getPosition() as it
    // was.
    if (descriptor < 0 || newPosition < 0 || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
    {
        failed = true;
        return false;
    }
    position = newPosition;
    return true;
}

bool ClaimedFileStream::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    // write may take fewer bytes than asked: of 10 bytes it may take 6, and the next round offers
    // the last 4. A signal before any byte was taken (EINTR) just repeats the round.
    while (numBytes > 0 && descriptor >= 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        numBytes -= (size_t) written;
        position += written;
    }
    // Bytes are left over after an error or without a descriptor. An earlier failure stays set
    // even when this write succeeds.
    failed = failed || numBytes > 0;
    return numBytes == 0;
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
    // A taken target (EEXIST) or one on another file system (EXDEV) ends here; only a kernel or
    // file system lacking the flag goes on to the link.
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

// Ids of 0 and below are refused first, because kill takes them as process groups: 0 would ask
// about the caller's own group and succeed.
bool processIsRunning (int processId)
{
    // Signal 0 only asks; EPERM means it runs under another user.
    return processId > 0 && (::kill ((pid_t) processId, 0) == 0 || errno == EPERM);
}
} // namespace tarnwick::platform
