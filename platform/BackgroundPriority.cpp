#include "platform/BackgroundPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tarnwick::platform
{
void yieldProcessorToForegroundThreads() noexcept
{
#if JUCE_LINUX
    // A niceness of 10 gives the thread a tenth of a normal thread's share while both want the processor, and
    // all of it while the others sleep.
    constexpr int backgroundNiceness = 10;
    (void) setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), backgroundNiceness);
#endif
}
} // namespace tarnwick::platform
