#include "platform/FileManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::platform
{
bool openInFileManager (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;

    // The path goes to the program as an argument of its own: a name holding quotes, "$(…)" or ";"
    // stays a name. A full path starts with "/", so it is never taken for an option.
    const std::string path = folder.getFullPathName().toStdString();
    std::string program = "xdg-open";
    char* const arguments[] = {program.data(), const_cast<char*> (path.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The file manager's chatter stays out of the program's standard output.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    const int result = posix_spawnp (&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
        return false;

    // xdg-open hands the folder over and exits; reap it off the message thread so no zombie stays.
    juce::Thread::launch ([child] { ::waitpid (child, nullptr, 0); });
    return true;
}
} // namespace tarnwick::platform
