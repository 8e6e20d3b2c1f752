// Files that are there but that the system won't let a program read, as root sees them too: the opens or reads of
// every file under a folder fail (no permission, I/O errors from a failing drive) or never return (a network mount
// that stopped answering). The same source interposes the C library's open, read and close in two ways: linked into
// a test executable, its tests set the faults through the calls below; built as a library that is preloaded into a
// program (LD_PRELOAD), the faults come from the variable readFaultsVariable. Opens and reads of other files pass
// through unchanged.
#pragma once

#include <cstdint>

namespace tarnwick::test::readfaults
{
enum class Fault
{
    refuseOpen, // open fails with EACCES: another user's file, mode 600
    failReads,  // opens, then every read fails with EIO once `bytesBeforeFailing` bytes were read from where it is
    hangReads   // opens, then every read waits until the faults are cleared, then fails with EIO
};

/** "<fault>:<folder>" rules joined by '|', where <fault> is "refuse-open", "fail-reads", "fail-reads-after-<bytes>" or
    "hang-reads": the preloaded library's faults. It says each read it holds on standard error, "[read faults] held a
    read of <path>", so that a test knows when one is. */
constexpr const char* readFaultsVariable = "TARNWICK_TEST_READ_FAULTS";

/** False in a sanitizer build: its runtime owns these calls, so the test executable leaves them alone. */
bool available();

/** Files under `folder` (a full path) fail as `fault` says from the next open on. */
void add (Fault fault, const char* folder, std::int64_t bytesBeforeFailing = 0);

/** Every file reads normally again from the next open on; reads held by hangReads return, failing. */
void clear();

/** Reads waiting now in hangReads. */
int readsHeld();
} // namespace tarnwick::test::readfaults
