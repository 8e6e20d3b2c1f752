#include "platform/FileManager.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::platform
{
namespace
{
void reportLater (std::function<void (bool)> onFinished, bool opened)
{
    if (onFinished)
        juce::MessageManager::callAsync ([onFinished = std::move (onFinished), opened] { onFinished (opened); });
}

/** The child's pid, or nothing when it could not be started. */
std::optional<pid_t> startOpener (const juce::File& folder)
{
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
        return std::nullopt;
    return child;
}
} // namespace

void openInFileManager (const juce::File& folder, std::function<void (bool opened)> onFinished)
{
    const auto child = folder.isDirectory() ? startOpener (folder) : std::nullopt;
    if (!child.has_value())
    {
        reportLater (std::move (onFinished), false);
        return;
    }

    // xdg-open hands the folder over and exits; it is waited for off the message thread, which also
    // reaps it, and its exit status says whether a file manager took the folder.
    juce::Thread::launch (
        [pid = *child, onFinished = std::move (onFinished)]() mutable
        {
            int status = 0;
            pid_t waited = -1;
            do
                waited = ::waitpid (pid, &status, 0);
            while (waited < 0 && errno == EINTR);
            const auto opened = waited == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
            reportLater (std::move (onFinished), opened);
        });
}
} // namespace tarnwick::platform
