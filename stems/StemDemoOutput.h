// Where the stem-splitting demonstration prints its lines (standard output, flushed at once) and how it
// waits between its steps (a timer), unless a test has put a recorder or a scheduler in their place.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace stemDemo
{
/** Prints one line (which carries its own "\n"). Any thread. */
void print (const juce::String& line);

/** Receives the lines instead of standard output for its lifetime; the recorder may be called from
    the stem worker and from the message thread. */
class ScopedRecorder final
{
public:
    explicit ScopedRecorder (std::function<void (const juce::String&)> recorder);
    ~ScopedRecorder();

    ScopedRecorder (const ScopedRecorder&) = delete;
    ScopedRecorder& operator= (const ScopedRecorder&) = delete;

private:
    std::function<void (const juce::String&)> previous;
};

/** Runs `step` on the message thread `delayMs` from now (message thread). */
void callAfterDelay (int delayMs, std::function<void()> step);

/** Receives the demonstration's delayed steps instead of the timer for its lifetime, so that a test decides
    when each one runs (message thread). */
class ScopedScheduler final
{
public:
    using Scheduler = std::function<void (int delayMs, std::function<void()> step)>;

    explicit ScopedScheduler (Scheduler scheduler);
    ~ScopedScheduler();

    ScopedScheduler (const ScopedScheduler&) = delete;
    ScopedScheduler& operator= (const ScopedScheduler&) = delete;

private:
    Scheduler previous;
};
} // namespace stemDemo
