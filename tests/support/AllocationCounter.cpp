/*
 * Replaces the global operator new and delete and, where no sanitizer runtime owns them, the
 * malloc family, so that allocations raise a thread-local count while counting is switched on for
 * the calling thread. The operators go through the raw helpers, which each build variant defines
 * for itself. A ScopedAllocationCounter switches counting on, notes where both counts stand and
 * reports the difference; the counts themselves are never reset, which is what lets counters nest.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// AddressSanitizer and ThreadSanitizer replace malloc in their runtimes; replacing it again here would
// hand their allocations to the C library behind their backs.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNWICK_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TARNWICK_SANITIZER_OWNS_MALLOC)
#define TARNWICK_COUNT_MALLOC_FAMILY 0
#else
#define TARNWICK_COUNT_MALLOC_FAMILY 1
#endif

namespace
{
// Thread-local, so other threads' allocations stay out of a test's result and no atomics are
// needed. Constant initial values need no code to run before the first malloc.
thread_local bool countingOnThisThread = false;
thread_local std::int64_t allocationsOnThisThread = 0;       // operator new
thread_local std::int64_t mallocFamilyCallsOnThisThread = 0; // direct malloc-family calls
} // namespace

// The replacements read best one to a line.
// clang-format off
#if TARNWICK_COUNT_MALLOC_FAMILY
// glibc's own allocator under its internal names: the replacements count and forward to it, so memory
// from either side is freed by the same allocator.
extern "C" void* __libc_malloc (std::size_t size) noexcept;
extern "C" void* __libc_calloc (std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc (void* p, std::size_t size) noexcept;
extern "C" void* __libc_memalign (std::size_t alignment, std::size_t size) noexcept;
extern "C" void __libc_free (void* p) noexcept;

namespace
{
void countMallocFamilyCall() noexcept { if (countingOnThisThread) ++mallocFamilyCallsOnThisThread; }
// Goes straight to glibc's allocator instead of the malloc replaced below; otherwise one operator
// new would count in both tallies and allAllocations() would be too high.
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept { return __libc_memalign (alignment, size); }
void rawFree (void* p) noexcept { __libc_free (p); }
} // namespace

extern "C" void* malloc (std::size_t size) noexcept { countMallocFamilyCall(); return __libc_malloc (size); }
extern "C" void* calloc (std::size_t n, std::size_t size) noexcept { countMallocFamilyCall(); return __libc_calloc (n, size); }
// Each call counts, even one that resizes the block in place.
extern "C" void* realloc (void* p, std::size_t size) noexcept { countMallocFamilyCall(); return __libc_realloc (p, size); }
extern "C" void free (void* p) noexcept { __libc_free (p); }
extern "C" void* memalign (std::size_t a, std::size_t size) noexcept { countMallocFamilyCall(); return __libc_memalign (a, size); }
extern "C" void* aligned_alloc (std::size_t a, std::size_t size) noexcept { countMallocFamilyCall(); return __libc_memalign (a, size); }
// Reports failure through its return value and leaves *result untouched then. The call is counted
// before the checks, so a rejected one counts too.
extern "C" int posix_memalign (void** result, std::size_t a, std::size_t size) noexcept
{
    countMallocFamilyCall();
    // The alignment must be a power of two no smaller than a pointer: 24 & 23 is 16, so 24 is
    // refused, while 16 & 15 is 0 and passes.
    if (a < sizeof (void*) || (a & (a - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (a, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
#else
namespace
{
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size); }
// aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded up: 100
// bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
void* rawAllocateAligned (std::size_t a, std::size_t size) noexcept { return std::aligned_alloc (a, (size + a - 1) / a * a); }
void rawFree (void* p) noexcept { std::free (p); }
} // namespace
#endif

namespace
{
void* allocateCounted (std::size_t size)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;
    // malloc may answer a request for zero bytes with null, which would look like exhausted memory
    // here; operator new has to return a real pointer.
    if (size == 0)
        size = 1;
    if (void* p = rawAllocate (size))
        return p;
    throw std::bad_alloc();
}

void* allocateCountedAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;
    if (void* p = rawAllocateAligned (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateCounted (size); }
void* operator new[] (std::size_t size) { return allocateCounted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The throwing path does the counting, once, and its bad_alloc must not leave a noexcept
    // function, so it becomes null.
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateCountedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateCountedAligned (size, a); }
void operator delete (void* p) noexcept { rawFree (p); }
void operator delete[] (void* p) noexcept { rawFree (p); }
void operator delete (void* p, std::size_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { rawFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { rawFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { rawFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { rawFree (p); }
// clang-format on

namespace tarnwick::test
{
// The former flag and both counts are saved before counting starts. With counters nested, an outer
// one that has seen 3 allocations and an inner one that then sees 2 report 5 and 2.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : wasCounting (countingOnThisThread)
    , startCount (allocationsOnThisThread)
    , startMallocCount (mallocFamilyCallsOnThisThread)
{
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Restores the former flag instead of clearing it, so an outer counter goes on counting.
    // Counters must therefore end on the thread that made them, innermost first.
    countingOnThisThread = wasCounting;
}

std::int64_t ScopedAllocationCounter::allocations() const noexcept
{
    return allocationsOnThisThread - startCount;
}

std::int64_t ScopedAllocationCounter::allAllocations() const noexcept
{
    // Where the malloc family is not replaced, nothing raises its count and the second term stays
    // 0.
    return allocations() + (mallocFamilyCallsOnThisThread - startMallocCount);
}

bool ScopedAllocationCounter::seesMallocFamily() noexcept
{
    return TARNWICK_COUNT_MALLOC_FAMILY != 0;
}
} // namespace tarnwick::test
