/*
 * Keeps one recorder and one scheduler for the whole program in function-local statics; print and
 * callAfterDelay look there at each call and fall back to standard output and the JUCE timer when
 * the slot is empty. The scoped classes swap their callback in and put the previous one back, so
 * nested scopes must end in reverse order.
 */
#include "stems/StemDemoOutput.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <mutex>

namespace stemDemo
{
namespace
{
std::mutex& printerLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void (const juce::String&)>& currentRecorder()
{
    static std::function<void (const juce::String&)> recorder;
    return recorder;
}

// Has no lock, unlike the recorder, so it is for the message thread alone.
ScopedScheduler::Scheduler& currentScheduler()
{
    static ScopedScheduler::Scheduler scheduler;
    return scheduler;
}
} // namespace

void print (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (printerLock());
    if (auto& recorder = currentRecorder())
    {
        // Runs with the lock held, so a recorder must not call print or create or destroy a
        // ScopedRecorder.
        recorder (line);
        return;
    }
    std::fputs (line.toRawUTF8(), stdout);
    std::fflush (stdout);
}

ScopedRecorder::ScopedRecorder (std::function<void (const juce::String&)> recorder)
{
    const std::lock_guard<std::mutex> guard (printerLock());
    previous = std::exchange (currentRecorder(), std::move (recorder));
}

ScopedRecorder::~ScopedRecorder()
{
    const std::lock_guard<std::mutex> guard (printerLock());
    currentRecorder() = std::move (previous);
}

void callAfterDelay (int delayMs, std::function<void()> step)
{
    if (auto& scheduler = currentScheduler())
        scheduler (delayMs, std::move (step));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (step));
}

ScopedScheduler::ScopedScheduler (Scheduler scheduler)
    : previous (std::exchange (currentScheduler(), std::move (scheduler)))
{
}

ScopedScheduler::~ScopedScheduler()
{
    currentScheduler() = std::move (previous);
}
} // namespace stemDemo
