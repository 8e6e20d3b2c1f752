#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingOnThisThread = false;
thread_local std::int64_t allocationsOnThisThread = 0;

void* allocateCounted (std::size_t size)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateCountedAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;
    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateCounted (size); }
void* operator new[] (std::size_t size) { return allocateCounted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateCountedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateCountedAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace tarnwick::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : wasCounting (countingOnThisThread), startCount (allocationsOnThisThread)
{
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { countingOnThisThread = wasCounting; }

std::int64_t ScopedAllocationCounter::allocations() const noexcept
{
    return allocationsOnThisThread - startCount;
}
} // namespace tarnwick::test
