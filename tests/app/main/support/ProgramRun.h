// The real program as a child process of a test: started with the test's environment, its standard
// output and error collected line by line on a thread of their own, and waited for or killed.
#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick::test
{
class ProgramRun final
{
public:
    /** Starts the program built beside the tests (or another `executable`) with the given command-line arguments. */
    explicit ProgramRun (const juce::StringArray& arguments = {}, const char* executable = nullptr);
    /** Kills the program when it still runs. */
    ~ProgramRun();

    int processId() const noexcept { return pid; }

    /** Waits until a line of its output contains `text`, printed from the character `fromCharacter` of the
        output on (output().length() before an action: its effect); false when it did not within the time. */
    bool waitForOutput (const juce::String& text, int timeoutMs, int fromCharacter = 0);
    /** Everything printed so far, standard output and error interleaved. */
    juce::String output() const;

    /** Waits for the program to end and returns its exit status; empty when it still runs after the time or
        ended by a signal. */
    std::optional<int> waitForExit (int timeoutMs);
    /** Waits for the program to end and returns the signal that ended it; empty when it still runs after the
        time or exited by itself. */
    std::optional<int> waitForCrash (int timeoutMs);

    /** Sends a signal (SIGKILL, SIGSTOP, SIGCONT…). */
    void signal (int signalNumber) const;

    ProgramRun (const ProgramRun&) = delete;
    ProgramRun& operator= (const ProgramRun&) = delete;

private:
    void readOutput (int descriptor);

    int pid = -1;
    bool reaped = false;
    std::optional<int> exitStatus, endingSignal;
    mutable std::mutex lock;
    std::condition_variable changed;
    juce::String collected;
    bool outputClosed = false;
    std::thread reader;
};
} // namespace tarnwick::test
