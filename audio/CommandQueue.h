// A fixed-size single-producer, single-consumer queue of plain commands: the message thread posts them,
// the audio thread drains them. It never blocks and never allocates; a post to a full queue is refused.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <type_traits>

namespace tarnwick
{
template <typename Command, int queueSize>
class CommandQueue final
{
    static_assert (std::is_trivially_copyable_v<Command>, "commands are copied into their slots by value");
    static_assert (queueSize >= 2);

public:
    /** One slot always stays free to tell a full queue from an empty one. */
    static constexpr int capacity = queueSize - 1;

    /** Producer thread only. Copies the command into the next slot, runs beforeCommit (the command is then
        fully written but not yet visible to the consumer) and commits the write. Returns false, dropping the
        command without running beforeCommit, when the queue is full. */
    template <typename BeforeCommit>
    bool push (const Command& command, BeforeCommit&& beforeCommit) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
            return false;

        slots[(size_t) (size1 > 0 ? start1 : start2)] = command;
        beforeCommit();
        fifo.finishedWrite (1);
        return true;
    }

    bool push (const Command& command) noexcept
    {
        return push (command, [] {});
    }

    /** Consumer thread only. Calls apply for every command ready now, in queue order, and returns how many
        there were. Their slots stay reserved until release is called with that number. */
    template <typename Apply>
    int readAll (Apply&& apply) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            apply (slots[(size_t) (start1 + i)]);

        for (int i = 0; i < size2; ++i)
            apply (slots[(size_t) (start2 + i)]);

        return size1 + size2;
    }

    /** Consumer thread only. Hands back the slots of the commands that readAll reported. */
    void release (int count) noexcept { fifo.finishedRead (count); }

    /** Either thread; the value may be stale by the time it is used. */
    int numQueued() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo {queueSize};
    std::array<Command, (size_t) queueSize> slots {};
};
} // namespace tarnwick
