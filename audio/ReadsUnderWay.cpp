#include "audio/ReadsUnderWay.h"

#include "model/FileReads.h"

namespace tarnwick
{
void ReadsUnderWay::reading (const juce::File& file)
{
    {
        const juce::SpinLock::ScopedLockType hold (fileLock);
        if (fileNow == file)
            return;
    }
    auto named = file; // the copy is made outside the lock; the swap under it only moves a pointer
    const juce::SpinLock::ScopedLockType hold (fileLock);
    std::swap (fileNow, named);
}

juce::File ReadsUnderWay::file() const
{
    const juce::SpinLock::ScopedLockType hold (fileLock);
    return fileNow;
}

std::optional<juce::File> ReadsUnderWay::fileNotAnswering (double nowMs)
{
    if (!drive.doesntAnswer (count.load (std::memory_order_relaxed), nowMs))
        return std::nullopt;
    return file();
}
} // namespace tarnwick
