// Counts heap allocations made by the current thread while a ScopedAllocationCounter lives, so a
// test can prove that audio-thread code allocates nothing. The test executables replace the
// global operator new/delete for this, and the C library's malloc family too where no sanitizer
// runtime owns it.
#pragma once

#include <cstdint>

namespace tarnwick::test
{
class ScopedAllocationCounter final
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    /** Allocations through operator new made on this thread so far. */
    std::int64_t allocations() const noexcept;

    /** Allocations through operator new plus direct calls of malloc, calloc, realloc and the aligned
        allocators (JUCE's HeapBlock and AudioBuffer use these) made on this thread so far. In
        sanitizer builds, whose runtimes replace malloc themselves, this counts operator new only. */
    std::int64_t allAllocations() const noexcept;

    /** False in sanitizer builds, where allAllocations() cannot see the malloc family. */
    static bool seesMallocFamily() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    bool wasCounting;
    std::int64_t startCount;
    std::int64_t startMallocCount;
};
} // namespace tarnwick::test
