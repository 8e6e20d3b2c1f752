/*
 * Passes library snapshots from the saving thread to one writer thread through a single waiting
 * slot. save() fills the slot and wakes run(), which empties it, writes with the lock released and
 * then reports back to the waiters and the idle callback. One mutex guards the slot, the replaced
 * snapshots and the flags. One condition variable carries the wake-ups in both directions, so each
 * waiter tests its own condition again.
 */
#include "model/LibraryFileWriter.h"

#include "model/LibraryFile.h"

#include <iostream>

namespace tarnwick
{
namespace
{
void printLibrarySaveLine (const juce::String& text)
{
    std::cout << "[library] " << text << std::endl;
}
} // namespace

LibraryFileWriter::LibraryFileWriter (std::function<void()> onIdleToCall, WriteFunction writeFileToUse)
    : juce::Thread ("Tarnwick library save")
    , onIdle (std::move (onIdleToCall))
    , writeFile (writeFileToUse ? std::move (writeFileToUse)
                                : WriteFunction ([] (const juce::File& file, const TrackSnapshot& tracks,
                                                     const std::vector<Mix>& mixes)
                                                 { return writeLibraryFile (file, tracks, mixes); }))
{
    // Comes last, since run() may use the members at once.
    startThread();
}

LibraryFileWriter::~LibraryFileWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, so the writer can't miss it between testing its condition and going
        // to sleep.
        quitting = true;
    }
    changed.notify_all();
    stopThread (-1); // the thread leaves only once nothing is pending, so this waits for the last save
}

void LibraryFileWriter::keepFileBeforeFirstWrite (const juce::String& problem, const juce::File& copy)
{
    const std::lock_guard<std::mutex> guard (lock);
    keepFileFirst = true;
    fileProblem = problem;
    keptCopy = copy;
}

void LibraryFileWriter::save (const juce::File& file, std::shared_ptr<const TrackSnapshot> tracks,
                              std::shared_ptr<const std::vector<Mix>> mixes)
{
    jassert (tracks != nullptr && mixes != nullptr);
    auto snapshot = std::make_unique<Snapshot> (Snapshot {file, std::move (tracks), std::move (mixes)});
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Three saves A, B, C during one write leave C pending and A and B here, while handedOver
        // grows by 3. Freeing them could release a whole track list, which the caller shouldn't
        // pay for.
        if (pending != nullptr)
            superseded.push_back (std::move (pending));
        pending = std::move (snapshot);
        ++handedOver;
    }
    changed.notify_all();
}

void LibraryFileWriter::waitUntilWritten()
{
    std::unique_lock<std::mutex> guard (lock);
    // Both tests are needed: the slot is already empty while its snapshot is still being written.
    changed.wait (guard, [this] { return pending == nullptr && !writing; });
}

bool LibraryFileWriter::isIdle()
{
    const std::lock_guard<std::mutex> guard (lock);
    return pending == nullptr && !writing;
}

int LibraryFileWriter::savesHandedOver()
{
    const std::lock_guard<std::mutex> guard (lock);
    return handedOver;
}

void LibraryFileWriter::run()
{
    for (;;)
    {
        std::unique_ptr<Snapshot> snapshot;
        std::vector<std::unique_ptr<Snapshot>> toFree;
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return pending != nullptr || !superseded.empty() || quitting; });
            // Looks at the work and not at quitting, so a save handed over just before destruction
            // is still written.
            if (pending == nullptr && superseded.empty())
                return; // quitting with nothing left to write

            snapshot = std::move (pending);
            toFree.swap (superseded);
            // Set in the same locked block that empties the slot; otherwise isIdle() could answer
            // true between the two.
            writing = snapshot != nullptr;
        }

        toFree.clear();
        if (snapshot != nullptr)
        {
            write (*snapshot);
            // Let go before writing is cleared, so whoever waitUntilWritten() releases finds this
            // snapshot no longer held here.
            snapshot.reset();
        }

        bool idle = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            writing = false;
            idle = pending == nullptr;
        }
        changed.notify_all();
        // Called without the lock, so the callback may itself call save(). A save from another
        // thread can arrive first, so idle describes a moment that may have passed.
        if (idle && onIdle)
            onIdle();
    }
}

void LibraryFileWriter::write (const Snapshot& snapshot)
{
    const auto& file = snapshot.file;

    if (keepFileFirst && file.existsAsFile())
    {
        auto copy = keptCopy;
        if (const auto kept = keepCopyOfLibraryFile (file, copy); kept.failed())
        {
            printLibrarySaveLine ("Couldn't keep a copy of the unreadable " + file.getFullPathName() + " (" +
                                  kept.getErrorMessage() + "), so nothing is saved over it.");
            // keepFileFirst stays set, so the next save tries the copy again before it touches the
            // file.
            return;
        }
        printLibrarySaveLine (file.getFileName() + " couldn't be read in whole (" + fileProblem + "); kept it as " +
                              copy.getFullPathName() + " before saving the library over it.");
    }
    // Cleared before the write: even if that fails, the old file has been copied or there was
    // none, and a second copy isn't needed.
    keepFileFirst = false;

    if (const auto written = writeFile (file, *snapshot.tracks, *snapshot.mixes); written.failed())
        printLibrarySaveLine ("Couldn't save the library: " + written.getErrorMessage() +
                              ". It will be saved again at the next change.");
}
} // namespace tarnwick
