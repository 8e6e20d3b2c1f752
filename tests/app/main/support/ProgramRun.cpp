/*
 * Runs a program as a child process whose standard output and error share one pipe. A reader
 * thread drains that pipe into `collected` and wakes the waiting methods through `changed`, both
 * for new text and for the end of output. `lock` guards the text and `outputClosed`, but not the
 * process state, so waiting and signalling belong on one thread. An exit is noticed by the pipe
 * closing first; only then is the child reaped and its result kept for later calls.
 */
#include "ProgramRun.h"

#include "support/BuildPaths.h"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::test
{
ProgramRun::ProgramRun (const juce::StringArray& arguments, const char* executable)
{
    int pipeEnds[2] = {-1, -1};
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return;

    std::vector<std::string> argumentTexts {executable != nullptr ? executable : buildpaths::program};
    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());
    // These pointers refer into `argumentTexts`, so that list must be complete first: growing it
    // could move the strings.
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    pid = fork();
    if (pid == 0)
    {
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        execv (argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit (127);
    }
    // While the parent held this write end, the reader would never see end of file.
    close (pipeEnds[1]);
    if (pid < 0)
    {
        close (pipeEnds[0]);
        return;
    }
    reader = std::thread ([this, descriptor = pipeEnds[0]] { readOutput (descriptor); });
}

ProgramRun::~ProgramRun()
{
    if (pid > 0 && !reaped)
    {
        kill (pid, SIGCONT);
        kill (pid, SIGKILL);
        (void) waitForExit (10000);
    }
    // The thread uses this object's members, so it must finish before they are destroyed.
    if (reader.joinable())
        reader.join();
}

void ProgramRun::readOutput (int descriptor)
{
    char buffer[4096];
    for (;;)
    {
        const auto count = read (descriptor, buffer, sizeof (buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        const std::lock_guard<std::mutex> guard (lock);
        collected += juce::String::fromUTF8 (buffer, (int) count);
        changed.notify_all();
    }
    close (descriptor);
    const std::lock_guard<std::mutex> guard (lock);
    outputClosed = true;
    changed.notify_all();
}

bool ProgramRun::waitForOutput (const juce::String& text, int timeoutMs, int fromCharacter)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto printed = [&] { return collected.indexOf (fromCharacter, text) >= 0; };
    // Closed output also ends the wait, so a program that died early does not use up the timeout;
    // the text is then checked once more.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return printed() || outputClosed; }) &&
           printed();
}

juce::String ProgramRun::output() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return collected;
}

std::optional<int> ProgramRun::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return std::nullopt;
    if (!reaped)
    {
        // The program's end closes its side of the output pipe; the exit status follows at once.
        std::unique_lock<std::mutex> guard (lock);
        if (!changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return outputClosed; }))
            return std::nullopt;
        guard.unlock();
        int status = 0;
        if (waitpid (pid, &status, 0) != pid)
            return std::nullopt;
        reaped = true;
        // An exit with status 3 sets `exitStatus` to 3; death by SIGKILL leaves it empty and sets
        // `endingSignal` to 9.
        if (WIFEXITED (status))
            exitStatus = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            endingSignal = WTERMSIG (status);
    }
    return exitStatus;
}

std::optional<int> ProgramRun::waitForCrash (int timeoutMs)
{
    (void) waitForExit (timeoutMs);
    return endingSignal;
}

void ProgramRun::signal (int signalNumber) const
{
    // Once reaped, the process number may belong to another process.
    if (pid > 0 && !reaped)
        kill (pid, signalNumber);
}
} // namespace tarnwick::test
