// Replaces the Windows file-creation and move flags (CREATE_NEW, a move without MOVEFILE_REPLACE_EXISTING):
// creating a file only when no file of that name exists, and moving a file only onto a free name, each as one
// step that concurrent downloads cannot interleave.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarnwick::platform
{
enum class ClaimResult
{
    created, // the file did not exist and is now an empty file of ours
    taken,   // a file, folder or link of that name already exists
    failed   // the folder cannot be written (or does not exist)
};

/** Creates `file` empty, atomically failing when anything of that name exists. */
ClaimResult createFileExclusively (const juce::File& file);

/** Which file an open file or a name is, however it is named: its device and inode. */
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator== (const FileIdentity&) const = default;
};

/** Whether the name is a regular file (not a link) of this process's user: in a shared folder, only such a file
    can be one of ours. */
bool isOwnFile (const juce::File& file);

/** Whether the name itself (not a link's target) is the file of that identity. */
bool nameIsFile (const juce::File& file, const FileIdentity& identity);

/** A file created as createFileExclusively creates it and kept open: everything goes into the file that was
    created, from its start, whatever takes its name meanwhile (a link put in its place gets nothing). Unbuffered;
    flush syncs the file to disk. Any thread, one at a time. */
class ClaimedFileStream final : public juce::OutputStream
{
public:
    explicit ClaimedFileStream (const juce::File& file);
    ~ClaimedFileStream() override;

    /** created when the file is ours to write; otherwise every write fails. */
    ClaimResult claim() const noexcept { return result; }
    /** A write, seek or sync has failed (or the file was never created). */
    bool hasFailed() const noexcept { return failed; }
    /** The created file's identity, to check that its name still names it before the name is used again. */
    FileIdentity identity() const noexcept { return created; }

    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    int descriptor = -1;
    ClaimResult result = ClaimResult::failed;
    FileIdentity created;
    bool failed = false;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (ClaimedFileStream)
};

/** True when anything has that name: a file, a folder, or a link, also one that points nowhere. */
bool isNameTaken (const juce::File& file);

/** Renames `source` onto `target` only when `target` does not exist; false when it does or the move fails. */
bool moveFileWithoutReplacing (const juce::File& source, const juce::File& target);

/** This process's id, which files claimed for the length of one job carry in their names. */
int currentProcessId();
/** Whether a process of that id still runs: a claimed file of one that doesn't is a leftover. */
bool processIsRunning (int processId);
} // namespace tarnwick::platform
