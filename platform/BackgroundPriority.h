// Work that can wait (decoding pad sounds, preparing a loop's buffer) should never take the processor from the
// message or audio thread: the framework's low thread priority does not do that on Linux, where it schedules
// the thread exactly as a normal one.
#pragma once

namespace tarnwick::platform
{
/** Lowers the calling thread's share of the processor below the program's other threads. Call it on a thread
    of one's own (a pool's worker): the setting stays with the thread. */
void yieldProcessorToForegroundThreads() noexcept;
} // namespace tarnwick::platform
