// Files that are there but that the system won't let a program read, as root sees them too: the opens or reads of
// every file under a folder fail (no permission, I/O errors from a failing drive), never return (a network mount
// that stopped answering) or bring their bytes slowly (a drive that reads 40 KB a second). The same source interposes
// the C library's open (openat and opendir too, where given a path from the root, as a folder's listing is), the looks
// at a name (stat and its kin, access), read and close
// in two ways: linked into a test executable, its tests set the faults through the
// calls below; built as a library that is preloaded into a program (LD_PRELOAD), the faults come from the variable
// readFaultsVariable. Opens and reads of other files pass through unchanged.
#pragma once

#include <cstdint>

namespace tarnwick::test::readfaults
{
enum class Fault
{
    refuseOpen, // open fails with EACCES: another user's file, mode 600 (a look at its name still works)
    failOpens,  // open fails with EIO: a drive that gives errors before the file's bytes are reached
    failReads,  // opens, then every read fails with EIO once `bytes` (see add) were read from where it is
    hangReads,  // opens, then every read from `bytes` on (see add) waits until the faults are cleared, then fails
                // with EIO; the bytes before read normally
    hangOpens,  // the open itself waits until the faults are cleared, then fails with EIO: a mount that stopped
                // answering before the file was opened; so does a look at any name under the folder (stat, access)
    /** Opens, then reads bring their bytes as a slow drive does: the drive delivers bytes only as fast as it is paced
        (by letThrough in a test's own process, at `bytes` a second in a preloaded program), and, as the system reads
        ahead, a read of bytes it hasn't delivered yet waits for the whole of readAheadBytes from where it reads. Bytes
        once delivered are read at once, by any descriptor of the file, as from the system's cache. */
    slowReads
};

/** How far a read of bytes not delivered yet makes the slow drive read ahead. */
constexpr std::int64_t readAheadBytes = 512 * 1024;

/** "<fault>:<folder>" rules joined by '|', where <fault> is "refuse-open", "fail-opens", "fail-reads",
   "fail-reads-after-<bytes>", "hang-reads", "hang-reads-after-<bytes>", "hang-opens" or "slow-reads-<bytes a second>":
   the preloaded library's faults. It says each read or open it holds on standard error, "[read faults] held a read of
   <path>", so that a test knows when one is. */
constexpr const char* readFaultsVariable = "TARNWICK_TEST_READ_FAULTS";
/** A file the preloaded library keeps the count of the bytes its slow drive delivered in, as decimal text: a test that
    runs the program waits on it to act while a slow read is under way. */
constexpr const char* slowDriveCountVariable = "TARNWICK_TEST_SLOW_DRIVE_COUNT";

/** False in a sanitizer build: its runtime owns these calls, so the test executable leaves them alone. */
bool available();

/** Files under `folder` (a full path) fail as `fault` says from the next open on; `bytes` is failReads' and hangReads'
    bytes before failing or hanging, or slowReads' bytes a second (0: as the test lets them through). */
void add (Fault fault, const char* folder, std::int64_t bytes = 0);

/** Every file reads normally again from the next open on; reads held by hangReads return, failing. */
void clear();

/** Reads and opens waiting now in hangReads and hangOpens. */
int readsHeld();

/** Opens of files or folders under a rule that the calling thread has made so far, whatever became of them. */
int faultyOpensOnThisThread();

/** The slow drive of this process delivers `bytes` more (to the reads waiting for them, or to the next). */
void letThrough (std::int64_t bytes);

/** Bytes let through that the slow drive hasn't delivered yet. */
std::int64_t bytesNotDeliveredYet();
} // namespace tarnwick::test::readfaults
