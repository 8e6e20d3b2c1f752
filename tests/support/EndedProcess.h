// The id of a process that has ended, for tests of how the files a killed process left look to a later one.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test
{
/** The pid of a process that has ended: a child that exits at once, reaped. */
inline int endedProcessId()
{
    const auto child = ::fork();
    if (child == 0)
        ::_exit (0);
    int status = 0;
    ::waitpid (child, &status, 0);
    return (int) child;
}
} // namespace tarnwick::test
