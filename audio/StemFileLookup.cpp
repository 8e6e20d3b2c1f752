/*
 * Holds one process-wide function pointer in an atomic, so installing and fetching can overlap on
 * different threads.
 */
#include "audio/StemFileLookup.h"

#include <atomic>

namespace tarnwick
{
namespace
{
std::atomic<StemFileLookup> installedLookup {nullptr};
}

void installStemFileLookup (StemFileLookup lookup) noexcept
{
    installedLookup.store (lookup);
}

StemFileLookup stemFileLookup() noexcept
{
    return installedLookup.load();
}
} // namespace tarnwick
