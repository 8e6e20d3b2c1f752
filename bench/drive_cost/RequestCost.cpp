// A drive that costs a fixed time for every request that reaches it, as a network share does: preloaded into a
// program (LD_PRELOAD), it holds each read() or pread() of a regular file whose bytes are not all in the system's
// cache for TARNWICK_BENCH_REQUEST_MS milliseconds (2 when unset) before the read goes on. What the system's
// read-ahead brought is in the cache, so it counts as it would on such a drive. For benchmarks only.
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using ReadFunction = ssize_t (*) (int, void*, size_t);
using PreadFunction = ssize_t (*) (int, void*, size_t, off_t);

useconds_t requestMicroseconds()
{
    static const useconds_t cost = []
    {
        const char* text = std::getenv ("TARNWICK_BENCH_REQUEST_MS");
        const double milliseconds = text != nullptr ? std::atof (text) : 2.0;
        return (useconds_t) (milliseconds > 0.0 ? milliseconds * 1000.0 : 0.0);
    }();
    return cost;
}

/** True when some page of the file's bytes [offset, offset + bytes) is not in the system's cache. */
bool missesTheCache (int descriptor, off_t offset, size_t bytes)
{
    struct stat info;
    if (fstat (descriptor, &info) != 0 || !S_ISREG (info.st_mode) || offset < 0 || offset >= info.st_size || bytes == 0)
        return false;
    static const auto pageBytes = (off_t) sysconf (_SC_PAGESIZE);
    const auto first = offset / pageBytes * pageBytes;
    const auto end = std::min<off_t> (info.st_size, offset + (off_t) bytes);
    const auto length = (size_t) (end - first);
    void* mapped = mmap (nullptr, length, PROT_READ, MAP_SHARED, descriptor, first);
    if (mapped == MAP_FAILED)
        return false;
    std::vector<unsigned char> resident ((length + (size_t) pageBytes - 1) / (size_t) pageBytes);
    bool missing = false;
    if (mincore (mapped, length, resident.data()) == 0)
        for (const auto page : resident)
            missing = missing || (page & 1) == 0;
    munmap (mapped, length);
    return missing;
}

void chargeARequest (int descriptor, off_t offset, size_t bytes)
{
    if (requestMicroseconds() > 0 && missesTheCache (descriptor, offset, bytes))
        usleep (requestMicroseconds());
}
} // namespace

extern "C" ssize_t read (int descriptor, void* buffer, size_t bytes)
{
    static const auto realRead = reinterpret_cast<ReadFunction> (dlsym (RTLD_NEXT, "read"));
    chargeARequest (descriptor, lseek (descriptor, 0, SEEK_CUR), bytes);
    return realRead (descriptor, buffer, bytes);
}

extern "C" ssize_t pread (int descriptor, void* buffer, size_t bytes, off_t offset)
{
    static const auto realPread = reinterpret_cast<PreadFunction> (dlsym (RTLD_NEXT, "pread"));
    chargeARequest (descriptor, offset, bytes);
    return realPread (descriptor, buffer, bytes, offset);
}

// The same as pread on this system, where every offset has 64 bits.
extern "C" ssize_t pread64 (int descriptor, void* buffer, size_t bytes, off_t offset)
{
    return pread (descriptor, buffer, bytes, offset);
}
