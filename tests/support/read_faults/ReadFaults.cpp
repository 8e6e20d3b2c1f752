#include "ReadFaults.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// A sanitizer's runtime intercepts these calls itself; the test executable leaves them to it (the preloaded library
// is never built with one).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNWICK_READ_FAULTS_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNWICK_READ_FAULTS_UNDER_SANITIZER 1
#endif

namespace tarnwick::test::readfaults
{
namespace
{
struct Rule
{
    Fault fault;
    std::string folder;
    std::int64_t bytesBeforeFailing;
};

// What an open descriptor of a file under a rule's folder does (its fault + 1; 0, as the table starts, for none);
// descriptors beyond the table read normally.
constexpr int mostDescriptors = 4096;
constexpr int noFault = 0;

constexpr int marked (Fault fault)
{
    return (int) fault + 1;
}

std::atomic<int> descriptorFault[mostDescriptors];
std::atomic<std::int64_t> descriptorBytesBeforeFailing[mostDescriptors];

std::mutex rulesLock;
std::vector<Rule>* rules = nullptr; // under rulesLock; never freed, so a late open after exit still finds it
std::atomic<int> ruleCount {0};     // read without the lock on every open: most opens match no rule
std::atomic<int> faultyDescriptors {0};
std::atomic<int> heldNow {0};
std::atomic<unsigned> clearings {0};    // a held read returns once this moves
std::atomic<bool> sayHeldReads {false}; // preloaded: a program's test learns from its output that a read is held

bool parseRule (const std::string& text, Rule& rule)
{
    const auto colon = text.find (':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    const auto name = text.substr (0, colon);
    rule.folder = text.substr (colon + 1);
    rule.bytesBeforeFailing = 0;
    constexpr const char* failAfter = "fail-reads-after-";
    if (name == "refuse-open")
        rule.fault = Fault::refuseOpen;
    else if (name == "fail-reads")
        rule.fault = Fault::failReads;
    else if (name == "hang-reads")
        rule.fault = Fault::hangReads;
    else if (name.rfind (failAfter, 0) == 0)
        rule.fault = Fault::failReads, rule.bytesBeforeFailing = std::atoll (name.c_str() + std::strlen (failAfter));
    else
        return false;
    return true;
}

void readRulesFromTheEnvironmentOnce()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        const std::scoped_lock lock (rulesLock);
                        rules = new std::vector<Rule>();
                        if (const char* value = std::getenv (readFaultsVariable))
                        {
                            std::string all (value);
                            for (size_t start = 0; start <= all.size();)
                            {
                                const auto end = std::min (all.find ('|', start), all.size());
                                if (Rule rule; parseRule (all.substr (start, end - start), rule))
                                    rules->push_back (rule);
                                start = end + 1;
                            }
                        }
                        ruleCount.store ((int) rules->size());
                        sayHeldReads.store (!rules->empty());
                    });
}

/** "[read faults] held a read of <path>" on standard error, written as it is (no buffer, no allocation). */
void sayHeld (int descriptor)
{
    char link[64], path[1024];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = readlink (link, path, sizeof (path));
    const char prefix[] = "[read faults] held a read of ";
    (void) !::write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
    if (length > 0)
        (void) !::write (STDERR_FILENO, path, (size_t) length);
    (void) !::write (STDERR_FILENO, "\n", 1);
}

/** The rule whose folder holds `path`, if any. */
bool ruleFor (const char* path, Rule& found)
{
    readRulesFromTheEnvironmentOnce();
    if (path == nullptr || ruleCount.load() == 0)
        return false;
    const std::scoped_lock lock (rulesLock);
    const std::string_view file (path);
    for (const auto& rule : *rules)
        if (file.size() > rule.folder.size() && file.compare (0, rule.folder.size(), rule.folder) == 0 &&
            file[rule.folder.size()] == '/')
        {
            found = rule;
            return true;
        }
    return false;
}

template <typename Function>
Function nextDefinition (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using OpenFunction = int (*) (const char*, int, ...);
using ReadFunction = ssize_t (*) (int, void*, size_t);
using CloseFunction = int (*) (int);

/** An open that a rule lets through marks its descriptor with the rule's fault. */
int openUnderTheRules (OpenFunction realOpen, const char* path, int flags, mode_t mode)
{
    Rule rule;
    const bool faulty = ruleFor (path, rule);
    if (faulty && rule.fault == Fault::refuseOpen)
    {
        errno = EACCES;
        return -1;
    }
    const int descriptor = realOpen (path, flags, mode);
    if (descriptor >= 0 && descriptor < mostDescriptors)
    {
        const auto previous = descriptorFault[descriptor].exchange (faulty ? marked (rule.fault) : noFault);
        descriptorBytesBeforeFailing[descriptor].store (rule.bytesBeforeFailing);
        faultyDescriptors += (faulty ? 1 : 0) - (previous != noFault ? 1 : 0);
    }
    return descriptor;
}

mode_t modeArgument (int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg (arguments, int) : 0;
}
} // namespace

bool available()
{
#if TARNWICK_READ_FAULTS_UNDER_SANITIZER
    return false;
#else
    return true;
#endif
}

void add (Fault fault, const char* folder, std::int64_t bytesBeforeFailing)
{
    readRulesFromTheEnvironmentOnce();
    const std::scoped_lock lock (rulesLock);
    rules->push_back ({fault, folder, bytesBeforeFailing});
    ruleCount.store ((int) rules->size());
}

void clear()
{
    readRulesFromTheEnvironmentOnce();
    {
        const std::scoped_lock lock (rulesLock);
        rules->clear();
        ruleCount.store (0);
    }
    ++clearings;
    for (int i = 0; i < mostDescriptors; ++i)
        if (descriptorFault[i].exchange (noFault) != noFault)
            --faultyDescriptors;
}

int readsHeld()
{
    return heldNow.load();
}
} // namespace tarnwick::test::readfaults

#if !TARNWICK_READ_FAULTS_UNDER_SANITIZER
using namespace tarnwick::test::readfaults;

extern "C" int open (const char* path, int flags, ...)
{
    static const auto realOpen = nextDefinition<OpenFunction> ("open");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);
    return openUnderTheRules (realOpen, path, flags, mode);
}

// The same as open on this system, where every offset has 64 bits.
extern "C" int open64 (const char* path, int flags, ...)
{
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);
    return open (path, flags, mode);
}

extern "C" ssize_t read (int descriptor, void* buffer, size_t bytes)
{
    static const auto realRead = nextDefinition<ReadFunction> ("read");
    if (faultyDescriptors.load() == 0 || descriptor < 0 || descriptor >= mostDescriptors)
        return realRead (descriptor, buffer, bytes);
    const auto fault = descriptorFault[descriptor].load();
    if (fault == marked (Fault::hangReads))
    {
        ++heldNow;
        if (sayHeldReads.load())
            sayHeld (descriptor);
        for (const auto clearedBefore = clearings.load(); clearings.load() == clearedBefore;)
            usleep (2000);
        --heldNow;
        errno = EIO;
        return -1;
    }
    if (fault == marked (Fault::failReads))
    {
        const auto position = (std::int64_t) lseek (descriptor, 0, SEEK_CUR);
        const auto allowed = descriptorBytesBeforeFailing[descriptor].load() - position;
        if (position < 0 || allowed <= 0)
        {
            errno = EIO;
            return -1;
        }
        return realRead (descriptor, buffer, std::min (bytes, (size_t) allowed));
    }
    return realRead (descriptor, buffer, bytes);
}

extern "C" int close (int descriptor)
{
    static const auto realClose = nextDefinition<CloseFunction> ("close");
    if (descriptor >= 0 && descriptor < mostDescriptors && faultyDescriptors.load() > 0 &&
        descriptorFault[descriptor].exchange (noFault) != noFault)
        --faultyDescriptors;
    return realClose (descriptor);
}
#endif
