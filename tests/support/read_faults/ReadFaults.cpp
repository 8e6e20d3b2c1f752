#include "ReadFaults.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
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
    std::int64_t bytes; // failReads' and hangReads' bytes before failing or hanging, slowReads' bytes a second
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
std::atomic<std::int64_t> descriptorBytes[mostDescriptors];
std::atomic<int> descriptorSlowFile[mostDescriptors]; // its file in slowFiles

std::mutex rulesLock;
std::vector<Rule>* rules = nullptr; // under rulesLock; never freed, so a late open after exit still finds it
std::atomic<int> ruleCount {0};     // read without the lock on every open: most opens match no rule
std::atomic<int> faultyDescriptors {0};
std::atomic<int> heldNow {0};
std::atomic<unsigned> clearings {0};    // a held read returns once this moves
std::atomic<bool> sayHeldReads {false}; // preloaded: a program's test learns from its output that a read is held

// The slow drive: which 4 KB pages of each of its files it has delivered (the system's cache), the bytes a test let
// through and not delivered yet, and how many it delivered.
constexpr std::int64_t pageBytes = 4096;
struct SlowFile
{
    dev_t device;
    ino_t inode;
    std::vector<bool> pagesDelivered;
};
std::mutex slowFilesLock;
/** Under slowFilesLock; made on first use and never freed, as the rules are. */
std::vector<SlowFile>& slowFiles()
{
    static auto* files = new std::vector<SlowFile>();
    return *files;
}
std::atomic<std::int64_t> bytesLetThrough {0};
std::atomic<std::int64_t> bytesDelivered {0};

bool parseRule (const std::string& text, Rule& rule)
{
    const auto colon = text.find (':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    const auto name = text.substr (0, colon);
    rule.folder = text.substr (colon + 1);
    rule.bytes = 0;
    constexpr const char* failAfter = "fail-reads-after-";
    constexpr const char* hangAfter = "hang-reads-after-";
    constexpr const char* slow = "slow-reads-";
    if (name == "refuse-open")
        rule.fault = Fault::refuseOpen;
    else if (name == "fail-opens")
        rule.fault = Fault::failOpens;
    else if (name == "fail-reads")
        rule.fault = Fault::failReads;
    else if (name == "hang-reads")
        rule.fault = Fault::hangReads;
    else if (name == "hang-opens")
        rule.fault = Fault::hangOpens;
    else if (name.rfind (hangAfter, 0) == 0)
        rule.fault = Fault::hangReads, rule.bytes = std::atoll (name.c_str() + std::strlen (hangAfter));
    else if (name.rfind (failAfter, 0) == 0)
        rule.fault = Fault::failReads, rule.bytes = std::atoll (name.c_str() + std::strlen (failAfter));
    else if (name.rfind (slow, 0) == 0 && std::atoll (name.c_str() + std::strlen (slow)) > 0)
        rule.fault = Fault::slowReads, rule.bytes = std::atoll (name.c_str() + std::strlen (slow));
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
void sayHeld (const char* path, size_t length)
{
    const char prefix[] = "[read faults] held a read of ";
    (void) !::write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
    (void) !::write (STDERR_FILENO, path, length);
    (void) !::write (STDERR_FILENO, "\n", 1);
}

void sayHeld (int descriptor)
{
    char link[64], path[1024];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = readlink (link, path, sizeof (path));
    sayHeld (path, length > 0 ? (size_t) length : 0);
}

/** Holds the calling thread until the faults are cleared, counted in readsHeld. */
void holdUntilCleared()
{
    ++heldNow;
    for (const auto clearedBefore = clearings.load(); clearings.load() == clearedBefore;)
        usleep (2000);
    --heldNow;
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

/** The slow drive's record of the open file, made when it is first opened. */
int slowFileOf (int descriptor)
{
    struct stat info;
    if (fstat (descriptor, &info) != 0)
        return -1;
    const std::scoped_lock lock (slowFilesLock);
    for (size_t i = 0; i < slowFiles().size(); ++i)
        if (slowFiles()[i].device == info.st_dev && slowFiles()[i].inode == info.st_ino)
            return (int) i;
    slowFiles().push_back ({info.st_dev, info.st_ino, {}});
    return (int) slowFiles().size() - 1;
}

// Opens under a rule made by each thread, whatever became of them.
thread_local int faultyOpensOfThisThread = 0;

/** Fails or holds an open of a file or folder as its rule says (errno set); true when the open goes ahead. */
bool openGoesAhead (const char* path, bool faulty, const Rule& rule)
{
    if (faulty && (rule.fault == Fault::refuseOpen || rule.fault == Fault::failOpens))
    {
        errno = rule.fault == Fault::refuseOpen ? EACCES : EIO;
        return false;
    }
    if (faulty && rule.fault == Fault::hangOpens)
    {
        if (sayHeldReads.load())
            sayHeld (path, std::strlen (path));
        holdUntilCleared();
        errno = EIO;
        return false;
    }
    return true;
}

/** A look at a name (its kind, size or times, whether it is there) on a mount that stopped answering waits as an open
    does, then fails with EIO; true when it did. The other faults spoil a file's bytes, not its name: looks pass. */
bool lookHeld (const char* path)
{
    Rule rule;
    if (!ruleFor (path, rule) || rule.fault != Fault::hangOpens)
        return false;
    return !openGoesAhead (path, true, rule);
}

/** An open that a rule lets through marks its descriptor with the rule's fault. */
int openUnderTheRules (OpenFunction realOpen, const char* path, int flags, mode_t mode)
{
    Rule rule;
    const bool faulty = ruleFor (path, rule);
    faultyOpensOfThisThread += faulty ? 1 : 0;
    if (!openGoesAhead (path, faulty, rule))
        return -1;
    const int descriptor = realOpen (path, flags, mode);
    if (descriptor >= 0 && descriptor < mostDescriptors)
    {
        descriptorBytes[descriptor].store (rule.bytes);
        descriptorSlowFile[descriptor].store (faulty && rule.fault == Fault::slowReads ? slowFileOf (descriptor) : -1);
        const auto previous = descriptorFault[descriptor].exchange (faulty ? marked (rule.fault) : noFault);
        faultyDescriptors += (faulty ? 1 : 0) - (previous != noFault ? 1 : 0);
    }
    return descriptor;
}

mode_t modeArgument (int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t) va_arg (arguments, int) : 0;
}

/** Keeps the slow drive's count in the file the environment names, if any, for a test outside the program. */
void tellTheBytesDelivered (std::int64_t total)
{
    static const int countFile = []
    {
        const char* path = std::getenv (slowDriveCountVariable);
        static const auto realOpen = nextDefinition<OpenFunction> ("open");
        return path != nullptr ? realOpen (path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();
    if (countFile < 0)
        return;
    char text[24];
    const auto length = std::snprintf (text, sizeof (text), "%020lld\n", (long long) total);
    (void) !pwrite (countFile, text, (size_t) length, 0);
}

void noteDelivered (std::int64_t bytes)
{
    tellTheBytesDelivered (bytesDelivered += bytes);
}

/** Waits while the slow drive delivers `bytes`: at `bytesPerSecond`, or as the test lets them through. False when the
    faults were cleared meanwhile: the drive answers at once again. */
bool deliverFromTheSlowDrive (std::int64_t bytes, std::int64_t bytesPerSecond)
{
    if (bytesPerSecond > 0)
    {
        for (auto remaining = bytes; remaining > 0;)
        {
            const auto piece = std::min (remaining, pageBytes);
            usleep ((useconds_t) (piece * 1000000 / bytesPerSecond));
            remaining -= piece;
            noteDelivered (piece);
        }
        return true;
    }
    for (auto remaining = bytes, clearedBefore = (std::int64_t) clearings.load(); remaining > 0;)
    {
        if ((std::int64_t) clearings.load() != clearedBefore)
            return false;
        auto allowed = bytesLetThrough.load();
        if (allowed <= 0)
        {
            usleep (200);
            continue;
        }
        const auto taken = std::min (allowed, remaining);
        if (bytesLetThrough.compare_exchange_weak (allowed, allowed - taken))
        {
            remaining -= taken;
            noteDelivered (taken);
        }
    }
    return true;
}

/** A read on the slow drive: the pages it reads ahead over that the drive hasn't delivered yet are delivered first,
    unless its own bytes all were. */
void waitForTheSlowDrive (int descriptor, size_t bytes)
{
    const auto file = descriptorSlowFile[descriptor].load();
    struct stat info;
    const auto position = (std::int64_t) lseek (descriptor, 0, SEEK_CUR);
    if (file < 0 || position < 0 || fstat (descriptor, &info) != 0 || position >= (std::int64_t) info.st_size)
        return;
    const auto size = (std::int64_t) info.st_size;
    const auto wanted = std::min ((std::int64_t) bytes, size - position);
    const auto reach = std::max (wanted, readAheadBytes);
    const auto firstPage = position / pageBytes;
    const auto pagesWanted = (position + wanted + pageBytes - 1) / pageBytes;
    const auto pagesReached = (std::min (size, position + reach) + pageBytes - 1) / pageBytes;
    std::int64_t missing = 0;
    bool wantedAllThere = true;
    {
        const std::scoped_lock lock (slowFilesLock);
        if ((size_t) file >= slowFiles().size())
            return; // cleared meanwhile
        auto& pages = slowFiles()[(size_t) file].pagesDelivered;
        pages.resize (std::max (pages.size(), (size_t) pagesReached), false);
        for (auto page = firstPage; page < pagesReached; ++page)
            if (!pages[(size_t) page])
            {
                missing += pageBytes;
                wantedAllThere = wantedAllThere && page >= pagesWanted;
            }
    }
    if (wantedAllThere || !deliverFromTheSlowDrive (missing, descriptorBytes[descriptor].load()))
        return;
    const std::scoped_lock lock (slowFilesLock);
    if ((size_t) file >= slowFiles().size())
        return;
    auto& pages = slowFiles()[(size_t) file].pagesDelivered;
    for (auto page = firstPage; page < pagesReached; ++page)
        pages[(size_t) page] = true;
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

void add (Fault fault, const char* folder, std::int64_t bytes)
{
    readRulesFromTheEnvironmentOnce();
    const std::scoped_lock lock (rulesLock);
    rules->push_back ({fault, folder, bytes});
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
    {
        const std::scoped_lock lock (slowFilesLock);
        slowFiles().clear();
    }
    bytesLetThrough = 0;
}

int readsHeld()
{
    return heldNow.load();
}

int faultyOpensOnThisThread()
{
    return faultyOpensOfThisThread;
}

void letThrough (std::int64_t bytes)
{
    bytesLetThrough += bytes;
}

std::int64_t bytesNotDeliveredYet()
{
    return bytesLetThrough.load();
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

// The standard library opens a folder to list it with openat: a path from the root goes by the rules as an open does.
extern "C" int openat (int folder, const char* path, int flags, ...)
{
    using OpenAtFunction = int (*) (int, const char*, int, ...);
    static const auto realOpenAt = nextDefinition<OpenAtFunction> ("openat");
    static const auto realOpen = nextDefinition<OpenFunction> ("open");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);
    if (path == nullptr || path[0] != '/')
        return realOpenAt (folder, path, flags, mode);
    return openUnderTheRules (realOpen, path, flags, mode);
}

extern "C" int openat64 (int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeArgument (flags, arguments);
    va_end (arguments);
    return openat (folder, path, flags, mode);
}

extern "C" ssize_t read (int descriptor, void* buffer, size_t bytes)
{
    static const auto realRead = nextDefinition<ReadFunction> ("read");
    if (faultyDescriptors.load() == 0 || descriptor < 0 || descriptor >= mostDescriptors)
        return realRead (descriptor, buffer, bytes);
    const auto fault = descriptorFault[descriptor].load();
    if (fault == marked (Fault::hangReads))
    {
        const auto position = (std::int64_t) lseek (descriptor, 0, SEEK_CUR);
        if (const auto before = descriptorBytes[descriptor].load() - position; position >= 0 && before > 0)
            return realRead (descriptor, buffer, std::min (bytes, (size_t) before));
        if (sayHeldReads.load())
            sayHeld (descriptor);
        holdUntilCleared();
        errno = EIO;
        return -1;
    }
    if (fault == marked (Fault::failReads))
    {
        const auto position = (std::int64_t) lseek (descriptor, 0, SEEK_CUR);
        const auto allowed = descriptorBytes[descriptor].load() - position;
        if (position < 0 || allowed <= 0)
        {
            errno = EIO;
            return -1;
        }
        return realRead (descriptor, buffer, std::min (bytes, (size_t) allowed));
    }
    if (fault == marked (Fault::slowReads))
        waitForTheSlowDrive (descriptor, bytes);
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

// A folder's listing opens it as opendir: it fails or waits as an open does.
extern "C" DIR* opendir (const char* path)
{
    static const auto realOpenFolder = nextDefinition<DIR* (*) (const char*)> ("opendir");
    Rule rule;
    const bool faulty = ruleFor (path, rule);
    faultyOpensOfThisThread += faulty ? 1 : 0;
    return openGoesAhead (path, faulty, rule) ? realOpenFolder (path) : nullptr;
}

// The looks at a name. Only a path from the root can lie under a rule's folder.
extern "C" int stat (const char* path, struct stat* info) noexcept
{
    static const auto realStat = nextDefinition<int (*) (const char*, struct stat*)> ("stat");
    return lookHeld (path) ? -1 : realStat (path, info);
}

extern "C" int stat64 (const char* path, struct stat64* info) noexcept
{
    static const auto realStat = nextDefinition<int (*) (const char*, struct stat64*)> ("stat64");
    return lookHeld (path) ? -1 : realStat (path, info);
}

extern "C" int lstat (const char* path, struct stat* info) noexcept
{
    static const auto realStat = nextDefinition<int (*) (const char*, struct stat*)> ("lstat");
    return lookHeld (path) ? -1 : realStat (path, info);
}

extern "C" int lstat64 (const char* path, struct stat64* info) noexcept
{
    static const auto realStat = nextDefinition<int (*) (const char*, struct stat64*)> ("lstat64");
    return lookHeld (path) ? -1 : realStat (path, info);
}

extern "C" int fstatat (int folder, const char* path, struct stat* info, int flags) noexcept
{
    static const auto realStat = nextDefinition<int (*) (int, const char*, struct stat*, int)> ("fstatat");
    return lookHeld (path) ? -1 : realStat (folder, path, info, flags);
}

extern "C" int fstatat64 (int folder, const char* path, struct stat64* info, int flags) noexcept
{
    static const auto realStat = nextDefinition<int (*) (int, const char*, struct stat64*, int)> ("fstatat64");
    return lookHeld (path) ? -1 : realStat (folder, path, info, flags);
}

extern "C" int statx (int folder, const char* path, int flags, unsigned int mask, struct statx* info) noexcept
{
    static const auto realStat = nextDefinition<int (*) (int, const char*, int, unsigned int, struct statx*)> ("statx");
    return lookHeld (path) ? -1 : realStat (folder, path, flags, mask, info);
}

// Whether a name is there (the framework's exists()).
extern "C" int access (const char* path, int mode) noexcept
{
    static const auto realAccess = nextDefinition<int (*) (const char*, int)> ("access");
    return lookHeld (path) ? -1 : realAccess (path, mode);
}
#endif
