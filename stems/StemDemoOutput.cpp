#include "stems/StemDemoOutput.h"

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
} // namespace

void print (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (printerLock());
    if (auto& recorder = currentRecorder())
    {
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
} // namespace stemDemo
