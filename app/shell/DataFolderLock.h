// Keeps a second copy of the program away from a data folder that a running copy uses: an exclusive lock
// on a small file outside the folder, named after the folder's canonical path, so that taking it touches
// nothing inside the folder and a copy that dies (even killed) leaves no stale lock behind. Copies on
// different data folders run side by side.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class DataFolderLock final
{
public:
    /** The lock for that folder, or null while another holder has it. The folder need not exist. When no
        lock file can be made the result guards nothing, but the program still runs. */
    static std::unique_ptr<DataFolderLock> acquire (const juce::File& dataFolder);

    /** The folder the program would use, without creating it (TARNWICK_DATA or the per-user default). */
    static juce::File dataFolderLocation();

    /** The lock file that stands for a data folder: the same for every spelling of the same folder. */
    static juce::File lockFileFor (const juce::File& dataFolder);

    ~DataFolderLock();

    DataFolderLock (const DataFolderLock&) = delete;
    DataFolderLock& operator= (const DataFolderLock&) = delete;

private:
    explicit DataFolderLock (int descriptor) noexcept
        : fileDescriptor (descriptor)
    {
    }

    int fileDescriptor = -1;
};
