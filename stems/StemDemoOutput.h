// Where the stem-splitting demonstration prints its lines: standard output, flushed at once, unless
// a test has put a recorder in its place. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace stemDemo
{
/** Prints one line (which carries its own "\n"). */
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
} // namespace stemDemo
