#include "ClosedFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick::test
{
namespace
{
constexpr uid_t nobody = 65534;

/** The calling thread's real and effective user; the saved one stays root's, so that the thread can become root
    again. The C library's setresuid would change every thread's. */
bool actAs (uid_t user)
{
    return syscall (SYS_setresuid, user, user, (uid_t) -1) == 0;
}
} // namespace

ClosedFolder::ClosedFolder (const juce::File& folderToClose)
    : folder (folderToClose)
{
    if (::chmod (folder.getFullPathName().toRawUTF8(), 0) != 0)
        return;
    if (::geteuid() == 0)
        userChanged = actAs (nobody);
    // Closed when a look inside it is refused, as the existence checks of the C library and of the framework make it.
    closed = ::access (folder.getChildFile ("x").getFullPathName().toRawUTF8(), F_OK) != 0 && errno == EACCES;
}

ClosedFolder::~ClosedFolder()
{
    if (userChanged)
        (void) actAs (0);
    (void) ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}
} // namespace tarnwick::test
