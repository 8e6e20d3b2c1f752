// Counts heap allocations made by the current thread while a ScopedAllocationCounter lives, so a
// test can prove that audio-thread code allocates nothing. The test executables replace the
// global operator new/delete for this.
#pragma once

#include <cstdint>

namespace tarnwick::test
{
class ScopedAllocationCounter final
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    /** Allocations (operator new and malloc-family calls through new) made on this thread so far. */
    std::int64_t allocations() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    bool wasCounting;
    std::int64_t startCount;
};
} // namespace tarnwick::test
