// Keeps a second copy of the program away from a data folder that a running copy uses: an exclusive lock on a
// file inside the folder itself, so that copies started with any environment meet at the same lock, and a copy
// that dies (even killed) leaves no stale lock behind. Copies on different data folders run side by side.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class DataFolderLock final
{
public:
    /** The lock for that folder (created when missing), or null while another holder has it. When no lock
        file can be made the result guards nothing, but the program still runs (see canWriteFolder). */
    static std::unique_ptr<DataFolderLock> acquire (const juce::File& dataFolder);

    /** The lock file of a data folder: one file inside it, the same for every spelling of the folder. */
    static juce::File lockFileFor (const juce::File& dataFolder);

    ~DataFolderLock();

    /** False when the folder can't be written (a read-only or locked folder, or one that can't be created):
        nothing the program changes there will be kept. */
    bool canWriteFolder() const noexcept { return folderWritable; }

    DataFolderLock (const DataFolderLock&) = delete;
    DataFolderLock& operator= (const DataFolderLock&) = delete;

private:
    DataFolderLock (int descriptor, bool canWrite) noexcept
        : fileDescriptor (descriptor)
        , folderWritable (canWrite)
    {
    }

    int fileDescriptor = -1;
    bool folderWritable = true;
};
