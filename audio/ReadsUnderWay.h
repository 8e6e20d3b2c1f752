// What a thread that reads track files (the mix player's render, an export) shows whoever waits on it: the file it
// reads now, and a count that moves with every read that comes back and every step of its work. A drive that delivers
// slowly moves the count; one that doesn't answer leaves it standing, and the message thread, looking at it on its own
// clock, can say which file waits once the drive's patience has passed.
#pragma once

#include "model/FileReads.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace tarnwick
{
class ReadsUnderWay final
{
public:
    ReadsUnderWay() = default;

    // --- The reading thread
    /** Names the file its next reads are of. */
    void reading (const juce::File& file);
    /** A step of the work that isn't a read: a block rendered, a wait for room. */
    void goesOn() noexcept { count.fetch_add (1, std::memory_order_relaxed); }
    /** For the FileReadWatch the thread reads under, which adds each read that comes back. */
    std::atomic<std::uint64_t>& counter() noexcept { return count; }

    // --- Any thread
    /** The file named last; none before the first. */
    juce::File file() const;

    // --- Message thread
    /** The file named last, once the count has stood still for the drive's patience (driveAnswerPatienceMs) up to
        `nowMs` on the caller's steadily rising clock; none while it moves. A look that finds it moved, and the first
        look, start the patience again. */
    std::optional<juce::File> fileNotAnswering (double nowMs);

private:
    std::atomic<std::uint64_t> count {0};
    mutable juce::SpinLock fileLock; // held for a copy of the file's name only
    juce::File fileNow;

    DriveAnswerWatch drive; // the message thread's looks

    JUCE_DECLARE_NON_COPYABLE (ReadsUnderWay)
};
} // namespace tarnwick
